#pragma once

#include <kavrone/core/KVR_Device.h>
#include <kavrone/zel/common/KVR_ModelFacts.h>
#include <kavrone/zel/common/KVR_NetModelFacts.h>

#include <cstdint>

// The names a model class gives the values of its facts row, for the
// registrations, its bootloader class and the host: the row itself (Facts),
// its ids and its firmware holder's name. A model derives from the one of
// its transport; what else it names from the row (its ranges, a firmware
// bound) it declares itself.
template <const KVR_UsbModelFacts& Row>
struct KVR_UsbModelRowNames {
  static constexpr const KVR_UsbModelFacts& Facts = Row;
  static constexpr uint16_t ProductId = Row.productId;
  static constexpr uint16_t BootloaderProductId = Row.bootloaderProductId;
  static constexpr KVR_DeviceTypeId TypeId = Row.typeId;
  static constexpr const char* FirmwareHolder = Row.firmwareHolder.name;
};

template <const KVR_NetModelFacts& Row>
struct KVR_NetModelRowNames {
  static constexpr const KVR_NetModelFacts& Facts = Row;
  static constexpr KVR_DeviceTypeId TypeId = Row.typeId;
  static constexpr int FamilyRow = Row.familyRow;
  static constexpr const char* FirmwareHolder = Row.firmwareHolder.name;
};
