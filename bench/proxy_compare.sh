#!/usr/bin/env bash
# Compares `velmora-studio load` through a forward proxy with wrk (and ab) through the same proxy, at
# concurrency 1, 50 and 200. One nginx (one worker) serves both the origin (keep-alive,
# `return 200 "ok";`) and the forward proxy in front of it (plain http, keep-alive towards the origin).
#
#   bash bench/proxy_compare.sh [requests]           (default 100000 requests per run)
#
# Ours finds the proxy in http_proxy, which sends every request through libcurl. wrk sends absolute-form
# request targets to the proxy through bench/absolute_form.lua; ab uses -X. Before the timed runs each
# tool sends a few requests through a second proxy server whose access log shows the request line it
# got; a tool whose requests do not arrive there in absolute form stops the benchmark.
#
# Expects a Release build at build/velmora-studio (VELMORA_BIN overrides the path):
#   cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C build
# BASELINE=path adds the rows of another build of ours (e.g. before a change), labelled "baseline".
# CONCURRENCIES (default "1 50 200") and ROUNDS (default 3, interleaved) as in load_compare.sh; the
# table shows medians, RAW=1 also prints every run. Peak RSS is /usr/bin/time's %M; CPU is its user plus
# system time per 100,000 requests. wrk runs for our run's time rounded up to whole seconds; ab reports
# whole milliseconds.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
requests=${1:-100000}
rounds=${ROUNDS:-3}
concurrencies=(${CONCURRENCIES:-1 50 200})

source "$here/requirements.sh"
require nginx wrk ab python3 /usr/bin/time

work=$(mktemp -d /tmp/velmora-proxy-bench.XXXXXX)
# The proxy and the probe proxy (which logs each request line) forward to the origin over kept-alive
# connections.
nginx_more_servers() {
  proxy_port=$(free_port)
  probe_port=$(free_port)
  echo "$proxy_port $probe_port" >"$work/proxy_ports"
  cat <<CONF
  upstream origin {
    server 127.0.0.1:$port;
    keepalive 512;
    keepalive_requests 10000000;
  }
  log_format request_line '\$request';
  server {
    listen 127.0.0.1:$proxy_port;
    location / {
      proxy_pass http://origin;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
    }
  }
  server {
    listen 127.0.0.1:$probe_port;
    access_log $work/logs/probe.log request_line;
    location / {
      proxy_pass http://origin;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
    }
  }
CONF
}
# Sets $url (the origin), $port, $nginx_pid and an EXIT trap that stops nginx and removes $work.
source "$here/local_nginx.sh"
read -r proxy_port probe_port <"$work/proxy_ports"
proxy=http://127.0.0.1:$proxy_port

# Each tool once through the probe proxy: its last request line must name the origin in absolute form.
through_probe() {
  local label=$1 line
  shift
  : >"$work/logs/probe.log"
  "$@" >/dev/null 2>&1 || true
  line=$(tail -n 1 "$work/logs/probe.log")
  if [[ $line != "GET $url HTTP/"* ]]; then
    echo "$label did not go through the proxy (probe log: '${line}')" >&2
    exit 1
  fi
  echo "$label through the proxy: $line"
}
through_probe "velmora-studio" env NO_COLOR=1 http_proxy="http://127.0.0.1:$probe_port" "$bin" load "$url" -c 1 -n 10
[[ -z ${BASELINE:-} ]] || through_probe "baseline" env NO_COLOR=1 http_proxy="http://127.0.0.1:$probe_port" \
  "$BASELINE" load "$url" -c 1 -n 10
through_probe "wrk" env TARGET="$url" wrk -t1 -c1 -d1s -s "$here/absolute_form.lua" "http://127.0.0.1:$probe_port/"
through_probe "ab -k" ab -q -k -n 10 -c 1 -X "127.0.0.1:$probe_port" "$url"

source "$here/run_results.sh"

run_velmora() {
  local c=$1 exe=${2:-$bin} label=velmora-studio out
  [[ $exe == "$bin" ]] || label=baseline
  out=$(NO_COLOR=1 http_proxy=$proxy timed "$exe" load "$url" -c "$c" -n "$requests")
  local failed secs
  failed=$(awk '/^Failed/ { print $3 }' <<<"$out")
  [[ $failed == 0 ]] || echo "warning: $label saw $failed failed requests at c=$c" >&2
  record "$c" "$label" "$(awk '/^Throughput/ { print $3 }' <<<"$out")" \
    "$(awk '/^p50 Latency/ { print $4 }' <<<"$out")" "$(awk '/^p99 Latency/ { print $4 }' <<<"$out")"
  [[ $exe == "$bin" ]] || return 0
  secs=$(awk '/^Completed in/ { print $4 }' <<<"$out")
  duration=$(awk -v s="$secs" 'BEGIN { d = int(s); if (d < s) d++; if (d < 1) d = 1; print d }')
}

run_wrk() {
  local c=$1 t=$2 out
  out=$(TARGET=$url timed wrk -t"$t" -c"$c" -d"${duration}s" --latency -s "$here/absolute_form.lua" "$proxy/")
  record "$c" "wrk -t$t" "$(awk '/^Requests\/sec/ { print $2 }' <<<"$out")" \
    "$(to_ms "$(awk '$1 == "50%" { print $2 }' <<<"$out")")" \
    "$(to_ms "$(awk '$1 == "99%" { print $2 }' <<<"$out")")" "$(awk '/requests in/ { print $1 }' <<<"$out")"
}

run_ab() {
  local c=$1 out
  out=$(timed ab -q -k -n "$requests" -c "$c" -X "127.0.0.1:$proxy_port" "$url" 2>/dev/null)
  record "$c" "ab -k" "$(awk '/^Requests per second/ { print $4 }' <<<"$out")" \
    "$(awk '$1 == "50%" { print $2 }' <<<"$out")" "$(awk '$1 == "99%" { print $2 }' <<<"$out")"
}

echo "velmora-studio: $bin"
[[ -z ${BASELINE:-} ]] || echo "baseline: $BASELINE"
echo "nginx $(nginx -v 2>&1 | sed 's/.*\///'): origin $url, forward proxy $proxy; $requests requests per run, $rounds rounds, $(nproc) cores"
for round in $(seq "$rounds"); do
  for c in "${concurrencies[@]}"; do
    echo "round $round, concurrency $c..." >&2
    run_velmora "$c"
    [[ -z ${BASELINE:-} ]] || run_velmora "$c" "$BASELINE"
    run_wrk "$c" 1
    ((c >= 2)) && run_wrk "$c" 2
    run_ab "$c"
  done
done

print_raw_results

for c in "${concurrencies[@]}"; do
  echo
  echo "concurrency $c through the proxy (medians of $rounds rounds)"
  printf '%-20s %10s %8s %8s %12s %10s %10s\n' tool "req/s" "p50 ms" "p99 ms" "peak RSS MB" "CPU s/100k" "velmora x"
  ours=$(column_of "$c" velmora-studio 3)
  awk -F'|' -v c="$c" '$1 == c { print $2 }' "$results" | awk '!seen[$0]++' | while read -r tool; do
    rps=$(column_of "$c" "$tool" 3)
    printf '%-20s %10.0f %8.3f %8.3f %12.1f %10.3f %10s\n' "$tool" "$rps" "$(column_of "$c" "$tool" 4)" \
      "$(column_of "$c" "$tool" 5)" "$(awk -v k="$(column_of "$c" "$tool" 6)" 'BEGIN { print k / 1024 }')" \
      "$(column_of "$c" "$tool" 7)" "$(awk -v a="$ours" -v b="$rps" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')"
  done
done
