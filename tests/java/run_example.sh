#!/usr/bin/env bash
# Runs a Java example with JNI checking and fails on a JNI fault, a failed
# run or a missing line that shows it did its work (by default the
# enumerating example and its end of enumeration).
# run_example.sh <java> <classpath> <library path> [<preload> [<class> <expected line>]]
set -uo pipefail
java=$1 classpath=$2 library_path=$3 preload=${4:-}
class=${5:-Enumerate} expected=${6:-enumeration ended with code}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
env ${preload:+LD_PRELOAD="$preload"} ${preload:+ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0:handle_segv=0"} \
  "$java" -Xcheck:jni -Djava.library.path="$library_path" -cp "$classpath" "$class" >"$log" 2>&1
status=$?
cat "$log"
if grep -q -e "WARNING in native method" -e "FATAL ERROR in native method" "$log"; then
  echo "the JVM reported a JNI fault" >&2
  exit 1
fi
grep -qF "$expected" "$log" || exit 1
exit $status
