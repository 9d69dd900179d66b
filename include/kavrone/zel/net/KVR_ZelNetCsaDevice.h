#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/shows/KVR_CsaForCsaDevices.h>
#include <kavrone/zel/net/KVR_ZelNetConstant.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class KVR_TcpSocket;
class KVR_ZelNetDevice;

// The computed stand-alone facet (interface type 5) of the network models
// that keep their show as one binary image in the device's flash. The show
// logic is KVR_CsaForCsaDevices'; this class moves the image over the
// device's TCP session in blocks of 512 bytes (opcode 115 reads, opcode 114
// writes), takes the show memory size from every device record and switches
// the device between host-driven DMX (I/O mode 2) and stand-alone play
// (mode 3).
//
// A model derives from its network device and from this class and, since
// KVR_CsaForCsaDevices is a virtual base, constructs it with itself:
//   MyModel(...) : KVR_Object("..."), KVR_CsaForCsaDevices(this), KVR_ZelNetCsaDevice(this), ... {}
// and calls setFromDeviceRecord from its applyDeviceRecord before the base's.
//
// Threads: readFlash holds this facet's mutex, writeBinaryShow and
// leaveStandAloneMode the device mutex, enterStandAloneMode this facet's
// mutex; transfers hold the device's communication mutex for the whole range,
// so no other request of the device comes between two blocks. Progress
// listeners run on the calling thread with those locks held.
class KVR_API KVR_ZelNetCsaDevice : public virtual KVR_CsaForCsaDevices, public KVR_ZelNetConstant {
 public:
  static constexpr uint32_t FlashBlockSize = 512;
  static constexpr uint16_t OpWriteFlash = 114;
  static constexpr uint16_t OpReadFlash = 115;
  static constexpr size_t ReadRequestSize = 28;
  static constexpr size_t ReadReplySize = 536;
  static constexpr size_t WriteRequestSize = 540;
  static constexpr size_t WriteReplySize = 22;
  // Where a read reply keeps its length field and its data.
  static constexpr size_t ReadReplyLengthOffset = 22;
  static constexpr size_t ReadReplyDataOffset = 24;
  static constexpr int32_t HostDrivenMode = 2;
  static constexpr int32_t StandAloneMode = 3;

  // device owns this object.
  explicit KVR_ZelNetCsaDevice(KVR_ZelNetDevice* device);
  ~KVR_ZelNetCsaDevice() override;

  // The show memory size becomes the u32 at offset 36 of the record (bytes).
  void setFromDeviceRecord(const Record& record);
  // The show memory size of the latest record; asks nothing.
  uint64_t readShowMemorySize() override { return m_showMemorySize.load(); }

  // Reads length bytes of flash from offset into buffer, 512 bytes a
  // request, telling the reading progress (block, blocks, "Reading Flash")
  // for each whole block and once more at the end.
  virtual bool readFlash(uint64_t offset, uint8_t* buffer, uint32_t length);
  // Writes length bytes from data at offset, 512 bytes a request, telling
  // the writing progress (block, blocks, "Writing Flash") likewise. The
  // caller holds the device mutex (writeBinaryShow does).
  virtual bool writeFlash(const uint8_t* data, uint32_t length, uint64_t offset);

  // Only while the device drives DMX from the host (I/O mode 2): in any
  // other mode error 31 and nothing is sent.
  bool writeBinaryShow(const std::vector<unsigned char>& image) override;
  // readFlash.
  bool readBinaryShowPart(uint64_t offset, uint8_t* buffer, uint32_t length) override;
  // The stored image of format 3, sized by the u32 at byte 4, which must fit
  // both the show memory and the model's show memory (else error 1 "Show
  // seems corrupted", nothing allocated). Format 2 gives 19, a staged
  // firmware image (0x1FA) 26, anything else 19 "This show version is
  // currently not supported by this software".
  bool readBinaryShow(std::vector<unsigned char>& image) override;

  // Saves the universes' I/O modes and marks them not set, then mode 3.
  bool enterStandAloneMode() override;
  // Mode 2; once it succeeded the universes get their saved modes back.
  bool leaveStandAloneMode() override;
  // The device's stored mode is 3; asks nothing.
  bool isInStandAloneMode() override;

  // Checks a flash reply (family word, opcode, stamp: else 34; a non-zero
  // status becomes the error) of size bytes. A read reply's data goes to
  // buffer: the smaller of its length field and requested (at most 512)
  // bytes, their count to *copied. Used by the transfers, open to tests.
  static bool parseFlashReply(const uint8_t* reply, size_t size, const uint8_t* familyWord, uint16_t opcode,
                              uint64_t stamp, uint8_t* buffer, uint32_t requested, uint32_t* copied);

 protected:
  KVR_ZelNetDevice* pNetDevice() const { return m_netDevice; }

 private:
  // One block of at most 512 bytes on the held socket.
  bool pReadFlashBlock(KVR_TcpSocket* socket, uint8_t* buffer, uint64_t offset, uint32_t length);
  bool pWriteFlashBlock(KVR_TcpSocket* socket, const uint8_t* data, uint64_t offset, uint32_t length);
  // The block loop shared by both directions; the socket lock is taken here.
  bool pTransfer(uint64_t offset, uint32_t length, bool writing, uint8_t* readInto, const uint8_t* writeFrom);

  std::atomic<uint64_t> m_showMemorySize{0};
  KVR_ZelNetDevice* const m_netDevice;
};
