#pragma once

#include <kavrone/zel/common/KVR_ModelFacts.h>
#include <kavrone/zel/common/KVR_NetModelFacts.h>
#include <kavrone/zel/models/brane5/KVR_Brane5A.h>

#include <cstdint>
#include <span>
#include <kavrone/zel/models/brane5/KVR_Brane5Facts.h>

// The facts of the Brane5 line on the network: the Brane5A, family row 6.
// Its serial range and block size are the family base's, and its facets
// those of the Wi-Fi network base it shares with the other Wi-Fi model
// (KVR_ZelNetWifiModel::FacetRows).
namespace kvr_brane5_facts {

inline constexpr KVR_NetModelFacts Brane5ANet{
    .typeId = 55,
    .familyRow = 6,
    .serials = {KVR_Brane5A::MinSerialNumber, KVR_Brane5A::MaxSerialNumber},
    .firmware = {0x02, 0x21},
    .pictureFile = "images.xrc",
    .pictureItem = "BRANE4.svg",
    .settingsBlockSize = KVR_Brane5A::BlockSize,
    .frameSize = 600,
    .facets = {std::span<const KVR_FacetRow>{}, KVR_FacetRest::Base},
    .standAlone = Brane5AStandAlone,
    .firmwareHolder = {.name = Brane5AUsb.firmwareHolder.name},
};

}  // namespace kvr_brane5_facts
