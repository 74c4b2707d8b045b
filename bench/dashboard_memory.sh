#!/usr/bin/env bash
# Resident memory of the dashboard, all traffic on 127.0.0.1:
#   1. idle: right after start, and after one request of each kind (goal for both: under 15 MB);
#   2. while 3,000 idle connections are open (goal: under 40 MB);
#   3. at the peak of one 64 MiB /api/import (goal: peak growth over idle under 3x the body);
#   4. after a burst of API requests (execute, import, small load tests against the dashboard's own page),
#      then 10 s of quiet (goal: back within 2 MB of idle).
# "Idle" is measured after one request of each kind, so that program pages read in once (code, libraries)
# do not count as growth.
# Usage: bench/dashboard_memory.sh [BINARY] [REQUESTS]   (best with a Release build)
set -euo pipefail

binary=${1:-build/velmora-studio}
requests=${2:-1000}
idle_connections=${IDLE_CONNECTIONS:-3000}
# The burst imports a collection of our own; a larger real one beside the repository is used when present.
collection="$(dirname "$0")/../tests/fixtures/collections/bookshop-nested-folders.postman_collection.json"
shared="$(dirname "$0")/../../shared/collections/newman-whatwg-url.postman_collection.json"
[[ -f $shared ]] && collection=$shared

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
out=$(mktemp)
big=$(mktemp)
"$binary" ui -p "$port" >"$out" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null; rm -f "$out" "$big"' EXIT

for _ in $(seq 100); do
  grep -q "live at" "$out" && break
  sleep 0.1
done
grep -q "live at" "$out" || { echo "the dashboard did not start" >&2; cat "$out" >&2; exit 1; }

kb() { awk -v key="$1:" '$1 == key { print $2 }' "/proc/$pid/status"; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f MB", k / 1024 }'; }
verdict() { if awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; then echo "met"; else echo "MISSED"; fi; }
# Resets the peak (VmHWM) so the next reading covers only what follows.
reset_peak() { echo 5 >"/proc/$pid/clear_refs" 2>/dev/null || true; }

base="http://127.0.0.1:$port"
target="$base/index.html"
api() { curl -s -o /dev/null -w '%{http_code}\n' -H 'Content-Type: application/json' "$@"; }
burst() {
  for i in $(seq "$1"); do
    case $((i % 5)) in
      0 | 1) api --data "{\"method\":\"GET\",\"url\":\"$target\",\"body\":null}" "$base/api/execute" ;;
      2 | 3) api --data-binary "@$collection" "$base/api/import" ;;
      4) api --data "{\"method\":\"GET\",\"url\":\"$target\",\"virtual_users\":2,\"total_requests\":5}" "$base/api/load" ;;
    esac
  done
}

sleep 1
started=$(kb VmRSS)
echo "idle after start:          VmRSS $(mb "$started") (anonymous $(mb "$(kb RssAnon)")), goal < 15 MB: $(verdict "$started" 15360)"
burst 5 >/dev/null
sleep 2
idle=$(kb VmRSS)
echo "idle:                      VmRSS $(mb "$idle") (anonymous $(mb "$(kb RssAnon)")), goal < 15 MB: $(verdict "$idle" 15360)"

# 2. Idle connections, held open for a few seconds by one client process.
ready=$(mktemp -u)
python3 - "$port" "$idle_connections" "$ready" <<'PY' &
import resource, socket, sys, time
port, count, ready = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
held = []
for _ in range(count):
    s = socket.socket()
    s.connect(("127.0.0.1", port))
    held.append(s)
open(ready, "w").close()
time.sleep(4)
PY
client=$!
for _ in $(seq 300); do [[ -e $ready ]] && break; sleep 0.1; done
sleep 2
rm -f "$ready"
with_idle=$(kb VmRSS)
open_now=$(ls "/proc/$pid/fd" | wc -l)
wait "$client"
echo "$idle_connections idle connections:    VmRSS $(mb "$with_idle") ($open_now descriptors open in the server)" \
  "goal < 40 MB: $(verdict "$with_idle" 40960)"

# 3. One 64 MiB collection: 4,000 requests with bodies of 16 KiB, the way exports of real APIs look.
python3 - "$big" <<'PY'
import json, sys
target = 64 * 1024 * 1024
items, size, i = [], 0, 0
payload = json.dumps({"data": "x" * 16300})
while size < target - 20000:
    item = {"name": f"request {i}", "request": {"method": "POST", "url": {"raw": f"http://127.0.0.1:9/items/{i}"},
            "header": [{"key": "Content-Type", "value": "application/json"}], "body": {"mode": "raw", "raw": payload}}}
    text = json.dumps(item)
    items.append(text)
    size += len(text) + 1
    i += 1
doc = '{"info":{"name":"large"},"item":[' + ",".join(items) + "]}"
doc += " " * (target - len(doc)) if len(doc) < target else ""
open(sys.argv[1], "w").write(doc)
PY
size_kb=$(($(stat -c %s "$big") / 1024))
sleep 2
before=$(kb VmRSS)
reset_peak
code=$(curl -s -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' --data-binary "@$big" \
  "http://127.0.0.1:$port/api/import")
peak=$(kb VmHWM)
growth=$((peak - before))
echo "64 MiB import (answer $code): peak VmHWM $(mb "$peak"), growth $(mb "$growth")" \
  "= $(awk -v g="$growth" -v s="$size_kb" 'BEGIN { printf "%.2f", g / s }')x the body," \
  "goal < 3x: $(verdict "$growth" $((3 * size_kb)))"

# 4. A burst of API requests, then quiet.
codes=$(burst "$requests" | sort | uniq -c | tr -s ' ' | tr '\n' ';')
echo "answers:                  $codes"
sleep 1
echo "after $requests requests:      VmRSS $(mb "$(kb VmRSS)")"
sleep 9
settled=$(kb VmRSS)
echo "10 s after the burst:      VmRSS $(mb "$settled") (anonymous $(mb "$(kb RssAnon)")), $(mb $((settled - idle))) over idle," \
  "goal < 2 MB: $(verdict $((settled - idle)) 2048)"
