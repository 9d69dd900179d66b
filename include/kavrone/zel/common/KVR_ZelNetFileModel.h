#pragma once

#include <kavrone/facets/KVR_ZelSettingsInterface.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Object.h>
#include <kavrone/zel/common/KVR_ModelFacts.h>
#include <kavrone/zel/common/KVR_UsbModelPattern.h>
#include <kavrone/zel/net/KVR_ZelNetSSaDevice.h>

#include <cstdint>
#include <list>
#include <string>
#include <utility>
#include <vector>

// What the older network models of the maker share (the Kelto7B and the two
// Brane1): devices found by discovery only, that keep their sampled show as
// files written with the old file protocol (one-byte opcodes, no closing
// acknowledgement, no erase progress) and that speak in whole 1460-byte
// frames. Their alive request is one whole opcode-0 frame with no reply
// awaited (the 51-byte reply that follows is read and dropped by the poll
// thread), and their mode request one whole opcode-5 frame (mode at offset
// 10) that the device does not echo. They read no settings block on opening,
// cannot be updated over the network and keep their IP configuration to
// themselves.
//
// A full open ends, after the network base's, with the model's DMX key set-up
// (none by default) and DMX I/O mode 2.
//
// Each model's frame size (1460 bytes) and its settings facet are its row,
// which KVR_NetModel answers; the other facets are the ones the models share
// (FacetRows).
class KVR_API KVR_ZelNetFileModel : public KVR_ZelNetSSaDevice {
 public:
  static constexpr uint32_t AliveReplySize = 51;
  // The sampled show (both stand-alone kinds, one store) and its file
  // manager while Open; no Internet facet (null, no error); the rest as the
  // network device base.
  static constexpr KVR_FacetRow FacetRows[] = {
      {KVR_InterfaceType_DmxComputedStandAlone, KVR_FacetWhen::Open},
      {KVR_InterfaceType_DmxSampledStandAlone, KVR_FacetWhen::Open},
      {KVR_InterfaceType_FileManager, KVR_FacetWhen::Open},
      {KVR_InterfaceType_Internet, KVR_FacetWhen::Never, 0, true},
  };
  static constexpr KVR_FacetSet Facets{FacetRows, KVR_FacetRest::Base};
  static constexpr uint32_t FileAckAttempts = 10;
  static constexpr uint32_t ModeOffset = 10;

  ~KVR_ZelNetFileModel() override;

  // Network device.
  uint32_t getAliveReplySize() const override { return AliveReplySize; }
  bool isModeAcknowledged() const override { return false; }
  uint32_t getFirstAckAttempts() const override { return FileAckAttempts; }
  uint32_t getAckAttempts() const override { return FileAckAttempts; }
  // Try-locks the device (29), then pCheckCommunication; the whole
  // frame goes out under the communication mutex and the send's result is
  // the result.
  bool sendAlive() override;

  // Facets (above).
  bool isInterfaceSupported(KVR_InterfaceType type) const override;
  KVR_Interface* getInterface(KVR_InterfaceType type) override;
  using KVR_Device::getInterface;

  // Maker's device base.
  // Nothing to read: the settings are the record's and the host's.
  bool updateParameters(bool) override { return true; }
  bool readHardwareUid(uint8_t* uid) override;

  // Firmware management: the model's images (those of its USB twin, which
  // the model's row names and KVR_ModelFirmware answers) are listed, never
  // sent.
  unsigned long long getDeviceFirmwareDate() override { return 0; }
  bool pCanUpdatefirmware() const override { return false; }
  // Error 19 with the line "[<class>::updateFirmware] Zel net devices don't
  // support firmware updating".
  bool updateFirmware(KVR_FirmwareChannel channel) override;

  // Ethernet: no field can be changed; setIpConf and getIpConf give 19.
  bool canModifyIpConf(uint32_t adapter) override;
  bool getIpConfUsedField(uint32_t adapter, bool& enableUsed, bool& dhcpUsed, bool& gatewayUsed,
                          uint32_t& dnsUsed) override;
  bool setIpConf(uint32_t adapter, bool enable, bool dhcp, const KVR_HostAddress& address, const KVR_HostAddress& mask,
                 const KVR_HostAddress& gateway, const std::vector<uint8_t>& mac,
                 const std::list<KVR_HostAddress>& dns) override;
  bool getIpConf(uint32_t adapter, bool& enable, bool& dhcp, KVR_HostAddress& address, KVR_HostAddress& mask,
                 KVR_HostAddress& gateway, std::vector<uint8_t>& mac, std::list<KVR_HostAddress>& dns) override;

 protected:
  KVR_ZelNetFileModel(const KVR_HostAddress& deviceAddress, const KVR_HostAddress& networkMask, KVR_ZelNetBus* bus);

  // After the network base's initialisation of a full open: pLoadDmxKey,
  // then DMX I/O mode 2.
  bool initialize(bool full) override;
  // The key set-up of an enciphered DMX stream; true here.
  virtual bool pLoadDmxKey() { return true; }
  // The whole mode frame, no echo awaited; a sent frame stores the mode.
  bool pSetDmxIoMode(int32_t mode) override;
  // The old file protocol with one-byte opcodes, no formatting, no file
  // erasing; null when it cannot be made.
  KVR_FileManagerInterface* pCreateFileManager() override;
  // Error 19 and false: for the refusals of the models.
  bool pRefuse();
  // Copies the identity of a device record into the device: name, password,
  // firmware version (its decimal digits as BCD), the word at 22, the serial
  // number and the storage size (KiB at 36, kept in bytes); nothing else of
  // the record is taken.
  void pCopyRecordIdentity(const Record& record);

 private:
  // The session is up (12 otherwise) and the caller is not the bus's
  // receive thread (63).
  bool pCheckCommunication();
  // Sends a whole zeroed frame with the opcode (and, unless negative, the
  // mode at ModeOffset) under the communication mutex; the caller holds the
  // device lock.
  bool pSendWholeFrame(uint16_t opcode, int32_t mode);
};

// A network model on KVR_ZelNetFileModel (Base, its model base) whose
// settings live in the host only: the block is never read from the device,
// and store, restore and restart are refused (19, pRefuse). Constructor
// arguments go to Base; the virtual KVR_Object is the model's to name.
template <class Base>
class KVR_ZelNetHostSettings : public Base {
 public:
  template <class... Args>
  explicit KVR_ZelNetHostSettings(Args&&... args)
      : KVR_Object("KVR_ZelNetHostSettings"), Base(std::forward<Args>(args)...) {}

  bool readSettingsBlock(uint8_t*, uint32_t) override { return this->pRefuse(); }
  using KVR_ZelDevice::writeSettingsBlock;
  bool storeSettings(bool) override { return this->pRefuse(); }
  using KVR_ZelSettingsInterface::storeSettings;
  bool restoreDefaultSettings(bool) override { return this->pRefuse(); }

 protected:
  bool pRestart(bool, bool) override { return this->pRefuse(); }
};
