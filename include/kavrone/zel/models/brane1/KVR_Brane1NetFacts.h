#pragma once

#include <kavrone/core/KVR_Interface.h>
#include <kavrone/zel/common/KVR_ModelFacts.h>
#include <kavrone/zel/common/KVR_NetModelFacts.h>
#include <kavrone/zel/models/brane1/KVR_Brane1Facts.h>

#include <cstdint>

// The facts of the Brane1 line on the network: the Brane1A and the Brane1B,
// both family row 2. Each is its USB twin but for the family row, frame
// size and facets (the block size is the one the family base answers).
namespace kvr_brane1_facts {

// The settings while Open; the rest as the file models share them
// (KVR_ZelNetFileModel::FacetRows).
inline constexpr KVR_FacetRow Brane1NetFacetRows[] = {
    {KVR_InterfaceType_ZelSettings, KVR_FacetWhen::Open},
};

// Only the Brane1A's network variant keeps its twin's rule that the key
// blocks come from the bootloader alone.
inline constexpr KVR_NetModelFacts Brane1ANet = [] {
  KVR_NetModelFacts row = KVR_NetTwinFacts(Brane1AUsb, 2, 1460, {Brane1NetFacetRows, KVR_FacetRest::Base});
  row.firmwareHolder.keyBlocksFromBootloaderOnly = true;
  return row;
}();

inline constexpr KVR_NetModelFacts Brane1BNet =
    KVR_NetTwinFacts(Brane1BUsb, 2, 1460, {Brane1NetFacetRows, KVR_FacetRest::Base});

}  // namespace kvr_brane1_facts
