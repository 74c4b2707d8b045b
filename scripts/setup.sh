#!/usr/bin/env bash
# Installs whatever this project needs that the machine lacks. Without arguments: what building and
# running the program need. With --tests: also the test, fuzzing and benchmark tools, and the npm test
# dependencies from the committed lock file. Quick when everything is already present.
set -euo pipefail
cd "$(dirname "$0")/.."

# Building the release binary and running it (https needs the system's certificate store), and its Debian
# package (cpack -G DEB computes the dependencies with dpkg-dev's dpkg-shlibdeps). Collection scripts run in
# JavaScriptCore, opened when the first script runs, with chai and the modules require() serves built in
# from these packages.
packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libcurl4-openssl-dev libnghttp2-dev libasio-dev nlohmann-json3-dev libcli11-dev libhttp-parser-dev
  libicu-dev libssl-dev libfmt-dev dpkg-dev
  libjavascriptcoregtk-4.1-dev libjs-chai node-lodash node-moment node-uuid node-ajv node-xml2js node-cheerio
)
with_tests=false
if [[ ${1-} == --tests ]]; then
  with_tests=true
  # Unit, browser and MCP client tests, the package's checks (lintian; the manual page through groff,
  # mandoc and man; each shell's completion), style checks, fuzzing (clang-19: the oldest Debian clang whose
  # libFuzzer builds against libstdc++ 12's <expected>), the benchmarks' peers, brotli and zstd to compress
  # the bodies of the --compressed tests, and a colour emoji font for the page's pictures in docs/.
  packages+=(
    libgtest-dev libgmock-dev libbenchmark-dev
    clang-format clang-tidy clang-19 libclang-rt-19-dev openssl
    nodejs npm chromium fonts-noto-color-emoji
    nginx-light wrk nghttp2-client apache2-utils time python3 curl libxml2-utils brotli zstd
    lintian mandoc groff-base man-db zsh fish bash-completion
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Node.js may come from outside Debian's packages; only install Debian's when there is none.
if command -v node >/dev/null && command -v npm >/dev/null; then
  kept=(); for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || kept+=("$p"); done
  missing=("${kept[@]+"${kept[@]}"}")
fi

if ((${#missing[@]})); then
  sudo_cmd=(); ((EUID == 0)) || sudo_cmd=(sudo)
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  # Debian starts nginx as a service on install; the tests and benchmarks run their own.
  if [[ " ${missing[*]} " == *" nginx-light "* ]]; then
    "${sudo_cmd[@]}" systemctl disable --now nginx >/dev/null 2>&1 || "${sudo_cmd[@]}" service nginx stop >/dev/null 2>&1 || true
  fi
fi

# The browser and MCP tests, and the Kubernetes manifest check (the kubernetes-models schema validator).
$with_tests || exit 0
for dir in tests/e2e tests/deploy; do
  if [[ -f $dir/package-lock.json ]]; then
    if [[ ! -d $dir/node_modules ]] || [[ $dir/package-lock.json -nt $dir/node_modules ]]; then
      (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error && touch node_modules)
    fi
  fi
done
