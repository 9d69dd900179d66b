// Programming a remote node (ArtAddress, ArtInput, ArtIpProg) and the facets
// it does not have.
#include <cstring>

#include "artnet/KVR_ArtNetPackets.h"
#include "kavrone/artnet/KVR_ArtNetDevice.h"
#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/KVR_RWLLocker.h"
#include "runtime/KVR_Fail.h"

namespace P = KVR_ArtNetPackets;

namespace {

// Bit 7 marks a switch value as one to program. Sub-switch 5 goes out as 0x85, while a value taken
// over from the reply is not given the bit here.
constexpr uint8_t ProgramBit = 0x80;

}  // namespace

// The open check and the send share one hold of the device mutex, so no thread that takes this
// mutex can act between them. A failed check returns false and nothing is sent.
bool KVR_ArtNetDevice::pSendGuarded(const uint8_t* data, size_t size) {
  KVR_MutexLocker locker(static_cast<KVR_Device*>(this));
  if (!checkOpenAndThread(false)) return false;
  return sendToNode(data, static_cast<unsigned int>(size));
}

// Fields the caller does not give repeat the reply's values; with their
// program bit clear they ask the node for no change.
bool KVR_ArtNetDevice::pSendAddress(bool guarded, int net, int sub, const uint8_t* swIn, const uint8_t* swOut,
                                    const std::string* shortName, const std::string* longName, uint8_t command) {
  P::AddressFields fields;
  {
    // The lock covers only the copying. The fields own their bytes and strings, so the packet is
    // built and sent after the lock is released.
    KVR_RWLLocker locker(&m_replyLock, 0);
    fields.netSwitch = m_reply[18];
    fields.subSwitch = m_reply[19];
    fields.shortName = P::readText(m_reply.data() + 26, P::ShortNameSize);
    fields.longName = P::readText(m_reply.data() + 44, P::LongNameSize);
    std::memcpy(fields.swIn.data(), m_reply.data() + 186, 4);
    std::memcpy(fields.swOut.data(), m_reply.data() + 190, 4);
  }
  // A negative value means not given. Zero is a given value and replaces the reply's byte, which
  // setAddress uses to send a net of 0.
  if (net >= 0) fields.netSwitch = static_cast<uint8_t>(net);
  if (sub >= 0) fields.subSwitch = static_cast<uint8_t>(sub);
  if (swIn) std::memcpy(fields.swIn.data(), swIn, 4);
  if (swOut) std::memcpy(fields.swOut.data(), swOut, 4);
  if (shortName) fields.shortName = *shortName;
  if (longName) fields.longName = *longName;
  fields.command = command;
  const auto packet = P::buildAddress(fields);
  // The guarded path checks that the device is open and holds its mutex. The other path goes
  // straight to sendToNode, so its caller gets neither from here.
  if (guarded) return pSendGuarded(packet.data(), packet.size());
  return sendToNode(packet.data(), static_cast<unsigned int>(packet.size()));
}

// The caller's two arrays are rewritten in place: each byte keeps its low four bits and gains the
// program bit, so 0x13 becomes 0x93 & 0x8F, that is 0x83.
bool KVR_ArtNetDevice::setAddress(uint8_t net, uint8_t sub, uint8_t swIn[4], uint8_t swOut[4]) {
  for (int i = 0; i < 4; ++i) {
    swIn[i] = static_cast<uint8_t>((swIn[i] & 0x0F) | ProgramBit);
    swOut[i] = static_cast<uint8_t>((swOut[i] & 0x0F) | ProgramBit);
  }
  // Without 15-bit port addresses the node has no net to program.
  const int netSwitch = getArtNetProtocol() == 3 ? ((net & 0x7F) | ProgramBit) : 0;
  // Four bits are kept, so a sub of 0x12 is sent as 0x82. The net above keeps seven bits.
  const int subSwitch = (sub & 0x0F) | ProgramBit;
  return pSendAddress(true, netSwitch, subSwitch, swIn, swOut, nullptr, nullptr, 0);
}

// The copies keep the caller's const arrays unchanged. They must be non-const: that picks the
// overload above, where const arrays would call this one again without end.
bool KVR_ArtNetDevice::setAddress(uint8_t net, uint8_t sub, const uint8_t swIn[4], const uint8_t swOut[4]) {
  uint8_t in[4];
  uint8_t out[4];
  std::memcpy(in, swIn, 4);
  std::memcpy(out, swOut, 4);
  return setAddress(net, sub, in, out);
}

// Sends only a command. Switches and names repeat the last reply, and the unguarded path is taken.
bool KVR_ArtNetDevice::setAddressNodeConfig(uint8_t command) {
  return pSendAddress(false, -1, -1, nullptr, nullptr, nullptr, nullptr, command);
}

// The long name is sent along with the reply's value. A name that does not fit the field is cut by
// buildAddress, not refused here.
bool KVR_ArtNetDevice::setShortName(const std::string& name) {
  return pSendAddress(true, -1, -1, nullptr, nullptr, &name, nullptr, 0);
}

bool KVR_ArtNetDevice::setLongName(const std::string& name) {
  return pSendAddress(true, -1, -1, nullptr, nullptr, nullptr, &name, 0);
}

bool KVR_ArtNetDevice::setInput(uint32_t inputs) {
  uint8_t hi = 0;
  uint8_t lo = 0;
  {
    // The port count sent is the one the node gave in its own reply, read as a pair under one lock
    // so both bytes come from the same reply.
    KVR_RWLLocker locker(&m_replyLock, 0);
    hi = m_reply[172];
    lo = m_reply[173];
  }
  const auto packet = P::buildInput(hi, lo, inputs);
  return pSendGuarded(packet.data(), packet.size());
}

bool KVR_ArtNetDevice::sendIpProgCommand(const std::array<uint8_t, 5>& command) {
  const auto packet = P::buildIpProgShort(command);
  return pSendGuarded(packet.data(), packet.size());
}

// Adapter 0 is the only one accepted. The other IP configuration methods call this first and
// return before they touch their outputs or send.
bool KVR_ArtNetDevice::canModifyIpConf(uint32_t adapter) {
  if (adapter != 0) {
    return KVR_FAIL(KVR_Error_OutOfBounds, "");
  }
  return true;
}

// Tells a caller which setIpConf arguments count: only DHCP is marked as used, matching the
// unnamed parameters that setIpConf ignores.
bool KVR_ArtNetDevice::getIpConfUsedField(uint32_t adapter, bool& enableUsed, bool& dhcpUsed, bool& gatewayUsed,
                                          uint32_t& dnsUsed) {
  if (!canModifyIpConf(adapter)) return false;
  enableUsed = false;
  dhcpUsed = true;
  gatewayUsed = false;
  dnsUsed = 0;
  return true;
}

bool KVR_ArtNetDevice::setIpConf(uint32_t adapter, bool, bool dhcp, const KVR_HostAddress& address,
                                 const KVR_HostAddress& mask, const KVR_HostAddress&, const std::vector<uint8_t>&,
                                 const std::list<KVR_HostAddress>&) {
  if (!canModifyIpConf(adapter)) return false;
  // With dhcp set, buildIpProg leaves the address and mask bytes at zero, so those two arguments
  // matter only for a static setup.
  const auto packet = P::buildIpProg(dhcp, address.toIPv4Address(), mask.toIPv4Address());
  return sendToNode(packet.data(), static_cast<unsigned int>(packet.size()));
}

bool KVR_ArtNetDevice::getIpConf(uint32_t adapter, bool&, bool& dhcp, KVR_HostAddress& address, KVR_HostAddress& mask,
                                 KVR_HostAddress& gateway, std::vector<uint8_t>&, std::list<KVR_HostAddress>&) {
  if (!canModifyIpConf(adapter)) return false;
  dhcp = isDhcpConfigured();
  {
    KVR_RWLLocker locker(&m_replyLock, 0);
    const uint8_t* ip = m_reply.data() + 10;
    address = KVR_HostAddress(ip[0], ip[1], ip[2], ip[3]);
  }
  // Only the address comes from the reply. Mask and gateway are returned as NoAddress, and the
  // unnamed outputs keep whatever the caller had in them.
  mask = KVR_HostAddress::NoAddress();
  gateway = KVR_HostAddress::NoAddress();
  return true;
}

bool KVR_ArtNetDevice::updateFirmware(KVR_FirmwareChannel) {
  return KVR_FAIL(KVR_Error_NotSupported, "");
}

bool KVR_ArtNetDevice::isDeviceFirmwareCompatible(bool& compatible) {
  compatible = true;
  return true;
}

bool KVR_ArtNetDevice::enterBootloaderMode(bool) {
  return KVR_FAIL(KVR_Error_UsageError, "");
}

KVR_Device* KVR_ArtNetDevice::enterBootloaderModeAndGetDevice(bool) {
  // The return type has no room for an error, so it is recorded here and the null result signals
  // it. The three methods below do the same with an empty string or 0.
  KVR_Object::setErrorD(KVR_Error_UsageError, "", true, __FILE__, __LINE__);
  return nullptr;
}

std::string KVR_ArtNetDevice::getUserFirmwareChannelName(KVR_FirmwareChannel) {
  KVR_Object::setErrorD(KVR_Error_NotSupported, "", true, __FILE__, __LINE__);
  return std::string();
}

unsigned int KVR_ArtNetDevice::pGetLibraryFirmareVersion(KVR_FirmwareChannel) const {
  KVR_Object::setErrorD(KVR_Error_NotSupported, "", true, __FILE__, __LINE__);
  return 0;
}

unsigned long long KVR_ArtNetDevice::pGetLibraryFirmareDate(KVR_FirmwareChannel) const {
  KVR_Object::setErrorD(KVR_Error_NotSupported, "", true, __FILE__, __LINE__);
  return 0;
}
