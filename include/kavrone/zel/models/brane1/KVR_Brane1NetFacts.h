#pragma once

#include <kavrone/core/KVR_Interface.h>
#include <kavrone/zel/common/KVR_ModelFacts.h>
#include <kavrone/zel/common/KVR_NetModelFacts.h>
#include <kavrone/zel/models/brane1/KVR_Brane1A.h>
#include <kavrone/zel/models/brane1/KVR_Brane1AUsb.h>
#include <kavrone/zel/models/brane1/KVR_Brane1B.h>
#include <kavrone/zel/models/brane1/KVR_Brane1BUsb.h>

#include <cstdint>

// The facts of the Brane1 line on the network: the Brane1A and the Brane1B,
// both family row 2. Their serial and firmware ranges are their USB twins';
// the block size is the family base's, which answers it.
namespace kvr_brane1_facts {

// The settings while Open; the rest as the file models share them
// (KVR_ZelNetFileModel::FacetRows).
inline constexpr KVR_FacetRow Brane1NetFacetRows[] = {
    {KVR_InterfaceType_ZelSettings, KVR_FacetWhen::Open},
};

inline constexpr KVR_NetModelFacts Brane1ANet{
    .typeId = KVR_Brane1AUsb::TypeId,
    .familyRow = 2,
    .serials = {KVR_Brane1AUsb::MinSerialNumber, KVR_Brane1AUsb::MaxSerialNumber},
    .firmware = {KVR_Brane1AUsb::MinFirmwareVersion, KVR_Brane1AUsb::MaxFirmwareVersion},
    .pictureFile = "images.xrc",
    .pictureItem = "BRANE.svg",
    .settingsBlockSize = KVR_Brane1A::BlockSize,
    .frameSize = 1460,
    .facets = {Brane1NetFacetRows, KVR_FacetRest::Base},
    .standAlone = Brane1AStandAlone,
    .firmwareHolder = {.name = KVR_Brane1AUsb::FirmwareHolder, .keyBlocksFromBootloaderOnly = true},
};

inline constexpr KVR_NetModelFacts Brane1BNet{
    .typeId = KVR_Brane1BUsb::TypeId,
    .familyRow = 2,
    .serials = {KVR_Brane1BUsb::MinSerialNumber, KVR_Brane1BUsb::MaxSerialNumber},
    .firmware = {KVR_Brane1BUsb::FirmwareVersion, KVR_Brane1BUsb::FirmwareVersion},
    .pictureFile = "images.xrc",
    .pictureItem = "BRANE.svg",
    .settingsBlockSize = KVR_Brane1B::BlockSize,
    .frameSize = 1460,
    .facets = {Brane1NetFacetRows, KVR_FacetRest::Base},
    .standAlone = Brane1BStandAlone,
    .firmwareHolder = {.name = KVR_Brane1BUsb::FirmwareHolder},
};

}  // namespace kvr_brane1_facts
