#pragma once

#include <kavrone/core/KVR_Interface.h>
#include <kavrone/zel/common/KVR_ModelFacts.h>
#include <kavrone/zel/common/KVR_NetModelFacts.h>
#include <kavrone/zel/models/brane3/KVR_Brane3Facts.h>

#include <cstdint>

// The facts of the Brane3 line on the network: the Brane3A, family row 3.
// But for its family row, frame size, facets and firmware range it is its
// USB twin (the serial range and block size are those the family base
// answers).
namespace kvr_brane3_facts {

// From this firmware the device enciphers its DMX universes and offers the
// remote-control facet.
inline constexpr uint32_t Brane3ANetEccFirmware = 0x200;

// DMX I/O, both stand-alone kinds (one show store) and the file manager while
// Open; remote control from firmware 0x200 on, whatever the state; Internet
// and the FAT file manager while Open from firmware 0x210 on (below, the FAT
// manager is null); the clock as the network base says, handed out always;
// the rest as the network base.
inline constexpr KVR_FacetRow Brane3ANetFacetRows[] = {
    {KVR_InterfaceType_DmxIo, KVR_FacetWhen::Open},
    {KVR_InterfaceType_DmxComputedStandAlone, KVR_FacetWhen::Open},
    {KVR_InterfaceType_DmxSampledStandAlone, KVR_FacetWhen::Open},
    {KVR_InterfaceType_FileManager, KVR_FacetWhen::Open},
    {KVR_InterfaceType_RemoteControl, KVR_FacetWhen::Always, Brane3ANetEccFirmware},
    {KVR_InterfaceType_Internet, KVR_FacetWhen::Open, Brane3ANetworkFirmware},
    {KVR_InterfaceType_ZelFatFsFileManager, KVR_FacetWhen::Open, Brane3ANetworkFirmware, true},
    {KVR_InterfaceType_Rtc, KVR_FacetWhen::AsBase},
};

// The network variant's compatible firmware range is its own: 0 to 0xFFFF.
inline constexpr KVR_NetModelFacts Brane3ANet = [] {
  KVR_NetModelFacts row = KVR_NetTwinFacts(Brane3AUsb, 3, 600, {Brane3ANetFacetRows, KVR_FacetRest::Base});
  row.firmware = {0, 0xFFFF};
  return row;
}();

}  // namespace kvr_brane3_facts
