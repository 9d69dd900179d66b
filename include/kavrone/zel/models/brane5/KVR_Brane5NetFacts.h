#pragma once

#include <kavrone/zel/common/KVR_ModelFacts.h>
#include <kavrone/zel/common/KVR_NetModelFacts.h>

#include <cstdint>
#include <span>
#include <kavrone/zel/models/brane5/KVR_Brane5Facts.h>

// The facts of the Brane5 line on the network: the Brane5A, family row 6.
// But for its family row and frame size it is its USB twin (the serial
// range and block size are those the family base answers); its facets are
// those of the Wi-Fi network base it shares with the other Wi-Fi model
// (KVR_ZelNetWifiModel::FacetRows).
namespace kvr_brane5_facts {

inline constexpr KVR_NetModelFacts Brane5ANet =
    KVR_NetTwinFacts(Brane5AUsb, 6, 600, {std::span<const KVR_FacetRow>{}, KVR_FacetRest::Base});

}  // namespace kvr_brane5_facts
