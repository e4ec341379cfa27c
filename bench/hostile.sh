#!/usr/bin/env bash
# Hostile viewers of the status page against a console at the usual 1,024 open files
# (ulimit -n 1024): one request whose header never ends, 1,100 idle page connections and
# 200,000 pipelined requests never read (bench/hostile.cpp), held for 35 s, past the page's
# 30 s idle limit. A 512 MiB job is sent with vantrel-send alone first (best of the rounds) and
# again while they hold. Prints the job's times and their ratio (target: within 10 %), the
# console's VmRSS before and at its highest meanwhile (target: under 32 MiB growth), whether
# the page answered meanwhile, what each hostile connection got and the console's own
# open-file line.
#
#   bench/hostile.sh [BUILD_DIR]     (default: build/; BENCH_TMP picks the scratch folder,
#                                     BENCH_ROUNDS the rounds of the job alone, default 3)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
rounds=${BENCH_ROUNDS:-3}
vantrel=$build/bin/vantrel mkjob=$build/bin/vantrel-mkjob send=$build/bin/vantrel-send
for p in "$vantrel" "$mkjob" "$send"; do
  [ -x "$p" ] || { echo "hostile.sh: $p not built (cmake --build $build)" >&2; exit 2; }
done
for c in c++ curl bc; do
  command -v "$c" >/dev/null || { echo "hostile.sh: $c is needed" >&2; exit 2; }
done

width=16384 lines=65536 # 8192 bytes a row: 512 MiB of raster
job_bytes=$((48 + width / 8 * 4 * lines))
idle_count=1100 requests=200000 hold=35
work=$(mktemp -d "${BENCH_TMP:-/tmp}/vantrel-hostile-bench-XXXXXX")
home=$work/home
console_pid= hostile_pid= sampler_pid=
cleanup() {
  for p in $sampler_pid $hostile_pid; do kill "$p" 2>/dev/null || true; done
  stop_console "$console_pid"
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

need_space "$work" $((3 * job_bytes + 1000000000))
jobport=$(free_port) webport=$(free_port)
status_ms() { # milliseconds for one status answer, or "no answer"
  local t
  t=$(curl -s -o /dev/null -w '%{http_code} %{time_total}' --max-time 5 "http://127.0.0.1:$webport/api/v1/status") || true
  [ "${t%% *}" = 200 ] && printf '%.0f ms' "$(echo "${t#* } * 1000" | bc -l)" || echo "no answer"
}
# Samples VmRSS every 20 ms until killed; the highest value so far stays in the file.
sample_rss() {
  local pid=$1 out=$2 max=0 v
  while v=$(rss_kib "$pid" 2>/dev/null) && [ -n "$v" ]; do
    [ "$v" -gt "$max" ] && { max=$v; echo "$max" >"$out.new" && mv -f "$out.new" "$out"; }
    sleep 0.02
  done
}
send_job() {
  local t0 t1
  t0=$(now)
  "$send" "$work/job.prn" --port "$jobport" --quiet || { echo "hostile.sh: the console did not take the job" >&2; exit 1; }
  t1=$(now)
  wait_quiet "$console_pid" >/dev/null # printed and its folder gone before the next
  elapsed "$t0" "$t1"
}

mkdir -p "$home"
c++ -O2 -std=c++20 "$root/bench/hostile.cpp" -o "$work/hostile"
printf '[Setup NetFile]\nTcpPort=%s\nDeleteFile=1\n' "$jobport" >"$home/vantrel.ini"
printf '[Print]\nLinesPerSecond=10000000\nHashRaster=0\n' >"$home/zentrix-sim.ini"
"$mkjob" --xdpi 720 --ydpi 720 --width "$width" --lines "$lines" --colors 4 --pattern bars \
  -o "$work/job.prn" >/dev/null
cat "$work/job.prn" >/dev/null # warm page cache
(
  ulimit -n 1024
  QT_QPA_PLATFORM=offscreen exec "$vantrel" --home "$home" --http "127.0.0.1:$webport" 2>"$work/console.log"
) &
console_pid=$!
wait_listen "$jobport" "$console_pid"
for _ in $(seq 300); do curl -s --max-time 5 "http://127.0.0.1:$webport/api/v1/status" >/dev/null && break; sleep 0.1; done
wait_quiet "$console_pid" >/dev/null

best=
for _ in $(seq "$rounds"); do
  s=$(send_job)
  [ -z "$best" ] || [ "$(echo "$s < $best" | bc -l)" = 1 ] && best=$s
done
alone_page=$(status_ms)
wait_quiet "$console_pid" >/dev/null
rss0=$(rss_kib "$console_pid")
echo "$rss0" >"$work/rss.max"
sample_rss "$console_pid" "$work/rss.max" &
sampler_pid=$!

"$work/hostile" "$webport" "$idle_count" "$requests" "$hold" "$work/ready" >"$work/hostile.txt" &
hostile_pid=$!
for _ in $(seq 600); do [ -e "$work/ready" ] && break; sleep 0.1; done
[ -e "$work/ready" ] || { echo "hostile.sh: the hostile viewers did not get going" >&2; exit 1; }
sleep 2 # let the header and the flood run into their limits
held=$(send_job)
held_page=$(status_ms)
open_fds=$(ls "/proc/$console_pid/fd" | wc -l)
wait "$hostile_pid"
hostile_pid=
after_page=$(status_ms)
kill "$sampler_pid"; wait "$sampler_pid" 2>/dev/null || true
sampler_pid=
peak=$(cat "$work/rss.max")
kill -0 "$console_pid" 2>/dev/null || { echo "hostile.sh: the console died" >&2; exit 1; }

read -r header_kib header_answer idle_open idle_closed flood_kib flood_total_kib <"$work/hostile.txt"
mib=$((job_bytes >> 20))
printf 'job alone (%s MiB):         %6.2f s (best of %s)\n' "$mib" "$best" "$rounds"
printf 'job among hostile viewers: %6.2f s\n' "$held"
printf 'ratio (hostile / alone):   %6.3f   (target <= 1.10)\n' "$(echo "$held / $best" | bc -l)"
printf 'console VmRSS: %.1f MiB before, %.1f MiB at most meanwhile: %.1f MiB growth (target < 32)\n' \
  "$(echo "$rss0 / 1024" | bc -l)" "$(echo "$peak / 1024" | bc -l)" "$(echo "($peak - $rss0) / 1024" | bc -l)"
printf 'status page: %s alone, %s among them, %s after; console open files meanwhile: %s\n' \
  "$alone_page" "$held_page" "$after_page" "$open_fds"
printf 'endless header: %s KiB taken by the kernel before the console closed it (answer: %s)\n' \
  "$header_kib" "$header_answer"
printf 'idle connections: %s opened, %s closed by the console within %s s\n' "$idle_open" "$idle_closed" "$hold"
printf 'pipelined requests: %s of %s KiB taken by the kernel, no answer read\n' "$flood_kib" "$flood_total_kib"
grep -o 'open files: .*' "$work/console.log" | head -n 1 | sed 's/^/console: /'
grep -E 'WARN +web' "$work/console.log" | sed 's/^[^ ]* [^ ]* /console: /' | head -n 5
