#!/usr/bin/env bash
# Builds the library and runs the example host programs: the greeting, then
# the Art-Net loop (a node of the library's own, found by enumerating the
# Art-Net bus, receiving the DMX the program broadcasts).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target kavrone-hello kavrone-artnet-loop
./build/examples/kavrone-hello
./build/examples/kavrone-artnet-loop
