#pragma once

#include <kavrone/core/KVR_Interface.h>
#include <kavrone/zel/common/KVR_ModelFacts.h>
#include <kavrone/zel/common/KVR_SharedModelFacts.h>

#include <array>
#include <cstdint>

// The facts of the Pomel1 line: the Pomel1A on firmware below the 0x90
// generation (the transition class) and from it, with their bootloader.
// Both classes drive the same device, so everything but the type id and
// the stand-alone facet's condition is the same.
namespace kvr_pomel1_facts {

// The Pomel1A has the facets of a show device whose show store may be
// empty (KVR_ChannelShowStoreFacetRows). The transition class has the same,
// with the stand-alone facet also needing firmware 3 or later in the low 16
// bits of the version (the model's own test).
inline constexpr auto Pomel1ATransitionFacetRows = [] {
  std::array rows = std::to_array(KVR_ChannelShowStoreFacetRows);
  for (KVR_FacetRow& row : rows) row.custom = row.type == KVR_InterfaceType_DmxComputedStandAlone;
  return rows;
}();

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
inline constexpr auto Pomel1AImages = KVR_OneReleaseImages(0x93, 1499870708, 32404, 33);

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
    .facets = {KVR_ChannelShowStoreFacetRows, KVR_FacetRest::Base},
    .name = "Pomel1A",
    .maxDrivenFirmware = 0x93,
    .standAlone = {&Pomel1AShowLimits},
    .firmwareHolder = {.name = "KVR_Pomel1A_Firmware", .images = Pomel1AImages},
};

// The Pomel1A accepts any serial number; the factory numbers new devices in
// the block after the Kelto9M's.
inline constexpr KVR_Range32 Pomel1AProducedSerials{800001, 900000};

// The transition class takes shows of 256 channels at most.
inline constexpr KVR_CsaModelLimits Pomel1ATransitionShowLimits = [] {
  KVR_CsaModelLimits limits = Pomel1AShowLimits;
  limits.maxChannels = 256;
  return limits;
}();

inline constexpr KVR_UsbModelFacts Pomel1ATransition = [] {
  KVR_UsbModelFacts row = Pomel1A;
  row.typeId = 45;
  row.facets = {Pomel1ATransitionFacetRows, KVR_FacetRest::Base};
  row.standAlone = {&Pomel1ATransitionShowLimits};
  // The images are the Pomel1A's, registered with its row.
  row.firmwareHolder = {.name = Pomel1A.firmwareHolder.name};
  return row;
}();

}  // namespace kvr_pomel1_facts
