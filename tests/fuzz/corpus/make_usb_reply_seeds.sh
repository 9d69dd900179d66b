#!/usr/bin/env bash
# Writes the seed inputs of KVR_UsbRepliesFuzz: a model byte (0 Kelto5A,
# 1 Kelto7A, 2 Kelto7C, 3 Kelto10A), a byte of operations (1 settings,
# 2 firmware date, 4 files, 8 show, 16 project file, 32 DMX input, 64 RDM),
# then one tag per answer (see the target's header).
#   tests/fuzz/corpus/make_usb_reply_seeds.sh
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/KVR_UsbRepliesFuzz"
mkdir -p "$out"

# Bytes given as hexadecimal pairs.
seed() {
  local name=$1
  shift
  printf '%s' "$*" | xxd -r -p >"$out/$name"
}
pattern() {  # count step: count bytes of i x step
  local i hex=""
  for ((i = 0; i < $1; i++)); do hex+=$(printf '%02x' $(((i * $2) & 255))); done
  printf '%s' "$hex"
}

models=(kelto5a kelto7a kelto7c kelto10a)
for m in 0 1 2 3; do
  name=${models[$m]}
  # Every operation on the device's own answers.
  seed "$name-as-is" "0$m 3f 00 00 00 00 00 00 00 00"
  # Every operation; answers cut short, changed, replaced and stalled.
  seed "$name-damaged" "0$m 3f 00 40 03 80 00 ff c0 04 01 02 03 04 ff 00 81 05 7f"
  # The settings block alone, replaced by 64 bytes of a pattern.
  seed "$name-settings-replaced" "0$m 01 c0 40 $(pattern 64 7)"
  # RDM with the device's own answers, then with a reply made up.
  seed "$name-rdm" "0$m 40 00 00 00 00 c0 1a cc 01 18 $(pattern 23 11)"
done
# File and show reads with their answers shortened or changed.
seed kelto7a-files-short "01 14 $(for i in 1 2 3 4 5 6; do printf '40 01 '; done)"
seed kelto10a-show-changed "03 08 $(for i in 1 2 3 4 5 6; do printf '80 04 ff '; done)"
# DMX input answered by a made-up frame.
seed kelto7c-dmx-input "02 20 c0 ff $(pattern 255 1)"
