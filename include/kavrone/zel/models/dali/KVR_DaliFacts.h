#pragma once

#include <kavrone/core/KVR_Interface.h>
#include <kavrone/zel/common/KVR_ModelFacts.h>

// The facts of the USB DALI master. It has no bootloader class, no picture
// of its own, no serial or firmware range and no settings block.
namespace kvr_dali_facts {

// The DALI facet exactly while Open; the DMX, firmware and settings facets
// the generation carries are hidden; the rest as the generation.
inline constexpr KVR_FacetRow DaliMaster1AFacetRows[] = {
    {KVR_InterfaceType_DmxIo, KVR_FacetWhen::Never},
    {KVR_InterfaceType_FirmwareManagement, KVR_FacetWhen::Never},
    {KVR_InterfaceType_ZelSettings, KVR_FacetWhen::Never},
    {KVR_InterfaceType_Dali, KVR_FacetWhen::Open},
};

inline constexpr KVR_UsbModelFacts DaliMaster1A{
    .productId = 0x561,
    // The bus builds nothing for it.
    .bootloaderProductId = 0x560,
    .typeId = 47,
    .bootloaderTypeId = 0,
    .serials = {0, 0},
    .firmware = {0, 0},
    .dmxOutTransferMode = 1,
    .pictureFile = nullptr,
    .pictureItem = nullptr,
    .settingsBlockSize = 0,
    .facets = {DaliMaster1AFacetRows, KVR_FacetRest::Base},
};

}  // namespace kvr_dali_facts
