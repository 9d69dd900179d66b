#!/usr/bin/env bash
# Compares the JNI functions a library exports with those the javac headers
# declare: every declared one must be exported (with C linkage, so under its
# plain name), and no other Java_ function may be.
# check_jni_exports.sh <library> <header folder>
set -euo pipefail
library=$1 headers=$2

declared=$(grep -ho 'Java_[A-Za-z0-9_]*' "$headers"/*.h | sort -u)
exported=$(nm -D --defined-only "$library" | awk '{print $3}' | grep -e '^Java_' -e '^JNI_OnLoad$' | sort -u)

missing=$(comm -23 <(echo "$declared") <(echo "$exported" | grep '^Java_'))
extra=$(comm -13 <(echo "$declared") <(echo "$exported" | grep '^Java_'))
status=0
if [ -n "$missing" ]; then
  echo "declared but not exported:" >&2
  echo "$missing" >&2
  status=1
fi
if [ -n "$extra" ]; then
  echo "exported but not declared:" >&2
  echo "$extra" >&2
  status=1
fi
if ! echo "$exported" | grep -qx JNI_OnLoad; then
  echo "JNI_OnLoad is not exported" >&2
  status=1
fi
echo "$(echo "$declared" | wc -l) native methods declared, $(echo "$exported" | grep -c '^Java_') exported"
exit $status
