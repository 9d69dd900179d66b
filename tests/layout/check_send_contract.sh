#!/usr/bin/env bash
# Fails when library code replaces the DMX send as a whole: every universe
# sends through KVR_DmxUniverse::sendDmx and changes a step through its hooks,
# so only that class (and the KVR_DmxOut interface it implements) may declare
# or define sendDmx. Test and bench doubles are not library code.
# Usage: check_send_contract.sh <file or folder>...
set -euo pipefail
files=$(find "$@" -type f \( -name '*.cpp' -o -name '*.h' \) \
          ! -path '*/dmx/KVR_DmxUniverse.h' ! -path '*/dmx/KVR_DmxUniverse.cpp' ! -path '*/dmx/KVR_DmxOut.h' | sort)
# shellcheck disable=SC2086
found=$(perl -0ne '
  while (/\bbool\s+(?:\w+::)*sendDmx\s*\(/g) {
    my $line = 1 + (substr($_, 0, $-[0]) =~ tr/\n//);
    print "$ARGV:$line: sendDmx\n";
  }' $files)
if [ -n "$found" ]; then
  echo "sendDmx replaced outside KVR_DmxUniverse (use its send hooks):"
  echo "$found"
  exit 1
fi
