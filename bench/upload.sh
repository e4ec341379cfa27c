#!/usr/bin/env bash
# Jobs over HTTP: uploads a 4-colour 720-dpi job of 2 GiB of raster with curl
# (`curl -X POST -T JOB`, which streams the file and waits for "100 Continue") to the console's
# POST /api/v1/jobs with an operator's key, and in the same run sends the same bytes with
# vantrel-send to its job port, the peer. The simulated printer is set fast without a raster
# hash, so the receiving side is measured. Samples the console's VmRSS every 10 ms during each
# transfer: the figure that matters is how much the resident size grows during an upload (the
# body is never held in memory: it goes to the spool as it comes), which must stay under 64 MiB.
# Checks that every upload is answered 201 only after it is stored (curl returns once the
# answer came; the spool's chunks are then compared with the job byte for byte) and that every
# TCP job arrived whole. The sides alternate which runs first; times are medians, the time
# ratio the median of the rounds' own ratios; the load average is printed at start and end.
#
#   bench/upload.sh [BUILD_DIR]     (default: build/; BENCH_TMP picks the scratch folder,
#                                    BENCH_ROUNDS the rounds, default and least 3,
#                                    BENCH_LINES the job's lines, default 262144 = 2 GiB,
#                                    BENCH_PIN=1 runs the console, curl and vantrel-send under
#                                    `taskset -c 0,1`, two cores)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
rounds=${BENCH_ROUNDS:-3}
[ "$rounds" -ge 3 ] || { echo "upload.sh: BENCH_ROUNDS must be at least 3 (a median)" >&2; exit 2; }
vantrel=$build/bin/vantrel
mkjob=$build/bin/vantrel-mkjob
send=$build/bin/vantrel-send
for p in "$vantrel" "$mkjob" "$send"; do
  [ -x "$p" ] || { echo "upload.sh: $p not built (cmake --build $build)" >&2; exit 2; }
done
command -v curl >/dev/null || { echo "upload.sh: curl is needed: apt-get install curl" >&2; exit 2; }
command -v bc >/dev/null || { echo "upload.sh: bc is needed: apt-get install bc" >&2; exit 2; }

width=16384 lines=${BENCH_LINES:-262144} # 8192 bytes a row: 2 GiB of raster
job_bytes=$((48 + width / 8 * 4 * lines))
limit_kib=$((64 * 1024))

work=$(mktemp -d "${BENCH_TMP:-/tmp}/vantrel-upload-bench-XXXXXX")
home=$work/home
console_pid= sampler_pid=
cleanup() {
  [ -n "$sampler_pid" ] && kill "$sampler_pid" 2>/dev/null || true
  stop_console "$console_pid"
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The job file, one spool copy and the console's margin of 10^9 bytes.
need_space "$work" $((2 * job_bytes + 1000000000))

# Samples VmRSS every 10 ms until killed; the highest value so far stays in the file.
sample_rss() {
  local pid=$1 out=$2 max=0 k v _
  while :; do
    while read -r k v _; do
      if [ "$k" = VmRSS: ]; then
        [ "$v" -gt "$max" ] && { max=$v; echo "$max" >"$out.new" && mv -f "$out.new" "$out"; }
        break
      fi
    done <"/proc/$pid/status" || exit 0
    sleep 0.01
  done
}
mbs() { echo "$job_bytes / $1 / 1000000" | bc -l; }
# The spool folder that appeared since $1 (a sorted list), its chunks compared with the job.
new_folder() { comm -13 <(echo "$1") <(find "$home/spool" -mindepth 1 -maxdepth 1 -type d | sort) | head -n 1; }
spool_equal() {
  local folder=$1 stamp chunks i
  stamp=$(basename "$folder")
  chunks=("$folder/$stamp.prn")
  for ((i = 1; ; i++)); do
    [ -f "$folder/$i.prn" ] || break
    chunks+=("$folder/$i.prn")
  done
  ! ls "$folder"/*.dat >/dev/null 2>&1 && cat "${chunks[@]}" | cmp -s - "$work/job.prn"
}

mkdir -p "$home"
"$mkjob" --xdpi 720 --ydpi 720 --width $width --lines $lines --colors 4 --pattern bars -o "$work/job.prn"
[ "$(stat -c %s "$work/job.prn")" = "$job_bytes" ] || { echo "upload.sh: job file has the wrong size" >&2; exit 1; }

port=$(free_port)
web_port=$(free_port)
while [ "$web_port" = "$port" ]; do web_port=$(free_port); done
printf '[Setup NetFile]\nTcpPort=%d\n[Setup Web]\nEnabled=1\nPort=%d\nBindAddress=127.0.0.1\n' "$port" "$web_port" \
  >"$home/vantrel.ini"
printf '[Print]\nLinesPerSecond=10000000\nHashRaster=0\n' >"$home/zentrix-sim.ini"
key=$("$vantrel" --home "$home" --add-key bench --role operator 2>/dev/null)
QT_QPA_PLATFORM=offscreen "${pin[@]}" "$vantrel" --home "$home" >"$work/console.log" 2>&1 &
console_pid=$!
wait_listen "$port" "$console_pid"
wait_listen "$web_port" "$console_pid"
wait_quiet "$console_pid" >/dev/null
cat "$work/job.prn" >/dev/null # both sides read from a warm page cache

ups=() tcps=() up_growth=() tcp_growth=() checks="every upload 201 and equal to the job, every TCP job whole"

# measure NAME COMMAND...: runs the transfer with the sampler on; sets t_round and g_round (KiB).
measure() {
  local before idle t0 t1 folder
  sync
  idle=$(rss_kib "$console_pid")
  echo "$idle" >"$work/rss.max"
  sample_rss "$console_pid" "$work/rss.max" &
  sampler_pid=$!
  before=$(find "$home/spool" -mindepth 1 -maxdepth 1 -type d | sort)
  t0=$(now)
  "$@"
  t1=$(now)
  kill "$sampler_pid"; wait "$sampler_pid" 2>/dev/null || true
  sampler_pid=
  t_round=$(elapsed "$t0" "$t1")
  g_round=$(($(cat "$work/rss.max") - idle))
  folder=$(new_folder "$before")
  { [ -n "$folder" ] && spool_equal "$folder"; } || checks="FAILED: round $round's spool differs from the job"
  wait_quiet "$console_pid" >/dev/null # its print run
  [ -n "$folder" ] && rm -rf "$folder"
}
upload() {
  local code
  code=$("${pin[@]}" curl -sS -o "$work/answer.json" -w '%{http_code}' -X POST -T "$work/job.prn" \
    -H "Authorization: Bearer $key" -H 'Content-Type: application/octet-stream' \
    "http://127.0.0.1:$web_port/api/v1/jobs?name=bench-$round")
  [ "$code" = 201 ] || { checks="FAILED: upload of round $round answered $code: $(cat "$work/answer.json")"; }
}
tcp() {
  "${pin[@]}" "$send" "$work/job.prn" --port "$port" --quiet || checks="FAILED: the TCP job of round $round"
}
run_upload() { measure upload; ups+=("$t_round"); up_growth+=("$g_round"); }
run_tcp() { measure tcp; tcps+=("$t_round"); tcp_growth+=("$g_round"); }

say_load start
for ((round = 1; round <= rounds; round++)); do
  if ((round % 2)); then run_upload; run_tcp; order="upload first"; else run_tcp; run_upload; order="upload last"; fi
  printf 'round %d (%s)  upload %7.1f MB/s (RSS +%d KiB), TCP %7.1f MB/s (RSS +%d KiB)\n' "$round" "$order" \
    "$(mbs "${ups[-1]}")" "${up_growth[-1]}" "$(mbs "${tcps[-1]}")" "${tcp_growth[-1]}"
done
say_load end

up=$(median "${ups[@]}")
tc=$(median "${tcps[@]}")
up_max=$(printf '%s\n' "${up_growth[@]}" | sort -n | tail -n 1)
tcp_max=$(printf '%s\n' "${tcp_growth[@]}" | sort -n | tail -n 1)
verdict="under"
[ "$up_max" -lt "$limit_kib" ] || verdict="NOT under"
printf 'job                       %d bytes (%d x %d px, 4 colours, 720 x 720 dpi), %d rounds\n' \
  "$job_bytes" $width $lines "$rounds"
printf 'cores                     %s\n' "$(pin_text)"
printf 'checks                    %s\n' "$checks"
printf 'upload (curl -T, POST)    %7.3f s  %7.1f MB/s   RSS growth at most %d KiB (%s the 64 MiB limit)\n' \
  "$up" "$(mbs "$up")" "$up_max" "$verdict"
printf 'job port (vantrel-send)   %7.3f s  %7.1f MB/s   RSS growth at most %d KiB\n' "$tc" "$(mbs "$tc")" "$tcp_max"
printf 'upload time / TCP time    %.2f (median of the rounds)\n' "$(ratio_median "${ups[*]}" "${tcps[*]}")"
[[ $checks == FAILED* ]] && exit 1
[ "$verdict" = under ] || exit 1
