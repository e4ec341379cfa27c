#!/usr/bin/env bash
# Power cuts in the middle of printing: starts the console (offscreen) on one home, sends it
# jobs of two copies, kills it with SIGKILL at a random moment while it prints, and does that
# BENCH_ROUNDS times (default 30); a last start closes what the last kill cut off. Then it counts
# the copies the simulated machine printed whole (its print log) against the copies in the run
# log and in the history, and the copies of the jobs the queue restored. The peer is the
# machine's own log: every figure should equal it (restored jobs: 2 copies each), and the run
# log's hash chain should check.
#
#   bench/crash.sh [BUILD_DIR]     (default: build/; BENCH_TMP the scratch folder,
#                                   BENCH_KEEP=1 keeps the home)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
rounds=${BENCH_ROUNDS:-30}
vantrel=$build/bin/vantrel
mkjob=$build/bin/vantrel-mkjob
send=$build/bin/vantrel-send
simctl=$build/bin/vantrel-simctl
for p in "$vantrel" "$mkjob" "$send" "$simctl"; do
  [ -x "$p" ] || { echo "crash.sh: $p not built (cmake --build $build)" >&2; exit 2; }
done

work=$(mktemp -d "${BENCH_TMP:-/tmp}/vantrel-crash-bench-XXXXXX")
home=$work/home
mkdir -p "$home"
console_pid=
cleanup() {
  [ -n "$console_pid" ] && kill -KILL "$console_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  [ "${BENCH_KEEP:-0}" = 1 ] && echo "crash.sh: kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

port=$(free_port)
printf '[Setup NetFile]\nTcpPort=%s\nPrintCount=2\n[Setup Web]\nEnabled=0\nAnnounce=0\n' "$port" > "$home/vantrel.ini"
"$mkjob" --xdpi 720 --ydpi 720 --width 800 --lines 600 --colors 4 -o "$work/job.prn" >/dev/null

start() {
  QT_QPA_PLATFORM=offscreen "$vantrel" --home "$home" >> "$work/console.log" 2>&1 &
  console_pid=$!
  wait_listen "$port" "$console_pid"
  # About 0.3 s a copy, so that kills land in copies and between them.
  "$simctl" --home "$home" speed 2000 >/dev/null
}

for round in $(seq "$rounds"); do
  start
  for _ in 1 2 3; do "$send" "$work/job.prn" --port "$port" >/dev/null 2>&1 || true; done
  sleep "$(echo "scale=2; $((RANDOM % 250)) / 100 + 0.1" | bc)"
  kill -KILL "$console_pid"
  wait "$console_pid" 2>/dev/null || true
  console_pid=
done
start # closes the run the last kill cut off
sleep 1
stop_console "$console_pid"
wait "$console_pid" 2>/dev/null || true
console_pid=

machine=$(grep -c $'\tresult=complete' "$home/zentrix-sim-prints.log" || true)
runlog=$(awk -F'\t' 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "copies_done") c = i; next } { s += $c } END { print s + 0 }' \
  "$home/PrintRuns.tsv")
interrupted=$(awk -F'\t' 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "result") c = i; next } $c == "interrupted" { n++ } END { print n + 0 }' \
  "$home/PrintRuns.tsv")
history=$(tr -d '\r' < "$home/Printed.dat" | awk 'NR % 5 == 4 { s += $1 } END { print s + 0 }')
restored=$(grep -c '^Copies_[0-9]*=' "$home/vantrel.ini" || true)
restored2=$(grep -c '^Copies_[0-9]*=2$' "$home/vantrel.ini" || true)
# The kills must leave the run log's hash chain whole.
chain=$("$vantrel" --home "$home" --verify-runs 2>&1 | tail -n 1 || true)
echo "crash.sh: $rounds kills while printing jobs of 2 copies"
echo "copies printed whole by the machine: $machine"
echo "copies in the run log:               $runlog ($interrupted runs closed as interrupted)"
echo "copies in the history:               $history"
echo "restored jobs:                       $restored, with 2 copies: $restored2"
echo "run log chain:                       $chain"
echo "ratio run log / machine: $(echo "scale=3; $runlog / ($machine + ($machine == 0))" | bc)" \
  " history / machine: $(echo "scale=3; $history / ($machine + ($machine == 0))" | bc)"
