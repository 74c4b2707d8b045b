#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer, runs
# every test (unit, loopback, command-line, browser and MCP client tests) through CTest, then runs each
# fuzz target for VELMORA_FUZZ_SECONDS seconds (default 60; 0 skips fuzzing) with scripts/fuzz.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --tests
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TESTS=ON -DVELMORA_SANITIZE=ON >/dev/null
ninja -C build-test
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Tests talk to loopback servers only; a proxy set for the package registries must not catch them.
unset http_proxy https_proxy all_proxy no_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY NO_PROXY
# As many tests at once as there are processors this process may use, and two at least.
jobs=$(nproc 2>/dev/null || echo 2)
((jobs >= 2)) || jobs=2
set +e
(cd build-test && ctest --output-on-failure -j"$jobs" --timeout 900) 2>&1 | tee build-test/ctest.log
ctest_status=${PIPESTATUS[0]}
set -e

fuzz_seconds=${VELMORA_FUZZ_SECONDS:-60}
fuzz_status=0
fuzz_line="fuzz: skipped (VELMORA_FUZZ_SECONDS=0)"
if ((fuzz_seconds > 0)); then
  set +e
  bash scripts/fuzz.sh "$fuzz_seconds" 2>&1 | tee build-test/fuzz.log
  fuzz_status=${PIPESTATUS[0]}
  set -e
  fuzz_line=$(tail -n 1 build-test/fuzz.log)
fi

# The closing lines are the test summary, whatever the fuzzing printed in between.
echo
sed -n '/% tests passed/,$p' build-test/ctest.log
echo "$fuzz_line"
((ctest_status == 0 && fuzz_status == 0))
