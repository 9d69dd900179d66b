#!/usr/bin/env bash
# Compiles each installed public header on its own, as the first include of
# a host's source file, so none relies on another being included before it.
# Usage: check_headers.sh <c++ compiler> <include dir>
set -euo pipefail
compiler=$1
include=$(cd "$2" && pwd)

check_one() {
  local compiler=$1 include=$2 header=$3
  local output
  if ! output=$(echo "#include <$header>" |
      "$compiler" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I "$include" -x c++ - 2>&1); then
    echo "does not compile on its own: $header"
    echo "$output" | head -5
    return 1
  fi
}
export -f check_one

cd "$include"
find kavrone -name '*.h' | sort |
  xargs -P "$(nproc)" -I{} bash -c 'check_one "$0" "$1" "$2"' "$compiler" "$include" {}
echo "every public header compiles on its own"
