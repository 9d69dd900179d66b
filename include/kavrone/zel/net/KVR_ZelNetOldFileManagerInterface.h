#pragma once

#include <kavrone/facets/KVR_FileManagerInterface.h>
#include <kavrone/runtime/KVR_Export.h>

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

class KVR_TcpSocket;
class KVR_ZelNetSSaDevice;

// The file storage of the network devices that run their file system
// themselves (interface type 16, kind Type_ZelNetFileProtocol): over the
// device's TCP session the host writes a file in blocks of at most 512 bytes,
// each acknowledged, reads one block by block, erases a file (opcode 29) or
// formats the storage (opcode 28).
//
// Two frame layouts, fixed when the object is made. The two-byte-opcode one
// (560 bytes): family word, u16 opcode at 8, 32-byte name at 10, block
// control at 42, u16 length at 44, data at 48; written blocks are
// acknowledged by 14 bytes (family word, u16 32, four zeros). The one-byte-
// opcode one of the older generations (556 bytes at the start of a frame of
// the model's frame size): the opcode as one byte at 8, name at 9, control at
// 41, length at 42, data at 44; acknowledged by a 556-byte frame that starts
// with the family word and the byte 32.
//
// Block controls of a write: 0 for the first block, (k mod 64) x 2 + 1 for
// the k-th after it, 0xFF for the closing frame (length 0). A block whose
// acknowledgement times out three times fails the write with 17: a lost
// block would leave a corrupt file behind. A read fails with 34 on a reply
// carrying more than 512 bytes, and with 11 (nothing kept) when the file
// grows past the device's storage size.
//
// Every operation holds the device mutex from its readiness check to its end
// and the communication mutex from the first send to the last reply;
// progress listeners run on the calling thread with both held.
class KVR_API KVR_ZelNetOldFileManagerInterface : public KVR_FileManagerInterface {
 public:
  static constexpr size_t WideFrameSize = 560;
  static constexpr size_t NarrowFrameSize = 556;
  static constexpr size_t BlockBytes = 512;
  static constexpr size_t NameField = 32;
  static constexpr size_t EraseNameLimit = 64;
  static constexpr size_t WideAckSize = 14;
  static constexpr size_t NarrowAckCompare = 9;
  static constexpr size_t StatusReplySize = 22;
  static constexpr uint32_t SessionTimeoutMs = 5000;
  static constexpr int SendTries = 3;
  static constexpr uint64_t UnacknowledgedCloseMs = 20;
  static constexpr uint8_t ControlFirst = 0;
  static constexpr uint8_t ControlNext = 1;
  static constexpr uint8_t ControlClose = 0xFF;

  // Where the fields of a layout lie.
  struct Layout {
    size_t frame;
    size_t name;
    size_t control;
    size_t length;
    size_t data;
  };
  static constexpr Layout Wide{WideFrameSize, 10, 42, 44, 48};
  static constexpr Layout Narrow{NarrowFrameSize, 9, 41, 42, 44};

  // A reply to a read request taken apart: its block control and data. False
  // for a reply of another family word or opcode, one cut short, or a data
  // length above 512.
  struct ReadReply {
    uint8_t control = 0;
    std::vector<uint8_t> data;
  };
  static bool parseReadReply(const uint8_t* reply, size_t size, bool oneByteOpcode, const uint8_t* familyWord,
                             ReadReply& out);
  // The block control of the k-th block after the first.
  static uint8_t blockControl(uint64_t k) { return static_cast<uint8_t>((k % 64) * 2 + 1); }

  // Two-byte-opcode layout, formatting and file erasing supported.
  explicit KVR_ZelNetOldFileManagerInterface(KVR_ZelNetSSaDevice* device);
  KVR_ZelNetOldFileManagerInterface(bool oneByteOpcode, bool canFormat, bool eraseSupported,
                                    KVR_ZelNetSSaDevice* device);
  ~KVR_ZelNetOldFileManagerInterface() override;

  using KVR_FileManagerInterface::writeFile;
  // Names of more than 32 characters are refused with 24; size only feeds
  // the progress.
  bool writeFile(const std::string& name, std::istream& data, unsigned long long size) override;
  bool writeFile_BugOpCode(const std::string& name, std::istream& data, unsigned long long size);
  // Names of 32 characters or more are refused with 24; a missing file is 33.
  bool readFile(const std::string& name, std::vector<unsigned char>& out, bool progress) override;
  bool readFile_BugOpCode(const std::string& name, std::vector<unsigned char>& out, bool progress);
  // 19 without formatting; the device's status as the error otherwise.
  bool formatMemory() override;
  // The device's storage size; 0 with 56 when it has none.
  uint64_t getMemorySize() override;
  // Names of 64 characters or more are refused with 24.
  bool eraseFile(const std::string& name) override;
  bool canFormatMemory() const override { return m_canFormat; }
  // Not supported: 19 and 0.
  uint64_t getFreeBytesCount(bool* ok) override;
  bool isGetFreeBytesCountSupported() const override { return false; }

  bool isOneByteOpcode() const { return m_oneByteOpcode; }
  // The written-progress report of a write: the count, or the share of the
  // total.
  void emitFileWriteProgress(uint64_t written, uint64_t total);

 private:
  enum class Sent { Acknowledged, TimedOut, Failed };
  bool pWrite(const std::string& name, std::istream& data, unsigned long long size, bool oneByte);
  // Sends the frame up to three times while its acknowledgement times out
  // (17 after the third); once without awaitAck.
  Sent pSendBlock(KVR_TcpSocket* socket, const std::vector<uint8_t>& frame, size_t sendLength, bool oneByte,
                  uint32_t attempts, bool awaitAck);
  bool pRead(const std::string& name, std::vector<unsigned char>& out, bool progress, bool oneByte);
  // The erase-file and format exchanges: a request and its 22-byte status.
  bool pStatusExchange(const uint8_t* request, size_t length, uint16_t opcode, uint64_t stamp);

  KVR_ZelNetSSaDevice* m_device;
  bool m_canFormat;
  bool m_oneByteOpcode;
};
