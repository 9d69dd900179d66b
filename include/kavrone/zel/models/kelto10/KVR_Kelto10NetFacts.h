#pragma once

#include <kavrone/zel/common/KVR_ModelFacts.h>
#include <kavrone/zel/common/KVR_NetModelFacts.h>
#include <kavrone/zel/models/kelto10/KVR_Kelto10A.h>

#include <cstdint>
#include <span>
#include <kavrone/zel/models/kelto10/KVR_Kelto10Facts.h>

// The facts of the Kelto10 line on the network: the Kelto10A, family row 7.
// Its serial range and block size are the family base's, and its facets
// those of the Wi-Fi network base it shares with the other Wi-Fi model
// (KVR_ZelNetWifiModel::FacetRows).
namespace kvr_kelto10_facts {

inline constexpr KVR_NetModelFacts Kelto10ANet{
    .typeId = 57,
    .familyRow = 7,
    .serials = {KVR_Kelto10A::MinSerialNumber, KVR_Kelto10A::MaxSerialNumber},
    .firmware = {0, 0x22},
    .pictureFile = "images.xrc",
    .pictureItem = "B6.svg",
    .settingsBlockSize = KVR_Kelto10A::BlockSize,
    .frameSize = 600,
    .facets = {std::span<const KVR_FacetRow>{}, KVR_FacetRest::Base},
    .standAlone = Kelto10AStandAlone,
    .firmwareHolder = {.name = Kelto10AUsb.firmwareHolder.name},
};

}  // namespace kvr_kelto10_facts
