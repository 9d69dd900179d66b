#pragma once

#include <kavrone/core/KVR_Interface.h>
#include <kavrone/zel/common/KVR_ModelFacts.h>
#include <kavrone/zel/common/KVR_SharedModelFacts.h>

#include <cstdint>

// The facts of the Brane1 line: the USB line base's facets, the Brane1A and
// the Brane1B on USB with their bootloaders, and the block sizes the family
// bases answer.
namespace kvr_brane1_facts {

inline constexpr uint32_t Brane1ABlockSize = 96;
inline constexpr uint32_t Brane1BBlockSize = 104;

// Every Brane1 on USB has the networked file-show device's facets.
inline constexpr KVR_FacetSet LineFacets{KVR_FileShowFacetRows, KVR_FacetRest::Base};

// The Brane1A on its 1K firmware: not a device class of the library, a
// name for the older sampled show it takes (device type 29), whose 40
// scenes fill five of its 25 pages.
inline constexpr KVR_CsaModelLimits Brane1A1KShowLimits = KVR_SampledModelShowLimits(40, 40, 512);
inline constexpr KVR_SsaModelLimits Brane1A1KPageLimits{
    .scenesPerPage = 8,
    .indexesPerPage = 8,
    .maxPages = 25,
    .maxZones = 5,
    .fileVersion = 0,
    .frequencies = {25},
    .frequencyCount = 1,
    .emptyPageOrSceneAllowed = true,
};
inline constexpr KVR_StandAloneLimits Brane1A1KStandAlone{&Brane1A1KShowLimits, &Brane1A1KPageLimits};

// The stand-alone limits of every Brane1 on its current firmware: the
// Brane1A and the Brane1B family classes answer them, and their USB and
// network variants share them.
inline constexpr KVR_CsaModelLimits LineShowLimits = KVR_SampledModelShowLimits(200, 40, 1024);
inline constexpr KVR_SsaModelLimits LinePageLimits = KVR_EveryRatePageLimits(8, 99, 25, 5, 1, true);
inline constexpr KVR_StandAloneLimits LineStandAlone{&LineShowLimits, &LinePageLimits};

// The Brane1AUsb's firmware images, one per release channel.
inline constexpr KVR_FirmwareImageFacts Brane1AImages[] = {
    {KVR_FirmwareChannel_Stable, 0x121, 1494398627, 99352, 0},
    {KVR_FirmwareChannel_Beta, 0x121, 1494398627, 99352, 0},
    {KVR_FirmwareChannel_Testing, 0x121, 1492682594, 99376, 0},
};

inline constexpr KVR_UsbModelFacts Brane1AUsb{
    .productId = 0x401,
    .bootloaderProductId = 0x400,
    .typeId = 31,
    .bootloaderTypeId = 32,
    .serials = {1, 7000},
    .firmware = {0x119, 0x121},
    .dmxOutTransferMode = 0,
    .pictureFile = "images.xrc",
    .pictureItem = "BRANE.svg",
    .settingsBlockSize = Brane1ABlockSize,
    .facets = {{}, KVR_FacetRest::Base},
    .standAlone = LineStandAlone,
    .firmwareHolder = {.name = "KVR_Brane1A_Firmware", .images = Brane1AImages, .keyBlocksFromBootloaderOnly = true},
};

// The factory numbers new Brane1A devices from 1001: the serial numbers up
// to 1000 are those of the Brane1A on its 1K firmware, which the network bus
// does not build a Brane1A for.
inline constexpr KVR_Range32 Brane1AProducedSerials{1001, 7000};

// The Brane1BUsb's firmware images, one per release channel.
inline constexpr KVR_FirmwareImageFacts Brane1BImages[] = {
    {KVR_FirmwareChannel_Stable, 0x121, 1532589083, 78332, 128},
    {KVR_FirmwareChannel_Beta, 0x121, 1532589083, 78332, 128},
    {KVR_FirmwareChannel_Testing, 0x121, 1565691490, 78324, 128},
};

inline constexpr KVR_UsbModelFacts Brane1BUsb{
    .productId = 0x471,
    .bootloaderProductId = 0x470,
    .typeId = 33,
    .bootloaderTypeId = 34,
    .serials = {20001, 45000},
    .firmware = {0x121, 0x121},
    .dmxOutTransferMode = 2,
    .pictureFile = "images.xrc",
    .pictureItem = "BRANE.svg",
    .settingsBlockSize = Brane1BBlockSize,
    .facets = {{}, KVR_FacetRest::Base},
    .name = "Brane1B",
    .maxDrivenFirmware = 0x121,
    .standAlone = LineStandAlone,
    .firmwareHolder = {.name = "KVR_Brane1B_Firmware", .images = Brane1BImages, .keyBlocksFromBootloaderOnly = true},
};

}  // namespace kvr_brane1_facts

class KVR_Brane1A1K;
class KVR_Brane1A;
class KVR_Brane1B;

// The stand-alone limits of the Brane1A on its 1K firmware.
constexpr const KVR_StandAloneLimits& KVR_StandAloneLimitsOf(const KVR_Brane1A1K*) {
  return kvr_brane1_facts::Brane1A1KStandAlone;
}
// The stand-alone limits of the Brane1A family class.
constexpr const KVR_StandAloneLimits& KVR_StandAloneLimitsOf(const KVR_Brane1A*) {
  return kvr_brane1_facts::LineStandAlone;
}
// The stand-alone limits of the Brane1B family class.
constexpr const KVR_StandAloneLimits& KVR_StandAloneLimitsOf(const KVR_Brane1B*) {
  return kvr_brane1_facts::LineStandAlone;
}
