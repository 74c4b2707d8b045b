#!/usr/bin/env bash
# Peak resident memory of `velmora-studio update` while it downloads a large release from 127.0.0.1. The
# download streams into the staging file as it is hashed, so the peak should not grow with the size.
# The file is signed by no trusted key, so the run ends, after the whole download and its digest check,
# at the signature check; nothing is replaced.
#
#   bash bench/update_memory.sh [BINARY] [MEBIBYTES]   (default build/velmora-studio, 150 MiB)
set -euo pipefail
source "$(dirname "$0")/file_server.sh"

binary=$(realpath "${1:-build/velmora-studio}")
mebibytes=${2:-150}
work=$(mktemp -d)
server=""
cleanup() { [[ -z $server ]] || kill "$server" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

cp "$binary" "$work/velmora-studio"
mkdir "$work/www"
head -c "$((mebibytes * 1048576))" /dev/urandom > "$work/www/release"
digest=$(sha256sum "$work/www/release" | cut -d ' ' -f 1)

serve_files "$work/www" "$work/server.log"

printf '{"version_available":"999.0.0","download_url":"http://127.0.0.1:%s/release","sha256":"%s","mandatory":false,"signature_hex":"%s"}\n' \
  "$port" "$digest" "$(printf '0%.0s' $(seq 128))" > "$work/descriptor.json"

/usr/bin/time -f '%M %e' -o "$work/time" "$work/velmora-studio" update "$work/descriptor.json" \
  > "$work/out" 2> "$work/err" || true
grep -q 'signature verification FAILED' "$work/err" || { echo "unexpected outcome:" >&2; cat "$work/err" >&2; exit 1; }
# The last line holds the figures (a line about the exit status may come first).
read -r peak_kib seconds < <(tail -n 1 "$work/time")
awk -v kib="$peak_kib" -v mib="$mebibytes" -v s="$seconds" 'BEGIN {
  printf "download %d MiB in %.1f s: peak RSS %.1f MiB (%.3f of the download size)\n", mib, s, kib / 1024, kib / 1024 / mib }'
