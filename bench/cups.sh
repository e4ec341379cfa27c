#!/usr/bin/env bash
# What a CUPS sender costs the console: sends a 4-colour 720-dpi job of 2 GiB of raster to one
# console (simulated printer set fast, no raster hash) from vantrel-send (1 MiB writes) and, in
# the same round, from bench/cupssend.cpp, which writes the way the CUPS socket backend does
# (8192-byte reads and writes, then its side shut, then it waits for the console's close; the
# backend itself is not needed). Measures the console's CPU time (all its threads) and that of its
# receive thread (named vantrel-recv) from the first byte until the sender is done, per GB, and
# the console's write calls; the senders alternate which goes first; ratios are medians of the
# rounds' own ratios; the load average is printed at start and end; every spooled job is compared
# byte for byte with the job file and deleted after its round.
#
#   bench/cups.sh [BUILD_DIR]        (default: build/; BENCH_TMP picks the scratch folder,
#                                     BENCH_ROUNDS the number of rounds, default and least 5,
#                                     BENCH_LINES the job's lines, default 262144 = 2 GiB,
#                                     BENCH_PIN=1 runs the console under `taskset -c 0,1`)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
rounds=${BENCH_ROUNDS:-5}
[ "$rounds" -ge 5 ] || { echo "cups.sh: BENCH_ROUNDS must be at least 5 (a median)" >&2; exit 2; }
vantrel=$build/bin/vantrel
mkjob=$build/bin/vantrel-mkjob
send=$build/bin/vantrel-send
for p in "$vantrel" "$mkjob" "$send"; do
  [ -x "$p" ] || { echo "cups.sh: $p not built (cmake --build $build)" >&2; exit 2; }
done
for c in c++ bc; do
  command -v $c >/dev/null || { echo "cups.sh: $c is needed" >&2; exit 2; }
done

width=16384 lines=${BENCH_LINES:-262144}
job_bytes=$((48 + width / 8 * 4 * lines))
gb=$(echo "$job_bytes / 1000000000" | bc -l)

work=$(mktemp -d "${BENCH_TMP:-/tmp}/vantrel-cups-bench-XXXXXX")
home=$work/home
console_pid=
cleanup() {
  stop_console "$console_pid"
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
need_space "$work" $((2 * job_bytes + 1000000000))

c++ -O2 -std=c++20 "$root/bench/cupssend.cpp" -o "$work/cupssend"
mkdir -p "$home"
"$mkjob" --xdpi 720 --ydpi 720 --width $width --lines $lines --colors 4 --pattern bars -o "$work/job.prn"
port=$(free_port)
printf '[Setup NetFile]\nTcpPort=%d\n' "$port" >"$home/vantrel.ini"
printf '[Print]\nLinesPerSecond=10000000\nHashRaster=0\n' >"$home/zentrix-sim.ini"
QT_QPA_PLATFORM=offscreen "${pin[@]}" "$vantrel" --home "$home" >"$work/console.log" 2>&1 &
console_pid=$!
wait_listen "$port" "$console_pid"
wait_quiet "$console_pid" >/dev/null
cat "$work/job.prn" >/dev/null
hz=$(getconf CLK_TCK)

recv_ns() {
  local t
  for t in /proc/"$console_pid"/task/*; do
    [ "$(cat "$t/comm" 2>/dev/null)" = vantrel-recv ] && { cut -d' ' -f1 "$t/schedstat"; return; }
  done
  echo 0
}
write_calls() { awk '/^syscw:/ { print $2 }' "/proc/$console_pid/io"; }
spool_folders() { find "$home/spool" -mindepth 1 -maxdepth 1 -type d | sort; }
# The one spool folder: its chunks in order equal the job; then it goes.
check_and_clear_spool() {
  local folder stamp chunks i n=0
  for folder in $(spool_folders); do
    stamp=$(basename "$folder")
    chunks=("$folder/$stamp.prn")
    for ((i = 1; ; i++)); do
      [ -f "$folder/$i.prn" ] || break
      chunks+=("$folder/$i.prn")
    done
    cat "${chunks[@]}" | cmp -s - "$work/job.prn" || { echo "cups.sh: a spooled job differs from the job file" >&2; exit 1; }
    n=$((n + 1))
    rm -rf "$folder"
  done
  [ "$n" = 1 ] || { echo "cups.sh: $n spooled jobs after one was sent" >&2; exit 1; }
}

# run NAME COMMAND...: one job; appends to NAME's arrays: console CPU s/GB, receive thread s/GB,
# write calls, seconds.
declare -A cpu recv writes secs
run() {
  local name=$1 t0 t1 c0 c1 r0 r1 w0 w1
  shift
  sync
  c0=$(cpu_ticks "$console_pid") r0=$(recv_ns) w0=$(write_calls) t0=$(now)
  "$@" || { echo "cups.sh: $name: the console did not take the job" >&2; exit 1; }
  t1=$(now) c1=$(cpu_ticks "$console_pid") r1=$(recv_ns) w1=$(write_calls)
  cpu[$name]+=" $(echo "($c1 - $c0) / $hz / $gb" | bc -l)"
  recv[$name]+=" $(echo "($r1 - $r0) / 1000000000 / $gb" | bc -l)"
  writes[$name]+=" $((w1 - w0))"
  secs[$name]+=" $(elapsed "$t0" "$t1")"
  wait_quiet "$console_pid" >/dev/null
  check_and_clear_spool
}
last() { local a=($1); echo "${a[-1]}"; }

say_load start
for ((round = 1; round <= rounds; round++)); do
  if ((round % 2)); then
    run send "$send" "$work/job.prn" --port "$port" --quiet
    run cups "$work/cupssend" "$work/job.prn" "$port" 8192
  else
    run cups "$work/cupssend" "$work/job.prn" "$port" 8192
    run send "$send" "$work/job.prn" --port "$port" --quiet
  fi
  printf 'round %d  vantrel-send: console %.3f s/GB (receive thread %.3f), %d writes, %.2f s;  8 KB sender: console %.3f s/GB (receive thread %.3f), %d writes, %.2f s\n' \
    "$round" "$(last "${cpu[send]}")" "$(last "${recv[send]}")" "$(last "${writes[send]}")" "$(last "${secs[send]}")" \
    "$(last "${cpu[cups]}")" "$(last "${recv[cups]}")" "$(last "${writes[cups]}")" "$(last "${secs[cups]}")"
done

# shellcheck disable=SC2086
printf 'job                       %d bytes, median of %d rounds, %s\n' "$job_bytes" "$rounds" "$(pin_text)"
printf 'sender                    vantrel-send (1 MiB writes) and bench/cupssend.cpp (8192-byte writes, as the CUPS socket backend)\n'
# shellcheck disable=SC2086
printf 'vantrel-send              console %.3f s CPU per GB, receive thread %.3f, %d write calls, %.2f s\n' \
  "$(median ${cpu[send]})" "$(median ${recv[send]})" "$(median ${writes[send]})" "$(median ${secs[send]})"
# shellcheck disable=SC2086
printf '8 KB sender               console %.3f s CPU per GB, receive thread %.3f, %d write calls, %.2f s\n' \
  "$(median ${cpu[cups]})" "$(median ${recv[cups]})" "$(median ${writes[cups]})" "$(median ${secs[cups]})"
printf 'CPU 8 KB / vantrel-send   %7.2f   console (target <= 1.2), receive thread %.2f (medians of the rounds'"'"' ratios)\n' \
  "$(ratio_median "${cpu[cups]}" "${cpu[send]}")" "$(ratio_median "${recv[cups]}" "${recv[send]}")"
say_load end
