# The timed runs of a comparison and their medians, sourced by load_compare.sh and proxy_compare.sh after
# they set `work` (a scratch folder) and `requests`.
#
# One line per run in $results: concurrency|tool|req/s|p50 ms|p99 ms|peak RSS KB|CPU s per 100k requests.
# The last two come from the timed run (/usr/bin/time's %M, and user plus system time), for `count`
# requests (all of them unless given).
results=$work/results.txt
: >"$results"
record() {
  local count=${6:-$requests}
  read -r rss user sys <"$work/time"
  echo "$1|$2|$3|$4|$5|$rss|$(awk -v u="$user" -v s="$sys" -v n="$count" 'BEGIN { printf "%.3f", (n > 0 ? (u + s) * 100000 / n : 0) }')" >>"$results"
}
# CLIENT_CPUS (a taskset list, e.g. 1-2) pins every timed tool to those processors.
timed() { /usr/bin/time -f '%M %U %S' -o "$work/time" ${CLIENT_CPUS:+taskset -c "$CLIENT_CPUS"} "$@"; }

# Latency text with a unit (wrk: 12.5us, 1.2ms, 1.01s) in milliseconds.
to_ms() {
  awk -v v="$1" 'BEGIN {
    if (v ~ /us$/) printf "%.3f", substr(v, 1, length(v) - 2) / 1000;
    else if (v ~ /ms$/) printf "%.3f", substr(v, 1, length(v) - 2);
    else if (v ~ /s$/) printf "%.3f", substr(v, 1, length(v) - 1) * 1000;
    else printf "%s", v }'
}

median() { sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
# The median of one column (3 = req/s … 7 = CPU) of one tool's runs at one concurrency.
column_of() { awk -F'|' -v c="$1" -v t="$2" -v k="$3" '$1 == c && $2 == t { print $k }' "$results" | median; }

# With RAW=1, every run before the tables.
print_raw_results() {
  [[ ${RAW:-0} == 1 ]] || return 0
  echo
  echo "every run: concurrency|tool|req/s|p50 ms|p99 ms|peak RSS KB|CPU s per 100k requests"
  cat "$results"
}
