#!/usr/bin/env bash
# Builds the library and runs the example host programs: the greeting, the
# Art-Net loop (a node of the library's own, found by enumerating the Art-Net
# bus, receiving the DMX the program broadcasts), then the short programs of
# the README (each drives the first device of its kind it finds, and says so
# when there is none), then, when the build has the Java binding, the Java
# hosts. First it checks that every C++ and Java block of the README is a
# literal part of the example file named last before it, so the README shows
# only code that is built and run here.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

awk '
  function check(   i, j, m, line, ok) {
    if (file == "") { print "README.md:" start ": the block names no file under examples/"; bad = 1; return }
    m = 0
    while ((getline line < file) > 0) lines[++m] = line
    close(file)
    for (i = 1; i + n - 1 <= m; ++i) {
      ok = 1
      for (j = 1; j <= n && ok; ++j) if (lines[i + j - 1] != block[j]) ok = 0
      if (ok) return
    }
    print "README.md:" start ": the block is not a part of " file; bad = 1
  }
  /^```/ {
    if (fence) { fence = 0; if (capture) check(); capture = 0 }
    else { fence = 1; capture = ($0 == "```cpp" || $0 == "```java"); n = 0; file = named; start = FNR }
    next
  }
  fence { if (capture) block[++n] = $0; next }
  {
    rest = $0
    while (match(rest, /examples\/[A-Za-z0-9_\/]+\.(cpp|h|java)/)) {
      named = substr(rest, RSTART, RLENGTH)
      rest = substr(rest, RSTART + RLENGTH)
    }
  }
  END { exit bad }' README.md

examples=(kavrone-hello kavrone-artnet-loop kavrone-artnet-send kavrone-usb-send kavrone-network-open
  kavrone-show-write)
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target "${examples[@]}"
for example in "${examples[@]}"; do
  echo "== $example"
  "./build/examples/$example"
done

java_example() {
  local target=$1 jar=$2 class=$3
  if ninja -C build -t targets all 2>/dev/null | grep -q "^$target:"; then
    echo "== $class (Java)"
    cmake --build build -j "$(nproc)" --target kavrone-jni "$target"
    java -Xcheck:jni -Djava.library.path=build/source/java -cp "build/source/java/kavrone.jar:build/source/java/$jar" \
      "$class"
  fi
}
java_example kavrone-java-example kavrone-enumerate.jar Enumerate
java_example kavrone-java-artnet-loop kavrone-artnet-loop.jar ArtNetLoop
java_example kavrone-java-artnet-send kavrone-artnet-send.jar ArtNetSend
