#pragma once

#include <kavrone/core/KVR_Device.h>
#include <kavrone/facets/KVR_FirmwareChannel.h>
#include <kavrone/facets/KVR_FirmwareManagementInterface.h>
#include <kavrone/facets/KVR_ZelSettingsInterface.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Object.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// Base of every device of the maker's own families, USB and network alike:
// the library's device joined with the settings and firmware facets that
// every such device has. It holds what those share: the serial number, the
// name and password records of the settings-block header, the device-wide
// DMX input/output mode last asked for, whether the settings in memory match
// the device's, and the firmware-compatibility decision.
//
// The transports (opening, the settings block on the wire, the back-end
// version question) and the models (version range, images, block size) fill
// the pure operations. Every base is virtual, so one device object holds each
// once however many family and transport branches lead to it.
//
// Threads: initialize and the busy-device step run on the thread that called
// KVR_Device::open, under the device mutex; the busy-device step blocks it up
// to BusyDeviceTimeoutMs waiting for the library instance that holds the
// device. The plain field getters take no lock (the fields are 32-bit or
// smaller).
class KVR_API KVR_ZelDevice : public virtual KVR_Object,
                              public virtual KVR_Device,
                              public virtual KVR_ZelSettingsInterface,
                              public virtual KVR_FirmwareManagementInterface {
 public:
  // The 32-byte header every family's settings block begins with.
  static constexpr uint32_t SettingsHeaderSize = 32;
  static constexpr uint32_t SerialOffset = 0;
  static constexpr uint32_t ReservedOffset = 4;
  static constexpr uint32_t NameOffset = 12;
  static constexpr uint32_t PasswordOffset = 22;
  // Length of the name and password records.
  static constexpr uint32_t RecordLength = 10;
  // How long the busy-device step waits for the holding instance's answer.
  static constexpr uint64_t BusyDeviceTimeoutMs = 10000;

  // Outcome of the firmware-compatibility decision.
  enum FirmwareStatus : int32_t {
    FirmwareUndecided = -1,
    FirmwareIsLibraryVersion = 0,
    FirmwareInRange = 1,
    FirmwareNewerAccepted = 2,
    FirmwareNewerRefused = 3,
    FirmwareOlder = 4,
  };

  ~KVR_ZelDevice() override;

  // Model and transport operations.
  // Whether the device firmware can be asked about the library's back-end
  // version.
  virtual bool isBackEndVersionCheckSupported() = 0;
  // Asks the device whether its firmware works with this library's back-end
  // version; false when the question cannot be asked.
  virtual bool checkDeviceFirmwareCompatible(bool& compatible) = 0;
  // Clears the settings-synchronised flag: memory holds changes the device
  // does not have yet.
  virtual void pSettingsChanged();
  // The device-wide DMX input/output mode last asked for; -1 when not set.
  virtual int32_t getDmxIoMode() const { return m_dmxIoMode; }
  virtual uint32_t getMinSerialNumber() const = 0;
  virtual uint32_t getMaxSerialNumber() const = 0;
  // The image the library carries for the channel; another channel records
  // error 28 and gives null (0 for the size).
  virtual const uint8_t* getFirmwareImage(KVR_FirmwareChannel channel) = 0;
  // The 128-byte header of an enciphered image, or null for plain images.
  virtual const uint8_t* getFirmwareHeader(KVR_FirmwareChannel channel) = 0;
  virtual uint32_t getFirmwareImageSize(KVR_FirmwareChannel channel) = 0;
  virtual uint32_t getMinFirmwareVersion() const = 0;
  virtual uint32_t getMaxFirmwareVersion() const = 0;
  // Writes the firmware file of the channel to a stream the caller owns:
  // header length (u32 LE, 128), the header, image length N (u32 LE), the
  // image. A model without a header (plain images) gets error 19 and nothing
  // is written; an image getter's failure leaves the stream untouched too.
  virtual bool writeFirmwareFile(KVR_FirmwareChannel channel, std::ostream& out);
  virtual uint32_t getSettingsBlockSize() const = 0;
  // Sizes the vector to the model's settings block and reads the whole block
  // from the device; error 12 and the vector untouched when the
  // communication is not open.
  virtual bool readConfigurationBlock(std::vector<unsigned char>& block);
  // Tells the device the back-end version again once the compatibility is
  // decided.
  virtual bool pSendBackEndVersion() = 0;
  // Whether the calling thread may talk to the device now.
  virtual bool pAskBusForDevice(bool flag) = 0;
  // The settings-synchronised flag; the argument is not used.
  virtual bool areSettingsSynchronized(bool flag) const;
  // Reads the settings block into the fields and the model's mirror while
  // the settings-synchronised flag is clear, then sets it; true when there
  // was nothing to read.
  virtual bool updateParameters(bool full) = 0;
  // Takes a block received from another library instance as the device's
  // settings; error 19 here.
  virtual bool applyConfigurationBlock(const std::vector<unsigned char>& block);
  // The compatibility check of a device another program holds.
  virtual bool initializeBusyDevice();
  // Stores the mode and marks the settings changed; a transport first sends
  // it to the device.
  virtual bool pSetDmxIoMode(int32_t mode);
  // Hands a transport error to the transport's handler; nothing here.
  virtual void pForwardUsbError(uint32_t error, bool quiet);
  // Waits until the device is no longer busy; true at once here.
  virtual bool waitWhileBusy();
  // Reads the device's 16-byte hardware identifier.
  virtual bool readHardwareUid(uint8_t* uid) = 0;

  // The guarded settings writer every model's store goes through: refuses
  // (error 31) a block whose serial number or identity word 1 is not the
  // device's, puts the device object's identity word 2, name record and
  // password record into bytes 8 to 31 of its own copy (the caller's block
  // is never changed), then writes it raw. So only the fields from byte 32
  // change through the setting items; the name and password only through
  // setName and setPassword.
  template <uint32_t Length>
  bool writeSettingsBlock(std::array<uint8_t, Length> block) {
    static_assert(Length >= SettingsHeaderSize, "a settings block begins with its header");
    return pWriteGuardedSettingsBlock(block.data(), Length);
  }
  using KVR_ZelSettingsInterface::writeSettingsBlock;

  // The mode under the device mutex.
  bool setDmxIoMode(int32_t mode);
  int32_t getFirmwareCompatibilityStatus() const { return m_firmwareStatus; }

  // The settings block as handed to another library instance: read, then
  // with the model's secrets zeroed so none leaves the process.
  bool readSettingsBlockForHandOver(std::vector<unsigned char>& block);

  // False with error 63 when called on the thread that delivers the
  // device's data (its receiving thread), where waiting for the device would
  // never end; the families also refuse a device that cannot communicate.
  // allowDeliveryThread lets that thread through. True here.
  virtual bool checkCallingThread(bool allowDeliveryThread);
  // The device's serial number; 0 until the settings block was read.
  virtual uint32_t getSerialNumber() const { return m_serialNumber; }
  // The device's configuration (its settings block) is available, read once
  // when it has not been yet; flag is passed on to the family. True here.
  virtual bool isConfigReady(bool flag);
  // The device can serve storage requests now. The flag is passed on to the
  // family's query (the storage layers pass false). A family whose device
  // cannot tell answers true.
  virtual bool isDeviceReady(bool flag);

  // Device: the firmware facet (10) always, the settings facet (15) while
  // the communication is open.
  using KVR_Device::getInterface;
  bool isInterfaceSupported(KVR_InterfaceType type) const override;
  // One operation answers the device's and the settings facet's type id.
  KVR_DeviceTypeId getDeviceTypeId() const override = 0;
  KVR_Interface* getInterface(KVR_InterfaceType type) override;
  // The settings facet's name.
  KVR_WString getDeviceName() override;
  // "ZEL:", the type name, ":", the serial number in decimal.
  std::string pGetUID() const override;

  // Settings facet. getName shows control bytes of the record escaped;
  // getPassword returns the record's bytes as they are. The setters copy at
  // most 10 bytes (with a terminator when shorter) and leave the device
  // alone until storeSettings.
  KVR_WString getName() override;
  void setName(std::string name) override;
  std::string getPassword() override;
  void setPassword(std::string password) override;
  bool reloadSettings() override;

  // Firmware facet.
  unsigned int getDeviceFirmwareVersion() override { return m_deviceFirmwareVersion; }
  bool isDeviceFirmwareCompatible(bool& compatible) override;

 protected:
  KVR_ZelDevice();

  // Decides the firmware-compatibility status once (again when forced); an
  // undecidable question leaves it at -1.
  bool pDecideFirmwareCompatibility(bool force);
  // What KVR_Device::open runs once the transport is open (state 1): the
  // compatibility decision, the settings read, the base initialisation.
  virtual bool initialize(bool full);
  bool resetAuxiliaryObject(bool fullOpen) override { return initialize(fullOpen); }
  // The busy-device step: the configuration from the instance that holds the
  // device. applicationId is that instance (0: whichever holds it) and is set
  // to the one that answered.
  bool pInitializeBusyDevice(unsigned long long& applicationId) override;
  // Deletes the setting items when the device is destroyed.
  void pOnStateChanged(KVR_DeviceState oldState, KVR_DeviceState newState) override;
  // Zeroes the secrets of a settings block before it leaves the process: the
  // header's password record here; a model with more passwords in its block
  // extends it.
  virtual void pClearSecrets(std::vector<unsigned char>& block);

  // The transport sets the version the device reports.
  void pSetDeviceFirmwareVersion(uint16_t version) { m_deviceFirmwareVersion = version; }
  // A transport that learns the serial number before the block (a USB
  // descriptor) sets it here.
  void pSetSerialNumber(uint32_t serial) { m_serialNumber = serial; }
  void pSetSettingsSynchronized(bool on) { m_settingsSynchronized = on; }
  // Fills the serial number, reserved words and records from a block's
  // header (at least SettingsHeaderSize bytes), and puts them back into one.
  void pTakeSettingsHeader(const uint8_t* block);
  void pPutSettingsHeader(uint8_t* block) const;

  // The guarded writer on a copy the caller lets it change.
  bool pWriteGuardedSettingsBlock(uint8_t* block, uint32_t length);
  // The unguarded default writer: a copy of the model's default block with
  // bytes 0 to 11 (serial number and identity words) taken from the device
  // object, the name and password records as the defaults give them, written
  // raw. No identity check: the identity is the device's by construction.
  bool pWriteDefaultSettingsBlock(const uint8_t* defaults, uint32_t length);
  // The store every family does the same way, under the device mutex: true
  // at once while the settings are synchronised; else the guarded write of
  // the family's block, the flag set, and unless noRestart a restart (first
  // false, second true) whose result is returned.
  bool pStoreSettingsBlock(const uint8_t* block, uint32_t length, bool noRestart);
  // The defaults every family restores the same way, under the device
  // mutex: the default writer, then, when cache is given, the written block
  // becomes the family's copy and the header fields (the device holds what
  // memory holds again); unless noRestart, a restart and reloadSettings.
  bool pRestoreDefaultSettingsBlock(const uint8_t* defaults, uint32_t length, uint8_t* cache, bool noRestart);
  // A block received from another library instance: refused (error 28) when
  // shorter than the model's block; else its header becomes the device's,
  // the family's copy takes its first length bytes and the settings count as
  // synchronised.
  bool pAcceptConfigurationBlock(const std::vector<unsigned char>& block, uint8_t* cache, uint32_t length);

 private:
  // Set by the thread that takes a record or a block and read by others (the
  // poll thread names the device by its serial), so they are atomic.
  std::atomic<uint16_t> m_deviceFirmwareVersion{0};
  std::atomic<uint32_t> m_serialNumber{0};
  uint32_t m_reserved[2] = {0, 0};
  uint8_t m_name[RecordLength] = {};
  uint8_t m_password[RecordLength] = {};
  int32_t m_dmxIoMode = -1;
  bool m_settingsSynchronized = false;
  int32_t m_firmwareStatus = FirmwareUndecided;
};
