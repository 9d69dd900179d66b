#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/zel/common/KVR_BlockSettingsWrites.h>
#include <kavrone/zel/common/KVR_ModelFirmware.h>
#include <kavrone/zel/models/kelto8/KVR_Kelto8.h>

#include <cstdint>

// What the Kelto8A and the Kelto8C answer alike, between the Kelto8 and the
// model: no busy wait, firmware updates through the bootloader, and the two
// enciphered universes 0 and 1 (512 channels, input and output, no RDM;
// another index records 24 and answers null). Each model adds its settings.
class KVR_API KVR_Kelto8AC : public KVR_Kelto8 {
 public:
  // The "Invert DMX1/DMX2" item both models have.
  static constexpr uint32_t SUID_Invert = 29;

  using KVR_Kelto8::KVR_Kelto8;
  ~KVR_Kelto8AC() override;

  bool waitWhileBusy() override { return true; }
  bool pCanUpdatefirmware() const override { return true; }

  KVR_DmxUniverse* pCreateDmxUniverse(unsigned int index) override;
  unsigned int getUniversesCount() override { return 2; }
};

// The layers between KVR_Kelto8AC and the Kelto8A or Kelto8C class (Model):
// the ids of the model's row (Model::Facts), the images of its firmware
// holder (KVR_ModelFirmware) and the settings store and restore
// (KVR_BlockSettingsWrites; the model says whether they restart).
template <class Model>
class KVR_Kelto8ACModel : public KVR_BlockSettingsWrites<Model, KVR_ModelFirmware<Model, KVR_Kelto8AC>> {
  using Layer = KVR_BlockSettingsWrites<Model, KVR_ModelFirmware<Model, KVR_Kelto8AC>>;

 public:
  static constexpr uint16_t ProductId = Model::Facts.productId;
  static constexpr uint16_t BootloaderProductId = Model::Facts.bootloaderProductId;
  static constexpr KVR_DeviceTypeId TypeId = Model::Facts.typeId;

  using Layer::Layer;
};
