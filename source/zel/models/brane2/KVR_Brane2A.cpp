#include "kavrone/zel/models/brane2/KVR_Brane2A.h"

#include <cstring>

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"
#include "zel/common/KVR_Kelto8Block.h"

namespace {

// Universe 0: 512 channels, input and output, no RDM (the universe itself
// refuses input).
const KVR_DmxUniverseConfiguration UniverseRecord(512, true, true, false);

const auto g_registration = KVR_UsbModelRegistration::of<KVR_Brane2A>();
const auto g_bootloader = KVR_UsbModelRegistration::bootloaderOf<KVR_Brane2A_BL>(KVR_Brane2A::Facts);

using kvr_kelto8_block::putDouble;
using kvr_kelto8_block::putLe;

}  // namespace

KVR_Brane2A::KVR_Brane2A(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Brane2"),
      KVR_CsaForCsaDevices(this),
      KVR_UsbModel(transfer, bus),
      KVR_UsbIoPortDevice<2>(this, IoRefreshPeriodMs) {}

KVR_Brane2A::~KVR_Brane2A() = default;

std::array<uint8_t, KVR_Brane2A::BlockSize> KVR_Brane2A::defaultSettingsBlock() {
  std::array<uint8_t, BlockSize> block{};
  uint8_t* b = block.data();
  KVR_Brane2::putDefaultsHead(b, DefaultName, TimingUniverses);
  putDouble(b + 72, 43.6);
  putDouble(b + 80, 3.883);
  putLe(b + PowerUpSceneOffset, 0, 2);
  putLe(b + 92, 0xFFFFFFFF, 4);
  b[DimmerRangeOffset] = 1;
  b[ColorDimmerOffset] = 2;
  b[PortFunctionOffset] = KVR_Brane2Program::Port1;
  // The program: the leading entries of the five transition rows (the rest
  // of each row 0), the timing rows of every program.
  uint8_t* program = b + ProgramOffset;
  KVR_Brane2Program::copyTemplate(0, program);
  const uint8_t rows[5][6] = {
      {2, 0, 1, 0, 1, 2}, {3, 4, 5, 0, 1, 2}, {0, 1, 2, 0, 1, 2}, {0, 1, 2, 0, 1, 2}, {3, 4, 5, 0, 1, 2}};
  for (int row = 0; row < 5; ++row) {
    std::memset(program + 20 * row, 0, 20);
    std::memcpy(program + 20 * row, rows[row], 6);
  }
  putLe(b + HoldTimeOffset, 1200, 2);
  putLe(program + KVR_Brane2Program::FlagsOffset, KVR_Brane2Program::ExchangedFlag, 2);
  putLe(program + KVR_Brane2Program::PowerUpOffset, 1, 2);
  putLe(b + SwitchOnSceneOffset, 0xFFFF, 2);
  const uint8_t tail[] = {0x00, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x10, 0x00, 0x01};
  std::memcpy(b + 290, tail, sizeof tail);
  return block;
}

bool KVR_Brane2A::initialize(bool full) {
  if (!updateParameters(full)) return false;
  if (!KVR_ZelVarlowNxpDevice::initialize(full)) return false;
  if (!full) return true;
  return setDmxIoMode();
}

bool KVR_Brane2A::updateParameters(bool) { return pReadSettingsBlockOnce(); }

void KVR_Brane2A::setSettingsBlock(const uint8_t* block) {
  std::memcpy(m_settingsBlock.data(), block, BlockSize);
  decodeButtonProgram();
  pTakeBlockHeader(block);
}

std::string KVR_Brane2A::getFunctionName(unsigned int index) {
  static const char* const names[] = {"Right", "Left", "MODE/ON/OFF"};
  return index < std::size(names) ? names[index] : std::string();
}

KVR_Brane2A::KVR_Brane2DmxUniverse::KVR_Brane2DmxUniverse(KVR_Brane2A* owner)
    : KVR_Object("KVR_Brane2"),
      KVR_ZelVarlowNxpDmxUniverse(0, owner, &UniverseRecord, OutEndpoint, InEndpoint, false) {}

KVR_Brane2A::KVR_Brane2DmxUniverse::~KVR_Brane2DmxUniverse() = default;

bool KVR_Brane2A::KVR_Brane2DmxUniverse::isIoModeSupported(KVR_IoMode mode) const {
  if (KVR_Brane2::isIoModeRefused(mode)) return false;
  return KVR_ZelVarlowNxpDmxUniverse::isIoModeSupported(mode);
}

// The bootloader.

KVR_Brane2A_BL::KVR_Brane2A_BL(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus)
    : KVR_Object("KVR_Brane2A_BL"), KVR_UsbBootloaderModel(transfer, bus) {}
