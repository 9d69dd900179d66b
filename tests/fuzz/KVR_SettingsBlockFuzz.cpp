// A device's settings block on its way to another library instance, and the
// values read from it on their way into the settings export.
//
// The input: a flag byte, then the block as the device gives it.
//  - The block is read for hand-over (its password field cleared), cut into
//    the link's chunks, and each chunk parsed and reassembled as the asking
//    instance does, in order, backwards (flag bit 0) and with every chunk
//    twice (bit 1): what arrives must be the cleared block.
//  - The block is also cut into setting values (texts, wide texts, byte
//    arrays, by the byte before each piece), exported as the settings
//    element, and that element must be a well-formed document again.

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "intercom/KVR_InterComDatagram.h"
#include "intercom/KVR_InterComReply.h"
#include "support/FakeZelDeviceBase.h"
#include "support/SettingsFakes.h"
#include "zeldevice/KVR_ZelDevice.h"

namespace {

using D = KVR_InterComDatagram;

// A model whose block carries a password in bytes 40 to 55.
class BlockDevice : public FakeZelDeviceBase {
 public:
  BlockDevice(const uint8_t* data, size_t size) : KVR_Object("BlockDevice"), m_block(data, data + size) {}
  bool readConfigurationBlock(std::vector<unsigned char>& block) override {
    block = m_block;
    return true;
  }
  KVR_DeviceTypeId getDeviceTypeId() const override { return 21; }
  KVR_BusType getOwnerBusType() const override { return KVR_BusType_ZelUsb; }
  bool pIsCommunicationOpen() const override { return true; }
  std::string getConnectionName() const override { return "USB"; }
  std::string pGetUID() const override { return "block-device"; }

 protected:
  void pClearSecrets(std::vector<unsigned char>& block) override {
    for (size_t i = 40; i < 56 && i < block.size(); ++i) block[i] = 0;
  }

 private:
  std::vector<unsigned char> m_block;
};

void handOver(const uint8_t* data, size_t size, uint8_t flags) {
  BlockDevice device(data, size);
  std::vector<unsigned char> block;
  if (!device.readSettingsBlockForHandOver(block)) abort();
  for (size_t i = 40; i < 56 && i < block.size(); ++i) {
    if (block[i] != 0) abort();
  }
  auto chunks = D::chunksOf(0x1234, 99, 2, &block);
  if (flags & 1) std::reverse(chunks.begin(), chunks.end());
  std::vector<unsigned char> received;
  GetDeviceConfigurationReply reply(received);
  for (int pass = 0; pass < ((flags & 2) ? 2 : 1); ++pass) {
    for (const auto& chunk : chunks) {
      auto parsed = D::parse(chunk.data(), chunk.size());
      if (!parsed || parsed->type != D::ConfigurationChunk) abort();
      reply.addChunk(parsed->sender, parsed->chunkIndex, parsed->chunkCount, parsed->chunkData);
    }
  }
  // A block the chunk count can carry arrives whole and unchanged.
  const size_t carried = size_t(GetDeviceConfigurationReply::MaxChunkCount) * D::ChunkDataSize;
  if (!block.empty() && block.size() <= carried) {
    if (!reply.wait(0) || received != block) abort();
  }
}

void exportValues(const uint8_t* data, size_t size) {
  FakeSettingsZelDevice device(41);
  KVR_ZelSettingsInterface& settings = device;
  uint32_t id = 30;
  // A few dozen values: a family's list is no longer, and each item costs.
  for (size_t at = 0; at < size && id < 30 + 40; ++id) {
    const uint8_t kind = data[at++];
    const size_t length = std::min<size_t>(kind >> 2, size - at);
    const std::string bytes(reinterpret_cast<const char*>(data + at), length);
    at += length;
    KVR_Variant value;
    KVR_Variant::VariantType type = KVR_Variant::StringType;
    switch (kind & 3) {
      case 0:
        value = KVR_Variant(bytes);
        break;
      case 1: {
        std::u16string units;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
          units.push_back(char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
        }
        value = KVR_Variant(KVR_WString(units));
        type = KVR_Variant::WStringType;
        break;
      }
      case 2:
        value = KVR_Variant(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        type = KVR_Variant::ByteArrayType;
        break;
      default:
        // A name from the block, as a family may take a label from it.
        device.values[id] = KVR_Variant(std::string("label"));
        settings.addSettingItem(new KVR_SettingItem(id, &device, bytes, bytes, "", KVR_Variant::StringType));
        continue;
    }
    device.values[id] = value;
    settings.addSettingItem(new KVR_SettingItem(id, &device, "General", "Value", "", type));
  }
  xmlNode* element = settings.toXmlNode();
  if (!element) abort();
  xmlDoc* document = xmlNewDoc(BAD_CAST "1.0");
  xmlDocSetRootElement(document, element);
  xmlChar* text = nullptr;
  int length = 0;
  xmlDocDumpMemoryEnc(document, &text, &length, "UTF-8");
  xmlFreeDoc(document);
  xmlDoc* again = xmlReadMemory(reinterpret_cast<const char*>(text), length, "settings.xml", "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  xmlFree(text);
  if (!again) abort();  // the export is not a well-formed document
  xmlFreeDoc(again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quietLibraryLogs();
  if (size < 1) return 0;
  handOver(data + 1, size - 1, data[0]);
  exportValues(data + 1, size - 1);
  return 0;
}
