#!/usr/bin/env bash
# Makes the FAT12, FAT16 and FAT32 seed volumes of KVR_FatFuzz with mkfs.fat
# and mtools, and writes each in the target's sparse form: the byte 4, the
# volume's sector count (32 bits, little endian), then for every sector that
# is not all zeros its index (32 bits, little endian) and its 512 bytes.
#   tests/fuzz/corpus/make_fat_seeds.sh
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/KVR_FatFuzz"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
export MTOOLS_SKIP_CHECK=1

printf '[show]\nname=Show 1\n' >"$work/conf.ini"
head -c 1500 /dev/zero | tr '\0' 's' >"$work/scene.bin"
printf 'gone' >"$work/gone.txt"
printf 'x' >"$work/x.txt"

# name, FAT size, sectors, sectors per cluster
make_volume() {
  local name=$1 bits=$2 sectors=$3 cluster=$4 image="$work/$1.img"
  rm -f "$image"
  mkfs.fat -C -F "$bits" -s "$cluster" -S 512 -n "KAVRONE" -i 12345678 "$image" $((sectors / 2)) >/dev/null
  mmd -i "$image" ::/Show1 "::/Show1/Scenes of the show" ::/empty
  mcopy -i "$image" "$work/conf.ini" ::/Show1/conf.ini
  mcopy -i "$image" "$work/scene.bin" "::/Show1/Scenes of the show/scene number 1.bin"
  mcopy -i "$image" "$work/x.txt" "::/Show1/Scenes of the show/A file with a rather long name.txt"
  mcopy -i "$image" "$work/x.txt" ::/README.TXT
  mcopy -i "$image" "$work/gone.txt" ::/gone.txt
  mdel -i "$image" ::/gone.txt
  python3 - "$image" "$out/$name" <<'PY'
import struct, sys
image, target = sys.argv[1], sys.argv[2]
data = open(image, 'rb').read()
sectors = len(data) // 512
records = [struct.pack('<I', i) + data[i * 512:(i + 1) * 512]
           for i in range(sectors) if any(data[i * 512:(i + 1) * 512])]
open(target, 'wb').write(bytes([4]) + struct.pack('<I', sectors) + b''.join(records))
PY
}

make_volume fat12-floppy 12 2880 1
make_volume fat12-clusters 12 8192 4
make_volume fat16 16 32768 1
make_volume fat16-large-clusters 16 65536 8
make_volume fat32 32 70000 1
# The volumes the target builds itself, as they are and with one patch (a
# 32-bit offset and the byte to put there: here the first byte of the FAT).
for kind in 0 1 2; do
  printf "\\x0$kind" >"$out/built-$kind"
done
printf '\x00\x00\x02\x00\x00\x00' >"$out/built-0-patched"
printf '\x02\x00\x40\x00\x00\x01' >"$out/built-2-patched"
ls -l "$out"
