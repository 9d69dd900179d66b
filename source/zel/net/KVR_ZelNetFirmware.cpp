#include "kavrone/zel/net/KVR_ZelNetFirmware.h"

#include <algorithm>
#include <sstream>

#include "kavrone/crypto/KVR_Sha256.h"
#include "kavrone/facets/KVR_FileManagerInterface.h"
#include "kavrone/net/KVR_TcpSocket.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/shows/KVR_DmxComputedStandAloneInterface.h"
#include "kavrone/zel/net/KVR_ZelNetDevice.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"

namespace {

using Net = KVR_ZelNetConstant;

constexpr size_t OpcodeOffset = 8;
constexpr uint32_t HeaderBlockLength = 128;
constexpr size_t DigestSize = 32;
constexpr uint8_t StagedMarker = 0xFA;
constexpr uint32_t ShowVersion2 = 0x102;
constexpr uint32_t ShowVersion3 = 0x103;
constexpr uint32_t ShowErased = 0x1FF;
constexpr uint32_t ShowStaged = 0x1FA;
constexpr int Percent = 100;
constexpr int32_t HostDrivenMode = 2;

KVR_Mutex* deviceMutex(KVR_ZelNetDevice* device) {
  return static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(device));
}

KVR_WString joined(const KVR_WString& prefix, const KVR_WString& text) {
  return KVR_WString(std::u16string(prefix) + std::u16string(text));
}

// Passes the file manager's writing reports on as firmware progress, the
// total one larger so the firmware step is never shown as done.
class FileRelay : public KVR_FileManagerInterface::CallBackOnProgress {
 public:
  explicit FileRelay(KVR_FirmwareManagementInterface* firmware) : m_firmware(firmware) {}
  void onFileWritingProgress(KVR_Device* device, unsigned int done, unsigned int total,
                             const KVR_WString& text) override {
    m_firmware->emitProgress(device, static_cast<int>(done), static_cast<int>(total + 1),
                             joined(KVR_WString("Sending Firmware..."), text));
  }
  void onFileReadingProgress(KVR_Device*, unsigned int, unsigned int, const KVR_WString&) override {}

 private:
  KVR_FirmwareManagementInterface* m_firmware;
};

// Maps the show facet's reports into a range of the firmware progress.
class ShowRelay : public KVR_DmxComputedStandAloneInterface::CallBackOnProgress {
 public:
  explicit ShowRelay(KVR_FirmwareManagementInterface* firmware) : m_firmware(firmware) {}
  void setRange(uint32_t start, uint32_t end, const KVR_WString& prefix) {
    m_start = start;
    m_end = end;
    m_prefix = prefix;
  }
  void onStandAloneWritingProgress(KVR_Device* device, uint32_t position, uint32_t total,
                                   const KVR_WString& text) override {
    relay(device, position, total, text);
  }
  void onStandAloneReadingProgress(KVR_Device* device, uint32_t position, uint32_t total,
                                   const KVR_WString& text) override {
    relay(device, position, total, text);
  }

 private:
  void relay(KVR_Device* device, uint32_t position, uint32_t total, const KVR_WString& text) {
    const uint32_t value = total == 0 ? m_start : m_start + (m_end - m_start) * position / total;
    m_firmware->emitProgress(device, static_cast<int>(value), Percent, joined(m_prefix, joined(" ", text)));
  }

  KVR_FirmwareManagementInterface* m_firmware;
  uint32_t m_start = 0;
  uint32_t m_end = 0;
  KVR_WString m_prefix;
};

}  // namespace

// Firmware base.

KVR_ZelNetFirmware::KVR_ZelNetFirmware(KVR_ZelNetDevice* device)
    : KVR_Object("KVR_ZelNetFirmware"), m_netDevice(device) {}

KVR_ZelNetFirmware::~KVR_ZelNetFirmware() = default;

unsigned int KVR_ZelNetFirmware::getDeviceFirmwareVersion() {
  return KVR_ZelDevice::getDeviceFirmwareVersion();
}

bool KVR_ZelNetFirmware::isDeviceFirmwareCompatible(bool& compatible) {
  return KVR_ZelDevice::isDeviceFirmwareCompatible(compatible);
}

bool KVR_ZelNetFirmware::updateFirmware(KVR_FirmwareChannel) {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

bool KVR_ZelNetFirmware::parseFirmwareDateReply(const uint8_t* reply, size_t size, const uint8_t* familyWord,
                                                uint64_t& date) {
  if (!reply || !familyWord || size < DateReplySize ||
      !std::equal(familyWord, familyWord + Net::FamilyWordSize, reply) ||
      Net::readU16(reply + OpcodeOffset) != OpFirmwareDate) {
    return KVR_FAIL(KVR_Error_CommunicationError, "");
  }
  date = Net::readU64(reply + DateOffset);
  return true;
}

unsigned long long KVR_ZelNetFirmware::getDeviceFirmwareDate() {
  KVR_Device::CallGuard call(*m_netDevice);
  KVR_MutexLocker locker(deviceMutex(m_netDevice));
  if (!m_netDevice->pAskBusForDevice(false)) return 0;
  KVR_TcpSocket* socket = m_netDevice->lockTcpSocket();
  if (!socket) {
    m_netDevice->unlockTcpSocket();
    KVR_SET_ERROR(KVR_Error_InvalidSocket, "");
    return 0;
  }
  uint8_t request[DateRequestSize] = {};
  const KVR_ZelNetTunnelSession::FamilyWord word = m_netDevice->getFamilyWord();
  std::copy(word.begin(), word.end(), request);
  Net::writeU16(request + OpcodeOffset, OpFirmwareDate);
  uint8_t reply[DateReplySize] = {};
  uint64_t date = 0;
  bool done = socket->sendAll(request, sizeof request) && socket->receiveAll(reply, sizeof reply);
  if (!done) {
    m_netDevice->pHandleCommunicationError(getLastError());
  } else {
    done = parseFirmwareDateReply(reply, sizeof reply, word.data(), date);
  }
  // A close the error handler decided runs once the socket is let go; the
  // thread's error stays the exchange's.
  const KVR_ErrorCode error = getLastError();
  m_netDevice->unlockTcpSocket();
  if (!done) {
    KVR_SET_ERROR(error, "");
    return 0;
  }
  return date;
}

KVR_WString KVR_ZelNetFirmware::waitingText(uint64_t msLeft) {
  const uint64_t seconds = msLeft / 1000;
  return KVR_WString("Waiting for device restart in normal mode.\nTimeout: " + std::to_string(seconds / 60) + ":" +
                     std::to_string(seconds % 60));
}

bool KVR_ZelNetFirmware::pFirmwareParts(KVR_FirmwareChannel channel, const uint8_t** image, const uint8_t** header,
                                        uint32_t* size) {
  *image = getFirmwareImage(channel);
  if (!*image) return false;
  *header = getFirmwareHeader(channel);
  if (!*header) return KVR_FAIL(KVR_Error_NotSupported, "The model has no firmware header for this channel");
  *size = getFirmwareImageSize(channel);
  return true;
}

bool KVR_ZelNetFirmware::pWaitForNormalMode(int value, int total) {
  const KVR_Clock& clock = KVR_Clock::current();
  const uint64_t start = clock.getElapsedMilliSeconds();
  auto elapsed = [&] { return clock.getElapsedMilliSeconds() - start; };
  for (;;) {
    const uint64_t passed = elapsed();
    emitProgress(m_netDevice, value, total, waitingText(passed >= RestartTimeoutMs ? 0 : RestartTimeoutMs - passed));
    const bool opened = m_netDevice->open(true);
    const KVR_ErrorCode error = getLastError();
    clock.sleepMilliSeconds(ReopenPauseMs);
    if (opened) return true;
    if (m_netDevice->getDeviceState() != KVR_DeviceState_Restarting || elapsed() >= RestartTimeoutMs) {
      return KVR_FAIL(error, "");
    }
  }
}

// File-based update.

KVR_ZelNetFileFirmware::KVR_ZelNetFileFirmware(KVR_ZelNetDevice* device)
    : KVR_Object("KVR_ZelNetFileFirmware"), KVR_ZelNetFirmware(device) {}

KVR_ZelNetFileFirmware::~KVR_ZelNetFileFirmware() = default;

bool KVR_ZelNetFileFirmware::updateFirmware(KVR_FirmwareChannel channel) {
  KVR_ZelNetDevice* device = pNetDevice();
  KVR_Device::CallGuard call(*device);
  KVR_MutexLocker locker(deviceMutex(device));
  if (!device->pAskBusForDevice(false)) return false;
  auto fileManager = [device] {
    return dynamic_cast<KVR_FileManagerInterface*>(device->getInterface(KVR_InterfaceType_FileManager));
  };
  KVR_FileManagerInterface* files = fileManager();
  if (!files) return KVR_FAIL(KVR_Error_NotSupported, "The device has no file manager");
  const uint8_t* image = nullptr;
  const uint8_t* header = nullptr;
  uint32_t size = 0;
  if (!pFirmwareParts(channel, &image, &header, &size)) return false;
  if (files->getMemorySize() < uint64_t(size) + StorageMargin) {
    return KVR_FAIL(KVR_Error_NotSupported, "The device storage cannot hold the firmware");
  }
  std::stringstream file;
  if (!writeFirmwareFile(channel, file)) return false;
  const uint64_t fileSize = static_cast<uint64_t>(file.tellp());
  emitProgress(device, 0, 0, "Sending Firmware...");
  const std::string name = getFirmwareFileName();
  FileRelay relay(this);
  files->addFileCallBackProgress(&relay);
  const bool written = files->writeFile(name, file, fileSize);
  const KVR_ErrorCode writeError = getLastError();
  files->removeFileCallBackProgress(&relay);
  if (!written) return KVR_FAIL(writeError, "");
  emitProgress(device, 0, 0, "Device restart");
  if (!device->restart(true, false)) return false;
  emitProgress(device, 0, 0, "Device is updating firmware");
  if (!pWaitForNormalMode(0, 0)) return false;
  pDecideFirmwareCompatibility(true);
  files = fileManager();
  if (!files) return KVR_FAIL(KVR_Error_NotSupported, "The device has no file manager");
  // The device installed the file while it booted; a file left behind only
  // takes room.
  if (files->isEraseFileSupported() && !files->eraseFile(name)) {
    logErrorLine("[KVR_ZelNetFileFirmware::updateFirmware] the firmware file could not be erased");
  }
  emitProgress(device, Percent, Percent, "Device is up to date");
  return true;
}

// Flash-staged update.

KVR_ZelNetFlashFirmware::KVR_ZelNetFlashFirmware(KVR_ZelNetDevice* device)
    : KVR_Object("KVR_ZelNetFlashFirmware"), KVR_ZelNetFirmware(device) {}

KVR_ZelNetFlashFirmware::~KVR_ZelNetFlashFirmware() = default;

bool KVR_ZelNetFlashFirmware::buildStagedImage(const uint8_t* header, const uint8_t* image, uint32_t size,
                                               std::vector<uint8_t>& out) {
  if (!header || (size > 0 && !image)) return KVR_FAIL(KVR_Error_InvalidArgument, "");
  const uint64_t total = uint64_t(size) + StagedExtraSize;
  if (total > UINT32_MAX) return KVR_FAIL(KVR_Error_InvalidArgument, "The firmware image is too large");
  out.assign(total, 0);
  uint8_t* at = out.data();
  std::fill(at, at + 4, StagedMarker);
  Net::writeU32(at + 4, static_cast<uint32_t>(total));
  Net::writeU32(at + 8, HeaderBlockLength);
  std::copy(header, header + HeaderBlockLength, at + 12);
  Net::writeU32(at + 12 + HeaderBlockLength, size);
  std::copy(image, image + size, at + 16 + HeaderBlockLength);
  sha256(at, static_cast<unsigned int>(total - DigestSize), at + total - DigestSize);
  return true;
}

bool KVR_ZelNetFlashFirmware::updateFirmware(KVR_FirmwareChannel channel) {
  KVR_ZelNetDevice* device = pNetDevice();
  KVR_Device::CallGuard call(*device);
  KVR_MutexLocker locker(deviceMutex(device));
  if (!device->pAskBusForDevice(false)) return false;
  auto* show =
      dynamic_cast<KVR_DmxComputedStandAloneInterface*>(device->getInterface(KVR_InterfaceType_DmxComputedStandAlone));
  if (!show) return KVR_FAIL(KVR_Error_NotSupported, "The device has no show memory");
  const uint8_t* image = nullptr;
  const uint8_t* header = nullptr;
  uint32_t size = 0;
  if (!pFirmwareParts(channel, &image, &header, &size)) return false;
  // The staged image, not only the firmware, has to fit.
  if (show->getMaxShowSize() < uint64_t(size) + StagedExtraSize) {
    return KVR_FAIL(KVR_Error_NotSupported, "The show memory cannot hold the firmware");
  }
  emitProgress(device, 1, Percent, "Generating Data...");
  std::vector<uint8_t> staged;
  if (!buildStagedImage(header, image, size, staged)) return false;

  ShowRelay relay(this);
  show->addCallBackOnProgress(&relay);
  auto fail = [&] {
    const KVR_ErrorCode error = getLastError();
    show->removeCallBackOnProgress(&relay);
    return KVR_FAIL(error, "");
  };
  emitProgress(device, 2, Percent, "Backup Show Flash");
  relay.setRange(2, 30, "Backup Show Flash");
  std::vector<uint8_t> backup;
  const uint32_t version = show->getShowVersionIntoDevice();
  if (version == ShowVersion2 || version == ShowVersion3) {
    if (!show->readShow(backup)) return fail();
  } else if (version == ShowErased || version == ShowStaged) {
    backup.assign(size, 0xFF);
  } else {
    KVR_SET_ERROR(KVR_Error_UnknownError, "The show memory holds an unknown version");
    return fail();
  }
  relay.setRange(30, 60, "Sending Firmware");
  if (!show->writeShow(staged)) return fail();
  emitProgress(device, 65, Percent, "Device restart");
  if (!device->restartForFirmwareUpdate(0)) return fail();
  emitProgress(device, 70, Percent, "Device is updating firmware");
  if (!pWaitForNormalMode(75, Percent)) return fail();
  const KVR_Clock& clock = KVR_Clock::current();
  clock.sleepMilliSeconds(SettleMs);
  pDecideFirmwareCompatibility(true);
  clock.sleepMilliSeconds(SettleMs);
  // The device comes back without the host's DMX mode; its memory is
  // written only while the host drives DMX.
  if (getDmxIoMode() != HostDrivenMode && !setDmxIoMode(HostDrivenMode)) return fail();
  relay.setRange(75, 99, "Restoring Show");
  if (!show->writeShow(backup)) return fail();
  show->removeCallBackOnProgress(&relay);
  emitProgress(device, Percent, Percent, "Device is up to date");
  return true;
}
