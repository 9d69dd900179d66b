#pragma once

#include <kavrone/core/KVR_Interface.h>
#include <kavrone/zel/common/KVR_ModelFacts.h>
#include <kavrone/zel/common/KVR_SharedModelFacts.h>

#include <cstdint>

// The facts of the Brane2 line: the Brane2A, the Brane2B and the Brane2C
// with their bootloaders.
namespace kvr_brane2_facts {

// The first Brane2B firmware with the settings facet.
inline constexpr uint32_t Brane2BSettingsFirmware = 0x92;
// The one Brane2C firmware the library drives.
inline constexpr uint32_t Brane2CFirmware = 0x91;

// The Brane2A and the Brane2C are plain show devices; the Brane2B adds the
// settings facet from firmware 0x92 on.
inline constexpr auto Brane2BFacetRows = KVR_FacetRowsPlus(
    KVR_ShowStoreFacetRows, {KVR_InterfaceType_ZelSettings, KVR_FacetWhen::AsBase, Brane2BSettingsFirmware});

inline constexpr KVR_CsaModelLimits Brane2AShowLimits{
    .showMemorySize = 4096,
    .maxScenes = 24,
    .maxTimeTriggers = 0,
    .maxChannels = 128,
    .maxPortTriggers = 1,
    .endianness = BigEndian,
    .erasedByFilling = false,
    .showFormatVersion = 2,
    .automaticBlackoutScene = true,
    .startsLastPlayedScene = false,
};

// The Brane2A's firmware images, one per release channel.
inline constexpr KVR_FirmwareImageFacts Brane2AImages[] = {
    {KVR_FirmwareChannel_Stable, 0x111, 1338901848, 13052, 128},
    {KVR_FirmwareChannel_Beta, 0x111, 1338901848, 13052, 128},
    {KVR_FirmwareChannel_Testing, 0x112, 1385653836, 14248, 128},
};

inline constexpr KVR_UsbModelFacts Brane2A{
    .productId = 0x461,
    .bootloaderProductId = 0x460,
    .typeId = 35,
    .bootloaderTypeId = 36,
    .serials = {450001, 454000},
    .firmware = {0x111, 0x112},
    .dmxOutTransferMode = 1,
    .pictureFile = "images.xrc",
    .pictureItem = "BRANE2.svg",
    .settingsBlockSize = 432,
    .facets = {KVR_ShowStoreFacetRows, KVR_FacetRest::Base},
    .name = "Brane2A",
    .maxDrivenFirmware = 0x112,
    .standAlone = {&Brane2AShowLimits},
    .firmwareHolder = {.name = "KVR_Brane2A_Firmware", .images = Brane2AImages},
};

inline constexpr KVR_CsaModelLimits Brane2BShowLimits{
    .showMemorySize = 77824,
    .maxScenes = 99,
    .maxTimeTriggers = 0,
    .maxChannels = 512,
    .maxPortTriggers = 255,
    .endianness = BigEndian,
    .erasedByFilling = false,
    .showFormatVersion = 2,
    .automaticBlackoutScene = true,
    .startsLastPlayedScene = false,
};

// The Brane2B's firmware images, one per release channel.
inline constexpr KVR_FirmwareImageFacts Brane2BImages[] = {
    {KVR_FirmwareChannel_Stable, 0x92, 1398179192, 26196, 128},
    {KVR_FirmwareChannel_Beta, 0x92, 1398179192, 26196, 128},
    {KVR_FirmwareChannel_Testing, 0x94, 1463671933, 26840, 128},
};

inline constexpr KVR_UsbModelFacts Brane2B{
    .productId = 0x501,
    .bootloaderProductId = 0x500,
    .typeId = 37,
    .bootloaderTypeId = 38,
    .serials = {550001, 555000},
    .firmware = {0x91, 0x92},
    .dmxOutTransferMode = 0,
    .pictureFile = "images.xrc",
    .pictureItem = "BRANE2B.svg",
    .settingsBlockSize = 808,
    .facets = {Brane2BFacetRows, KVR_FacetRest::Base},
    .name = "Brane2B",
    .maxDrivenFirmware = 0x92,
    .standAlone = {&Brane2BShowLimits},
    .firmwareHolder = {.name = "KVR_Brane2B_Firmware", .images = Brane2BImages},
};

// The Brane2C's firmware images: one release on every channel.
inline constexpr auto Brane2CImages = KVR_OneReleaseImages(0x91, 1398179505, 23160, 128);

// The Brane2C accepts every serial number and takes the Brane2A's shows.
// Its bootloader shows the Brane2B's picture, not this one.
inline constexpr KVR_UsbModelFacts Brane2C{
    .productId = 0x521,
    .bootloaderProductId = 0x520,
    .typeId = 39,
    .bootloaderTypeId = 40,
    .serials = {0, 0xFFFFFFFF},
    .firmware = {Brane2CFirmware, Brane2CFirmware},
    .dmxOutTransferMode = 0,
    .pictureFile = "images.xrc",
    .pictureItem = "BRANE2.svg",
    .settingsBlockSize = 422,
    .facets = {KVR_ShowStoreFacetRows, KVR_FacetRest::Base},
    .name = "Brane2C",
    .maxDrivenFirmware = 0x91,
    .standAlone = {&Brane2AShowLimits},
    .firmwareHolder = {.name = "KVR_Brane2C_Firmware", .images = Brane2CImages},
};

// The Brane2C accepts any serial number; the factory numbers new devices in
// the block after the Brane2A's.
inline constexpr KVR_Range32 Brane2CProducedSerials{454001, 470000};

}  // namespace kvr_brane2_facts
