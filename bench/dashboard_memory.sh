#!/usr/bin/env bash
# Resident memory of the dashboard: idle after start, then after a number of API requests (execute, import
# and small load tests, all on 127.0.0.1; the dashboard's own page serves as the target).
# Usage: bench/dashboard_memory.sh [BINARY] [REQUESTS]   (best with a Release build)
set -euo pipefail

binary=${1:-build/velmora-studio}
requests=${2:-1000}
collection="$(dirname "$0")/../../shared/collections/newman-whatwg-url.postman_collection.json"
[[ -f $collection ]] || collection=""

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
out=$(mktemp)
"$binary" ui -p "$port" >"$out" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null; rm -f "$out"' EXIT

for _ in $(seq 100); do
  grep -q "live at" "$out" && break
  sleep 0.1
done
grep -q "live at" "$out" || { echo "the dashboard did not start" >&2; cat "$out" >&2; exit 1; }

rss() { awk -v key="$1:" '$1 == key { print $2 " " $3 }' "/proc/$pid/status"; }

sleep 1
echo "idle:            VmRSS $(rss VmRSS)"

base="http://127.0.0.1:$port"
target="$base/index.html"
api() { curl -s -o /dev/null -w '%{http_code}\n' -H 'Content-Type: application/json' "$@"; }
codes=$(
  for i in $(seq "$requests"); do
    case $((i % 5)) in
      0 | 1) api --data "{\"method\":\"GET\",\"url\":\"$target\",\"body\":null}" "$base/api/execute" ;;
      2 | 3) if [[ -n $collection ]]; then api --data-binary "@$collection" "$base/api/import";
             else api --data '{}' "$base/api/import"; fi ;;
      4) api --data "{\"method\":\"GET\",\"url\":\"$target\",\"virtual_users\":2,\"total_requests\":5}" "$base/api/load" ;;
    esac
  done | sort | uniq -c | tr -s ' ' | tr '\n' ';'
)
echo "answers:        $codes"
sleep 1
echo "after $requests: VmRSS $(rss VmRSS), peak VmHWM $(rss VmHWM)"
