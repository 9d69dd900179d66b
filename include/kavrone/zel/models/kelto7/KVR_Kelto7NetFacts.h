#pragma once

#include <kavrone/core/KVR_Interface.h>
#include <kavrone/zel/common/KVR_ModelFacts.h>
#include <kavrone/zel/common/KVR_NetModelFacts.h>
#include <kavrone/zel/models/kelto7/KVR_Kelto7B.h>

#include <cstdint>
#include <kavrone/zel/models/kelto7/KVR_Kelto7Facts.h>

// The facts of the Kelto7 line on the network: the Kelto7B, family row 4.
// Its serial range and block size are the family base's, which answers them.
namespace kvr_kelto7_facts {

// No settings facet (null, no error); the rest as the file models share
// them (KVR_ZelNetFileModel::FacetRows).
inline constexpr KVR_FacetRow Kelto7BNetFacetRows[] = {
    {KVR_InterfaceType_ZelSettings, KVR_FacetWhen::Never, 0, true},
};

inline constexpr KVR_NetModelFacts Kelto7BNet{
    .typeId = 14,
    .familyRow = 4,
    .serials = {KVR_Kelto7B::MinSerialNumber, KVR_Kelto7B::MaxSerialNumber},
    .firmware = {0x124, 0x124},
    .pictureFile = "images.xrc",
    .pictureItem = "B3.svg",
    .settingsBlockSize = KVR_Kelto7B::BlockSize,
    .frameSize = 1460,
    .facets = {Kelto7BNetFacetRows, KVR_FacetRest::Base},
    .standAlone = Kelto7BStandAlone,
    .firmwareHolder = {.name = Kelto7BUsb.firmwareHolder.name},
};

}  // namespace kvr_kelto7_facts
