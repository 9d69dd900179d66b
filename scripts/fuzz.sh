#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each one for a bounded time from its
# seed inputs in tests/fuzz/corpus/<target>/. Any crash, leak, time-out or
# sanitizer report fails the run and leaves the input that caused it in
# build-fuzz/findings/.
#   scripts/fuzz.sh            every target, 20 s each
#   FUZZ_SECONDS=300 scripts/fuzz.sh KVR_FatFuzz
#   FUZZ_BUILD_DIR=/tmp/my-fuzz scripts/fuzz.sh   (another build folder)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-20}
dir=${FUZZ_BUILD_DIR:-build-fuzz}
# Warnings are errors here as in the other builds of scripts/test.sh.
cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DKAVRONE_FUZZ=ON \
  -DKAVRONE_WERROR=ON -DKAVRONE_BUILD_TESTS=OFF -DKAVRONE_BUILD_BENCH=OFF -DKAVRONE_BUILD_EXAMPLES=OFF \
  -DKAVRONE_WITH_JAVA=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRONE_DEBUG_LINES_ONLY=ON >/dev/null

if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets <"$dir/fuzz-targets.txt"
fi
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]}"

mkdir -p "$dir/findings" "$dir/logs"
# Targets run side by side, a few at a time; each works on a copy of its
# seeds so the tree is never changed by a run.
parallel=$(( $(nproc) / 2 ))
[ "$parallel" -ge 1 ] || parallel=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_one() {
  local target=$1 work="$dir/corpus-work/$1"
  rm -rf "$work"
  mkdir -p "$work"
  if [ -d "tests/fuzz/corpus/$target" ]; then cp -r "tests/fuzz/corpus/$target/." "$work/"; fi
  if "$dir/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$dir/findings/$target-" "$work" >"$dir/logs/$target.log" 2>&1; then
    echo "$target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$dir/logs/$target.log" | grep -o '[0-9]*$') runs, no finding"
  else
    echo "$target: FAILED (log: $dir/logs/$target.log)"
    tail -n 40 "$dir/logs/$target.log"
    return 1
  fi
}
export -f run_one
export dir seconds

printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one "$@"' _ {}
