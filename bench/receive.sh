#!/usr/bin/env bash
# Network receiver speed and memory: sends a 4-colour 720-dpi job of 2 GiB of raster over
# loopback to the console (simulated printer set fast, no raster hash, so only the receiver
# is measured) and, in the same run, the same bytes with the same sender into a plain
# TCP-to-file sink, `socat -b 1048576 -u TCP-LISTEN:PORT OPEN:FILE`, writing into the same
# file system as the console's spool (it closes after the job's bytes, as the console does);
# the sink is also timed followed by `sync -f FILE`, as the console makes its chunks durable
# before the clean close, and `cat JOB > FILE; sync -f FILE` of the same bytes is timed as the
# disk's own limit. Nanosecond clocks; the page cache is warmed with the job first; each timed
# transfer starts after `sync`; the sides alternate which runs first; ratios are medians of
# the rounds' own ratios; the load average is printed at start and end;
# both outputs are compared byte for byte with the job and deleted after every round. Prints
# the median of the rounds, the CPU time of the console's receive thread and of socat per GB,
# and the console's VmRSS sampled during its transfer.
#
#   bench/receive.sh [BUILD_DIR]     (default: build/; BENCH_TMP picks the scratch folder,
#                                     BENCH_ROUNDS the number of rounds, default and least 5,
#                                     BENCH_LINES the job's lines, default 262144 = 2 GiB,
#                                     BENCH_PIN=1 runs the console, socat and cat under
#                                     `taskset -c 0,1`, two cores,
#                                     BENCH_FEEDS=1 runs the console with its feeds on: its
#                                     /metrics scraped every second by curl, [MQTT] Broker= a
#                                     mosquitto on loopback (when installed) and [Notify] Url_1= a
#                                     socat sink answering 204; run once without and once with it)
#
# Before the first round the console's CPU time over BENCH_IDLE_SECONDS (default 10) of idling
# is printed, with the feeds on or off as the run has them.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
rounds=${BENCH_ROUNDS:-5}
[ "$rounds" -ge 5 ] || { echo "receive.sh: BENCH_ROUNDS must be at least 5 (a median)" >&2; exit 2; }
vantrel=$build/bin/vantrel
mkjob=$build/bin/vantrel-mkjob
send=$build/bin/vantrel-send
for p in "$vantrel" "$mkjob" "$send"; do
  [ -x "$p" ] || { echo "receive.sh: $p not built (cmake --build $build)" >&2; exit 2; }
done
command -v socat >/dev/null || { echo "receive.sh: socat is needed as the peer: apt-get install socat" >&2; exit 2; }
command -v bc >/dev/null || { echo "receive.sh: bc is needed: apt-get install bc" >&2; exit 2; }

width=16384 lines=${BENCH_LINES:-262144}                # 2048 bytes a plane line, 8192 a row: 2 GiB of raster
job_bytes=$((48 + width / 8 * 4 * lines))

work=$(mktemp -d "${BENCH_TMP:-/tmp}/vantrel-recv-bench-XXXXXX")
home=$work/home
console_pid= sink_pid= sampler_pid= scraper_pid= broker_pid= hook_pid=
cleanup() {
  for p in $sampler_pid $sink_pid $scraper_pid $hook_pid; do kill "$p" 2>/dev/null || true; done
  stop_console "$console_pid"
  [ -n "$broker_pid" ] && kill "$broker_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Room for the job file, one spool copy, one sink file and the console's own margin of 10^9
# bytes above the raster.
need_space "$work" $((3 * job_bytes + 1000000000))

# A port nobody listens on or uses now (the console and the sink must not meet others).
# Waits for a LISTEN entry of the port (state 0A); connecting to probe would count as a job.
# Waits (at most 60 s) until the process uses under 4 % of a CPU over half a second; prints
# the seconds waited. The print run and the preview build follow a job; the sink is timed
# only once they are done.
# Samples VmRSS every 10 ms until killed; the highest value so far stays in the file.
sample_rss() {
  local pid=$1 out=$2 max=0 k v _
  while :; do
    while read -r k v _; do
      if [ "$k" = VmRSS: ]; then
        # Renamed into place: a kill between truncate and write left an empty file.
        [ "$v" -gt "$max" ] && { max=$v; echo "$max" >"$out.new" && mv -f "$out.new" "$out"; }
        break
      fi
    done <"/proc/$pid/status" || exit 0
    sleep 0.01
  done
}
mbs() { echo "$job_bytes / $1 / 1000000" | bc -l; }
# CPU ticks of the console's receive thread (named vantrel-recv).
recv_ticks() {
  local t
  for t in /proc/"$1"/task/*; do
    [ "$(cat "$t/comm" 2>/dev/null)" = vantrel-recv ] && { awk '{ print $14 + $15 }' "$t/stat"; return; }
  done
  echo 0
}
hz=$(getconf CLK_TCK)
# Concatenates a spool folder's chunks in order and compares them with the job.
spool_equal() {
  local folder=$1 stamp chunks i
  stamp=$(basename "$folder")
  chunks=("$folder/$stamp.prn")
  for ((i = 1; ; i++)); do
    [ -f "$folder/$i.prn" ] || break
    chunks+=("$folder/$i.prn")
  done
  cat "${chunks[@]}" | cmp -s - "$work/job.prn"
}

mkdir -p "$home"
"$mkjob" --xdpi 720 --ydpi 720 --width $width --lines $lines --colors 4 --pattern bars -o "$work/job.prn"
[ "$(stat -c %s "$work/job.prn")" = "$job_bytes" ] || { echo "receive.sh: job file has the wrong size" >&2; exit 1; }

port=$(free_port)
printf '[Setup NetFile]\nTcpPort=%d\n' "$port" >"$home/vantrel.ini"
printf '[Print]\nLinesPerSecond=10000000\nHashRaster=0\n' >"$home/zentrix-sim.ini"
feeds_text="off"
if [ "${BENCH_FEEDS:-0}" = 1 ]; then
  command -v curl >/dev/null || { echo "receive.sh: BENCH_FEEDS=1 needs curl" >&2; exit 2; }
  web_port=$(free_port)
  printf '[Setup Web]\nEnabled=1\nPort=%d\nBindAddress=127.0.0.1\n' "$web_port" >>"$home/vantrel.ini"
  feeds_text="metrics on 127.0.0.1:$web_port scraped every 1 s"
  if command -v mosquitto >/dev/null; then
    mqtt_port=$(free_port)
    printf 'listener %d 127.0.0.1\nallow_anonymous true\n' "$mqtt_port" >"$work/mosquitto.conf"
    mosquitto -c "$work/mosquitto.conf" >"$work/mosquitto.log" 2>&1 &
    broker_pid=$!
    wait_listen "$mqtt_port" "$broker_pid"
    printf '[MQTT]\nBroker=127.0.0.1:%d\n' "$mqtt_port" >>"$home/vantrel.ini"
    feeds_text="$feeds_text, MQTT to mosquitto on 127.0.0.1:$mqtt_port"
  else
    feeds_text="$feeds_text, no MQTT (mosquitto not installed)"
  fi
  hook_port=$(free_port)
  # The answer from a script of its own: socat's SYSTEM: would split a quoted printf at its colons.
  printf '#!/bin/sh\nprintf "HTTP/1.1 204 No Content\\r\\nContent-Length: 0\\r\\nConnection: close\\r\\n\\r\\n"\ncat >/dev/null\n' >"$work/hook.sh"
  socat TCP-LISTEN:"$hook_port",bind=127.0.0.1,reuseaddr,fork EXEC:"sh $work/hook.sh" &
  hook_pid=$!
  wait_listen "$hook_port" "$hook_pid"
  printf '[Notify]\nUrl_1=http://127.0.0.1:%d/hook\n' "$hook_port" >>"$home/vantrel.ini"
  feeds_text="$feeds_text, webhooks to a sink on 127.0.0.1:$hook_port"
fi
QT_QPA_PLATFORM=offscreen "${pin[@]}" "$vantrel" --home "$home" >"$work/console.log" 2>&1 &
console_pid=$!
wait_listen "$port" "$console_pid"
wait_quiet "$console_pid" >/dev/null      # start-up done before the idle figure
if [ "${BENCH_FEEDS:-0}" = 1 ]; then
  ( while :; do curl -s -o /dev/null "http://127.0.0.1:$web_port/metrics"; sleep 1; done ) &
  scraper_pid=$!
fi
idle_seconds=${BENCH_IDLE_SECONDS:-10}
idle_t0=$(cpu_ticks "$console_pid")
sleep "$idle_seconds"
idle_cpu=$(echo "($(cpu_ticks "$console_pid") - $idle_t0) / $(getconf CLK_TCK)" | bc -l)
[ -d "$home/spool" ] || { echo "receive.sh: the console made no spool folder $home/spool" >&2; exit 1; }
[ "$(stat -c %d "$home/spool")" = "$(stat -c %d "$work")" ] || { echo "receive.sh: spool on another file system" >&2; exit 1; }

cat "$work/job.prn" >/dev/null           # both sides read from a warm page cache
cons=() sinks=() sinks_sync=() recv_cpu=() sink_cpu=()
idle=; peak=; after=; spool_check="equal to the job file in every round"

run_console() {
  local before t0 t1 tick0 tick1 folder a
  sync
  idle_now=$(rss_kib "$console_pid")
  [ -z "$idle" ] && idle=$idle_now
  echo "$idle_now" >"$work/rss.max"
  sample_rss "$console_pid" "$work/rss.max" &
  sampler_pid=$!
  before=$(find "$home/spool" -mindepth 1 -maxdepth 1 -type d | sort)
  tick0=$(recv_ticks "$console_pid")
  t0=$(now)
  "$send" "$work/job.prn" --port "$port" --quiet || { echo "receive.sh: the console did not take the job" >&2; exit 1; }
  t1=$(now)
  tick1=$(recv_ticks "$console_pid")
  kill "$sampler_pid"; wait "$sampler_pid" 2>/dev/null || true
  round_peak=$(cat "$work/rss.max")
  console_round=$(elapsed "$t0" "$t1")
  cons+=("$console_round")
  recv_cpu+=("$(echo "($tick1 - $tick0) / $hz" | bc -l)")
  growth=$((round_peak - idle_now))
  [ -z "$peak" ] || [ "$growth" -gt "$peak" ] && peak=$growth
  # What follows the last byte (print run, preview build) is reported apart.
  echo "$round_peak" >"$work/rss.after"
  sample_rss "$console_pid" "$work/rss.after" &
  sampler_pid=$!
  settle=$(wait_quiet "$console_pid")
  kill "$sampler_pid"; wait "$sampler_pid" 2>/dev/null || true
  sampler_pid=
  a=$(($(cat "$work/rss.after") - idle_now))
  [ -z "$after" ] || [ "$a" -gt "$after" ] && after=$a
  folder=$(comm -13 <(echo "$before") <(find "$home/spool" -mindepth 1 -maxdepth 1 -type d | sort) | head -n 1)
  [ -n "$folder" ] || { echo "receive.sh: round $round left no spool folder" >&2; exit 1; }
  spool_equal "$folder" || spool_check="DIFFERS from the job file in round $round ($folder)"
  rm -rf "$folder"
}

run_sink() {
  local t0 t1 t2
  port2=$(free_port)
  rm -f "$work/sink.out"
  sync
  "${pin[@]}" /usr/bin/time -f "%U %S" -o "$work/sink.cpu" \
    socat -b 1048576 -u TCP-LISTEN:"$port2",reuseaddr,readbytes="$job_bytes" OPEN:"$work/sink.out",creat,trunc &
  sink_pid=$!
  wait_listen "$port2" "$sink_pid"
  t0=$(now)
  "$send" "$work/job.prn" --port "$port2" --quiet || { echo "receive.sh: the sink did not take the job" >&2; exit 1; }
  wait "$sink_pid" || true
  t1=$(now)
  sync -f "$work/sink.out"
  t2=$(now)
  sink_pid=
  cmp -s "$work/sink.out" "$work/job.prn" || { echo "receive.sh: the sink's file differs from the job" >&2; exit 1; }
  rm -f "$work/sink.out"
  sink_round=$(elapsed "$t0" "$t1")
  sinks+=("$sink_round")
  sinks_sync+=("$(elapsed "$t0" "$t2")")
  sink_cpu+=("$(awk '{ print $1 + $2 }' "$work/sink.cpu")")
}

# The disk's limit: the same bytes written by cat, then synced.
disks=()
run_disk() {
  local t0 t1
  rm -f "$work/disk.out"
  sync
  t0=$(now)
  "${pin[@]}" sh -c 'cat "$1" >"$2" && sync -f "$2"' disk "$work/job.prn" "$work/disk.out"
  t1=$(now)
  rm -f "$work/disk.out"
  disks+=("$(elapsed "$t0" "$t1")")
}

say_load start
for ((round = 1; round <= rounds; round++)); do
  if ((round % 2)); then run_console; run_sink; run_disk; order="console first"; else run_disk; run_sink; run_console; order="console last"; fi
  printf 'round %d (%s)  console %7.1f MB/s (RSS +%d KiB; busy %.1f s after), sink %7.1f MB/s, +sync %7.1f MB/s, cat+sync %7.1f MB/s\n' \
    "$round" "$order" "$(mbs "$console_round")" "$growth" "$settle" "$(mbs "$sink_round")" \
    "$(mbs "${sinks_sync[-1]}")" "$(mbs "${disks[-1]}")"
done
console=$(median "${cons[@]}")
sink=$(median "${sinks[@]}")
sink_sync=$(median "${sinks_sync[@]}")
disk=$(median "${disks[@]}")
gb=$(echo "$job_bytes / 1000000000" | bc -l)
recv_per_gb=$(echo "$(median "${recv_cpu[@]}") / $gb" | bc -l)
sink_per_gb=$(echo "$(median "${sink_cpu[@]}") / $gb" | bc -l)

# The simulated machine's print log: one line per copy printed, with its result.
printed=0
[ -f "$home/zentrix-sim-prints.log" ] && printed=$(grep -c 'result=complete' "$home/zentrix-sim-prints.log" || true)
prints_total=0
[ -f "$home/zentrix-sim-prints.log" ] && prints_total=$(wc -l <"$home/zentrix-sim-prints.log")

c=$(mbs "$console"); s=$(mbs "$sink"); ss=$(mbs "$sink_sync"); dd=$(mbs "$disk")
printf 'job                       %d bytes (%d x %d px, 4 colours, 720 x 720 dpi), median of %d rounds\n' \
  "$job_bytes" $width $lines "$rounds"
printf 'cores                     %s\n' "$(pin_text)"
printf 'feeds                     %s\n' "$feeds_text"
printf 'console idle CPU          %.2f s in %d s before the first round\n' "$idle_cpu" "$idle_seconds"
printf 'spool, every round        %s\n' "$spool_check"
printf 'simulated machine         %d of %d print(s) complete (%d job(s) sent)\n' "$printed" "$prints_total" "$rounds"
printf 'sender                    vantrel-send to both (it waits until the peer has closed)\n'
printf 'console (vantrel)         %7.3f s  %7.1f MB/s\n' "$console" "$c"
printf 'sink (socat -b 1048576)   %7.3f s  %7.1f MB/s\n' "$sink" "$s"
printf 'sink, then sync -f FILE   %7.3f s  %7.1f MB/s\n' "$sink_sync" "$ss"
printf 'cat > FILE; sync -f FILE  %7.3f s  %7.1f MB/s   (the disk'"'"'s limit)\n' "$disk" "$dd"
printf 'time console/sink         %7.2f   (median of the rounds'"'"' ratios)\n' "$(ratio_median "${cons[*]}" "${sinks[*]}")"
printf 'time console/sink+sync    %7.2f   (target <= 1.0)\n' "$(ratio_median "${cons[*]}" "${sinks_sync[*]}")"
printf 'time console/cat+sync     %7.2f   (target <= 1.11)\n' "$(ratio_median "${cons[*]}" "${disks[*]}")"
printf 'CPU per GB                receive thread %.3f s, socat %.3f s, ratio %.2f   (target <= 1)\n' \
  "$recv_per_gb" "$sink_per_gb" "$(echo "$recv_per_gb / $sink_per_gb" | bc -l)"
printf 'console RSS               idle %d KiB, growth during transfer %d KiB = %.1f MiB (target <= 64 MiB)\n' \
  "$idle" "$peak" "$(echo "$peak / 1024" | bc -l)"
printf 'console RSS after         growth until the console went quiet after the transfer %d KiB = %.1f MiB\n' \
  "$after" "$(echo "$after / 1024" | bc -l)"
say_load end
if [ -s "$work/console.log" ]; then
  echo "console output (last 10 lines):"
  tail -n 10 "$work/console.log" | sed 's/^/  /'
fi
