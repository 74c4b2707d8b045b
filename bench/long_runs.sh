#!/usr/bin/env bash
# Long load runs: memory that stays flat however many requests a run sends, rate accuracy, and a stalled
# server seen through the fixed-rate schedule.
#
#   bash bench/long_runs.sh [rss|duration|rate|stall|all]            (default all)
#
# Expects a Release build at build/velmora-studio (VELMORA_BIN overrides the path):
#   cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C build
# rss   peak RSS (/usr/bin/time %M) of runs of COUNTS requests (default "1000000 10000000"; add 100000000
#       for the full check, about 20 minutes) at concurrency 50 against a local nginx.
# duration  peak RSS of runs bounded by time only, DURATIONS (default "10m"), at concurrency 50 with no
#       count and no rate: as many requests as the machine can send in that time.
# rate  -q 1000 and -q 20000 for 10 s each against the local nginx: requests sent divided by the
#       duration, and the deviation from the target.
# stall a local Python server that holds every answer back for 1 s once, in the middle of a 6 s run at
#       500 requests a second: p99 with the schedule (-q) against the same run without it (-c 10).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
what=${1:-all}
counts=(${COUNTS:-1000000 10000000})

source "$here/requirements.sh"
require nginx python3 /usr/bin/time

work=$(mktemp -d /tmp/velmora-long.XXXXXX)
source "$here/local_nginx.sh"

# The value of one report row ("p99 Latency    : 12.34 ms" -> 12.34).
field() { grep -F "$1" | head -1 | sed 's/^[^:]*: *//; s/ .*//'; }

bench_rss() {
  echo "Peak RSS of runs by count (concurrency 50, $url):"
  printf '%12s %10s %12s %10s\n' requests seconds req/sec "RSS (MB)"
  for n in "${counts[@]}"; do
    /usr/bin/time -f '%M' -o "$work/rss" "$bin" load "$url" -c 50 -n "$n" >"$work/out"
    printf '%12s %10s %12s %10.1f\n' "$n" "$(field 'Completed in' <"$work/out")" \
      "$(field 'Throughput' <"$work/out")" "$(awk '{ print $1 / 1024 }' "$work/rss")"
  done
}

bench_duration() {
  echo "Peak RSS of runs by duration (concurrency 50, no count, $url):"
  printf '%12s %12s %12s %10s\n' duration requests req/sec "RSS (MB)"
  for d in ${DURATIONS:-10m}; do
    /usr/bin/time -f '%M' -o "$work/rss" "$bin" load "$url" -c 50 -z "$d" >"$work/out"
    printf '%12s %12s %12s %10.1f\n' "$d" \
      "$(( $(field 'Success (2xx)' <"$work/out") + $(field 'Failed' <"$work/out") ))" \
      "$(field 'Throughput' <"$work/out")" "$(awk '{ print $1 / 1024 }' "$work/rss")"
  done
}

bench_rate() {
  echo "Rate accuracy over 10 s ($url):"
  printf '%8s %10s %12s %10s %14s\n' target sent sent/10s deviation "p99 (ms)"
  for target in 1000 20000; do
    "$bin" load "$url" -c 200 -q "$target" -z 10s >"$work/out"
    local sent
    sent=$(( $(field 'Success (2xx)' <"$work/out") + $(field 'Failed' <"$work/out") ))
    printf '%8s %10s %12.1f %9.2f%% %14s\n' "$target" "$sent" "$(awk -v s="$sent" 'BEGIN { print s / 10 }')" \
      "$(awk -v s="$sent" -v t="$target" 'BEGIN { print (s / 10 - t) / t * 100 }')" \
      "$(field 'p99 Latency' <"$work/out")"
  done
}

bench_stall() {
  local stall_port
  stall_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  # Every handler takes one lock; the 1,000th request holds it for a second, so the whole server stalls.
  cat >"$work/stall.py" <<PY
import http.server, threading, time
lock = threading.Lock()
count = 0
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        global count
        with lock:
            count += 1
            if count == 1000:
                time.sleep(1.0)
        self.send_response(200)
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"ok")
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", $stall_port), Handler).serve_forever()
PY
  local stall_url="http://127.0.0.1:$stall_port/"
  echo "A 1 s stall in the middle of a 6 s run at 500 req/sec ($stall_url, restarted per run):"
  printf '%-34s %10s %10s %10s\n' run requests "p50 (ms)" "p99 (ms)"
  for mode in "-q 500 -c 50" "-c 10"; do
    python3 "$work/stall.py" &
    local server=$!
    for _ in $(seq 50); do curl -sf -o /dev/null "$stall_url" && break; sleep 0.1; done
    # shellcheck disable=SC2086
    "$bin" load "$stall_url" $mode -z 6s >"$work/out"
    kill "$server"
    wait "$server" 2>/dev/null || true
    printf '%-34s %10s %10s %10s\n' "load $mode -z 6s" "$(field 'Success (2xx)' <"$work/out")" \
      "$(field 'p50 Latency' <"$work/out")" "$(field 'p99 Latency' <"$work/out")"
  done
}

case $what in
  rss) bench_rss ;;
  duration) bench_duration ;;
  rate) bench_rate ;;
  stall) bench_stall ;;
  all) bench_rss; bench_duration; bench_rate; bench_stall ;;
  *) echo "usage: $0 [rss|duration|rate|stall|all]" >&2; exit 2 ;;
esac
