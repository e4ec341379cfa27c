#!/usr/bin/env bash
# Eight senders at once: sends a 4-colour 720-dpi job of 500 MB from 8 senders at the same
# moment to one console (which takes one job at a time, the others wait in the listen queue),
# against, in the same run, one sender alone into the same console and 8 senders into 8
# `socat -b 1048576` sinks at once. Counts the senders that failed (a reset by the kernel shows
# here), checks every spooled job and sink file byte for byte, deletes the outputs between
# rounds, alternates the order of the three, and prints medians.
#
#   bench/concurrent.sh [BUILD_DIR]  (default: build/; BENCH_TMP picks the scratch folder,
#                                     BENCH_ROUNDS the rounds, default 3)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
rounds=${BENCH_ROUNDS:-3}
senders=8
vantrel=$build/bin/vantrel
mkjob=$build/bin/vantrel-mkjob
send=$build/bin/vantrel-send
for p in "$vantrel" "$mkjob" "$send"; do
  [ -x "$p" ] || { echo "concurrent.sh: $p not built (cmake --build $build)" >&2; exit 2; }
done
command -v socat >/dev/null || { echo "concurrent.sh: socat is needed as the peer: apt-get install socat" >&2; exit 2; }
command -v bc >/dev/null || { echo "concurrent.sh: bc is needed: apt-get install bc" >&2; exit 2; }

width=16384 lines=64000 # 8192 bytes a row: 524 MB of raster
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
QT_QPA_PLATFORM=offscreen "$vantrel" --home "$home" >"$work/console.log" 2>&1 &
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
    socat -b 1048576 -u TCP-LISTEN:"${ports[i]}",reuseaddr OPEN:"$work/sink$i.out",creat,trunc &
    sink_pids+=($!)
    wait_listen "${ports[i]}" "${sink_pids[i]}"
  done
  t0=$(now)
  for ((i = 0; i < senders; i++)); do
    "$send" "$work/job.prn" --port "${ports[i]}" --quiet &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || true; done
  t1=$(now)
  for p in "${sink_pids[@]}"; do wait "$p" || true; done
  sink_pids=()
  sinks+=("$(elapsed "$t0" "$t1")")
  for ((i = 0; i < senders; i++)); do
    cmp -s "$work/sink$i.out" "$work/job.prn" || { echo "concurrent.sh: sink $i differs from the job" >&2; exit 1; }
    rm -f "$work/sink$i.out"
  done
}

for ((round = 1; round <= rounds; round++)); do
  case $((round % 3)) in
    1) run_one; run_eight; run_sinks ;;
    2) run_eight; run_sinks; run_one ;;
    0) run_sinks; run_one; run_eight ;;
  esac
  printf 'round %d  one alone %.2f s, eight at once %.2f s, eight sinks %.2f s\n' \
    "$round" "${one[-1]}" "${eight[-1]}" "${sinks[-1]}"
done

m_one=$(median "${one[@]}"); m_eight=$(median "${eight[@]}"); m_sinks=$(median "${sinks[@]}")
mb() { echo "$1 * $job_bytes / $2 / 1000000" | bc -l; }
printf 'job                       %d bytes, %d senders, median of %d rounds\n' "$job_bytes" $senders "$rounds"
printf 'one sender alone          %7.2f s  %7.1f MB/s\n' "$m_one" "$(mb 1 "$m_one")"
printf 'eight senders at once     %7.2f s  %7.1f MB/s\n' "$m_eight" "$(mb $senders "$m_eight")"
printf 'eight socat sinks         %7.2f s  %7.1f MB/s\n' "$m_sinks" "$(mb $senders "$m_sinks")"
printf 'eight / (8 x one)         %7.2f   (target <= 1.25)\n' "$(echo "$m_eight / ($senders * $m_one)" | bc -l)"
printf 'eight / eight sinks       %7.2f\n' "$(echo "$m_eight / $m_sinks" | bc -l)"
printf 'senders failed (reset)    %d   (target 0)\n' "$failed_total"
printf 'spooled jobs not equal    %d\n' "$bad_total"
