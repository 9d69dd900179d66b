#pragma once

#include <kavrone/core/KVR_Interface.h>
#include <kavrone/zel/common/KVR_ModelFacts.h>
#include <kavrone/zel/common/KVR_SharedModelFacts.h>

#include <cstdint>

// The facts of the Brane4 line: the Brane4A with its bootloader.
namespace kvr_brane4_facts {

inline constexpr KVR_CsaModelLimits Brane4AShowLimits{
    .showMemorySize = 65536,
    .maxScenes = 36,
    .maxTimeTriggers = 0,
    .maxChannels = 512,
    .maxPortTriggers = 255,
    .endianness = BigEndian,
    .erasedByFilling = true,
    .showFormatVersion = 3,
    .automaticBlackoutScene = true,
    .startsLastPlayedScene = false,
};

// The Brane4A's firmware images, one per release channel.
inline constexpr KVR_FirmwareImageFacts Brane4AImages[] = {
    {KVR_FirmwareChannel_Stable, 0x96, 1534761583, 40028, 33},
    {KVR_FirmwareChannel_Beta, 0x95, 1506675879, 37980, 33},
    {KVR_FirmwareChannel_Testing, 0x96, 1534761583, 40028, 33},
};

// Any serial number is the Brane4A's. It is a plain show device.
inline constexpr KVR_UsbModelFacts Brane4A{
    .productId = 0x571,
    .bootloaderProductId = 0x570,
    .typeId = 49,
    .bootloaderTypeId = 48,
    .serials = {0, 0xFFFFFFFF},
    .firmware = {2, 0x96},
    .dmxOutTransferMode = 0,
    .pictureFile = "images.xrc",
    .pictureItem = "BRANE4.svg",
    .settingsBlockSize = 96,
    .facets = {KVR_ShowStoreFacetRows, KVR_FacetRest::Base},
    .name = "Brane4A",
    .maxDrivenFirmware = 0x96,
    .standAlone = {&Brane4AShowLimits},
    .firmwareHolder = {.name = "KVR_Brane4A_Firmware", .images = Brane4AImages},
};

// The Brane4A accepts any serial number; the factory numbers new devices in
// a block of their own.
inline constexpr KVR_Range32 Brane4AProducedSerials{560001, 564000};

}  // namespace kvr_brane4_facts
