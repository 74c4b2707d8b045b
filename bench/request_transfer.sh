#!/usr/bin/env bash
# Peak memory and rate of one large download and one large upload through `velmora-studio request`,
# against curl in the same run. One nginx (one worker, sendfile) serves a file from a scratch folder and
# discards uploads (`client_max_body_size 0; return 204;`, nginx reading the body away).
#
#   bash bench/request_transfer.sh [MEGABYTES]   (default 1000: a 1 GB file)
#
# Rows, each the median of ROUNDS runs (default 3, interleaved):
#   download -o     velmora-studio request -o FILE URL       curl -s -o FILE URL
#   download --body velmora-studio request --body URL >FILE  curl -s URL >FILE
#   upload          velmora-studio request -m post --data-file FILE URL
#                   curl -s -X POST -T FILE -H 'Expect:' URL (curl's -T reads the file as it sends it;
#                   --data-binary @FILE would hold it whole first)
# Peak RSS is /usr/bin/time's %M, the time its %e (wall clock, process start to end); the rate is the
# size over that time, and the last column our rate as a ratio to curl's. Goals: peak RSS under 20 MB for
# each of ours, and a download rate of at least 0.8 of curl's. The first run's download is compared with
# the file byte for byte. RAW=1 also prints every run.
#
# Expects a Release build at build/velmora-studio (VELMORA_BIN overrides the path):
#   cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C build
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
megabytes=${1:-1000}
rounds=${ROUNDS:-3}

source "$here/requirements.sh"
require nginx curl python3 cmp /usr/bin/time

work=$(mktemp -d /tmp/velmora-transfer-bench.XXXXXX)
nginx_more_servers() {
  files_port=$(free_port)
  echo "$files_port" >"$work/files_port"
  cat <<CONF
  sendfile on;
  server {
    listen 127.0.0.1:$files_port;
    root $work/www;
    location /upload {
      client_max_body_size 0;
      return 204;
    }
  }
CONF
}
mkdir -p "$work/www"
head -c "$((megabytes * 1000000))" /dev/urandom >"$work/www/large.bin"
# nginx's workers run as another user when it is started as root: they must be able to read the file.
chmod a+rx "$work" "$work/www"
chmod a+r "$work/www/large.bin"
# Sets $nginx_pid and an EXIT trap that stops nginx and removes $work.
source "$here/local_nginx.sh"
files=http://127.0.0.1:$(cat "$work/files_port")
bytes=$((megabytes * 1000000))

results=$work/results.txt
: >"$results"
# run ROW TOOL STDOUT COMMAND...: one timed run with its standard output going to STDOUT; its peak RSS and
# time in $results.
run() {
  local row=$1 tool=$2 out=$3
  shift 3
  /usr/bin/time -f '%M %e' -o "$work/time" "$@" >"$out" 2>/dev/null
  read -r rss seconds <"$work/time"
  echo "$row|$tool|$rss|$seconds" >>"$results"
}
# The first round's download is the file, byte for byte.
check_download() {
  if ((round == 1)) && ! cmp -s "$work/out.bin" "$work/www/large.bin"; then
    echo "$1: the download differs from the file" >&2
    exit 1
  fi
  rm -f "$work/out.bin"
}

for round in $(seq "$rounds"); do
  run "download -o" velmora /dev/null "$bin" request -o "$work/out.bin" "$files/large.bin"
  check_download "velmora-studio -o"
  run "download -o" curl /dev/null curl -s -o "$work/out.bin" "$files/large.bin"
  check_download "curl -o"
  run "download --body" velmora "$work/out.bin" "$bin" request --body "$files/large.bin"
  check_download "velmora-studio --body"
  run "download --body" curl "$work/out.bin" curl -s "$files/large.bin"
  check_download "curl"
  run upload velmora /dev/null "$bin" request -m post --data-file "$work/www/large.bin" "$files/upload"
  run upload curl /dev/null curl -s -X POST -T "$work/www/large.bin" -H 'Expect:' "$files/upload"
done

median() { sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
column_of() { awk -F'|' -v r="$1" -v t="$2" -v k="$3" '$1 == r && $2 == t { print $k }' "$results" | median; }

echo "$megabytes MB, median of $rounds runs ($(curl --version | head -n 1 | cut -d ' ' -f 1-2))"
printf '%-16s %-8s %10s %8s %10s %14s\n' row tool "peak MB" "time s" "MB/s" "ours / curl"
for row in "download -o" "download --body" upload; do
  curl_seconds=$(column_of "$row" curl 4)
  for tool in velmora curl; do
    rss=$(column_of "$row" "$tool" 3)
    seconds=$(column_of "$row" "$tool" 4)
    awk -v row="$row" -v tool="$tool" -v rss="$rss" -v s="$seconds" -v c="$curl_seconds" -v mb="$megabytes" 'BEGIN {
      ratio = (tool == "velmora" && s > 0) ? sprintf("%.2f", c / s) : ""
      printf "%-16s %-8s %10.1f %8.2f %10.0f %14s\n", row, tool, rss / 1024, s, (s > 0 ? mb / s : 0), ratio }'
  done
done
if [[ ${RAW:-0} == 1 ]]; then
  echo
  echo "every run: row|tool|peak RSS KB|seconds"
  cat "$results"
fi
