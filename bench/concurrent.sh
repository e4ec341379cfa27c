#!/usr/bin/env bash
# Eight senders at once: sends a 4-colour 720-dpi job of 256 MiB from 8 senders at the same
# moment to one console (which takes one job at a time, the others wait in the listen queue),
# against, in the same run, one sender alone into the same console and 8 senders into 8
# `socat -b 1048576` sinks at once, each followed by `sync -f` of its file (the console's jobs
# are durable when it closes). Counts the senders that failed (a reset by the kernel shows
# here), checks every spooled job and sink file byte for byte, deletes the outputs between
# rounds, reverses the order of the three every other round, and prints the medians of the
# times and of the rounds' own ratios, and the load average at start and end. The simulated
# printer is far faster than a sender, so the console's receiver should never have to wait for
# it long: the holds it logs for each job ("held back for the printer ... N over 20 ms") are
# summed over every round.
#
#   bench/concurrent.sh [BUILD_DIR]  (default: build/; BENCH_TMP picks the scratch folder,
#                                     BENCH_ROUNDS the rounds, default and least 5,
#                                     BENCH_LINES the job's lines, default 32768 = 256 MiB,
#                                     BENCH_PIN=1 runs the console and the sinks under
#                                     `taskset -c 0,1`, two cores)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
rounds=${BENCH_ROUNDS:-5}
[ "$rounds" -ge 5 ] || { echo "concurrent.sh: BENCH_ROUNDS must be at least 5 (a median)" >&2; exit 2; }
senders=8
vantrel=$build/bin/vantrel
mkjob=$build/bin/vantrel-mkjob
send=$build/bin/vantrel-send
for p in "$vantrel" "$mkjob" "$send"; do
  [ -x "$p" ] || { echo "concurrent.sh: $p not built (cmake --build $build)" >&2; exit 2; }
done
command -v socat >/dev/null || { echo "concurrent.sh: socat is needed as the peer: apt-get install socat" >&2; exit 2; }
command -v bc >/dev/null || { echo "concurrent.sh: bc is needed: apt-get install bc" >&2; exit 2; }

width=16384 lines=${BENCH_LINES:-32768} # 8192 bytes a row: 256 MiB of raster by default
job_bytes=$((48 + width / 8 * 4 * lines))

work=$(mktemp -d "${BENCH_TMP:-/tmp}/vantrel-conc-bench-XXXXXX")
home=$work/home
console_pid=
sink_pids=()
cleanup() {
  for p in "${sink_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  stop_console "$console_pid"
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

need_space "$work" $(((2 * senders + 1) * job_bytes + 1000000000))

spool_folders() { find "$home/spool" -mindepth 1 -maxdepth 1 -type d | sort; }
# Every spool folder: its chunks in order equal the job; then it goes.
check_and_clear_spool() {
  local folder stamp chunks i n=0 bad=0
  for folder in $(spool_folders); do
    stamp=$(basename "$folder")
    chunks=("$folder/$stamp.prn")
    for ((i = 1; ; i++)); do
      [ -f "$folder/$i.prn" ] || break
      chunks+=("$folder/$i.prn")
    done
    cat "${chunks[@]}" | cmp -s - "$work/job.prn" || bad=$((bad + 1))
    n=$((n + 1))
    rm -rf "$folder"
  done
  echo "$n $bad"
}

mkdir -p "$home"
"$mkjob" --xdpi 720 --ydpi 720 --width $width --lines $lines --colors 4 --pattern bars -o "$work/job.prn"
port=$(free_port)
printf '[Setup NetFile]\nTcpPort=%d\n' "$port" >"$home/vantrel.ini"
printf '[Print]\nLinesPerSecond=10000000\nHashRaster=0\n' >"$home/zentrix-sim.ini"
QT_QPA_PLATFORM=offscreen "${pin[@]}" "$vantrel" --home "$home" >"$work/console.log" 2>&1 &
console_pid=$!
wait_listen "$port" "$console_pid"
wait_quiet "$console_pid" 240 >/dev/null
cat "$work/job.prn" >/dev/null

one=() eight=() sinks=() failed_total=0 bad_total=0 order_text=()

run_one() {
  local t0 t1
  sync
  t0=$(now)
  "$send" "$work/job.prn" --port "$port" --quiet || failed_total=$((failed_total + 1))
  t1=$(now)
  one+=("$(elapsed "$t0" "$t1")")
  wait_quiet "$console_pid" 240 >/dev/null
  read -r n bad < <(check_and_clear_spool)
  bad_total=$((bad_total + bad + 1 - n))
}

run_eight() {
  local t0 t1 i pids=() fails=0
  sync
  t0=$(now)
  for ((i = 0; i < senders; i++)); do
    "$send" "$work/job.prn" --port "$port" --quiet &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || fails=$((fails + 1)); done
  t1=$(now)
  eight+=("$(elapsed "$t0" "$t1")")
  failed_total=$((failed_total + fails))
  wait_quiet "$console_pid" 240 >/dev/null
  read -r n bad < <(check_and_clear_spool)
  bad_total=$((bad_total + bad + senders - fails - n))
  echo "  8 senders: $fails failed, $n spooled"
}

run_sinks() {
  local t0 t1 i ports=() pids=()
  sync
  sink_pids=()
  for ((i = 0; i < senders; i++)); do
    ports+=("$(free_port)")
    # The sink closes after the job's bytes, as the console does (the sender waits for that), and
    # is done when its file is on disk, as a spooled job is when the console closes.
    "${pin[@]}" sh -c 'socat -b 1048576 -u TCP-LISTEN:"$1",reuseaddr,readbytes="$3" OPEN:"$2",creat,trunc && sync -f "$2"' \
      sink "${ports[i]}" "$work/sink$i.out" "$job_bytes" &
    sink_pids+=($!)
    wait_listen "${ports[i]}" "${sink_pids[i]}"
  done
  t0=$(now)
  for ((i = 0; i < senders; i++)); do
    "$send" "$work/job.prn" --port "${ports[i]}" --quiet &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || true; done
  for p in "${sink_pids[@]}"; do wait "$p" || true; done
  t1=$(now)
  sink_pids=()
  sinks+=("$(elapsed "$t0" "$t1")")
  for ((i = 0; i < senders; i++)); do
    cmp -s "$work/sink$i.out" "$work/job.prn" || { echo "concurrent.sh: sink $i differs from the job" >&2; exit 1; }
    rm -f "$work/sink$i.out"
  done
}

# The receiver's holds for the printer, from its log lines after line $1 of the console's output:
# "<holds> <over 20 ms> <longest ms>".
holds_since() {
  tail -n +"$(($1 + 1))" "$work/console.log" |
    sed -n 's/.*held back for the printer \([0-9]*\) times, [0-9]* ms in all, the longest \([0-9]*\) ms, \([0-9]*\) over 20 ms.*/\1 \3 \2/p' |
    awk '{ n += $1; o += $2; if ($3 > m) m = $3 } END { printf "%d %d %d\n", n, o, m }'
}
log_lines() { wc -l <"$work/console.log"; }
holds_total=0 long_total=0 longest=0

say_load start
for ((round = 1; round <= rounds; round++)); do
  log_start=$(log_lines)
  if ((round % 2)); then run_one; run_eight; run_sinks; else run_sinks; run_eight; run_one; fi
  read -r h o m < <(holds_since "$log_start")
  holds_total=$((holds_total + h)) long_total=$((long_total + o))
  [ "$m" -gt "$longest" ] && longest=$m
  printf 'round %d  one alone %.2f s, eight at once %.2f s, eight sinks %.2f s, receiver held %d times (%d over 20 ms, longest %d ms)\n' \
    "$round" "${one[-1]}" "${eight[-1]}" "${sinks[-1]}" "$h" "$o" "$m"
done

m_one=$(median "${one[@]}"); m_eight=$(median "${eight[@]}"); m_sinks=$(median "${sinks[@]}")
eight_by_8=() worst=0
for i in "${!one[@]}"; do
  eight_by_8+=("$(echo "${eight[i]} / ($senders * ${one[i]})" | bc -l)")
  [ "$(echo "${eight_by_8[-1]} > $worst" | bc -l)" = 1 ] && worst=${eight_by_8[-1]}
done
mb() { echo "$1 * $job_bytes / $2 / 1000000" | bc -l; }
printf 'job                       %d bytes, %d senders, median of %d rounds, %s\n' "$job_bytes" $senders \
  "$rounds" "$(pin_text)"
printf 'one sender alone          %7.2f s  %7.1f MB/s\n' "$m_one" "$(mb 1 "$m_one")"
printf 'eight senders at once     %7.2f s  %7.1f MB/s\n' "$m_eight" "$(mb $senders "$m_eight")"
printf 'eight socat sinks + sync  %7.2f s  %7.1f MB/s\n' "$m_sinks" "$(mb $senders "$m_sinks")"
printf 'eight / (8 x one)         %7.2f   median of the rounds; worst round %.2f (target <= 1.2)\n' \
  "$(median "${eight_by_8[@]}")" "$worst"
printf 'eight / eight sinks       %7.2f   median of the rounds\n' "$(ratio_median "${eight[*]}" "${sinks[*]}")"
printf 'receiver held back        %d times, %d over 20 ms (target 0), the longest %d ms\n' \
  "$holds_total" "$long_total" "$longest"
printf 'senders failed (reset)    %d   (target 0)\n' "$failed_total"
printf 'spooled jobs not equal    %d\n' "$bad_total"
say_load end
