#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/shows/KVR_CsaSpecificationTemplate.h>
#include <kavrone/zel/common/KVR_UsbModel.h>
#include <kavrone/zel/models/kelto6/KVR_Kelto6.h>
#include <kavrone/zel/models/kelto6/KVR_Kelto6Facts.h>
#include <kavrone/zel/usb/KVR_UsbCsaDevice.h>

#include <memory>
#include <vector>

// The Kelto6A (product id 0x302): one 128-slot DMX output and a computed
// stand-alone show in a 3,072-byte flash.
class KVR_API KVR_Kelto6A : public KVR_UsbModel<KVR_Kelto6A, KVR_Kelto6> {
 public:
  class KVR_Kelto6ADmxUniverse;
  class KVR_Kelto6AStandAlone;

  static constexpr const KVR_UsbModelFacts& Facts = kvr_kelto6_facts::Kelto6A;
  static constexpr uint32_t ProductId = Facts.productId;
  static constexpr uint32_t FlashSize = 3072;
  static constexpr uint8_t RequestFlashErase = 0xFF;

  KVR_Kelto6A(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
  ~KVR_Kelto6A() override;

  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override;

  // The computed stand-alone facet, held by the model rather than a base.
  KVR_Interface* computedStandAloneFacet();

 private:
  std::unique_ptr<KVR_Kelto6AStandAlone> m_standAlone;
};

class KVR_API KVR_Kelto6A::KVR_Kelto6ADmxUniverse : public KVR_Kelto6::KVR_Kelto6DmxUniverse {
 public:
  explicit KVR_Kelto6ADmxUniverse(KVR_Kelto6A* owner);
  unsigned int getFrameChannelsCount() override { return 128; }
};

// The Kelto6A's show flash. A write, under the device mutex for its whole
// run (more than 7 s): the erase request 0xFF, then the image zero-padded to
// 3,072 bytes as 48 bulk packets of 64 bytes on 0x02, 150 ms apart, with the
// writing progress (0, 0) then (i, 48), "Writing Flash"; 20 for an image
// above 3,072 bytes before anything is sent. A read: one request 0x23 of
// 3,072 bytes. The partial read of a stored image is not available (19).
class KVR_API KVR_Kelto6A::KVR_Kelto6AStandAlone : public KVR_UsbCsaDevice,
                                                   public KVR_CsaSpecificationTemplate<KVR_Kelto6A> {
 public:
  static constexpr uint32_t PacketSize = 64;
  static constexpr uint64_t PacketPauseMs = 150;

  explicit KVR_Kelto6AStandAlone(KVR_Kelto6A* device);

  bool writeBinaryShow(const std::vector<unsigned char>& image) override;
  bool readBinaryShow(std::vector<unsigned char>& image) override;
  bool readBinaryShowPart(uint64_t offset, uint8_t* buffer, uint32_t length) override;
  uint64_t readShowMemorySize() override { return FlashSize; }

 private:
  KVR_Kelto6A* const m_kelto;
};
