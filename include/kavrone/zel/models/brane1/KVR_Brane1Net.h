#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/common/KVR_FamilyVariant.h>
#include <kavrone/zel/common/KVR_ModelFirmware.h>
#include <kavrone/zel/common/KVR_NetModel.h>
#include <kavrone/zel/common/KVR_ZelNetFileModel.h>
#include <kavrone/zel/net/KVR_ZelNetDmxUniverse.h>

#include <cstdint>

// What the Brane1A and Brane1B on the network share (family row 2,
// "Brane_U1"; the bus tells them apart by serial number): two output
// universes sending plain opcode-23 frames, sampled shows stored as files
// through the old file protocol, the settings facet while open. The device
// object is built from the identity fields of its discovery record only (the
// busy and state bytes and the rest come with the next discovery reply).
//
// Each model's identity, ranges, frame size and facets are its row in
// KVR_Brane1NetFacts.h, which KVR_NetModel answers.
class KVR_API KVR_Brane1Net : public KVR_ZelNetFileModel {
 public:
  static constexpr uint32_t UniverseCount = 2;
  // From this firmware the device is asked about the back-end version.
  static constexpr uint32_t BackEndCheckFirmware = 0x121;

  ~KVR_Brane1Net() override;

  bool isBackEndVersionCheckSupported() override { return getDeviceFirmwareVersion() >= BackEndCheckFirmware; }
  unsigned int getUniversesCount() override { return UniverseCount; }
  const KVR_DmxUniverseConfiguration* getUniverseConfiguration(unsigned int index) const override;

 protected:
  KVR_Brane1Net(const KVR_HostAddress& deviceAddress, const KVR_HostAddress& networkMask, KVR_ZelNetBus* bus);
};

// A DMX port of a Brane1 on the network: 512 slots, output only, sent
// plain. It is an output for its whole life: getIoMode answers Output,
// setIoMode accepts Output only and changes nothing, receiving gives 24.
class KVR_API KVR_Brane1NetDmxUniverse : public KVR_ZelNetDmxUniverse {
 public:
  ~KVR_Brane1NetDmxUniverse() override;

  bool isIoModeSupported(KVR_IoMode mode) const override;
  KVR_IoMode getIoMode() override { return IoMode_Output; }
  bool setIoMode(KVR_IoMode mode) override { return mode == IoMode_Output; }
  bool receiveDmx(KVR_DmxSecuredBuffer& frame) override;

 protected:
  KVR_Brane1NetDmxUniverse(uint16_t index, KVR_Brane1Net* owner, const KVR_DmxUniverseConfiguration* configuration);
  // Always an output: every frame is sent.
  bool pHasIoSwitching() const override { return false; }
};

// How a Brane1 network model is built: this device after its family class,
// the block size and the settings answers (as Answers asks) from the family.
template <class Model, class Family, KVR_FamilyAnswers Answers>
using KVR_Brane1NetVariant =
    KVR_FamilyVariant<Family,
                      KVR_NetModel<Model, KVR_ModelFirmware<Model, KVR_Brane1Net>, KVR_NetModelFamilyAnswers::BlockSize>,
                      Answers>;
