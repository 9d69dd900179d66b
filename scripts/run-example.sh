#!/usr/bin/env bash
# Builds the library and runs the example host program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target kavrone-hello
./build/examples/kavrone-hello
