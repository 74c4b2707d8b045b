#!/usr/bin/env bash
# Signs a release executable for the self-updater.
#
# Usage: tools/sign_release.sh PRIVATE_KEY.pem FILE [VERSION DOWNLOAD_URL]
#
# Prints the descriptor members "sha256" (the file's SHA-256 as 64 lower-case hex digits) and
# "signature_hex" (the Ed25519 signature of exactly that digest text, as 128 hex digits). Given a
# version and a download URL as well, prints a whole update descriptor instead.
#
# PRIVATE_KEY.pem is the release key, an Ed25519 private key in PEM form that the releaser keeps
# outside the repository (made once with: openssl genpkey -algorithm ed25519 -out release-key.pem).
# Only its public half is committed, in libs/self_update/release_key.pub.hex; builds trust that key
# unless CMake is given another one with -DVELMORA_UPDATE_PUBLIC_KEY=<64 hex digits>. The script
# warns when the key does not match the committed public half.
set -euo pipefail

if [[ $# -ne 2 && $# -ne 4 ]]; then
  echo "usage: $0 PRIVATE_KEY.pem FILE [VERSION DOWNLOAD_URL]" >&2
  exit 2
fi
key=$1
file=$2
[[ -r $key ]] || { echo "$0: cannot read private key $key" >&2; exit 1; }
[[ -f $file && -r $file ]] || { echo "$0: cannot read $file" >&2; exit 1; }
if ! openssl pkey -in "$key" -noout -text 2>/dev/null | head -n 1 | grep -q '^ED25519 Private-Key'; then
  echo "$0: $key is not an Ed25519 private key" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

hex() { od -An -tx1 -v | tr -d ' \n'; }

digest=$(openssl dgst -sha256 -r "$file" | cut -d ' ' -f 1)
# The signed message is the digest text itself, as it appears in the descriptor (no line end).
printf '%s' "$digest" > "$work/message"
openssl pkeyutl -sign -rawin -inkey "$key" -in "$work/message" -out "$work/signature"
openssl pkey -in "$key" -pubout -out "$work/public.pem"
openssl pkeyutl -verify -rawin -pubin -inkey "$work/public.pem" -in "$work/message" \
  -sigfile "$work/signature" > /dev/null
signature=$(hex < "$work/signature")
public=$(openssl pkey -pubin -in "$work/public.pem" -outform DER | tail -c 32 | hex)

release_key_file="$(cd "$(dirname "$0")/.." && pwd)/libs/self_update/release_key.pub.hex"
if [[ -r $release_key_file ]] && [[ $public != "$(tr -d ' \n' < "$release_key_file")" ]]; then
  echo "$0: warning: this key's public half ($public) is not the committed release key;" \
       "only builds configured with -DVELMORA_UPDATE_PUBLIC_KEY=$public will accept the signature" >&2
fi

json_text() { printf '%s' "$1" | sed -e 's/\\/\\\\/g' -e 's/"/\\"/g'; }

if [[ $# -eq 4 ]]; then
  printf '{\n  "version_available": "%s",\n  "download_url": "%s",\n' "$(json_text "$3")" "$(json_text "$4")"
  printf '  "sha256": "%s",\n  "mandatory": false,\n  "signature_hex": "%s"\n}\n' "$digest" "$signature"
else
  printf '"sha256": "%s",\n"signature_hex": "%s"\n' "$digest" "$signature"
fi
