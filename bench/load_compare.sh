#!/usr/bin/env bash
# Compares `velmora-studio load` with peer load generators against a local nginx (one worker, keep-alive,
# `return 200 "ok";`) at concurrency 1, 50 and 200.
#
#   bash bench/load_compare.sh [requests] [--scheme http|https] [--proto h1|h2]
#                                               (default 200000 requests per run, http, h1)
#
# Rows: http: wrk, h2load --h1, ab -k, autocannon. https: wrk, ab -k, h2load --h1. https with --proto h2:
# h2load -m1, h2load -m10 (ten streams per connection: more in flight than the others), and ours with
# --streams 1 and --streams 10. For https, nginx gets a CA and a server certificate made for the run in
# its scratch folder; we trust that CA through SSL_CERT_FILE, the peers do not verify. Each row shows the
# protocol nginx saw from that tool, read once from a throwaway access log before the timed runs.
#
# Expects a Release build at build/velmora-studio (VELMORA_BIN overrides the path):
#   cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C build
# autocannon comes from bench/node_modules (`npm ci --prefix bench`); it is skipped when missing.
# NGINX_CPUS and CLIENT_CPUS (taskset lists, e.g. NGINX_CPUS=0 CLIENT_CPUS=1-2) pin nginx and every tool
# to given processors. THREADS (e.g. "1 2 4") adds rows of ours run with --threads N.
# BASELINE=path adds the rows of another build of ours (e.g. before a change), labelled "baseline".
# ROUNDS (default 3) rounds run interleaved; the table shows the median of each column, RAW=1 also
# prints every run. Peak RSS is /usr/bin/time's %M; CPU is its user plus system time per 100,000
# requests (a measure that other load on the machine disturbs less than req/s). wrk runs for a
# duration, set to our run's time rounded up to whole seconds. h2load's percentiles come from its
# per-request log (time to the end of each response); ab and autocannon report whole milliseconds.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
requests=200000
scheme=http
proto=h1
while (($#)); do
  case $1 in
    --scheme) scheme=$2; shift 2 ;;
    --proto) proto=$2; shift 2 ;;
    *) requests=$1; shift ;;
  esac
done
[[ $scheme == http || $scheme == https ]] || { echo "--scheme is http or https" >&2; exit 2; }
[[ $proto == h1 || $proto == h2 ]] || { echo "--proto is h1 or h2" >&2; exit 2; }
[[ $proto == h1 || $scheme == https ]] || { echo "--proto h2 needs --scheme https" >&2; exit 2; }
rounds=${ROUNDS:-3}
concurrencies=(${CONCURRENCIES:-1 50 200})

source "$here/requirements.sh"
require nginx wrk h2load ab openssl /usr/bin/time
[[ -z ${NGINX_CPUS:-}${CLIENT_CPUS:-} ]] || require taskset
autocannon=$here/node_modules/.bin/autocannon
[[ -x $autocannon ]] || autocannon=""

work=$(mktemp -d /tmp/velmora-bench.XXXXXX)
listen_options=""
http_settings=""
if [[ $scheme == https ]]; then
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=bench-ca \
    -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1 \
    -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null
  echo "subjectAltName=IP:127.0.0.1" >"$work/san.ext"
  openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial -days 1 \
    -extfile "$work/san.ext" -out "$work/server.pem" 2>/dev/null
  export SSL_CERT_FILE=$work/ca.pem
  listen_options=" ssl"
  [[ $proto == h2 ]] && listen_options=" ssl http2"
  http_settings="ssl_certificate $work/server.pem; ssl_certificate_key $work/server.key; ssl_protocols TLSv1.3;"
fi
# A second server writes a throwaway access log that shows each tool's protocol.
nginx_more_servers() {
  local probe_port
  probe_port=$(free_port)
  echo "$probe_port" >"$work/probe_port"
  cat <<CONF
  log_format protocol '\$server_protocol';
  server {
    listen 127.0.0.1:$probe_port$listen_options;
    access_log $work/logs/protocol.log protocol;
    location / { return 200 "ok"; }
  }
CONF
}
# Sets $url, $port, $nginx_pid and an EXIT trap that stops nginx and removes $work.
source "$here/local_nginx.sh"
probe_port=$(<"$work/probe_port")
probe_url="$scheme://127.0.0.1:$probe_port/"

# Percentile (0.5, 0.99) of the third column (µs) of an h2load log, in milliseconds.
log_percentile() {
  cut -f3 "$1" | sort -n | awk -v p="$2" '{ a[NR] = $1 } END { i = int(NR * p); if (i >= NR) i = NR - 1; printf "%.3f", a[i + 1] / 1000 }'
}

source "$here/run_results.sh"

# Our own rows: "velmora-studio", or with HTTP/2 one per --streams value.
ours_label() { if [[ $proto == h2 ]]; then echo "velmora --streams $1"; else echo "velmora-studio"; fi; }

baseline_label() { if [[ $proto == h2 ]]; then echo "baseline --streams $1"; else echo "baseline"; fi; }

# One run of ours (or, with a third argument, of the baseline build; with a fourth, --threads N).
run_velmora() {
  local c=$1 streams=${2:-1} exe=${3:-$bin} threads=${4:-} out
  local label
  label=$(ours_label "$streams")
  [[ $exe == "$bin" ]] || label=$(baseline_label "$streams")
  local extra=()
  [[ $proto == h2 ]] && extra=(--streams "$streams")
  if [[ -n $threads ]]; then
    extra+=(--threads "$threads")
    label="$label -t$threads"
  fi
  out=$(NO_COLOR=1 timed "$exe" load "$url" -c "$c" -n "$requests" "${extra[@]}")
  local rps p50 p99 secs failed
  rps=$(awk '/^Throughput/ { print $3 }' <<<"$out")
  p50=$(awk '/^p50 Latency/ { print $4 }' <<<"$out")
  p99=$(awk '/^p99 Latency/ { print $4 }' <<<"$out")
  secs=$(awk '/^Completed in/ { print $4 }' <<<"$out")
  failed=$(awk '/^Failed/ { print $3 }' <<<"$out")
  [[ $failed == 0 ]] || echo "warning: $label saw $failed failed requests at c=$c" >&2
  record "$c" "$label" "$rps" "$p50" "$p99"
  [[ $exe == "$bin" && -z $threads ]] || return 0
  duration=$(awk -v s="$secs" 'BEGIN { d = int(s); if (d < s) d++; if (d < 1) d = 1; print d }')
}

run_wrk() {
  local c=$1 t=$2 out
  out=$(timed wrk -t"$t" -c"$c" -d"${duration}s" --latency "$url")
  record "$c" "wrk -t$t" "$(awk '/^Requests\/sec/ { print $2 }' <<<"$out")" \
    "$(to_ms "$(awk '$1 == "50%" { print $2 }' <<<"$out")")" \
    "$(to_ms "$(awk '$1 == "99%" { print $2 }' <<<"$out")")" "$(awk '/requests in/ { print $1 }' <<<"$out")"
}

# h2load with a mode: --h1 (HTTP/1.1), -m1 or -m10 (HTTP/2 streams per connection).
run_h2load() {
  local c=$1 t=$2 mode=$3 out label
  label="h2load $mode -t$t"
  [[ $mode == -m10 ]] && label="h2load -m10 -t$t (more in flight)"
  out=$(timed h2load "$mode" -n "$requests" -c "$c" -t "$t" --log-file="$work/h2load.log" "$url")
  record "$c" "$label" "$(awk '/^finished in/ { print $4 }' <<<"$out")" \
    "$(log_percentile "$work/h2load.log" 0.5)" "$(log_percentile "$work/h2load.log" 0.99)"
}

run_ab() {
  local c=$1 out
  out=$(timed ab -q -k -n "$requests" -c "$c" "$url" 2>/dev/null)
  record "$c" "ab -k" "$(awk '/^Requests per second/ { print $4 }' <<<"$out")" \
    "$(awk '$1 == "50%" { print $2 }' <<<"$out")" "$(awk '$1 == "99%" { print $2 }' <<<"$out")"
}

run_autocannon() {
  local c=$1 out
  out=$(timed "$autocannon" -j -c "$c" -a "$requests" "$url" 2>/dev/null)
  record "$c" "autocannon" \
    "$(node -e 'const r = JSON.parse(require("fs").readFileSync(0)); console.log((r.requests.total / r.duration).toFixed(1))' <<<"$out")" \
    "$(node -e 'console.log(JSON.parse(require("fs").readFileSync(0)).latency.p50)' <<<"$out")" \
    "$(node -e 'console.log(JSON.parse(require("fs").readFileSync(0)).latency.p99)' <<<"$out")"
}

# The protocol nginx saw from one tool: a few requests to the server with the access log.
protocols=$work/protocols.txt
: >"$protocols"
seen_protocol() {
  local label=$1
  shift
  : >"$work/logs/protocol.log"
  "$@" >/dev/null 2>&1 || true
  kill -USR1 "$nginx_pid" 2>/dev/null || true  # reopen: flushes nothing buffered, the log is unbuffered
  echo "$label|$(tail -n 1 "$work/logs/protocol.log")" >>"$protocols"
}
protocol_of() { awk -F'|' -v t="$1" '$1 == t { print $2; exit }' "$protocols"; }

tool_base() { sed -E 's/ -t[0-9]+//; s/ \(more in flight\)//' <<<"$1"; }

stream_counts=(1)
[[ $proto == h2 ]] && stream_counts=(1 10)
for streams in "${stream_counts[@]}"; do
  seen_protocol "$(ours_label "$streams")" env NO_COLOR=1 "$bin" load "$probe_url" -c 1 -n 10 \
    $([[ $proto == h2 ]] && echo "--streams $streams")
  [[ -n ${BASELINE:-} ]] && seen_protocol "$(baseline_label "$streams")" env NO_COLOR=1 "$BASELINE" load \
    "$probe_url" -c 1 -n 10 $([[ $proto == h2 ]] && echo "--streams $streams")
done
if [[ $proto == h2 ]]; then
  seen_protocol "h2load -m1" h2load -m1 -n 10 -c 1 "$probe_url"
  seen_protocol "h2load -m10" h2load -m10 -n 10 -c 1 "$probe_url"
else
  seen_protocol "wrk" wrk -t1 -c1 -d1s "$probe_url"
  seen_protocol "h2load --h1" h2load --h1 -n 10 -c 1 "$probe_url"
  seen_protocol "ab -k" ab -q -k -n 10 -c 1 "$probe_url"
  [[ $scheme == http && -n $autocannon ]] && seen_protocol "autocannon" "$autocannon" -c 1 -a 10 "$probe_url"
fi

echo "velmora-studio: $bin"
[[ -z ${BASELINE:-} ]] || echo "baseline: $BASELINE"
echo "nginx $(nginx -v 2>&1 | sed 's/.*\///') on $url ($scheme, $proto), $requests requests per run, $rounds rounds, $(nproc) cores"
[[ -z ${NGINX_CPUS:-}${CLIENT_CPUS:-} ]] || echo "nginx on CPUs ${NGINX_CPUS:-any}, tools on CPUs ${CLIENT_CPUS:-any}"
for round in $(seq "$rounds"); do
  for c in "${concurrencies[@]}"; do
    echo "round $round, concurrency $c..." >&2
    if [[ $proto == h2 ]]; then
      run_velmora "$c" 1
      run_velmora "$c" 10
      if [[ -n ${BASELINE:-} ]]; then
        run_velmora "$c" 1 "$BASELINE"
        run_velmora "$c" 10 "$BASELINE"
      fi
      run_h2load "$c" 1 -m1
      ((c >= 2)) && run_h2load "$c" 2 -m1
      run_h2load "$c" 1 -m10
      continue
    fi
    run_velmora "$c"
    for threads in ${THREADS:-}; do run_velmora "$c" 1 "$bin" "$threads"; done
    [[ -n ${BASELINE:-} ]] && run_velmora "$c" 1 "$BASELINE"
    run_wrk "$c" 1
    ((c >= 2)) && run_wrk "$c" 2
    run_h2load "$c" 1 --h1
    ((c >= 2)) && run_h2load "$c" 2 --h1
    run_ab "$c"
    [[ $scheme == http && -n $autocannon ]] && run_autocannon "$c"
  done
done
[[ $scheme == https || -n $autocannon ]] || echo "autocannon skipped: run 'npm ci --prefix bench' to install it"

print_raw_results

for c in "${concurrencies[@]}"; do
  echo
  echo "concurrency $c (medians of $rounds rounds)"
  printf '%-34s %-9s %10s %8s %8s %12s %10s %10s\n' tool protocol "req/s" "p50 ms" "p99 ms" "peak RSS MB" \
    "CPU s/100k" "velmora x"
  # Ours against each peer; with HTTP/2, --streams 10 against the peers with ten streams per connection.
  ours=$(column_of "$c" "$(ours_label 1)" 3)
  ours_many=$(column_of "$c" "$(ours_label 10)" 3)
  awk -F'|' -v c="$c" '$1 == c { print $2 }' "$results" | awk '!seen[$0]++' | while read -r tool; do
    rps=$(column_of "$c" "$tool" 3)
    mine=$ours
    [[ $tool == *-m10* || $tool == *"streams 10"* ]] && mine=$ours_many
    printf '%-34s %-9s %10.0f %8.3f %8.3f %12.1f %10.3f %10s\n' "$tool" "$(protocol_of "$(tool_base "$tool")")" \
      "$rps" "$(column_of "$c" "$tool" 4)" "$(column_of "$c" "$tool" 5)" \
      "$(awk -v k="$(column_of "$c" "$tool" 6)" 'BEGIN { print k / 1024 }')" "$(column_of "$c" "$tool" 7)" \
      "$(awk -v a="$mine" -v b="$rps" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')"
  done
done
