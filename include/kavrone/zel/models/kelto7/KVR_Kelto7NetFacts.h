#pragma once

#include <kavrone/core/KVR_Interface.h>
#include <kavrone/zel/common/KVR_ModelFacts.h>
#include <kavrone/zel/common/KVR_NetModelFacts.h>

#include <cstdint>
#include <kavrone/zel/models/kelto7/KVR_Kelto7Facts.h>

// The facts of the Kelto7 line on the network: the Kelto7B, family row 4.
// But for its family row, frame size and facets it is its USB twin (the
// serial range and block size are those the family base answers).
namespace kvr_kelto7_facts {

// No settings facet (null, no error); the rest as the file models share
// them (KVR_ZelNetFileModel::FacetRows).
inline constexpr KVR_FacetRow Kelto7BNetFacetRows[] = {
    {KVR_InterfaceType_ZelSettings, KVR_FacetWhen::Never, 0, true},
};

inline constexpr KVR_NetModelFacts Kelto7BNet =
    KVR_NetTwinFacts(Kelto7BUsb, 4, 1460, {Kelto7BNetFacetRows, KVR_FacetRest::Base});

}  // namespace kvr_kelto7_facts
