#!/usr/bin/env bash
# Fails when library code records or tests an error by its bare number: the
# code given to setErrorD, KVR_SET_ERROR or a local fail() helper, and the code
# the last error is compared with, must be a name (KVR_Error_Timeout); the
# "take errno" marker of KVR_LoadSystemError is KVR_LastSystemError. A call
# may span lines.
# Usage: check_error_names.sh <file or folder>...
set -euo pipefail
files=$(find "$@" -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
# shellcheck disable=SC2086
found=$(perl -0ne '
  while (/\b(setErrorD|KVR_SET_ERROR|fail)\s*\(\s*([^,()]*?\b\d+\b[^,()]*?)\s*[,)]/g) {
    my ($call, $code) = ($1, $2);
    next if $code =~ /KVR_Error_\w+/ && $code !~ /[?:]\s*\d/;
    my $line = 1 + (substr($_, 0, $-[0]) =~ tr/\n//);
    print "$ARGV:$line: $call($code, ...)\n";
  }
  while (/\b((?:KVR_Get|get)LastError\(\)\s*[!=]=\s*\d+)\b/g) {
    my $line = 1 + (substr($_, 0, $-[0]) =~ tr/\n//);
    print "$ARGV:$line: $1\n";
  }
  while (/KVR_LoadSystemError\s*\([^,]*,\s*(4294967295|0x[fF]{8})/g) {
    my $line = 1 + (substr($_, 0, $-[0]) =~ tr/\n//);
    print "$ARGV:$line: KVR_LoadSystemError(..., $1)\n";
  }' $files)
if [ -n "$found" ]; then
  echo "error codes given by number (use the KVR_Error_ names):"
  echo "$found"
  exit 1
fi
echo "every recorded error is named"
