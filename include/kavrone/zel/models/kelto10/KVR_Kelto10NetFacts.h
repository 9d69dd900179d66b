#pragma once

#include <kavrone/zel/common/KVR_ModelFacts.h>
#include <kavrone/zel/common/KVR_NetModelFacts.h>

#include <cstdint>
#include <span>
#include <kavrone/zel/models/kelto10/KVR_Kelto10Facts.h>

// The facts of the Kelto10 line on the network: the Kelto10A, family row 7.
// But for its family row and frame size it is its USB twin (the serial
// range and block size are those the family base answers); its facets are
// those of the Wi-Fi network base it shares with the other Wi-Fi model
// (KVR_ZelNetWifiModel::FacetRows).
namespace kvr_kelto10_facts {

inline constexpr KVR_NetModelFacts Kelto10ANet =
    KVR_NetTwinFacts(Kelto10AUsb, 7, 600, {std::span<const KVR_FacetRow>{}, KVR_FacetRest::Base});

}  // namespace kvr_kelto10_facts
