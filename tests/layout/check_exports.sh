#!/usr/bin/env bash
# Checks that the shared library exports only what its installed headers
# declare for hosts: the classes and functions marked KVR_API (with their
# type information and tables) and the standard-library code instantiated on
# them. Internal classes (packet builders, the FAT module, InterCom
# datagrams, the Wi-Fi vocabulary...) must stay hidden.
# Usage: check_exports.sh <libkavrone.so> <include dir>
set -euo pipefail
lib=$1
include=$2

# Names the public headers export: classes and structs marked KVR_API, and
# the functions declared with it.
allowed=$(
  {
    grep -rhoE '(class|struct) KVR_API [A-Za-z_][A-Za-z0-9_]*' "$include" | awk '{print $3}'
    grep -rhE '^KVR_API ' "$include" | sed -E 's/\(.*//' | awk '{print $NF}' | tr -d '*&'
  } | sort -u
)

# Each exported symbol's owner: the outermost name, after the decorations the
# demangler adds and a leading return type of template functions.
owners=$(
  nm -D --defined-only -C "$lib" |
    sed -E 's/^[0-9a-f]+ [A-Za-z] //' |
    sed -E 's/^(typeinfo name for |typeinfo for |vtable for |VTT for |construction vtable for |guard variable for |non-virtual thunk to |virtual thunk to |covariant return thunk to )+//' |
    sed -E 's/^[A-Za-z_][A-Za-z0-9_:<>*& ]* (std::|__gnu_cxx::|KVR_)/\1/' |
    sed -E 's/\[abi:cxx11\]//g' |
    sed -E 's/[(<].*//; s/::.*//; s/ .*//' |
    sort -u
)

status=0
for owner in $owners; do
  case $owner in
    std | __gnu_cxx | __cxxabiv1) continue ;;
  esac
  if ! grep -qx -- "$owner" <<<"$allowed"; then
    echo "exported but not public: $owner"
    status=1
  fi
done

# The internals named once more, so a change of the rule above cannot let
# them out unnoticed.
for internal in KVR_ArtNetPackets KVR_Fat KVR_InterComDatagram KVR_Esp82xx KVR_SlipPacketStore KVR_Aes256; do
  if nm -D --defined-only -C "$lib" | grep -q -- "$internal"; then
    echo "internal exported: $internal"
    status=1
  fi
done

count=$(nm -D --defined-only "$lib" | wc -l)
echo "$count exported symbols"
exit $status
