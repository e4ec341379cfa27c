#!/usr/bin/env bash
# Live events: how soon a change reaches a client of /api/v1/events. A console on the simulated
# machine takes N small jobs, one at a time, over its job port; for each, the time from the
# job's last byte leaving the sender to its job-arrived event reaching a WebSocket client, and
# beside it, measured in the same rounds, the time until a client polling GET /api/v1/jobs
# every 2 s (the page before the events) sees the job arrived: the peer. Where the console
# has the hold route, also from each POST .../hold to the job-changed event that shows it held.
# Prints median and worst of each, the ratio of the medians per round and its median, and
# whether the worst stayed within the 250 ms the events promise; the load average at start
# and end.
#
#   bench/events.sh [BUILD_DIR]   (default: build/; BENCH_CHANGES the jobs per round,
#                                  default 40; BENCH_ROUNDS the rounds, default and least 5;
#                                  BENCH_TMP the scratch folder; BENCH_PIN=1 runs the console
#                                  under `taskset -c 0,1`)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
rounds=${BENCH_ROUNDS:-5}
changes=${BENCH_CHANGES:-40}
[ "$rounds" -ge 5 ] || { echo "events.sh: BENCH_ROUNDS must be at least 5 (a median)" >&2; exit 2; }
vantrel=$build/bin/vantrel mkjob=$build/bin/vantrel-mkjob
for p in "$vantrel" "$mkjob"; do
  [ -x "$p" ] || { echo "events.sh: $p not built (cmake --build $build)" >&2; exit 2; }
done
command -v python3 >/dev/null || { echo "events.sh: python3 is needed" >&2; exit 2; }

work=$(mktemp -d "${BENCH_TMP:-/tmp}/vantrel-events-bench-XXXXXX")
console_pid=
cleanup() {
  stop_console "$console_pid"
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$mkjob" --xdpi 720 --ydpi 720 --width 800 --lines 200 --colors 4 -o "$work/job.prn" >/dev/null
say_load start
echo "console $(pin_text); $changes changes a round, $rounds rounds"
medians_events=() medians_poll=() all_results=()
for round in $(seq "$rounds"); do
  home=$work/home-$round
  mkdir -p "$home"
  jobport=$(free_port) webport=$(free_port)
  printf '[Setup NetFile]\nTcpPort=%s\n' "$jobport" >"$home/vantrel.ini"
  printf '[Print]\nLinesPerSecond=200000\n' >"$home/zentrix-sim.ini"
  key=$("$vantrel" --home "$home" --add-key bench --role operator 2>/dev/null | tail -n 1 || true)
  QT_QPA_PLATFORM=offscreen "${pin[@]}" "$vantrel" --home "$home" --http "127.0.0.1:$webport" \
    2>"$work/console-$round.log" &
  console_pid=$!
  wait_listen "$jobport" "$console_pid"
  wait_listen "$webport" "$console_pid"
  result=$(python3 - "$jobport" "$webport" "$work/job.prn" "$changes" "$key" <<'EOF_CLIENT'
import base64, json, os, socket, statistics, sys, threading, time, urllib.request

job_port, web_port, job_file, changes, key = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], int(sys.argv[4]), sys.argv[5]
job = open(job_file, "rb").read()

class Events:
    """A WebSocket client of the console's events; each message with the time it came."""
    def __init__(self):
        self.s = socket.create_connection(("127.0.0.1", web_port))
        self.s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        nonce = base64.b64encode(os.urandom(16)).decode()
        self.s.sendall(("GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
                        "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: %s\r\n\r\n"
                        % (web_port, nonce)).encode())
        self.buf = b""
        while b"\r\n\r\n" not in self.buf:
            self.buf += self.s.recv(65536)
        head, self.buf = self.buf.split(b"\r\n\r\n", 1)
        assert head.startswith(b"HTTP/1.1 101"), head
        self.messages, self.cond = [], threading.Condition()
        threading.Thread(target=self.read, daemon=True).start()
    def read(self):
        while True:
            while True:
                frame = self.frame()
                if frame is None:
                    break
                opcode, payload = frame
                if opcode == 1:
                    with self.cond:
                        self.messages.append((time.monotonic(), json.loads(payload)))
                        self.cond.notify_all()
                elif opcode == 9:  # a ping: answered, masked as a client must
                    self.s.sendall(bytes([0x8A, 0x80 | len(payload), 0, 0, 0, 0]) + payload)
            data = self.s.recv(65536)
            if not data:
                return
            self.buf += data
    def frame(self):
        b = self.buf
        if len(b) < 2:
            return None
        n, at = b[1] & 0x7F, 2
        if n == 126:
            if len(b) < 4: return None
            n, at = int.from_bytes(b[2:4], "big"), 4
        elif n == 127:
            if len(b) < 10: return None
            n, at = int.from_bytes(b[2:10], "big"), 10
        if len(b) < at + n:
            return None
        self.buf = b[at + n:]
        return b[0] & 0x0F, b[at:at + n]
    def wait(self, test, start=0, timeout=10):
        """When the first message from index start on that passes the test came."""
        end = time.monotonic() + timeout
        with self.cond:
            while True:
                for t, m in self.messages[start:]:
                    if test(m):
                        return t
                left = end - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)

def api(path, method="GET", body=None):
    request = urllib.request.Request("http://127.0.0.1:%d/api/v1/%s" % (web_port, path), method=method, data=body)
    if key and method != "GET":
        request.add_header("Authorization", "Bearer " + key)
        request.add_header("Content-Type", "application/json")
    try:
        with urllib.request.urlopen(request, timeout=5) as r:
            return r.status, json.loads(r.read() or b"{}")
    except urllib.error.HTTPError as e:
        return e.code, {}

events = Events()
assert events.wait(lambda m: m["type"] == "snapshot") is not None

# The peer: the page's old way, a poll every 2 s, noting when each job is first seen arrived.
seen_by_poll, stop = {}, threading.Event()
def poll():
    while not stop.is_set():
        status, body = api("jobs")
        now = time.monotonic()
        for j in body.get("jobs", []):
            if j.get("arrived") and j["id"] not in seen_by_poll:
                seen_by_poll[j["id"]] = now
        stop.wait(2.0)
threading.Thread(target=poll, daemon=True).start()

arrivals, sent_at = [], {}
for i in range(changes):
    s = socket.create_connection(("127.0.0.1", job_port))
    n_before = len(events.messages)
    s.sendall(job[:-1])
    time.sleep(0.01)
    t0 = time.monotonic()
    s.sendall(job[-1:])
    s.shutdown(socket.SHUT_WR)
    t = events.wait(lambda m: m["type"] == "job-arrived", n_before)
    s.close()
    if t is None:
        print("error no job-arrived event for change %d" % i); sys.exit(1)
    job_id = [m for _, m in events.messages if m["type"] == "job-arrived"][-1]["job"]["id"]
    arrivals.append(t - t0)
    sent_at[job_id] = t0
    time.sleep(0.05)
# Every job seen by the poll too (it looks every 2 s).
deadline = time.monotonic() + 10
while time.monotonic() < deadline and len([j for j in sent_at if j in seen_by_poll]) < len(sent_at):
    time.sleep(0.1)
stop.set()
polled = [seen_by_poll[j] - sent_at[j] for j in sent_at if j in seen_by_poll]

holds = []
status, body = api("jobs")
ids = [j["id"] for j in body.get("jobs", []) if j["state"] in ("ready", "missing")]
if key and ids and api("jobs/%d/hold" % ids[0], "POST", b"{}")[0] == 200:
    api("jobs/%d/release" % ids[0], "POST", b"{}")
    for i in range(changes):
        job_id = ids[i % len(ids)]
        n_before = len(events.messages)
        t0 = time.monotonic()
        code, _ = api("jobs/%d/hold" % job_id, "POST", b"{}")
        t = events.wait(lambda m: m["type"] == "job-changed" and m["job"]["id"] == job_id
                        and m["job"]["state"] == "held", n_before)
        if code != 200 or t is None:
            print("error hold %d: %s" % (job_id, code)); sys.exit(1)
        holds.append(t - t0)
        api("jobs/%d/release" % job_id, "POST", b"{}")
        time.sleep(0.02)

ms = lambda v: 1000 * v
print("arrival %.2f %.2f poll %.2f %.2f holds %s %.2f %.2f" % (
    ms(statistics.median(arrivals)), ms(max(arrivals)),
    ms(statistics.median(polled)) if polled else float("nan"), ms(max(polled)) if polled else float("nan"),
    len(holds), ms(statistics.median(holds)) if holds else 0, ms(max(holds)) if holds else 0))
EOF_CLIENT
)
  stop_console "$console_pid"
  console_pid=
  case $result in
    arrival*) ;;
    *) echo "events.sh: round $round: $result" >&2; exit 1 ;;
  esac
  read -r _ a_med a_max _ p_med p_max _ n_holds h_med h_max <<<"$result"
  holds_text="no hold route at this console"
  [ "$n_holds" -eq 0 ] || holds_text="hold to event ($n_holds holds) median ${h_med} ms, worst ${h_max} ms"
  echo "round $round: arrival to event median ${a_med} ms, worst ${a_max} ms; polling every 2 s median ${p_med} ms, worst ${p_max} ms; $holds_text"
  medians_events+=("$a_med") medians_poll+=("$p_med")
  all_results+=("$a_max" "$h_max")
done
worst=$(printf '%s\n' "${all_results[@]}" | sort -g | tail -n 1)
echo "median over the rounds: arrival to event $(median "${medians_events[@]}") ms; polling every 2 s $(median "${medians_poll[@]}") ms"
echo "events / polling (median of the rounds' ratios): $(ratio_median "${medians_events[*]}" "${medians_poll[*]}")"
if [ "$(echo "$worst <= 250" | bc -l)" = 1 ]; then
  echo "worst change to client over all rounds: $worst ms (within 250 ms)"
else
  echo "worst change to client over all rounds: $worst ms (OVER 250 ms)"
fi
say_load end
