#!/usr/bin/env bash
# The Debian package, made from the build tree BUILD as a release is: deb_package_test.sh BUILD PROGRAM. CPack
# makes it in a scratch directory; its fields and contents are checked, lintian (when installed) must find
# no error, and dpkg installs it into a scratch root (dpkg --root, dependencies taken from this machine),
# where the program, its manual page and its bash completion are used; then dpkg removes it and nothing
# of it may stay. Exits 77 (skipped) without cpack, dpkg-deb or dpkg-shlibdeps.
set -euo pipefail
build=$1 program=$2
source "$(dirname "$0")/checks.sh"
require_tools cpack dpkg dpkg-deb dpkg-shlibdeps

# Compressed with gzip rather than the release's xz: a sanitized test build's program takes xz half a minute.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip \
  > "$work/cpack.txt" 2>&1 ||
  { cat "$work/cpack.txt"; exit 1; }
debs=("$work"/out/velmora-studio_*.deb)
deb=${debs[0]}
version=$("$program" --version | sed 's/^velmora-studio //')
check "package file named after its version: $deb" test "$(basename "$deb")" = \
  "velmora-studio_${version}_$(dpkg --print-architecture).deb"

field() { dpkg-deb --field "$deb" "$1"; }
check "Package" test "$(field Package)" = velmora-studio
check "Version" test "$(field Version)" = "$version"
check "Section" test "$(field Section)" = web
check "Maintainer: $(field Maintainer)" grep -qE '^[^<]+ <[^@ ]+@[^> ]+>$' <<< "$(field Maintainer)"
check "Description" test "$(field Description | head -1)" = "HTTP API studio and load tester"
depends=$(field Depends)
for library in libc6 libcurl4 libssl3 libnghttp2 libicu libstdc++6; do
  check "Depends names $library: $depends" grep -q "$library" <<< "$depends"
done
# Each dependency is a package this machine has, since the program runs here.
for package in $(tr ',' '\n' <<< "$depends" | awk '{ print $1 }'); do
  check "dependency $package is installed here" dpkg-query -W "$package" >/dev/null
done

dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort > "$work/files.txt"
cat > "$work/expected.txt" <<'FILES'
./usr/bin/velmora-studio
./usr/share/bash-completion/completions/velmora-studio
./usr/share/doc/velmora-studio/README.md
./usr/share/doc/velmora-studio/changelog.gz
./usr/share/doc/velmora-studio/copyright
./usr/share/fish/vendor_completions.d/velmora-studio.fish
./usr/share/man/man1/velmora-studio.1.gz
./usr/share/zsh/vendor-completions/_velmora-studio
FILES
check "contents: $(diff "$work/expected.txt" "$work/files.txt" | grep '^[<>]' | paste -sd' ')" \
  cmp -s "$work/expected.txt" "$work/files.txt"
check "files owned by root" test -z "$(dpkg-deb --contents "$deb" | awk '$2 != "root/root"')"

if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" > "$work/lintian.txt" 2>&1 || true
  check "lintian finds no error: $(grep '^E:' "$work/lintian.txt" | paste -sd' ')" \
    test -z "$(grep '^E:' "$work/lintian.txt")"
else
  echo "lintian is not installed: its check is left out"
fi

# Installed into a root of its own, with the dependencies met by this machine's libraries.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg_root=(dpkg --root="$root" --log=/dev/null --force-depends --force-not-root)
"${dpkg_root[@]}" -i "$deb" > "$work/dpkg.txt" 2>&1 || { cat "$work/dpkg.txt"; exit 1; }
check "installed" grep -q '^ii  velmora-studio' <<< "$("${dpkg_root[@]}" -l velmora-studio)"
installed=$root/usr/bin/velmora-studio
check "installed program's --version" test "$("$installed" --version)" = "velmora-studio $version"
check "installed program's version --verbose" grep -q '^Scripts: ' <<< "$("$installed" version --verbose)"
if command -v man >/dev/null; then
  page=$(MANWIDTH=80 man -l -P cat "$root/usr/share/man/man1/velmora-studio.1.gz" 2>&1)
  check "man -l renders the installed page" grep -q '^SYNOPSIS$' <<< "$page"
  check "the installed page is this version's" grep -q "velmora-studio $version" <<< "$page"
fi
offered=$(bash --norc --noprofile -c '
  source "$1"
  COMP_WORDS=(velmora-studio lo) COMP_CWORD=1
  _velmora_studio
  echo "${COMPREPLY[*]}"' bash "$root/usr/share/bash-completion/completions/velmora-studio")
check "installed bash completion offers load for lo: '$offered'" test "$offered" = load

"${dpkg_root[@]}" -r velmora-studio > "$work/dpkg.txt" 2>&1 || { cat "$work/dpkg.txt"; exit 1; }
left=$(cd "$root" && find . -path ./var -prune -o -type f -print)
check "removal leaves no file: $left" test -z "$left"
finish "deb package"
