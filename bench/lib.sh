# Helpers the bench scripts share: clocks, medians, processes, ports and scratch space. Sourced
# by them (". bench/lib.sh"), never run. Messages name the script that sourced it.
bench_name=${0##*/}

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc -l; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# ratio_median "A1 A2 ..." "B1 B2 ...": the median of the per-round ratios Ai / Bi, so a slow
# round of the machine weighs on both sides of its own ratio and not on the others.
ratio_median() {
  local -a a=($1) b=($2) r=()
  local i
  for i in "${!a[@]}"; do r+=("$(echo "${a[i]} / ${b[i]}" | bc -l)"); done
  median "${r[@]}"
}
# say_load WHEN: the load average, so a busy machine shows next to the figures it spoilt.
say_load() { echo "load average at $1: $(cut -d' ' -f1-3 /proc/loadavg)"; }
# BENCH_PIN=1 runs the measured processes (ours and the peer) as "${pin[@]}" COMMAND, on two cores.
pin=()
if [ "${BENCH_PIN:-0}" = 1 ]; then
  command -v taskset >/dev/null || { echo "$bench_name: BENCH_PIN=1 needs taskset (util-linux)" >&2; exit 2; }
  pin=(taskset -c 0,1)
fi
pin_text() { [ ${#pin[@]} -gt 0 ] && echo "pinned to cores 0,1" || echo "not pinned"; }
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

port_in_use() { grep -q -- "$(printf ':%04X ' "$1")" /proc/net/tcp /proc/net/tcp6 2>/dev/null; }
free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 30000))
    port_in_use "$p" || { echo "$p"; return; }
  done
}

# wait_listen PORT PID: until something listens on PORT (at most 30 s), as long as PID lives.
wait_listen() {
  local port=$1 pid=$2 hex
  hex=$(printf '%04X' "$port")
  for _ in $(seq 300); do
    awk -v h="$hex" 'NR > 1 { split($2, a, ":"); if (a[2] == h && $4 == "0A") f = 1 } END { exit !f }' \
      /proc/net/tcp /proc/net/tcp6 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || { echo "$bench_name: process $pid ended before listening on $port" >&2; return 1; }
    sleep 0.1
  done
  echo "$bench_name: nothing listens on $port after 30 s" >&2
  return 1
}

# wait_quiet PID [TRIES]: until PID has used no CPU for half a second (at most TRIES halves,
# default 120); prints how long that took.
wait_quiet() {
  local pid=$1 tries=${2:-120} t0 a b
  t0=$(now)
  a=$(cpu_ticks "$pid")
  for _ in $(seq "$tries"); do
    sleep 0.5
    b=$(cpu_ticks "$pid")
    [ $((b - a)) -le 2 ] && break
    a=$b
  done
  elapsed "$t0" "$(now)"
}

# stop_console PID: ends a console as its exit button does, killing it after 10 s.
stop_console() {
  local pid=$1
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
}

# need_space DIR BYTES: exits 2 when DIR's file system has less free.
need_space() {
  local free
  free=$(($(df -Pk "$1" | awk 'NR == 2 { print $4 }') * 1024))
  [ "$free" -ge "$2" ] || { echo "$bench_name: $1 has $((free >> 20)) MiB free, needs $(($2 >> 20)) MiB" >&2; exit 2; }
}
