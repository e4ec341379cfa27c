#!/usr/bin/env bash
# Start-up at a shop's scale: makes homes with 0, 1,000 and 10,000 jobs in the recent-job list
# (small job files with their preview bitmaps, each a file of its own, not a link; 100,000
# jobs when asked for with BENCH_HOMES=jobs100000), one with 100,000 history records, one with
# 950,000 (a Printed.dat of about 100 MB) and one with 10,000 jobs and 100,000 records, starts the console on each (offscreen) and prints, as the median of the rounds, the time
# to listening (the status file vantrel.listen), the time until a job sent at that moment has
# been taken, the time to a usable window (the log's "window ready", written at the first turn
# of the event loop once the window shows its rows), and the resident memory then and one
# second later. The peer is the empty home, started in the same run: each figure is also
# given as the median of the rounds' own ratios to the empty home's. The homes take turns
# within each round, in reversed order every other round; the load average is printed at
# start and end.
#
#   bench/startup.sh [BUILD_DIR]     (default: build/; BENCH_TMP picks the scratch folder,
#                                     BENCH_ROUNDS the starts per home, default and least 5,
#                                     BENCH_PIN=1 starts the console under `taskset -c 0,1`,
#                                     BENCH_KEEP=1 keeps the homes and their logs,
#                                     BENCH_HOMES a subset of: empty jobs1000 jobs10000
#                                     jobs100000 history100000 history950000 both (default
#                                     all but jobs100000); empty is always made, as the peer)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
rounds=${BENCH_ROUNDS:-5}
[ "$rounds" -ge 5 ] || { echo "startup.sh: BENCH_ROUNDS must be at least 5 (a median)" >&2; exit 2; }
vantrel=$build/bin/vantrel
mkjob=$build/bin/vantrel-mkjob
preview=$build/bin/vantrel-preview
send=$build/bin/vantrel-send
for p in "$vantrel" "$mkjob" "$preview" "$send"; do
  [ -x "$p" ] || { echo "startup.sh: $p not built (cmake --build $build)" >&2; exit 2; }
done
command -v bc >/dev/null || { echo "startup.sh: bc is needed: apt-get install bc" >&2; exit 2; }
command -v python3 >/dev/null || { echo "startup.sh: python3 is needed to write the job files" >&2; exit 2; }

work=$(mktemp -d "${BENCH_TMP:-/tmp}/vantrel-start-bench-XXXXXX")
console_pid=
cleanup() {
  stop_console "$console_pid"
  wait 2>/dev/null || true
  [ "${BENCH_KEEP:-0}" = 1 ] && echo "startup.sh: kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM


# The shared pieces: one small job, its bitmap, and one job to send.
# Small, so 100,000 real files fit (about 0.6 KB each with its bitmap's share).
"$mkjob" --xdpi 360 --ydpi 360 --width 64 --lines 16 --colors 4 --pattern bars -o "$work/one.prn"
"$preview" "$work/one.prn" "$work/one.bmp" >/dev/null 2>&1
"$mkjob" --xdpi 360 --ydpi 360 --width 1024 --lines 256 --colors 4 --pattern bars -o "$work/sent.prn"

# make_home NAME JOBS RECORDS
make_home() {
  local home=$work/$1 jobs=$2 records=$3 i path
  mkdir -p "$home/Preview" "$home/jobs"
  {
    printf '[Recent Files]\r\nFile Count=%d\r\n' "$jobs"
    for ((i = 0; i < jobs; i++)); do
      path=$home/jobs/j$i.prn
      printf 'File_%d=%s\r\nPassnum_%d=4\r\n' "$i" "$path" "$i"
    done
  } >"$home/vantrel.ini"
  cp "$home/vantrel.ini" "$home/vantrel.ini.orig"
  printf '[Print]\nLinesPerSecond=10000000\nHashRaster=0\n' >"$home/zentrix-sim.ini"
  # Real files, each cold in its own inode, as a shop's jobs are (links share one, and ext4
  # allows 65,000 of them).
  python3 - "$home" "$jobs" "$work/one.prn" "$work/one.bmp" <<'EOF_FILES'
import re, sys
home, n, prn, bmp = sys.argv[1], int(sys.argv[2]), open(sys.argv[3], "rb").read(), open(sys.argv[4], "rb").read()
for i in range(n):
    path = f"{home}/jobs/j{i}.prn"
    open(path, "wb").write(prn)
    open(f"{home}/Preview/{re.sub('[/.:]', '_', path)}.bmp", "wb").write(bmp)
EOF_FILES
  if [ "$records" -gt 0 ]; then
    awk -v n="$records" -v dir="$home/jobs" 'BEGIN {
      for (i = 0; i < n; i++)
        printf "%s/printed%d.prn\r\r\n20261218, 10:%d:%d\r\r\n20261218,11:%d:%d\r\r\n1\r\r\n1:0:0\r\r\n",
               dir, i, (i / 60) % 60, i % 60, (i / 60) % 60, i % 60
    }' >"$home/Printed.dat"
    cp "$home/Printed.dat" "$home/Printed.dat.orig"
  fi
}

# start_once HOME: sets LISTEN, TAKEN, READY (seconds from the start) and RSS, RSS_LATER (KiB).
start_once() {
  local home=$1 port t0 t listen_t= ready_t= sent_pid= taken_t=
  port=$(free_port)
  rm -f "$home/vantrel.listen" "$home/console.log" "$home/taken"
  # Every start sees the same home: the job sent at start is listed and printed.
  rm -rf "$home/spool"
  cp "$home/vantrel.ini.orig" "$home/vantrel.ini"
  [ -f "$home/Printed.dat.orig" ] && cp "$home/Printed.dat.orig" "$home/Printed.dat" || rm -f "$home/Printed.dat"
  sync
  t0=$(now)
  QT_QPA_PLATFORM=offscreen "${pin[@]}" "$vantrel" --home "$home" --listen "127.0.0.1:$port" \
    --log-file "$home/console.log" >/dev/null 2>&1 &
  console_pid=$!
  for _ in $(seq 24000); do
    t=$(now)
    if [ -z "$listen_t" ] && grep -qs '^listening' "$home/vantrel.listen"; then
      listen_t=$(elapsed "$t0" "$t")
      ( "$send" "$work/sent.prn" --port "$port" --quiet --timeout 0 && echo "$(now)" >"$home/taken" ) &
      sent_pid=$!
    fi
    if [ -z "$ready_t" ] && grep -qs 'window ready' "$home/console.log"; then
      ready_t=$(elapsed "$t0" "$t")
      RSS=$(rss_kib "$console_pid")
    fi
    [ -n "$listen_t" ] && [ -n "$ready_t" ] && break
    kill -0 "$console_pid" 2>/dev/null || { echo "startup.sh: the console ended early ($home/console.log)" >&2; tail -n 5 "$home/console.log" >&2; exit 1; }
    sleep 0.005
  done
  [ -n "$listen_t" ] && [ -n "$ready_t" ] || { echo "startup.sh: no start within 120 s in $home" >&2; exit 1; }
  wait "$sent_pid" || { echo "startup.sh: the job sent at start was not taken in $home" >&2; exit 1; }
  taken_t=$(elapsed "$t0" "$(cat "$home/taken")")
  sleep 1
  RSS_LATER=$(rss_kib "$console_pid")
  kill -TERM "$console_pid"
  wait "$console_pid" || true
  console_pid=
  LISTEN=$listen_t TAKEN=$taken_t READY=$ready_t
}

read -r -a homes <<<"${BENCH_HOMES:-empty jobs1000 jobs10000 history100000 history950000 both}"
make_home empty 0 0
[[ " ${homes[*]} " == *" empty "* ]] || homes=(empty "${homes[@]}")
for h in "${homes[@]}"; do
  case $h in
    empty) ;;
    jobs1000) make_home jobs1000 1000 0 ;;
    jobs10000) make_home jobs10000 10000 0 ;;
    jobs100000) make_home jobs100000 100000 0 ;;
    history100000) make_home history100000 0 100000 ;;
    history950000) make_home history950000 0 950000 ;;
    both) make_home both 10000 100000 ;;
    *) echo "startup.sh: unknown home $h" >&2; exit 2 ;;
  esac
done

declare -A m_listen m_taken m_ready m_rss m_later a_listen a_taken a_ready a_rss a_later
say_load start
for ((r = 0; r < rounds; r++)); do
  order=("${homes[@]}")
  ((r % 2)) && { order=(); for ((i = ${#homes[@]} - 1; i >= 0; i--)); do order+=("${homes[i]}"); done; }
  for h in "${order[@]}"; do
    start_once "$work/$h"
    a_listen[$h]+=" $LISTEN"; a_taken[$h]+=" $TAKEN"; a_ready[$h]+=" $READY"
    a_rss[$h]+=" $RSS"; a_later[$h]+=" $RSS_LATER"
  done
done
for h in "${homes[@]}"; do
  m_listen[$h]=$(median ${a_listen[$h]}); m_taken[$h]=$(median ${a_taken[$h]}); m_ready[$h]=$(median ${a_ready[$h]})
  m_rss[$h]=$(median ${a_rss[$h]}); m_later[$h]=$(median ${a_later[$h]})
done

ratio() { printf '%.2f' "$(ratio_median "${1}" "${2}")"; }
printf '%-15s %10s %10s %10s %10s %10s   %s\n' home listening "job taken" "window" "RSS KiB" "+1 s KiB" \
  "ratio to empty (listening, window, RSS)"
for h in "${homes[@]}"; do
  printf '%-15s %9.3fs %9.3fs %9.3fs %10d %10d   %s %s %s\n' "$h" "${m_listen[$h]}" "${m_taken[$h]}" \
    "${m_ready[$h]}" "${m_rss[$h]}" "${m_later[$h]}" "$(ratio "${a_listen[$h]}" "${a_listen[empty]}")" \
    "$(ratio "${a_ready[$h]}" "${a_ready[empty]}")" "$(ratio "${a_rss[$h]}" "${a_rss[empty]}")"
done
printf 'median of %d starts per home (%s); job taken: a %d-byte job sent when the status file says listening\n' \
  "$rounds" "$(pin_text)" "$(stat -c %s "$work/sent.prn")"
printf 'targets: window < 1 s with 1,000 jobs, < 2 s with 10,000; history start < 0.5 s, RSS < idle + 50 MiB,\n'
printf '         also with the 100 MB history of history950000; jobs100000: window < 1 s, RSS < idle + 100 MB\n'
say_load end
