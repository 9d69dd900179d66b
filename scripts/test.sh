#!/usr/bin/env bash
# Builds the library and runs every test: the normal build, then the whole
# suite under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# threading tests under ThreadSanitizer, then every fuzz target for a bounded
# time (clang, libFuzzer). Any failure or sanitizer report fails the run;
# a test that passed only on its retry is named at the end and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
# No test takes more than seconds; one that hangs is stopped and reported by
# name instead of holding the whole run. A test that fails is run once more,
# only so the log shows its second outcome beside the first: a test that
# passes only on its retry fails now and then, a defect to mend. It is named
# at the end, after every stage has run, and fails the run there.
test_timeout=300

# The sanitizer and minimal builds are removed once their stage has passed,
# so the run never holds more than the normal build and one other on disk;
# KAVRONE_KEEP_BUILDS=1 keeps them for a closer look.
keep_builds=${KAVRONE_KEEP_BUILDS:-0}
drop_build() {
  if [ "$keep_builds" != 1 ]; then rm -rf "$1"; fi
}

retry_report=$(mktemp)
flaky_report=$(mktemp)
trap 'rm -f "$retry_report" "$flaky_report"' EXIT

# Each test of a run that failed at first, with its first outcome and the
# retry's ("Failed", "Timeout", "Exception: ...", "Passed"...); the ones whose
# retry passed also go to the flaky report.
note_retries() {
  local dir=$1 log=$2
  awk -v build="$dir" -v flaky="$flaky_report" '
    /Test +#[0-9]+: / {
      name = $0; sub(/.*Test +#[0-9]+: /, "", name); sub(/ \.+.*/, "", name)
      verdict = $0; sub(/.* \.+ */, "", verdict); sub(/ +[0-9.]+ sec.*/, "", verdict)
      sub(/^\*\*\*/, "", verdict)
      if (verdict == "Skipped") next
      if (!(name in first)) { first[name] = verdict; order[++count] = name }
      else if (!(name in retry)) retry[name] = verdict
    }
    END {
      for (i = 1; i <= count; ++i) {
        n = order[i]
        if (first[n] == "Passed") continue
        line = build ": " n ": first " first[n] ", retry " ((n in retry) ? retry[n] : "not run")
        print line
        if (retry[n] == "Passed") print line >>flaky
      }
    }' "$log" >>"$retry_report"
}

build_and_test() {
  local dir=$1 filter=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja -DKAVRONE_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  local select=()
  if [ -n "$filter" ]; then select=(-R "$filter"); fi
  local status=0
  ctest --test-dir "$dir" --output-on-failure --timeout "$test_timeout" --repeat until-pass:2 -j "$jobs" \
    "${select[@]}" | tee "$dir/ctest-output.log" || status=$?
  note_retries "$dir" "$dir/ctest-output.log"
  if [ "$status" -ne 0 ]; then
    echo "== tests that failed, with their retry"
    cat "$retry_report"
    return "$status"
  fi
  if [ "$dir" != build ]; then drop_build "$dir"; fi
}

echo "== tests"
build_and_test build ""

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
build_and_test build-asan "" -DKAVRONE_SANITIZE=ON -DKAVRONE_DEBUG_LINES_ONLY=ON -DKAVRONE_BUILD_BENCH=OFF -DKAVRONE_BUILD_EXAMPLES=OFF

echo "== threading tests under ThreadSanitizer"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
build_and_test build-tsan "$(cat tests/tsan-tests.txt | paste -sd'|')" -DKAVRONE_TSAN=ON -DKAVRONE_DEBUG_LINES_ONLY=ON -DKAVRONE_BUILD_BENCH=OFF \
  -DKAVRONE_BUILD_EXAMPLES=OFF

echo "== library and examples without the Java binding and the USB transports"
cmake -S . -B build-minimal -G Ninja -DKAVRONE_WERROR=ON -DKAVRONE_WITH_JAVA=OFF -DKAVRONE_WITH_LIBUSB=OFF \
  -DKAVRONE_BUILD_TESTS=OFF -DKAVRONE_BUILD_BENCH=OFF >/dev/null
cmake --build build-minimal -j "$jobs"
drop_build build-minimal

echo "== fuzz targets, each for a bounded time from its seed inputs"
bash scripts/fuzz.sh

# A test that passed only on its retry is a defect to mend, named where it
# cannot be missed.
echo "== tests that failed, with their retry"
if [ -s "$retry_report" ]; then
  cat "$retry_report"
else
  echo "none"
fi
echo "== tests that passed only on their retry (defects to mend)"
if [ -s "$flaky_report" ]; then
  cat "$flaky_report"
  echo "the run fails: a test that passes only on its retry is a defect" >&2
  exit 1
fi
echo "none"
