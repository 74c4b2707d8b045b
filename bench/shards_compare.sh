#!/usr/bin/env bash
# Compares one `velmora-studio load` process with the same run split into shards on this machine, merged
# with `velmora-studio merge`, against a local nginx (one worker, keep-alive, `return 200 "ok";`).
#
#   bash bench/shards_compare.sh [requests] [concurrency] [shards]     (default 200000 200 4)
#
# Expects a Release build at build/velmora-studio (VELMORA_BIN overrides the path):
#   cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C build
# ROUNDS (default 3) rounds run interleaved; the table shows medians. On one machine the shards share its
# cores with each other and with nginx, so this measures what sharding costs (processes, start-time wait,
# merge), not the speed-up it brings when each shard has a machine of its own.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
requests=${1:-200000}
concurrency=${2:-200}
shards=${3:-4}
rounds=${ROUNDS:-3}

source "$here/requirements.sh"
require nginx python3 /usr/bin/time

work=$(mktemp -d /tmp/velmora-shards-bench.XXXXXX)
# Sets $url, $nginx_pid and an EXIT trap that stops nginx and removes $work.
source "$here/local_nginx.sh"

# A member of a JSON report.
member() { python3 -c 'import json, sys; print(json.load(sys.stdin)[sys.argv[1]])' "$1"; }

results=$work/results.txt
: >"$results"
for round in $(seq "$rounds"); do
  echo "round $round..." >&2
  single=$(/usr/bin/time -f '%U %S' -o "$work/time" "$bin" load "$url" -c "$concurrency" -n "$requests" --json 2>/dev/null)
  read -r user sys <"$work/time"
  echo "single|$(member requests_per_sec <<<"$single")|$(member p99_ms <<<"$single")|$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" >>"$results"

  # Every shard waits for the same start, a second ahead, as the pods of a Job do.
  start_at=$(date -u -d "@$(($(date -u +%s) + 2))" +%Y-%m-%dT%H:%M:%SZ)
  pids=()
  for ((i = 0; i < shards; i++)); do
    /usr/bin/time -f '%U %S' -o "$work/time-$i" "$bin" load "$url" -c "$concurrency" -n "$requests" \
      --shard "$i/$shards" --start-at "$start_at" --json >"$work/shard-$i.json" 2>/dev/null &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
  merged=$("$bin" merge --json "$work"/shard-*.json)
  cpu=$(cat "$work"/time-* | awk '{ s += $1 + $2 } END { print s }')
  echo "sharded|$(member requests_per_sec <<<"$merged")|$(member p99_ms <<<"$merged")|$cpu" >>"$results"
  total=$(member total_requests <<<"$merged")
  [[ $total == "$requests" ]] || echo "warning: the merged report counts $total requests, not $requests" >&2
done

median() { sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
column_of() { awk -F'|' -v t="$1" -v k="$2" '$1 == t { print $k }' "$results" | median; }

echo "nginx on $url, $requests requests at concurrency $concurrency, $shards shards, $rounds rounds, $(nproc) cores"
printf '%-26s %10s %8s %8s\n' run "req/s" "p99 ms" "CPU s"
printf '%-26s %10.0f %8.3f %8.2f\n' "one process" "$(column_of single 2)" "$(column_of single 3)" "$(column_of single 4)"
printf '%-26s %10.0f %8.3f %8.2f\n' "$shards shards, merged" "$(column_of sharded 2)" "$(column_of sharded 3)" "$(column_of sharded 4)"
awk -v a="$(column_of sharded 2)" -v b="$(column_of single 2)" 'BEGIN { printf "sharded / one process: %.2f\n", a / b }'
