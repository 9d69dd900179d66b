#pragma once

#include <kavrone/core/KVR_Device.h>
#include <kavrone/runtime/KVR_ErrorCode.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Mutex.h>
#include <kavrone/runtime/KVR_MutexLocker.h>
#include <kavrone/runtime/KVR_Object.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

// How a USB model reads its settings block the first time it is asked.
struct KVR_SettingsReadPolicy {
  // Refuse with KVR_Error_NoUsbTransferMethod before reading when the device has no pipe. Models that leave it to
  // the read itself say false.
  bool checksPipe = true;
  // Take the device mutex before the synchronised test, so the test, the read and the taking are one step. False:
  // test and read unlocked, the mutex only around the taking.
  bool locksBeforeRead = true;
  // Where the copy lives: in this mixin, or (false) in the model's family class, which the family's network variant
  // shares; the model then reaches it as its member `m_settingsBlock` (a std::array of Size bytes).
  bool keepsBlock = true;
  // Wipe the read buffer once the block is taken: it holds the name and password records.
  bool wipesRead = false;
  // A read asked while the communication is closed records KVR_Error_DeviceNotOpened; without, it is a quiet false.
  bool closedIsError = false;
};

// Overwrites a settings block read from a device once it was taken (the optimiser keeps the writes).
KVR_API void KVR_WipeReadSettingsBlock(uint8_t* block, size_t length);

// Where a USB model's settings copy is kept: here, or nowhere when the family keeps it.
template <uint32_t Size, bool Keeps>
class KVR_SettingsBlockHolder {
 protected:
  // Under the device mutex (single values may be guarded by the model's setting-item lock too).
  std::array<uint8_t, Size> m_settingsBlock{};
};

template <uint32_t Size>
class KVR_SettingsBlockHolder<Size, false> {};

// The device's settings block, as a USB model keeps it: the copy (here, or in the model's family class), the read
// that fills it once, and the import of a whole block. Model (CRTP) is a KVR_ZelUsbDevice that names this class a
// friend and forwards to it `updateParameters` (pReadSettingsBlockOnce) and `importSettingsBlock` or
// `applyConfigurationBlock` (pImportSettingsBlock).
//
// What a model may give, found by name (every one has a default):
//   uint32_t pSettingsReadLength();        how many bytes to ask for (default Size; a shorter read leaves the tail 0)
//   static constexpr uint32_t SettingsReadCapacity;  the longest read, when a model asks for more than it keeps
//   void setSettingsBlock(const uint8_t*); takes a whole block, under the device mutex (default: copy, header,
//                                          synchronised); a model whose taking can fail returns bool, which the
//                                          read and the import then answer
//   pApplyReadBlock(const uint8_t*);       takes a block read from the device, when that differs from an imported
//                                          one (default setSettingsBlock); void or bool as above
//   bool pIsSettingsBlockCurrent();        whether the copy needs no read (default: the settings are synchronised)
//   static constexpr const char* ShortSettingsBlockText;  the import's error text for a short block (default "The
//                                          block is shorter than <Size> bytes")
template <class Model, uint32_t Size, KVR_SettingsReadPolicy Policy = KVR_SettingsReadPolicy{}>
class KVR_SettingsBlockCopy : public KVR_SettingsBlockHolder<Size, Policy.keepsBlock> {
 public:
  using SettingsBlock = std::array<uint8_t, Size>;

  // The block as last read or imported (zero before).
  SettingsBlock getSettingsBlockCopy() const {
    Model* model = const_cast<Model*>(static_cast<const Model*>(this));
    KVR_MutexLocker locker(pSettingsMutex(model));
    return pBlock(model);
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
      if constexpr (requires { Model::ShortSettingsBlockText; }) {
        KVR_SET_ERROR(KVR_Error_InvalidArgument, Model::ShortSettingsBlockText);
      } else {
        KVR_SET_ERROR(KVR_Error_InvalidArgument, ShorterText.data());
      }
      return false;
    }
    Model* model = static_cast<Model*>(this);
    KVR_MutexLocker locker(pSettingsMutex(model));
    return pTaken([&] { return model->setSettingsBlock(block.data()); });
  }

  // The default taking: the copy, the header fields, synchronised.
  void setSettingsBlock(const uint8_t* block) {
    Model* model = static_cast<Model*>(this);
    std::memcpy(pBlock(model).data(), block, Size);
    model->pTakeSettingsHeader(block);
    model->pSetSettingsSynchronized(true);
  }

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

  // The copy, here or in the model's family.
  static SettingsBlock& pBlock(Model* model) {
    if constexpr (Policy.keepsBlock) {
      return static_cast<KVR_SettingsBlockCopy*>(model)->m_settingsBlock;
    } else {
      static_assert(std::is_same_v<decltype(model->m_settingsBlock), SettingsBlock>,
                    "the family keeps a block of the mixin's size");
      return model->m_settingsBlock;
    }
  }

  // A taking's answer: its own when it tells one, else true.
  template <class Take>
  static bool pTaken(Take take) {
    if constexpr (std::is_same_v<decltype(take()), bool>) {
      return take();
    } else {
      take();
      return true;
    }
  }

  static bool pIsCurrent(Model* model) {
    if constexpr (requires { model->pIsSettingsBlockCurrent(); }) {
      return model->pIsSettingsBlockCurrent();
    } else {
      return model->areSettingsSynchronized(false);
    }
  }

  // The taking of a block read from the device, with the device mutex held.
  static bool pTakeRead(Model* model, const uint8_t* block) {
    if constexpr (requires { model->pApplyReadBlock(block); }) {
      return pTaken([&] { return model->pApplyReadBlock(block); });
    } else {
      return pTaken([&] { return model->setSettingsBlock(block); });
    }
  }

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
    if (pIsCurrent(model)) return true;
    if (!model->isCommunicationOpen()) {
      if constexpr (Policy.closedIsError) KVR_SET_ERROR(KVR_Error_DeviceNotOpened, "");
      return false;
    }
    if constexpr (Policy.checksPipe) {
      if (!model->getUsbTransfert()) {
        KVR_SET_ERROR(KVR_Error_NoUsbTransferMethod, "");
        return false;
      }
    }
    std::array<uint8_t, pReadCapacity()> block{};
    if (!model->readSettingsBlock(block.data(), pReadLength(model))) return false;
    bool taken = false;
    if constexpr (Policy.locksBeforeRead) {
      taken = pTakeRead(model, block.data());
    } else {
      KVR_MutexLocker locker(pSettingsMutex(model));
      taken = pTakeRead(model, block.data());
    }
    if constexpr (Policy.wipesRead) KVR_WipeReadSettingsBlock(block.data(), block.size());
    return taken;
  }
};
