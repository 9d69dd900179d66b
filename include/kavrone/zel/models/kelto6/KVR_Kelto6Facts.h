#pragma once

#include <kavrone/core/KVR_Interface.h>
#include <kavrone/zel/common/KVR_ModelFacts.h>

#include <cstdint>

// The facts of the Kelto6 line: the Kelto6A and the Kelto6C. Neither has a
// bootloader, a settings block of its own size or a driven firmware; each
// sends with blocking transfers and shows the line's picture.
namespace kvr_kelto6_facts {

// The compatible firmware range every Kelto6 answers (the line base reads
// it too).
inline constexpr KVR_Range32 LineFirmware{0x103, 0x114};

// The Kelto6A adds the computed stand-alone show flash while Open.
inline constexpr KVR_FacetRow Kelto6AFacetRows[] = {
    {KVR_InterfaceType_DmxComputedStandAlone, KVR_FacetWhen::Open},
};

inline constexpr KVR_CsaModelLimits Kelto6AShowLimits{
    .showMemorySize = 3072,
    .maxScenes = 20,
    .maxTimeTriggers = 0,
    .maxChannels = 60,
    .maxPortTriggers = 15,
    .endianness = BigEndian,
    .erasedByFilling = false,
    .showFormatVersion = 2,
    .automaticBlackoutScene = false,
    .startsLastPlayedScene = false,
};

inline constexpr KVR_UsbModelFacts Kelto6A{
    .productId = 0x302,
    .bootloaderProductId = 0,
    .typeId = 8,
    .bootloaderTypeId = 0,
    .serials = {60817000, 60830000},
    .firmware = LineFirmware,
    .dmxOutTransferMode = 0,
    .pictureFile = "images.xrc",
    .pictureItem = "B2.svg",
    .settingsBlockSize = 0,
    .facets = {Kelto6AFacetRows, KVR_FacetRest::Base},
    .standAlone = {&Kelto6AShowLimits},
};

inline constexpr KVR_UsbModelFacts Kelto6C{
    .productId = 0x301,
    .bootloaderProductId = 0,
    .typeId = 9,
    .bootloaderTypeId = 0,
    .serials = {61820000, 61900000},
    .firmware = LineFirmware,
    .dmxOutTransferMode = 0,
    .pictureFile = "images.xrc",
    .pictureItem = "B2.svg",
    .settingsBlockSize = 0,
    .facets = {{}, KVR_FacetRest::Base},
};

}  // namespace kvr_kelto6_facts
