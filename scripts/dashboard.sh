#!/usr/bin/env bash
# Installs what building and running need, builds the release binary at build/velmora-studio, installs it
# as /usr/local/bin/velmora-studio (the path to register with an assistant host; VELMORA_PREFIX chooses
# another prefix) and starts the dashboard.
# Extra arguments go to the program (for example: bash scripts/dashboard.sh --port 8080).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
prefix=${VELMORA_PREFIX:-/usr/local}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
ninja -C build velmora-studio
sudo_cmd=(); [[ -w $prefix ]] || ((EUID == 0)) || sudo_cmd=(sudo)
"${sudo_cmd[@]}" cmake --install build >/dev/null
exec build/velmora-studio "$@"
