// Rewriting the module's flash through its ROM bootloader: SLIP frames of
// Espressif's ESP8266 serial loader protocol over the AT channel's flash
// mode (SYNC, FLASH_BEGIN, FLASH_DATA, FLASH_END).
#include <string>
#include <vector>

#include "kavrone/facets/KVR_FirmwareImageRegistry.h"
#include "kavrone/facets/KVR_FirmwareManagementInterface.h"
#include "kavrone/runtime/KVR_HighResolutionTimer.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/values/KVR_AssetFile.h"
#include "kavrone/wifi/KVR_WifiEsp82xx.h"
#include "runtime/KVR_Clock.h"
#include "runtime/KVR_Fail.h"
#include "zeldevice/KVR_ZelDevice.h"

namespace {

constexpr uint8_t CommandFlashBegin = 0x02;
constexpr uint8_t CommandFlashData = 0x03;
constexpr uint8_t CommandFlashEnd = 0x04;
constexpr uint8_t CommandSync = 0x08;
constexpr uint32_t SyncValue = 0x20120707;
constexpr uint32_t BlockSize = 1024;
constexpr uint32_t SectorSize = 4096;
constexpr uint8_t ChecksumSeed = 0xEF;
constexpr size_t HeaderSize = 8;
constexpr uint64_t SyncTimeoutMs = 2000;
constexpr uint64_t FlashBeginTimeoutMs = 30000;
constexpr uint64_t FlashDataTimeoutMs = 10000;

struct Image {
  const char* path;  // under the resource folder
  uint32_t offset;
  uint32_t regionSize;  // the flash region the image must fit
  uint32_t progressStart;
  uint32_t progressEnd;
};

const Image Images[] = {
    {"firmware/Esp82xx-boot.bin", 0x00000, 0x1000, 0, 33},
    {"firmware/Esp82xx-user1.bin", 0x01000, 0xFB000, 33, 66},
    {"firmware/esp_init_data_default.bin", 0xFC000, 0x4000, 66, 100},
};

void putU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t getU32(const std::vector<uint8_t>& in, size_t at) {
  return in[at] | (in[at + 1] << 8) | (in[at + 2] << 16) | (static_cast<uint32_t>(in[at + 3]) << 24);
}

}  // namespace

void KVR_WifiEsp82xx::pReport(int done, int total, const char* text) {
  if (m_progress) m_progress->emitProgress(m_owner, done, total, KVR_WString(text));
}

void KVR_WifiEsp82xx::pDropSlipFrames() {
  m_channel->clearSlipPackets();
}

bool KVR_WifiEsp82xx::pEspSendCommand(uint8_t command, const uint8_t* data, size_t length, uint32_t checksum,
                                      uint64_t timeoutMs, EspAnswer& answer) {
  if (length >= 65536) {
    return KVR_FAIL(KVR_Error_InternalError, "Packet size bigger than 0xFFFF");
  }
  std::vector<uint8_t> header = {0x00, command, static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8)};
  putU32(header, checksum);
  if (!m_channel->clearSlipPackets()) return false;
  bool ok = m_channel->sendSlipEnd() && m_channel->sendSlipData(header.data(), HeaderSize) &&
            (length == 0 || m_channel->sendSlipData(data, static_cast<uint32_t>(length))) && m_channel->sendSlipEnd() &&
            m_channel->flushSlip();
  if (!ok) {
    pDropSlipFrames();
    return false;
  }
  KVR_HighResolutionTimer timer;
  bool answered = false;
  while (!answered && timer.getElapsedMilliSeconds() < timeoutMs) {
    if (!m_channel->waitForSlipPacket(timeoutMs - timer.getElapsedMilliSeconds())) continue;
    std::vector<uint8_t> frame;
    while (!answered && m_channel->takeSlipPacket(frame)) {
      if (frame.size() < HeaderSize + 1 || frame[0] != 0x01 || frame[1] != command) continue;
      const size_t body = frame[2] | (frame[3] << 8);
      if (frame.size() < HeaderSize + body) continue;
      answer.value = getU32(frame, 4);
      answer.body.assign(frame.begin() + HeaderSize, frame.begin() + static_cast<long>(HeaderSize + body));
      answered = true;
    }
    if (!answered) setErrorD(KVR_Error_CommunicationError, "", true, __FILE__, __LINE__);
  }
  pDropSlipFrames();
  if (!answered) setErrorD(KVR_Error_KvrTimeout, "", true, __FILE__, __LINE__);
  return answered;
}

// The loader's status byte (the first of the body) reports failure even
// when the value field is set.
static bool loaderAccepted(const KVR_WifiEsp82xx::EspAnswer& answer) {
  return answer.value != 0 && (answer.body.empty() || answer.body[0] == 0);
}

bool KVR_WifiEsp82xx::pEspSync() {
  std::vector<uint8_t> data = {0x07, 0x07, 0x12, 0x20};
  data.resize(36, 0x55);
  for (int pass = 0; pass < 5; ++pass) {
    m_channel->resetModule();
    for (int attempt = 0; attempt < 4; ++attempt) {
      KVR_Clock::current().sleepMilliSeconds(100);
      pDropSlipFrames();
      EspAnswer answer;
      if (!pEspSendCommand(CommandSync, data.data(), data.size(), 0, SyncTimeoutMs, answer)) {
        KVR_ErrorCode error = getLastError();
        if (error != 17 && error != 34) return false;
        continue;
      }
      if (answer.value == SyncValue && (answer.body.empty() || answer.body[0] == 0)) {
        // The loader answers one SYNC several times.
        KVR_Clock::current().sleepMilliSeconds(100);
        pDropSlipFrames();
        return true;
      }
    }
  }
  return false;
}

uint32_t KVR_WifiEsp82xx::pEspEraseSize(uint32_t size, uint32_t offset) {
  const uint32_t sectors = (size + SectorSize - 1) / SectorSize;
  uint32_t head = 16 - ((offset / SectorSize) % 16);
  if (head > sectors) head = sectors;
  return sectors > 2 * head ? (sectors - head) * SectorSize : (sectors + 1) / 2 * SectorSize;
}

bool KVR_WifiEsp82xx::pEspFlashBegin(uint32_t size, uint32_t offset) {
  std::vector<uint8_t> data;
  putU32(data, pEspEraseSize(size, offset));
  putU32(data, (size + BlockSize - 1) / BlockSize);
  putU32(data, BlockSize);
  putU32(data, offset);
  EspAnswer answer;
  if (!pEspSendCommand(CommandFlashBegin, data.data(), data.size(), 0, FlashBeginTimeoutMs, answer)) return false;
  if (loaderAccepted(answer)) return true;
  return KVR_FAIL(KVR_Error_UnknownError, "Esp Command Reply: " + std::to_string(answer.value));
}

bool KVR_WifiEsp82xx::espcomm_upload_mem(uint32_t offset, const uint8_t* image, uint32_t size, uint32_t start,
                                         uint32_t end, uint32_t maximum) {
  pReport(0, 0, "Erasing Flash....");
  bool begun = false;
  for (int attempt = 0; attempt < 3 && !begun; ++attempt) begun = pEspFlashBegin(size, offset);
  if (!begun) return false;
  const uint32_t blocks = (size + BlockSize - 1) / BlockSize;
  for (uint32_t sequence = 0; sequence < blocks; ++sequence) {
    std::vector<uint8_t> data;
    putU32(data, BlockSize);
    putU32(data, sequence);
    putU32(data, 0);
    putU32(data, 0);
    const uint32_t from = sequence * BlockSize;
    const uint32_t count = size - from < BlockSize ? size - from : BlockSize;
    data.insert(data.end(), image + from, image + from + count);
    data.resize(16 + BlockSize, 0xFF);
    uint8_t checksum = ChecksumSeed;
    for (size_t i = 16; i < data.size(); ++i) checksum ^= data[i];
    EspAnswer answer;
    if (!pEspSendCommand(CommandFlashData, data.data(), data.size(), checksum, FlashDataTimeoutMs, answer)) {
      return false;
    }
    if (!loaderAccepted(answer)) {
      std::vector<uint8_t> endData;
      putU32(endData, BlockSize);
      EspAnswer ignored;
      pEspSendCommand(CommandFlashEnd, endData.data(), endData.size(), checksum, FlashDataTimeoutMs, ignored);
      return KVR_FAIL(KVR_Error_UnknownError, "Esp Command Reply: " + std::to_string(answer.value));
    }
    const double step = static_cast<double>(end - start) / blocks;
    pReport(static_cast<int>(start + step * (sequence + 1)), static_cast<int>(maximum), "Flashing Esp82xx...");
  }
  return true;
}

bool KVR_WifiEsp82xx::pEspFlashFile(uint32_t offset, const std::string& path, uint32_t regionSize, uint32_t start,
                                    uint32_t end, uint32_t maximum) {
  KVR_AssetFile file(path);
  if (!file.open()) {
    logErrorLine("[KVR_WifiEsp82xx::espcomm] failed to open file for reading");
    return false;
  }
  const uint32_t size = file.getSize();
  if (size == 0) {
    logErrorLine("[KVR_WifiEsp82xx::espcomm] stat " + path + " failed: empty or unreadable file");
    return KVR_FAIL(KVR_Error_InvalidArgument, "empty image file");
  }
  if (size > regionSize) {
    logErrorLine("[KVR_WifiEsp82xx::espcomm] " + path + " is larger than its flash region");
    return KVR_FAIL(KVR_Error_InvalidArgument, "image larger than its flash region");
  }
  std::vector<uint8_t> buffer(size);
  if (file.read(buffer.data(), size) != size) {
    logErrorLine("[KVR_WifiEsp82xx::espcomm] failed to read file contents");
    return false;
  }
  if (!espcomm_upload_mem(offset, buffer.data(), size, start, end, maximum)) {
    logErrorLine("[KVR_WifiEsp82xx::espcomm] espcomm_upload_mem failed");
    return false;
  }
  return true;
}

void KVR_WifiEsp82xx::pEspFlashEnd() {
  std::vector<uint8_t> data;
  putU32(data, 0);
  EspAnswer ignored;
  pEspSendCommand(CommandFlashEnd, data.data(), data.size(), 0, 0, ignored);
  KVR_Clock::current().sleepMilliSeconds(1000);
  pDropSlipFrames();
}

bool KVR_WifiEsp82xx::updateModuleFirmware() {
  const std::string folder = KVR_FirmwareImageRegistry::getResourcesPath();
  std::vector<std::string> paths;
  for (const Image& image : Images) paths.push_back(folder.empty() ? image.path : folder + "/" + image.path);
  if (!m_owner || !m_channel) {
    return KVR_FAIL(KVR_Error_InternalError, "");
  }
  if (!m_owner->checkCallingThread(false)) return false;
  {
    KVR_MutexLocker locker(m_replyLock);
    m_done = false;
    m_reply.clear();
  }
  KVR_MutexLocker locker(m_owner);
  bool result = false;
  if (m_channel->isAtStarted()) m_channel->stopAt();
  pReport(0, 0, "Enter Esp82xx Flash Mode");
  if (m_channel->startFlashSlip()) {
    m_moduleVersion.known = false;
    KVR_Clock::current().sleepMilliSeconds(500);
    pCommandMode(true);
    KVR_Clock::current().sleepMilliSeconds(500);
    pReport(0, 0, "Synchronising Esp82xx...");
    result = pEspSync();
    for (size_t i = 0; result && i < paths.size(); ++i) {
      result = pEspFlashFile(Images[i].offset, paths[i], Images[i].regionSize, Images[i].progressStart,
                             Images[i].progressEnd, 100);
    }
    if (result) {
      pReport(0, 0, "Restarting Esp82xx...");
      pEspFlashEnd();
    }
    KVR_ErrorCode error = getLastError();
    if (!m_channel->stopFlashSlip() && !m_owner->restart(false, true)) return false;
    if (!result) setErrorD(error, "", true, __FILE__, __LINE__);
  }
  KVR_ErrorCode error = getLastError();
  if (!reInitWifi()) return false;
  pCommandMode(false);
  pReadModuleVersion(true);
  pReport(100, 100, "ESP82xx firmware update done");
  if (!result) setErrorD(error, "", true, __FILE__, __LINE__);
  return result;
}
