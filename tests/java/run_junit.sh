#!/usr/bin/env bash
# Runs one JUnit 5 test class in a JVM that checks every JNI call; fails when
# a test fails or the JVM reports a JNI warning or error.
# run_junit.sh <java> <classpath> <library path> <test class> [<preload>]
set -uo pipefail
java=$1 classpath=$2 library_path=$3 class=$4 preload=${5:-}

log=$(mktemp)
trap 'rm -f "$log"' EXIT
env ${preload:+LD_PRELOAD="$preload"} ${preload:+ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0:handle_segv=0"} \
  "$java" -Xcheck:jni -Djava.library.path="$library_path" -cp "$classpath" \
  org.junit.platform.console.ConsoleLauncher --disable-banner --details=tree --fail-if-no-tests \
  --select-class "$class" >"$log" 2>&1
status=$?
cat "$log"
if grep -q -e "WARNING in native method" -e "FATAL ERROR in native method" "$log"; then
  echo "the JVM reported a JNI fault" >&2
  exit 1
fi
exit $status
