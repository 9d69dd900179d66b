#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/shows/KVR_CsaSpecificationTemplate.h>
#include <kavrone/zel/common/KVR_UsbModel.h>
#include <kavrone/zel/models/kelto5/KVR_Kelto5.h>
#include <kavrone/zel/models/kelto5/KVR_Kelto5Facts.h>
#include <kavrone/zel/usb/KVR_UsbCsaDevice.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// The Kelto5A (product id 0x101): one DMX output, one DMX input, three port
// functions and a computed stand-alone show kept in the device memory from
// byte 0x3280. The memory is 64 KB or 128 KB: the opening compares the
// start of memory with the bytes at 0x10000 (a 64 KB memory shows itself
// again there) and keeps what is left above 0x3280 as the show size.
class KVR_API KVR_Kelto5A : public KVR_UsbModel<KVR_Kelto5A, KVR_Kelto5> {
 public:
  class KVR_Kelto5AStandAlone;

  static constexpr const KVR_UsbModelFacts& Facts = kvr_kelto5_facts::Kelto5A;
  static constexpr uint32_t ProductId = Facts.productId;
  static constexpr uint32_t ShowAddress = 0x3280;
  // The memory above the show's start, less one byte.
  static constexpr uint64_t MirroredShowSize = 52607;
  static constexpr uint64_t FullShowSize = 118143;

  KVR_Kelto5A(KVR_UsbTransfert* transfer, KVR_ZelUsbBus* bus);
  ~KVR_Kelto5A() override;

  unsigned int pGetLibraryFirmareVersion(KVR_FirmwareChannel) const override { return 0x136; }

  // The computed stand-alone facet, held by the model rather than a base.
  KVR_Interface* computedStandAloneFacet();

  // The show size found by the opening's probe; 0 before it (or when the
  // probe failed).
  uint64_t getShowMemorySizeFound() const { return m_showMemorySize.load(); }

 protected:
  // The show-memory probe; its failure leaves the size 0 and does not fail
  // the opening.
  bool pLoadModelParameters() override;

 private:
  std::atomic<uint64_t> m_showMemorySize{0};
  std::unique_ptr<KVR_Kelto5AStandAlone> m_standAlone;
};

// The Kelto5A's show storage: the image at 0x3280 of the device memory.
// readBinaryShow sizes the stored image by its byte 4 ((n + 1) x 1024 bytes)
// and refuses (27) a size above the probed show memory without reading it;
// the partial read of a stored image is not available (19).
class KVR_API KVR_Kelto5A::KVR_Kelto5AStandAlone : public KVR_UsbCsaDevice,
                                                   public KVR_CsaSpecificationTemplate<KVR_Kelto5A> {
 public:
  explicit KVR_Kelto5AStandAlone(KVR_Kelto5A* device);

  // 20 for an image above the show size, 56 when the size is 0.
  bool writeBinaryShow(const std::vector<unsigned char>& image) override;
  bool readBinaryShow(std::vector<unsigned char>& image) override;
  bool readBinaryShowPart(uint64_t offset, uint8_t* buffer, uint32_t length) override;
  // The probed show size, the parameters read first; 56 and 0 for a size 0.
  uint64_t readShowMemorySize() override;

 private:
  KVR_Kelto5A* const m_kelto;
};
