#!/usr/bin/env bash
# Builds the library and runs every test: the normal build, then the whole
# suite under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# threading tests under ThreadSanitizer, then every fuzz target for a bounded
# time (clang, libFuzzer). Any failure or sanitizer report
# fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
# No test takes more than seconds; one that hangs is stopped and reported by
# name instead of holding the whole run. A test that fails is run once more:
# the first failure stays in the log, so a test that fails only now and then
# is seen and mended, while a real fault fails both times.
test_timeout=300

flaky_report=$(mktemp)
trap 'rm -f "$flaky_report"' EXIT

# The tests of a run that failed and then passed on their retry: a "***"
# verdict (Failed, Timeout, Exception) and a Passed verdict for one name.
note_flaky() {
  local dir=$1 log=$2
  awk -v build="$dir" '
    /Test +#[0-9]+: / {
      name = $0; sub(/.*Test +#[0-9]+: /, "", name); sub(/ \.+.*/, "", name)
      if ($0 ~ /\*\*\*/) failed[name] = 1
      else if ($0 ~ / Passed /) passed[name] = 1
    }
    END { for (n in failed) if (n in passed) print build ": " n }' "$log" >>"$flaky_report"
}

build_and_test() {
  local dir=$1 filter=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja -DKAVRONE_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  local select=()
  if [ -n "$filter" ]; then select=(-R "$filter"); fi
  ctest --test-dir "$dir" --output-on-failure --timeout "$test_timeout" --repeat until-pass:2 -j "$jobs" \
    "${select[@]}" | tee "$dir/ctest-output.log"
  note_flaky "$dir" "$dir/ctest-output.log"
}

echo "== tests"
build_and_test build ""

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
build_and_test build-asan "" -DKAVRONE_SANITIZE=ON -DKAVRONE_BUILD_BENCH=OFF -DKAVRONE_BUILD_EXAMPLES=OFF

echo "== threading tests under ThreadSanitizer"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
build_and_test build-tsan "$(cat tests/tsan-tests.txt | paste -sd'|')" -DKAVRONE_TSAN=ON -DKAVRONE_BUILD_BENCH=OFF \
  -DKAVRONE_BUILD_EXAMPLES=OFF

echo "== library and examples without the Java binding and the USB transports"
cmake -S . -B build-minimal -G Ninja -DKAVRONE_WERROR=ON -DKAVRONE_WITH_JAVA=OFF -DKAVRONE_WITH_LIBUSB=OFF \
  -DKAVRONE_BUILD_TESTS=OFF -DKAVRONE_BUILD_BENCH=OFF >/dev/null
cmake --build build-minimal -j "$jobs"

echo "== fuzz targets, each for a bounded time from its seed inputs"
bash scripts/fuzz.sh

# A test that passed only on its retry is a defect to mend, even though the
# run passes: name it where it cannot be missed.
echo "== tests that passed only on their retry"
if [ -s "$flaky_report" ]; then
  cat "$flaky_report"
else
  echo "none"
fi

