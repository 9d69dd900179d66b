#include "sim/models/kelto10/SimZelNetKelto10A.h"

#include "kavrone/facets/KVR_ModelKeyData.h"

namespace {

SimZelNetDevice::Identity identityOf(const SimZelNetWifiModel::Options& options) {
  SimZelNetDevice::Identity identity;
  identity.model = SimZelNetModel::ofRow(options.row);
  identity.model.name = "SIMWIFI";
  identity.model.firmware = options.firmware;
  identity.model.serial = options.serial;
  identity.model.frameSize = 600;
  identity.model.dmxInfoReplySize = options.dmxInfoReplySize;
  // Both models answer an alive request with the whole record: 58 bytes.
  identity.model.aliveReplySize = 58;
  identity.model.compatibility = 1;
  // A free port: tests of other processes run beside this one.
  identity.model.sessionPort = 0;
  identity.password = options.password;
  return identity;
}

SimZelNetRemote::Identity remoteOf(const SimZelNetWifiModel::Options& options) {
  SimZelNetRemote::Identity identity;
  identity.row = options.row;
  identity.password = options.password;
  return identity;
}

}  // namespace

SimZelNetWifiModel::SimZelNetWifiModel(uint8_t host, const Options& given)
    : options(given),
      device(host, 0, identityOf(given)),
      dmx(device, given.row, 600),
      module(device),
      remote(device, remoteOf(given)) {
  std::vector<uint8_t> settings(options.blockSize, 0);
  for (int i = 0; i < 4; ++i) settings[i] = static_cast<uint8_t>(options.serial >> (8 * i));
  device.setSettingsBlock(settings);
  // The three sides installed themselves one after the other; the model's
  // own constructor installs this one, which hands on to all of them, once
  // the object is whole (a virtual call on a half-made object is a race).
}

SimZelNetWifiModel::~SimZelNetWifiModel() {
  if (!m_holder.empty()) {
    KVR_ModelKeyData::getInstance().unregisterItem(m_holder, KVR_ModelKeyData::EccDeviceKey);
    KVR_ModelKeyData::getInstance().unregisterItem(m_holder, KVR_ModelKeyData::AesIv);
  }
}

bool SimZelNetWifiModel::registerTestKeys(const std::string& holder) {
  m_holder = holder;
  KVR_ModelKeyData& keys = KVR_ModelKeyData::getInstance();
  const std::vector<uint8_t> iv(dmx.initVector().begin(), dmx.initVector().end());
  return keys.registerItem(holder, KVR_ModelKeyData::EccDeviceKey, dmx.fixedPublicKeyCompressed()) &&
         keys.registerItem(holder, KVR_ModelKeyData::AesIv, iv);
}

size_t SimZelNetWifiModel::sessionRequests(uint16_t opcode) {
  return device.log().count(SimZelNetLog::tcpOpcodeIs(SimZelNetLog::Direction::ToDevice, opcode));
}

void SimZelNetWifiModel::onDatagram(const std::vector<uint8_t>& datagram, uint32_t fromAddress, uint16_t fromPort) {
  dmx.onDatagram(datagram, fromAddress, fromPort);
  module.onDatagram(datagram, fromAddress, fromPort);
  remote.onDatagram(datagram, fromAddress, fromPort);
}

size_t SimZelNetWifiModel::sessionFrameSize(uint16_t opcode) const {
  const size_t size = dmx.sessionFrameSize(opcode);
  return size != 0 ? size : module.sessionFrameSize(opcode);
}

bool SimZelNetWifiModel::onSessionFrame(const std::vector<uint8_t>& frame, std::vector<uint8_t>& reply) {
  const uint16_t opcode = static_cast<uint16_t>(frame[8] | (frame[9] << 8));
  if (dmx.sessionFrameSize(opcode) != 0) return dmx.onSessionFrame(frame, reply);
  return module.onSessionFrame(frame, reply);
}
