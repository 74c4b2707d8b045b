#!/usr/bin/env bash
# The script engine costs nothing until a script runs: idle and peak resident memory of `request`, `mcp`
# and the dashboard, for a build of main (BASELINE) and this build (BINARY), all traffic on 127.0.0.1.
# Each figure is the median of RUNS runs; the goal is that none grows by more than 0.3 MB. Then the
# peak of a `run` of a collection with test scripts, which does open the engine, for the record.
#
#   bash bench/script_memory.sh BASELINE [BINARY] [RUNS]   (BINARY: build/velmora-studio; RUNS: 5)
set -euo pipefail
cd "$(dirname "$0")/.."

baseline=$(realpath "${1:?a build of main to compare with}")
binary=$(realpath "${2:-build/velmora-studio}")
runs=${3:-5}
bin=$binary
source bench/requirements.sh
source bench/file_server.sh
require python3 /usr/bin/time

work=$(mktemp -d)
server=""
dashboard=""
cleanup() {
  [[ -z $server ]] || kill "$server" 2>/dev/null || true
  [[ -z $dashboard ]] || kill "$dashboard" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/www"
echo '{"token":"abc"}' > "$work/www/login"
serve_files "$work/www" "$work/server.log"
url="http://127.0.0.1:$port/login"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
peak_of() { /usr/bin/time -f '%M' -o "$work/time" "$@" > /dev/null 2>&1 || true; tail -n 1 "$work/time"; }

request_peak() { peak_of "$1" request "$url"; }
mcp_peak() {
  printf '%s\n' \
    '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}' \
    '{"jsonrpc":"2.0","method":"notifications/initialized"}' \
    '{"jsonrpc":"2.0","id":2,"method":"tools/list"}' > "$work/mcp.in"
  /usr/bin/time -f '%M' -o "$work/time" "$1" mcp < "$work/mcp.in" > /dev/null 2>&1 || true
  tail -n 1 "$work/time"
}
# The dashboard's idle VmRSS a second after it listens, and its VmHWM then.
dashboard_figures() {
  "$1" ui -p 0 > "$work/ui.log" 2>&1 &
  dashboard=$!
  for _ in $(seq 100); do
    grep -q "live at" "$work/ui.log" && break
    sleep 0.1
  done
  sleep 1
  awk '$1 == "VmRSS:" { rss = $2 } $1 == "VmHWM:" { hwm = $2 } END { print rss, hwm }' "/proc/$dashboard/status"
  kill "$dashboard"
  wait "$dashboard" 2>/dev/null || true
  dashboard=""
}

figures() {
  local build=$1 i
  for i in $(seq "$runs"); do request_peak "$build"; done | median > "$work/request"
  for i in $(seq "$runs"); do mcp_peak "$build"; done | median > "$work/mcp"
  for i in $(seq "$runs"); do dashboard_figures "$build"; done > "$work/ui"
  echo "$(cat "$work/request") $(cat "$work/mcp") $(cut -d ' ' -f 1 "$work/ui" | median) $(cut -d ' ' -f 2 "$work/ui" | median)"
}

read -r base_request base_mcp base_idle base_peak < <(figures "$baseline")
read -r new_request new_mcp new_idle new_peak < <(figures "$binary")

row() {
  awk -v name="$1" -v a="$2" -v b="$3" 'BEGIN {
    d = (b - a) / 1024
    printf "%-24s %8.1f MB %8.1f MB %+7.2f MB  %s\n", name, a / 1024, b / 1024, d, (d <= 0.3 ? "met" : "MISSED") }'
}
printf "%-24s %11s %11s %10s  goal: at most +0.3 MB\n" "" "baseline" "this build" "change"
row "request: peak" "$base_request" "$new_request"
row "mcp: peak" "$base_mcp" "$new_mcp"
row "dashboard: idle VmRSS" "$base_idle" "$new_idle"
row "dashboard: peak VmHWM" "$base_peak" "$new_peak"

# A run whose requests have test scripts: the engine's own cost, which only such runs pay.
cat > "$work/collection.json" <<JSON
{"info": {"name": "bench", "schema": "https://schema.getpostman.com/json/collection/v2.1.0/collection.json"},
 "item": [{"name": "login", "request": {"method": "GET", "url": "$url"},
           "event": [{"listen": "test", "script": {"exec": [
             "pm.test('status', () => pm.response.to.have.status(200));",
             "pm.test('token', () => pm.expect(pm.response.json().token).to.equal('abc'));",
             "pm.test('fast', () => pm.expect(pm.response.responseTime).to.be.below(5000));"]}}]}]}
JSON
for build in "$baseline" "$binary"; do
  peak=$(for i in $(seq "$runs"); do peak_of "$build" run "$work/collection.json"; done | median)
  awk -v name="$([[ $build == "$baseline" ]] && echo baseline || echo "this build")" -v k="$peak" \
    'BEGIN { printf "run with 3 test assertions (%s): peak %.1f MB\n", name, k / 1024 }'
done
