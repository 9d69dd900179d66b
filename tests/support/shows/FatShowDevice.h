#pragma once

#include <vector>

#include "kavrone/shows/KVR_SSAForFileManagerDevices.h"
#include "kavrone/shows/KVR_SsaSpecificationTemplate.h"
#include "kavrone/storage/KVR_IoDiskInterface.h"
#include "kavrone/storage/KVR_ZelFatFsFileManagerInterface.h"
#include "support/FakeZelDeviceBase.h"
#include "zeldevice/KVR_ZelDevice.h"

// A sector device that moves the sectors of another one, which the test
// keeps: a file manager owns and deletes its sector device. Counts the
// transfers made while the watched mutex was not held by the calling thread.
class ForwardingSectorDevice : public KVR_IoDiskInterface {
 public:
  ForwardingSectorDevice(KVR_IoDiskInterface& target, const KVR_Mutex* watched, int* unlocked)
      : m_target(target), m_watched(watched), m_unlocked(unlocked) {}
  KVR_DiskStatusFlags status() override { return m_target.status(); }
  KVR_DiskStatusFlags initialize() override { return m_target.initialize(); }
  KVR_DiskResult ioctl(uint8_t command, void* buffer) override { return m_target.ioctl(command, buffer); }
  uint32_t getSectorSize() override { return m_target.getSectorSize(); }
  KVR_DiskResult writeSectors(const uint8_t* buffer, uint32_t sector, uint32_t count) override {
    watch();
    return m_target.writeSectors(buffer, sector, count);
  }
  KVR_DiskResult readSectors(uint8_t* buffer, uint32_t sector, uint32_t count) override {
    watch();
    return m_target.readSectors(buffer, sector, count);
  }

 private:
  void watch() {
    if (m_watched && m_unlocked && !m_watched->isLockedByCallingThread()) ++*m_unlocked;
  }

  KVR_IoDiskInterface& m_target;
  const KVR_Mutex* m_watched;
  int* m_unlocked;
};

// One of the maker's devices of the sampled model Model whose storage is a
// FAT volume on the test's sector device: its file manager (types 16 and 25)
// is a KVR_ZelFatFsFileManagerInterface, its sampled facet (types 5 and 6)
// the device itself. A test may hand interface type 16 another file manager
// (writer16), while fileManagerInterface() stays the FAT one.
template <class Model>
class FatShowDevice final : public FakeZelDeviceBase,
                            public KVR_SSAForFileManagerDevices,
                            public KVR_SsaSpecificationTemplate<Model> {
 public:
  explicit FatShowDevice(KVR_IoDiskInterface& disk, KVR_DeviceTypeId type = 41)
      : KVR_Object("FatShowDevice"), KVR_SSAForFileManagerDevices(this), m_disk(disk), m_type(type) {
    resetAuxiliaryObject(true);
  }

  KVR_ZelFatFsFileManagerInterface* fat() {
    return dynamic_cast<KVR_ZelFatFsFileManagerInterface*>(fileManagerInterface());
  }

  using KVR_Device::getInterface;
  // The sampled facet's progress listeners, not the firmware facet's.
  using KVR_SSAForFileManagerDevices::addCallBackOnProgress;
  using KVR_SSAForFileManagerDevices::removeCallBackOnProgress;
  bool isInterfaceSupported(KVR_InterfaceType type) const override {
    return type == KVR_InterfaceType_FileManager || type == KVR_InterfaceType_ZelFatFsFileManager ||
           type == KVR_InterfaceType_DmxComputedStandAlone || type == KVR_InterfaceType_DmxSampledStandAlone;
  }
  KVR_Interface* getInterface(KVR_InterfaceType type) override {
    switch (type) {
      case KVR_InterfaceType_FileManager:
        return writer16 ? writer16 : fileManagerInterface();
      case KVR_InterfaceType_ZelFatFsFileManager:
        return fileManagerInterface();
      case KVR_InterfaceType_DmxComputedStandAlone:
      case KVR_InterfaceType_DmxSampledStandAlone:
        return static_cast<KVR_DmxSampledStandAloneInterface*>(this);
      default:
        return KVR_Device::getInterface(type);
    }
  }
  KVR_DeviceTypeId getDeviceTypeId() const override { return m_type; }
  KVR_BusType getOwnerBusType() const override { return KVR_BusType_ZelUsb; }
  bool pIsCommunicationOpen() const override { return true; }
  std::string getConnectionName() const override { return "USB"; }
  std::string pGetUID() const override { return "fat-show"; }
  KVR_FileManagerInterface* pCreateFileManager() override {
    sectors = new ForwardingSectorDevice(m_disk, static_cast<KVR_Mutex*>(this), &transfersWithoutLock);
    return new KVR_ZelFatFsFileManagerInterface(this, sectors, KVR_FileManagerInterface::Type_FatFs);
  }

  bool isDeviceReady(bool) override {
    ++readinessQueries;
    return ready;
  }
  bool readConfigurationBlock(std::vector<unsigned char>&) override { return false; }

  bool enterStandAloneMode() override { return true; }
  bool leaveStandAloneMode() override { return true; }
  bool isInStandAloneMode() override { return false; }

  bool ready = true;
  int readinessQueries = 0;
  // Sector transfers made while this thread did not hold the device mutex.
  int transfersWithoutLock = 0;
  KVR_FileManagerInterface* writer16 = nullptr;
  // The sector device of the current file manager, owned by it.
  KVR_IoDiskInterface* sectors = nullptr;

 protected:
  void pClearSecrets(std::vector<unsigned char>&) override {}

 private:
  KVR_IoDiskInterface& m_disk;
  KVR_DeviceTypeId m_type;
};
