#!/usr/bin/env bash
# Status API under load while a job arrives: a 2 GiB job (4 colours, 720 dpi) is sent over
# loopback to the console and printed on the simulated machine (fast, no raster hash), once
# alone and once while bench/webload.cpp sends /api/v1/jobs requests, 50 at a time, from the
# first byte to the last. Also, with nothing arriving, 1,000 such requests to the console and,
# if nginx is installed (nginx-light), to nginx serving the same bytes, configured in the
# bench's own folder. Prints the receiver's throughput alone and with requests, the answer
# times, and medians of the rounds' own ratios; rounds (at least 5) alternate the order; the
# load average at start and end.
#
#   bench/web.sh [BUILD_DIR]     (default: build/; BENCH_TMP picks the scratch folder,
#                                 BENCH_ROUNDS the rounds, default and least 5,
#                                 BENCH_LINES the job's lines, default 262144 = 2 GiB,
#                                 BENCH_PIN=1 runs the console and nginx under
#                                 `taskset -c 0,1`, two cores,
#                                 BENCH_RUNS runs already in the run log, default 0:
#                                 5000 is a busy shop's year)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
rounds=${BENCH_ROUNDS:-5}
[ "$rounds" -ge 5 ] || { echo "web.sh: BENCH_ROUNDS must be at least 5 (a median)" >&2; exit 2; }
runs=${BENCH_RUNS:-0}
vantrel=$build/bin/vantrel mkjob=$build/bin/vantrel-mkjob send=$build/bin/vantrel-send
for p in "$vantrel" "$mkjob" "$send"; do
  [ -x "$p" ] || { echo "web.sh: $p not built (cmake --build $build)" >&2; exit 2; }
done
command -v python3 >/dev/null || { echo "web.sh: python3 is needed" >&2; exit 2; }
command -v c++ >/dev/null || { echo "web.sh: a C++ compiler is needed for the request load" >&2; exit 2; }
command -v curl >/dev/null || { echo "web.sh: curl is needed" >&2; exit 2; }

width=16384 lines=${BENCH_LINES:-262144} # 8192 bytes a row: 2 GiB of raster
job_bytes=$((48 + width / 8 * 4 * lines))
work=$(mktemp -d "${BENCH_TMP:-/tmp}/vantrel-web-bench-XXXXXX")
home=$work/home
console_pid= nginx_pid=
cleanup() {
  [ -z "$nginx_pid" ] || kill "$nginx_pid" 2>/dev/null || true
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
QT_QPA_PLATFORM=offscreen "${pin[@]}" "$vantrel" --home "$home" --http "127.0.0.1:$webport" 2>"$work/console.log" &
console_pid=$!
for _ in $(seq 300); do api status >/dev/null && break; sleep 0.1; done
api status >/dev/null || { echo "web.sh: the status page did not come up" >&2; exit 1; }

# The peer: nginx serving the bytes of /api/v1/jobs as a file, configured in our own folder.
ngport=
if command -v nginx >/dev/null; then
  ngport=$(free_port)
  mkdir -p "$work/nginx/logs" "$work/nginx/www/api/v1"
  api jobs >"$work/nginx/www/api/v1/jobs"
  # Its worker runs as us: started by root it would be nobody, who cannot read our mktemp folder
  # (nginx ignores the line when not started by root).
  cat >"$work/nginx/nginx.conf" <<EOF_NGINX
daemon off;
user $(id -un) $(id -gn);
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$ngport;
    root $work/nginx/www;
    location / { default_type application/json; }
  }
}
EOF_NGINX
  "${pin[@]}" nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" 2>"$work/nginx/logs/stderr.log" &
  nginx_pid=$!
  wait_listen "$ngport" "$nginx_pid"
  cmp -s <(curl -s "http://127.0.0.1:$ngport/api/v1/jobs") "$work/nginx/www/api/v1/jobs" ||
    { echo "web.sh: nginx does not serve the bytes of /api/v1/jobs" >&2; exit 1; }
else
  echo "web.sh: nginx not installed (apt-get install nginx-light): no nginx peer this run" >&2
fi

# Seconds for one job's transfer; with "load", /api/v1/jobs requests run from its first byte
# to its last (the load ends when the sender does).
one_round() {
  local load=$1 t0 t1 load_pid=
  cat "$work/job.prn" >/dev/null # warm page cache
  sync
  if [ "$load" = load ]; then
    "$work/webload" "$webport" 0 50 /api/v1/jobs >"$work/load.txt" &
    load_pid=$!
  fi
  t0=$(now)
  "$send" "$work/job.prn" --port "$jobport" --quiet
  t1=$(now)
  if [ -n "$load_pid" ]; then kill -TERM "$load_pid"; wait "$load_pid"; fi
  # The print run and the folder's removal finish before the next round.
  for _ in $(seq 600); do
    [ "$(api status | python3 -c 'import json,sys; s=json.load(sys.stdin); print(s["run_state"], s["queue"]["jobs"])')" = "idle 0" ] && break
    sleep 0.1
  done
  elapsed "$t0" "$t1"
}

plain=() loaded=() p99_load=() p99_idle=() p99_nginx=() last_load= last_idle= last_nginx=
# Prints a load's p99; keeps its line for the slowest answer and the failures (a subshell runs it).
note_max() {
  echo "$1" >>"$work/answers.txt"
  cut -d' ' -f4 <<<"$1"
}
# Idle means idle: the last round's folder removal and writeback are over first (they run on the
# cores a pinned console and nginx share).
idle_load() { wait_quiet "$console_pid" >/dev/null; "$work/webload" "$webport" 1000 50 /api/v1/jobs; }
nginx_load() { wait_quiet "$console_pid" >/dev/null; "$work/webload" "$ngport" 1000 50 /api/v1/jobs; }
say_load start
for r in $(seq "$rounds"); do
  if ((r % 2)); then
    plain+=("$(one_round plain)"); loaded+=("$(one_round load)"); last_load=$(cat "$work/load.txt")
    last_idle=$(idle_load); [ -z "$ngport" ] || last_nginx=$(nginx_load)
  else
    [ -z "$ngport" ] || last_nginx=$(nginx_load); last_idle=$(idle_load)
    loaded+=("$(one_round load)"); last_load=$(cat "$work/load.txt"); plain+=("$(one_round plain)")
  fi
  p99_load+=("$(note_max "$last_load")"); p99_idle+=("$(note_max "$last_idle")")
  ng=-
  [ -z "$ngport" ] || { p99_nginx+=("$(note_max "$last_nginx")"); ng=${p99_nginx[-1]}; }
  printf 'round %d: alone %.3f s, with requests %.3f s; /api/v1/jobs p99 during %s ms (%s answers), idle %s ms, nginx %s ms\n' \
    "$r" "${plain[-1]}" "${loaded[-1]}" "${p99_load[-1]}" "$(cut -d' ' -f1 <<<"$last_load")" "${p99_idle[-1]}" "$ng"
done
read -r worst failed < <(awk '$5 > m { m = $5 } { f += $2 } END { print m + 0, f + 0 }' "$work/answers.txt")
mib=$((job_bytes >> 20))
m_plain=$(median "${plain[@]}") m_load=$(median "${loaded[@]}")
printf 'receiver alone:          %8.1f MiB/s (%.3f s, median of %d rounds, %s)\n' "$(echo "$mib / $m_plain" | bc -l)" \
  "$m_plain" "$rounds" "$(pin_text)"
printf 'receiver with requests:  %8.1f MiB/s (%.3f s)\n' "$(echo "$mib / $m_load" | bc -l)" "$m_load"
printf 'ratio (with / alone):    %8.3f   (throughput, median of the rounds; target >= 0.95)\n' \
  "$(ratio_median "${plain[*]}" "${loaded[*]}")"
printf '/api/v1/jobs, 50 at once: p99 during arrival %s ms, idle %s ms (medians); during / idle %.2f (target <= 1.5)\n' \
  "$(median "${p99_load[@]}")" "$(median "${p99_idle[@]}")" "$(ratio_median "${p99_load[*]}" "${p99_idle[*]}")"
if [ -n "$ngport" ]; then
  printf 'nginx, same bytes:        p99 %s ms; console idle / nginx %.2f, during arrival / nginx %.2f (target <= 1.5)\n' \
    "$(median "${p99_nginx[@]}")" "$(ratio_median "${p99_idle[*]}" "${p99_nginx[*]}")" \
    "$(ratio_median "${p99_load[*]}" "${p99_nginx[*]}")"
else
  echo "nginx, same bytes:        not measured (nginx not installed)"
fi
printf 'slowest answer %s ms (target <= 50), %d failed; run log: %s earlier runs\n' "$worst" "$failed" "$runs"
say_load end
