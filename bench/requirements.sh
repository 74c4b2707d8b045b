# Sourced by the benchmarks before they start anything: stops with a clear text when the program under
# test ($bin) has not been built, or when one of the tools given is not installed. A benchmark that sets
# no $bin gets VELMORA_BIN, else the build beside bench/.
: "${bin:=${VELMORA_BIN:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/velmora-studio}}"
require() {
  if [[ ! -x $bin ]]; then
    echo "No $bin: build it first with" >&2
    echo "  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C build" >&2
    exit 1
  fi
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
  done
}
