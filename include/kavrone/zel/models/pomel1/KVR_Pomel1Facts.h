#pragma once

#include <kavrone/core/KVR_Interface.h>
#include <kavrone/zel/common/KVR_ModelFacts.h>

#include <cstdint>

// The facts of the Pomel1 line: the Pomel1A on firmware below the 0x90
// generation (the transition class) and from it, with their bootloader.
// Both classes drive the same device, so everything but the type id and
// the stand-alone facet's condition is the same.
namespace kvr_pomel1_facts {

// DMX I/O and the ports while Open; the computed stand-alone show store
// while Open with channels in its limits; the rest as the generation.
inline constexpr KVR_FacetRow Pomel1AFacetRows[] = {
    {.type = KVR_InterfaceType_DmxIo, .when = KVR_FacetWhen::Open},
    {.type = KVR_InterfaceType_IoPort, .when = KVR_FacetWhen::Open},
    {.type = KVR_InterfaceType_DmxComputedStandAlone, .when = KVR_FacetWhen::Open, .needsShowChannels = true},
};

// The transition class: the stand-alone facet also needs firmware 3 or
// later in the low 16 bits of the version (the model's own test).
inline constexpr KVR_FacetRow Pomel1ATransitionFacetRows[] = {
    {.type = KVR_InterfaceType_DmxIo, .when = KVR_FacetWhen::Open},
    {.type = KVR_InterfaceType_IoPort, .when = KVR_FacetWhen::Open},
    {.type = KVR_InterfaceType_DmxComputedStandAlone,
     .when = KVR_FacetWhen::Open,
     .needsShowChannels = true,
     .custom = true},
};

inline constexpr KVR_CsaModelLimits Pomel1AShowLimits{
    .showMemorySize = 28672,
    .maxScenes = 255,
    .maxTimeTriggers = 0,
    .maxChannels = 512,
    .maxPortTriggers = 3,
    .endianness = BigEndian,
    .erasedByFilling = true,
    .showFormatVersion = 2,
    .automaticBlackoutScene = false,
    .startsLastPlayedScene = false,
};

// The Pomel1A's firmware images: one release on every channel.
inline constexpr KVR_FirmwareImageFacts Pomel1AImages[] = {
    {KVR_FirmwareChannel_Stable, 0x93, 1499870708, 32404, 33},
    {KVR_FirmwareChannel_Beta, 0x93, 1499870708, 32404, 33},
    {KVR_FirmwareChannel_Testing, 0x93, 1499870708, 32404, 33},
};

// Any serial number is the Pomel1A's.
inline constexpr KVR_UsbModelFacts Pomel1A{
    .productId = 0x541,
    .bootloaderProductId = 0x540,
    .typeId = 46,
    .bootloaderTypeId = 44,
    .serials = {0, 0xFFFFFFFF},
    .firmware = {4, 0x93},
    .dmxOutTransferMode = 0,
    .pictureFile = "images.xrc",
    .pictureItem = "pomelFront_HM.svg",
    .settingsBlockSize = 90,
    .facets = {Pomel1AFacetRows, KVR_FacetRest::Base},
    .name = "Pomel1A",
    .maxDrivenFirmware = 0x93,
    .standAlone = {&Pomel1AShowLimits},
    .firmwareHolder = {.name = "KVR_Pomel1A_Firmware", .images = Pomel1AImages},
};

// The Pomel1A accepts any serial number; the factory numbers new devices in
// the block after the Kelto9M's.
inline constexpr KVR_Range32 Pomel1AProducedSerials{800001, 900000};

// The transition class takes shows of 256 channels at most.
inline constexpr KVR_CsaModelLimits Pomel1ATransitionShowLimits{
    .showMemorySize = 28672,
    .maxScenes = 255,
    .maxTimeTriggers = 0,
    .maxChannels = 256,
    .maxPortTriggers = 3,
    .endianness = BigEndian,
    .erasedByFilling = true,
    .showFormatVersion = 2,
    .automaticBlackoutScene = false,
    .startsLastPlayedScene = false,
};

inline constexpr KVR_UsbModelFacts Pomel1ATransition{
    .productId = Pomel1A.productId,
    .bootloaderProductId = Pomel1A.bootloaderProductId,
    .typeId = 45,
    .bootloaderTypeId = Pomel1A.bootloaderTypeId,
    .serials = Pomel1A.serials,
    .firmware = Pomel1A.firmware,
    .dmxOutTransferMode = Pomel1A.dmxOutTransferMode,
    .pictureFile = Pomel1A.pictureFile,
    .pictureItem = Pomel1A.pictureItem,
    .settingsBlockSize = Pomel1A.settingsBlockSize,
    .facets = {Pomel1ATransitionFacetRows, KVR_FacetRest::Base},
    .name = Pomel1A.name,
    .maxDrivenFirmware = Pomel1A.maxDrivenFirmware,
    .standAlone = {&Pomel1ATransitionShowLimits},
    // The images are the Pomel1A's, registered with its row.
    .firmwareHolder = {.name = Pomel1A.firmwareHolder.name},
};

}  // namespace kvr_pomel1_facts
