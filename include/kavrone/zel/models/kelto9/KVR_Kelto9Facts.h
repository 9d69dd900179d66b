#pragma once

#include <kavrone/core/KVR_Interface.h>
#include <kavrone/zel/common/KVR_ModelFacts.h>
#include <kavrone/zel/common/KVR_SharedModelFacts.h>

#include <cstdint>

// The facts of the Kelto9 line: the line base's facets, the Kelto9A, the
// Kelto9B and the Kelto9C with their bootloaders, and the Kelto9M and the
// Kelto9S (built on the ECC base, which reads their rows).
namespace kvr_kelto9_facts {

// The last Kelto9A firmware with the 64-byte block and no settings facet.
inline constexpr uint32_t Kelto9ALastShortBlockFirmware = 0x111;
// The first Kelto9B firmware that takes a settings block.
inline constexpr uint32_t Kelto9BFirstSettingsFirmware = 0x121;

// Every Kelto9: DMX I/O while Open; every other kind as the generation.
inline constexpr KVR_FacetRow LineFacetRows[] = {
    {KVR_InterfaceType_DmxIo, KVR_FacetWhen::Open},
};
inline constexpr KVR_FacetSet LineFacets{LineFacetRows, KVR_FacetRest::Base};

// The Kelto9A: a plain show device (DMX I/O, the ports and the computed
// stand-alone show store while Open); the settings as the Kelto9 from firmware 0x112 on (not on the
// short-block firmware 0x111 and older).
inline constexpr auto Kelto9AFacetRows = KVR_FacetRowsPlus(
    KVR_ShowStoreFacetRows, {KVR_InterfaceType_ZelSettings, KVR_FacetWhen::AsBase, Kelto9ALastShortBlockFirmware + 1});

inline constexpr KVR_CsaModelLimits Kelto9AShowLimits{
    .showMemorySize = 8192,
    .maxScenes = 20,
    .maxTimeTriggers = 0,
    .maxChannels = 512,
    .maxPortTriggers = 255,
    .endianness = BigEndian,
    .erasedByFilling = false,
    .showFormatVersion = 2,
    .automaticBlackoutScene = false,
    .startsLastPlayedScene = false,
};

// The Kelto9A's firmware images, one per release channel.
inline constexpr KVR_FirmwareImageFacts Kelto9AImages[] = {
    {KVR_FirmwareChannel_Stable, 0x111, 1350035491, 12120, 128},
    {KVR_FirmwareChannel_Beta, 0x111, 1350035491, 12120, 128},
    {KVR_FirmwareChannel_Testing, 0x111, 1510151408, 14444, 128},
};

inline constexpr KVR_UsbModelFacts Kelto9A{
    .productId = 0x441,
    .bootloaderProductId = 0x440,
    .typeId = 21,
    .bootloaderTypeId = 22,
    // Only firmware 0x111 is the library's: the compatible range is empty.
    .serials = {350001, 357974},
    .firmware = {0x119, 0x111},
    .dmxOutTransferMode = 1,
    .pictureFile = "images.xrc",
    .pictureItem = "B6.svg",
    .settingsBlockSize = 96,
    .facets = {Kelto9AFacetRows, KVR_FacetRest::Base},
    .name = "Kelto9A",
    .maxDrivenFirmware = 0x111,
    .standAlone = {&Kelto9AShowLimits},
    .firmwareHolder = {.name = "KVR_Kelto9A_Firmware", .images = Kelto9AImages},
};

// The Kelto9B: as the Kelto9A, with the settings from firmware 0x121 on.
inline constexpr auto Kelto9BFacetRows = KVR_FacetRowsPlus(
    KVR_ShowStoreFacetRows, {KVR_InterfaceType_ZelSettings, KVR_FacetWhen::AsBase, Kelto9BFirstSettingsFirmware});

inline constexpr KVR_CsaModelLimits Kelto9BShowLimits{
    .showMemorySize = 28672,
    .maxScenes = 255,
    .maxTimeTriggers = 0,
    .maxChannels = 256,
    .maxPortTriggers = 255,
    .endianness = BigEndian,
    .erasedByFilling = true,
    .showFormatVersion = 2,
    .automaticBlackoutScene = false,
    .startsLastPlayedScene = false,
};

// The Kelto9B's firmware images: one release on every channel.
inline constexpr auto Kelto9BImages = KVR_OneReleaseImages(0x122, 1524663844, 20128, 128);

inline constexpr KVR_UsbModelFacts Kelto9B{
    .productId = 0x511,
    .bootloaderProductId = 0x510,
    .typeId = 23,
    .bootloaderTypeId = 24,
    .serials = {340001, 379000},
    .firmware = {0x122, 0x122},
    .dmxOutTransferMode = 0,
    .pictureFile = "images.xrc",
    .pictureItem = "B6.svg",
    .settingsBlockSize = 90,
    .facets = {Kelto9BFacetRows, KVR_FacetRest::Base},
    .name = "Kelto9B",
    .maxDrivenFirmware = 0x122,
    .standAlone = {&Kelto9BShowLimits},
    .firmwareHolder = {.name = "KVR_Kelto9B_Firmware", .images = Kelto9BImages},
};

// The Kelto9C's firmware images: one release on every channel.
inline constexpr auto Kelto9CImages = KVR_OneReleaseImages(0x111, 1326277497, 10064, 128);

// The Kelto9C: the facets of the Kelto9.
inline constexpr KVR_UsbModelFacts Kelto9C{
    .productId = 0x451,
    .bootloaderProductId = 0x450,
    .typeId = 25,
    .bootloaderTypeId = 26,
    .serials = {750001, 771000},
    .firmware = {0x91, 0x111},
    .dmxOutTransferMode = 0,
    .pictureFile = "images.xrc",
    .pictureItem = "B6.svg",
    .settingsBlockSize = 96,
    .facets = {{}, KVR_FacetRest::Base},
    .name = "Kelto9C",
    .maxDrivenFirmware = 0x111,
    .firmwareHolder = {.name = "KVR_Kelto9C_Firmware", .images = Kelto9CImages},
};

// The Kelto9M and the Kelto9S have the facets of a show device whose show
// store may be empty (KVR_ChannelShowStoreFacetRows).
inline constexpr KVR_CsaModelLimits Kelto9MShowLimits{
    .showMemorySize = 73728,
    .maxScenes = 99,
    .maxTimeTriggers = 0,
    .maxChannels = 512,
    .maxPortTriggers = 65535,
    .endianness = BigEndian,
    .erasedByFilling = true,
    .showFormatVersion = 3,
    .automaticBlackoutScene = false,
    .startsLastPlayedScene = false,
};

// The Kelto9M's firmware images, one per release channel.
inline constexpr KVR_FirmwareImageFacts Kelto9MImages[] = {
    {KVR_FirmwareChannel_Stable, 0x10, 1542981822, 36308, 33},
    {KVR_FirmwareChannel_Beta, 0x02, 1505219976, 33600, 33},
    {KVR_FirmwareChannel_Testing, 0x10, 1542981710, 36308, 33},
};

inline constexpr KVR_UsbModelFacts Kelto9M{
    .productId = 0x601,
    .bootloaderProductId = 0x600,
    .typeId = 53,
    .bootloaderTypeId = 52,
    .serials = {771001, 800000},
    .firmware = {0, 0x10},
    .dmxOutTransferMode = 0,
    .pictureFile = "images.xrc",
    .pictureItem = "B6.svg",
    .settingsBlockSize = 90,
    .facets = {KVR_ChannelShowStoreFacetRows, KVR_FacetRest::Base},
    .name = "Kelto9M",
    .maxDrivenFirmware = 0x10,
    .standAlone = {&Kelto9MShowLimits},
    .firmwareHolder = {.name = "KVR_Kelto9M_Firmware", .images = Kelto9MImages},
};

inline constexpr KVR_CsaModelLimits Kelto9SShowLimits{
    .showMemorySize = 73728,
    .maxScenes = 255,
    .maxTimeTriggers = 0,
    .maxChannels = 512,
    .maxPortTriggers = 255,
    .endianness = BigEndian,
    .erasedByFilling = true,
    .showFormatVersion = 2,
    .automaticBlackoutScene = false,
    .startsLastPlayedScene = false,
};

// The Kelto9S's firmware images, one per release channel.
inline constexpr KVR_FirmwareImageFacts Kelto9SImages[] = {
    {KVR_FirmwareChannel_Stable, 0x10, 1544451088, 34432, 33},
    {KVR_FirmwareChannel_Beta, 0x01, 1452156136, 31464, 33},
    {KVR_FirmwareChannel_Testing, 0x10, 1544451088, 34432, 33},
};

inline constexpr KVR_UsbModelFacts Kelto9S{
    .productId = 0x591,
    .bootloaderProductId = 0x590,
    .typeId = 51,
    .bootloaderTypeId = 50,
    .serials = {379001, 420000},
    .firmware = {0, 0x10},
    .dmxOutTransferMode = 0,
    .pictureFile = "images.xrc",
    .pictureItem = "B6.svg",
    .settingsBlockSize = 90,
    .facets = {KVR_ChannelShowStoreFacetRows, KVR_FacetRest::Base},
    .name = "Kelto9S",
    .maxDrivenFirmware = 0x10,
    .standAlone = {&Kelto9SShowLimits},
    .firmwareHolder = {.name = "KVR_Kelto9S_Firmware", .images = Kelto9SImages},
};

}  // namespace kvr_kelto9_facts
