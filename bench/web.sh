#!/usr/bin/env bash
# Status API under load while a job arrives: a 2 GiB job (4 colours, 720 dpi) is sent over
# loopback to the console and printed on the simulated machine (fast, no raster hash), once
# alone and once while bench/webload.cpp sends 1,000 API requests, 50 at a time. Prints the
# receiver's throughput of both runs, their ratio (target: within 5 %) and the answer times
# of the requests (target: 99th percentile under 20 ms). Rounds alternate; the best of each.
#
#   bench/web.sh [BUILD_DIR]     (default: build/; BENCH_TMP picks the scratch folder,
#                                 BENCH_ROUNDS the rounds of each kind, default 2,
#                                 BENCH_RUNS runs already in the run log, default 0:
#                                 5000 is a busy shop's year)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
rounds=${BENCH_ROUNDS:-2}
runs=${BENCH_RUNS:-0}
vantrel=$build/bin/vantrel mkjob=$build/bin/vantrel-mkjob send=$build/bin/vantrel-send
for p in "$vantrel" "$mkjob" "$send"; do
  [ -x "$p" ] || { echo "web.sh: $p not built (cmake --build $build)" >&2; exit 2; }
done
command -v python3 >/dev/null || { echo "web.sh: python3 is needed" >&2; exit 2; }
command -v c++ >/dev/null || { echo "web.sh: a C++ compiler is needed for the request load" >&2; exit 2; }
command -v curl >/dev/null || { echo "web.sh: curl is needed" >&2; exit 2; }

width=16384 lines=262144 # 8192 bytes a row: 2 GiB of raster
job_bytes=$((48 + width / 8 * 4 * lines))
work=$(mktemp -d "${BENCH_TMP:-/tmp}/vantrel-web-bench-XXXXXX")
home=$work/home
console_pid=
cleanup() {
  stop_console "$console_pid"
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

need_space "$work" $((3 * job_bytes + 1000000000))

jobport=$(free_port) webport=$(free_port)
api() { curl -s --max-time 5 "http://127.0.0.1:$webport/api/v1/$1"; }

mkdir -p "$home"
# A run log of earlier runs, 1 h 45 min apart, ending before today.
python3 - "$home/PrintRuns.tsv" "$runs" <<'EOF_RUNS'
import datetime, sys
path, n = sys.argv[1], int(sys.argv[2])
if n > 0:
    t = datetime.datetime.combine(datetime.date.today(), datetime.time()) - n * datetime.timedelta(hours=1, minutes=45)
    with open(path, "w") as f:
        f.write("start\tend\tjob\tpath\tcopies_asked\tcopies_done\tresult\twidth_mm\theight_mm\tarea_m2\tpasses\n")
        for i in range(n):
            f.write(f"{t:%Y-%m-%d %H:%M:%S}\t{t + datetime.timedelta(minutes=20):%Y-%m-%d %H:%M:%S}\tjob{i}.prn"
                    f"\t/srv/jobs/job{i}.prn\t2\t2\tprinted\t1600.0\t1000.0\t3.2000\t4\n")
            t += datetime.timedelta(hours=1, minutes=45)
EOF_RUNS
c++ -O2 -std=c++20 -pthread "$root/bench/webload.cpp" -o "$work/webload"
# Printed jobs leave with their spool folder, so the rounds do not fill the disk.
printf '[Setup NetFile]\nTcpPort=%s\nDeleteFile=1\n' "$jobport" >"$home/vantrel.ini"
printf '[Print]\nLinesPerSecond=10000000\nHashRaster=0\n' >"$home/zentrix-sim.ini"
"$mkjob" --xdpi 720 --ydpi 720 --width "$width" --lines "$lines" --colors 4 --pattern bars \
  -o "$work/job.prn" >/dev/null
QT_QPA_PLATFORM=offscreen "$vantrel" --home "$home" --http "127.0.0.1:$webport" 2>"$work/console.log" &
console_pid=$!
for _ in $(seq 300); do api status >/dev/null && break; sleep 0.1; done
api status >/dev/null || { echo "web.sh: the status page did not come up" >&2; exit 1; }

# Seconds for one job's transfer; with "load", the requests run meanwhile.
one_round() {
  local load=$1 t0 t1
  cat "$work/job.prn" >/dev/null # warm page cache
  sync
  t0=$(date +%s.%N)
  if [ "$load" = load ]; then
    (sleep 0.3; "$work/webload" "$webport" 1000 50 >"$work/load.txt") &
    local load_pid=$!
  fi
  "$send" "$work/job.prn" --port "$jobport" --quiet
  t1=$(date +%s.%N)
  [ "$load" = load ] && wait "$load_pid"
  # The print run and the folder's removal finish before the next round.
  for _ in $(seq 600); do
    [ "$(api status | python3 -c 'import json,sys; s=json.load(sys.stdin); print(s["run_state"], s["queue"]["jobs"])')" = "idle 0" ] && break
    sleep 0.1
  done
  echo "$t1 - $t0" | bc -l
}

best_plain= best_load= load_line=
for r in $(seq "$rounds"); do
  s=$(one_round plain)
  [ -z "$best_plain" ] || [ "$(echo "$s < $best_plain" | bc -l)" = 1 ] && best_plain=$s
  s=$(one_round load)
  if [ -z "$best_load" ] || [ "$(echo "$s < $best_load" | bc -l)" = 1 ]; then
    best_load=$s
    load_line=$(cat "$work/load.txt")
  fi
done
read -r n failed p50 p99 pmax <<<"$load_line"
mib=$((job_bytes >> 20))
printf 'receiver alone:          %8.1f MiB/s (%.2f s)\n' "$(echo "$mib / $best_plain" | bc -l)" "$best_plain"
printf 'receiver with requests:  %8.1f MiB/s (%.2f s)\n' "$(echo "$mib / $best_load" | bc -l)" "$best_load"
printf 'ratio (with / alone):    %8.3f   (target >= 0.95)\n' "$(echo "$best_plain / $best_load" | bc -l)"
printf 'run log: %s earlier runs; load average at the end: %s\n' "$runs" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf 'requests: %s answered, %s failed; median %s ms, p99 %s ms (target < 20), max %s ms\n' \
  "$n" "$failed" "$p50" "$p99" "$pmax"
