#!/usr/bin/env bash
# Installs what is missing, builds the release binary at build/velmora-studio and starts the dashboard.
# Extra arguments go to the program (for example: bash scripts/dashboard.sh --port 8080).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build velmora-studio
exec build/velmora-studio "$@"
