#!/usr/bin/env bash
# Builds the library and runs the example host programs: the greeting, then
# the Art-Net loop (a node of the library's own, found by enumerating the
# Art-Net bus, receiving the DMX the program broadcasts), then, when the build
# has the Java binding, the Java host that enumerates the Art-Net bus and the
# Java form of the Art-Net loop.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target kavrone-hello kavrone-artnet-loop
./build/examples/kavrone-hello
./build/examples/kavrone-artnet-loop
if ninja -C build -t targets all 2>/dev/null | grep -q '^kavrone-java-example:'; then
  cmake --build build -j "$(nproc)" --target kavrone-jni kavrone-java-example
  java -Xcheck:jni -Djava.library.path=build/source/java \
    -cp build/source/java/kavrone.jar:build/source/java/kavrone-enumerate.jar Enumerate
fi
if ninja -C build -t targets all 2>/dev/null | grep -q '^kavrone-java-artnet-loop:'; then
  cmake --build build -j "$(nproc)" --target kavrone-jni kavrone-java-artnet-loop
  java -Xcheck:jni -Djava.library.path=build/source/java \
    -cp build/source/java/kavrone.jar:build/source/java/kavrone-artnet-loop.jar ArtNetLoop
fi
