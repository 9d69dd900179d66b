// The FAT file manager over a simulated USB device's sectors, against
// dosfstools and mtools on the device's image file; the USB file manager's
// close CRC against Python's own CRC-CCITT.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interop/InteropProcess.h"
#include "sim/usb/capabilities/SimFileStore.h"
#include "sim/usb/capabilities/SimSectorDisk.h"
#include "sim/usb/models/SimFileStoreModel.h"
#include "support/ManualClock.h"

namespace {

using interop::capture;
using interop::programPath;
using interop::shellQuoted;

// The volume of a formatted card starts after the partition table's track.
constexpr uint32_t VolumeStart = 63;

TEST(UsbFatInterop, ACardFormattedOverUsbPassesFsckAndMdir) {
  // dd is on the list because the volume has to be cut out of the image before the other two tools
  // can read it.
  for (const char* tool : {"fsck.fat", "mdir", "dd"}) {
    if (programPath(tool).empty()) GTEST_SKIP() << tool << " is not installed (dosfstools, mtools)";
  }
  interop::TempDir dir;
  const std::string image = dir.path() + "/card.img";
  ManualClock clock;
  SimFileStoreRig rig;
  SimSectorDisk disk(image, 131072);
  ASSERT_TRUE(rig.build(true));
  // The sector disk goes into the firmware before the device is opened, so it is there for every
  // request the open and the format make.
  rig.sim->withFirmware([&](SimFirmware& firmware) { disk.install(firmware); });
  ASSERT_TRUE(rig.open()) << KVR_Object::getLastError();
  KVR_FileManagerInterface* files = rig.model->fileManagerInterface();
  ASSERT_NE(files, nullptr);
  ASSERT_TRUE(files->formatMemory()) << KVR_Object::getLastError();
  ASSERT_TRUE(files->writeFile("Show1/conf.ini", std::vector<unsigned char>(3000, 'x'))) << KVR_Object::getLastError();
  // The rig goes first, so the device can write nothing more, and the flush comes before dd reads
  // the image by its path.
  ASSERT_TRUE(rig.destroy());
  disk.flush();

  const std::string volume = dir.path() + "/volume.img";
  ASSERT_EQ(capture("dd if=" + shellQuoted(image) + " of=" + shellQuoted(volume) +
                    " bs=512 skip=" + std::to_string(VolumeStart) + " status=none"),
            0);
  std::string out;
  EXPECT_EQ(capture(programPath("fsck.fat") + " -n " + shellQuoted(volume), &out), 0) << out;
  // No offset is needed here, unlike for a whole card image, since the volume starts at byte 0 of
  // its own file.
  EXPECT_EQ(capture("MTOOLS_SKIP_CHECK=1 " + programPath("mdir") + " -b -i " + shellQuoted(volume) + " ::/Show1", &out),
            0)
      << out;
  EXPECT_NE(out.find("::/Show1/conf.ini"), std::string::npos) << out;
}

TEST(UsbFatInterop, TheCloseCrcIsPythonsCcittCrc) {
  if (programPath("python3").empty()) GTEST_SKIP() << "python3 is not installed";
  std::vector<unsigned char> content(1200);
  // The factor 31 runs through all 256 byte values before repeating, and i / 256 shifts each
  // further block by one: byte 0 is 0 and byte 256 is 1. Blocks written twice or in the wrong
  // order therefore change the content.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<unsigned char>(i * 31 + i / 256);
  std::string hex;
  for (unsigned char byte : content) {
    static const char digits[] = "0123456789abcdef";
    // High half first, as Python's bytes.fromhex reads it: byte 1 of the content is 31 and becomes
    // "1f".
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  std::string out;
  // Python prints two numbers, one per line: the CRC of the content, then that of the text
  // 123456789 with the same start value 0xFFFF.
  ASSERT_EQ(capture(programPath("python3") + " -c " +
                        shellQuoted("import binascii; print(binascii.crc_hqx(bytes.fromhex('" + hex +
                                    "'), 0xFFFF)); print(binascii.crc_hqx(b'123456789', 0xFFFF))"),
                    &out),
            0)
      << out;
  const std::vector<std::string> lines = interop::nonEmptyLines(out);
  ASSERT_EQ(lines.size(), 2u) << out;
  // 0x29B1, printed as 10673, is the well-known check value of this CRC variant, so a match shows
  // that polynomial and start value are the intended ones.
  EXPECT_EQ(lines[1], std::to_string(0x29B1));

  ManualClock clock;
  SimFileStoreRig rig;
  SimFileStore store;
  ASSERT_TRUE(rig.build(false));
  rig.sim->withFirmware([&](SimFirmware& firmware) { store.install(firmware); });
  ASSERT_TRUE(rig.open()) << KVR_Object::getLastError();
  ASSERT_TRUE(rig.model->fileManagerInterface()->writeFile("show.bin", content)) << KVR_Object::getLastError();
  // Python's result is a decimal text and is turned into the last field of the expected request.
  // The log must hold that request exactly once, so both a different CRC and a repeated close
  // fail.
  EXPECT_EQ(rig.sim->log().count(simusb::out(0x03, 0xFFFF, static_cast<uint16_t>(std::stoul(lines[0])))), 1u)
      << rig.sim->log().dump();
  EXPECT_TRUE(rig.destroy());
}

}  // namespace
