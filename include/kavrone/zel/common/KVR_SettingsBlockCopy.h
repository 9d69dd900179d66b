#pragma once

#include <kavrone/core/KVR_Device.h>
#include <kavrone/runtime/KVR_ErrorCode.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/runtime/KVR_MutexLocker.h>
#include <kavrone/runtime/KVR_Object.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <vector>

// How a USB model reads its settings block the first time it is asked.
struct KVR_SettingsReadPolicy {
  // Refuse with KVR_Error_NoUsbTransferMethod before reading when the device has no pipe. Models that leave it to
  // the read itself say false.
  bool checksPipe = true;
  // Take the device mutex before the synchronised test, so the test, the read and the taking are one step. False:
  // test and read unlocked, the mutex only around the taking.
  bool locksBeforeRead = true;
};

// The device's settings block, as a USB model keeps it: the copy, the read that fills it once, and the import of a
// whole block. Model (CRTP) is a KVR_ZelUsbDevice that names this class a friend and forwards to it
// `updateParameters` (pReadSettingsBlockOnce) and `importSettingsBlock` (pImportSettingsBlock).
//
// What a model may give, found by name (every one has a default):
//   uint32_t pSettingsReadLength();        how many bytes to ask for (default Size; a shorter read leaves the tail 0)
//   static constexpr uint32_t SettingsReadCapacity;  the longest read, when a model asks for more than it keeps
//   void setSettingsBlock(const uint8_t*); takes a whole block, under the device mutex (default: copy, header,
//                                          synchronised)
template <class Model, uint32_t Size, KVR_SettingsReadPolicy Policy = KVR_SettingsReadPolicy{}>
class KVR_SettingsBlockCopy {
 public:
  using SettingsBlock = std::array<uint8_t, Size>;

  // The block as last read or imported (zero before).
  SettingsBlock getSettingsBlockCopy() const {
    KVR_MutexLocker locker(pSettingsMutex(const_cast<Model*>(static_cast<const Model*>(this))));
    return m_settingsBlock;
  }

 protected:
  // Reads the block unless the settings are synchronised already: false when the communication is not open (no
  // error), KVR_Error_NoUsbTransferMethod without a pipe (when the policy says so), or the read's error.
  bool pReadSettingsBlockOnce() {
    Model* model = static_cast<Model*>(this);
    if constexpr (Policy.locksBeforeRead) {
      KVR_MutexLocker locker(pSettingsMutex(model));
      return pReadUnlocked(model);
    } else {
      return pReadUnlocked(model);
    }
  }

  // Takes a whole block from the host: KVR_Error_InvalidArgument when it is shorter than Size.
  bool pImportSettingsBlock(const std::vector<unsigned char>& block) {
    if (block.size() < Size) {
      KVR_SET_ERROR(KVR_Error_InvalidArgument, ShorterText.data());
      return false;
    }
    Model* model = static_cast<Model*>(this);
    KVR_MutexLocker locker(pSettingsMutex(model));
    model->setSettingsBlock(block.data());
    return true;
  }

  // The default taking: the copy, the header fields, synchronised.
  void setSettingsBlock(const uint8_t* block) {
    Model* model = static_cast<Model*>(this);
    std::memcpy(m_settingsBlock.data(), block, Size);
    model->pTakeSettingsHeader(block);
    model->pSetSettingsSynchronized(true);
  }

  // Under the device mutex (single values may be guarded by the model's setting-item lock too).
  SettingsBlock m_settingsBlock{};

 private:
  // "The block is shorter than <Size> bytes", made at compile time so the error is recorded as a literal.
  static constexpr auto ShorterText = [] {
    constexpr char head[] = "The block is shorter than ";
    constexpr char tail[] = " bytes";
    std::array<char, sizeof(head) + 10 + sizeof(tail)> text{};
    size_t at = 0;
    for (size_t i = 0; i + 1 < sizeof(head); ++i) text[at++] = head[i];
    char digits[10] = {};
    size_t count = 0;
    for (uint32_t n = Size; count == 0 || n != 0; n /= 10) digits[count++] = char('0' + n % 10);
    while (count != 0) text[at++] = digits[--count];
    for (size_t i = 0; i + 1 < sizeof(tail); ++i) text[at++] = tail[i];
    return text;
  }();

  static KVR_Mutex* pSettingsMutex(Model* model) { return static_cast<KVR_Mutex*>(static_cast<KVR_Device*>(model)); }

  static constexpr uint32_t pReadCapacity() {
    if constexpr (requires { Model::SettingsReadCapacity; }) {
      return std::max(Size, Model::SettingsReadCapacity);
    } else {
      return Size;
    }
  }

  static uint32_t pReadLength(Model* model) {
    if constexpr (requires { model->pSettingsReadLength(); }) {
      return model->pSettingsReadLength();
    } else {
      return Size;
    }
  }

  bool pReadUnlocked(Model* model) {
    if (model->areSettingsSynchronized(false)) return true;
    if (!model->isCommunicationOpen()) return false;
    if constexpr (Policy.checksPipe) {
      if (!model->getUsbTransfert()) {
        KVR_SET_ERROR(KVR_Error_NoUsbTransferMethod, "");
        return false;
      }
    }
    std::array<uint8_t, pReadCapacity()> block{};
    if (!model->readSettingsBlock(block.data(), pReadLength(model))) return false;
    if constexpr (Policy.locksBeforeRead) {
      model->setSettingsBlock(block.data());
    } else {
      KVR_MutexLocker locker(pSettingsMutex(model));
      model->setSettingsBlock(block.data());
    }
    return true;
  }
};
