#!/usr/bin/env bash
# Installs the built library into a scratch prefix, then builds an outside
# program against it twice: with pkg-config and with find_package(Kavrone).
set -euo pipefail
build_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null

# With the libusb transports the udev rule is installed, and it grants access
# to every device the bus opens: all of vendor 0x6244, and the three products
# of vendor 0x0962 whose product string the bus reads.
cache="$build_dir/CMakeCache.txt"
if grep -q '^KAVRONE_WITH_LIBUSB:BOOL=ON$' "$cache"; then
  rules_dir=$(sed -n 's/^KAVRONE_UDEV_RULES_DIR:STRING=//p' "$cache")
  case $rules_dir in /*) ;; *) rules_dir="$work/prefix/$rules_dir" ;; esac
  rules="$rules_dir/60-kavrone.rules"
  grant='MODE="0660", GROUP="plugdev", TAG\+="uaccess"$'
  for device in 'ATTR\{idVendor\}=="6244",' 'ATTR\{idVendor\}=="0962", ATTR\{idProduct\}=="1000",' \
                'ATTR\{idVendor\}=="0962", ATTR\{idProduct\}=="2001",' \
                'ATTR\{idVendor\}=="0962", ATTR\{idProduct\}=="3001",'; do
    if ! grep -Eq "^SUBSYSTEM==\"usb\", $device $grant" "$rules"; then
      echo "the installed udev rule $rules grants no access for $device" >&2
      exit 1
    fi
  done
fi

cat > "$work/outside.cpp" <<'CPP'
#include <kavrone/kavrone.h>
#include <iostream>
int main() {
  KVR_Object::setErrorD(17, "port 5", false, __FILE__, __LINE__);
  if (KVR_Object::getLastErrorDescription() != "[KVR] Timeout error\nport 5") return 1;
  KVR_WString name;
  name.fromUtf8String("Caf\xC3\xA9");
  std::cout << "outside program sees " << name.size() << " characters" << std::endl;
  return name.size() == 4 ? 0 : 2;
}
CPP

export PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig:$work/prefix/lib/x86_64-linux-gnu/pkgconfig"
g++ -std=c++20 "$work/outside.cpp" -o "$work/outside" $(pkg-config --cflags --libs kavrone)
LD_LIBRARY_PATH="$work/prefix/lib:$work/prefix/lib/x86_64-linux-gnu" "$work/outside"

mkdir -p "$work/cmake-consumer"
cp "$work/outside.cpp" "$work/cmake-consumer/"
cat > "$work/cmake-consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(Outside CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(Kavrone CONFIG REQUIRED)
add_executable(outside outside.cpp)
target_link_libraries(outside PRIVATE Kavrone::kavrone)
CMAKE
cmake -S "$work/cmake-consumer" -B "$work/cmake-consumer/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake-consumer/build" >/dev/null
"$work/cmake-consumer/build/outside"
