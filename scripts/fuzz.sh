#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ with clang-19 (AddressSanitizer + UndefinedBehaviorSanitizer) in
# build-fuzz/ and runs each for a bounded time, starting from its seeds in fuzz/seeds/<target>/, with the
# words of fuzz/dictionaries/ (JSON tokens for all, header names, members and values at the bounds).
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]     (default 60 seconds per target, every target)
#
# clang-19 is the compiler because clang 14 to 16 cannot compile libstdc++ 12's <expected>, which the code
# uses throughout, and Debian 12 ships clang-19 with libFuzzer in libclang-rt-19-dev (`scripts/setup.sh
# --tests` installs both). New inputs found are kept in build-fuzz/corpus/<target>/; a crash leaves its
# input in build-fuzz/crashes/ and makes the script fail. Fuzzing sends no traffic anywhere.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
[[ $seconds =~ ^[0-9]+$ ]] || { echo "usage: $0 [SECONDS] [TARGET...]" >&2; exit 2; }

for tool in clang-19 clang++-19; do
  command -v "$tool" >/dev/null || { echo "fuzz: $tool is missing; run: bash scripts/setup.sh --tests" >&2; exit 1; }
done
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 "${launcher[@]}" >/dev/null

targets=("$@")
if ((${#targets[@]} == 0)); then
  for source in fuzz/*_fuzz.cc; do targets+=("$(basename "$source" .cc)"); done
fi
ninja -C build-fuzz "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p build-fuzz/crashes
failed=()
for target in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$target
  mkdir -p "$corpus"
  seeds=(fuzz/seeds/"$target")
  # libFuzzer takes one dictionary: the JSON tokens every target reads, then the target's own words.
  dictionary=build-fuzz/$target.dict
  cat fuzz/dictionaries/json.dict > "$dictionary"
  [[ -f fuzz/dictionaries/$target.dict ]] && cat fuzz/dictionaries/"$target".dict >> "$dictionary"
  # The collection and JSON readers also start from the repository's own collections.
  [[ $target == collection_import_fuzz || $target == json_reader_fuzz ]] && seeds+=(tests/fixtures/collections)
  echo "fuzz: $target for ${seconds} s"
  if ! build-fuzz/fuzz/"$target" "$corpus" "${seeds[@]}" -dict="$dictionary" -max_total_time="$seconds" -timeout=20 \
      -rss_limit_mb=2560 -max_len=1048576 -print_final_stats=1 -artifact_prefix=build-fuzz/crashes/"$target"- \
      > build-fuzz/"$target".log 2>&1; then
    failed+=("$target")
    tail -n 60 build-fuzz/"$target".log >&2
  fi
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)' build-fuzz/"$target".log | tr '\n' ' ' || true
  echo
done
if ((${#failed[@]})); then
  echo "fuzz: FAILED: ${failed[*]} (inputs in build-fuzz/crashes/)" >&2
  exit 1
fi
echo "fuzz: ${#targets[@]} targets ran ${seconds} s each without a finding"
