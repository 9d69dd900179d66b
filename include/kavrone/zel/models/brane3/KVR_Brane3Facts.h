#pragma once

#include <kavrone/core/KVR_Interface.h>
#include <kavrone/zel/common/KVR_ModelFacts.h>
#include <kavrone/zel/common/KVR_SharedModelFacts.h>

#include <cstdint>

// The facts of the Brane3 line: the Brane3A on USB with its bootloader,
// and what the family base answers for both variants.
namespace kvr_brane3_facts {

// The serial range and the settings-block size of every Brane3A, USB or
// network: the family base answers them.
inline constexpr KVR_Range32 Brane3ASerials{650001, 685000};
inline constexpr uint32_t Brane3ABlockSize = 236;
// From this firmware the device has Internet access and the FAT file
// manager.
inline constexpr uint32_t Brane3ANetworkFirmware = 0x210;

// Ethernet, DMX I/O, the ports, both stand-alone kinds (one show store) and
// the file manager while Open; the clock while the pipe is open; Internet
// and the FAT file manager while Open from firmware 0x210 on (below, the
// FAT manager is null); the rest as the generation.
inline constexpr KVR_FacetRow Brane3AUsbFacetRows[] = {
    {KVR_InterfaceType_Ethernet, KVR_FacetWhen::Open},
    {KVR_InterfaceType_DmxIo, KVR_FacetWhen::Open},
    {KVR_InterfaceType_IoPort, KVR_FacetWhen::Open},
    {KVR_InterfaceType_DmxComputedStandAlone, KVR_FacetWhen::Open},
    {KVR_InterfaceType_DmxSampledStandAlone, KVR_FacetWhen::Open},
    {KVR_InterfaceType_FileManager, KVR_FacetWhen::Open},
    {KVR_InterfaceType_Rtc, KVR_FacetWhen::CommunicationOpen},
    {KVR_InterfaceType_Internet, KVR_FacetWhen::Open, Brane3ANetworkFirmware},
    {KVR_InterfaceType_ZelFatFsFileManager, KVR_FacetWhen::Open, Brane3ANetworkFirmware, true},
};

// The Brane3A family's stand-alone limits, which its USB and network
// variants share (the family class answers them).
inline constexpr KVR_CsaModelLimits Brane3AShowLimits = KVR_SampledModelShowLimits(500, 500, 1024);
inline constexpr KVR_SsaModelLimits Brane3APageLimits = KVR_EveryRatePageLimits(50, 50, 10, 10, 2, false);
inline constexpr KVR_StandAloneLimits Brane3AStandAlone{&Brane3AShowLimits, &Brane3APageLimits};

// The Brane3AUsb's firmware images, one per release channel.
inline constexpr KVR_FirmwareImageFacts Brane3AImages[] = {
    {KVR_FirmwareChannel_Stable, 0x210, 1532429847, 462372, 128},
    {KVR_FirmwareChannel_Beta, 0x221, 1567411991, 465488, 128},
    {KVR_FirmwareChannel_Testing, 0x223, 1576580684, 465536, 128},
};

inline constexpr KVR_UsbModelFacts Brane3AUsb{
    .productId = 0x481,
    .bootloaderProductId = 0x480,
    .typeId = 41,
    .bootloaderTypeId = 42,
    .serials = Brane3ASerials,
    .firmware = {0x113, 0x210},
    .dmxOutTransferMode = 1,
    .pictureFile = "images.xrc",
    .pictureItem = "BRANE3.svg",
    .settingsBlockSize = Brane3ABlockSize,
    .facets = {Brane3AUsbFacetRows, KVR_FacetRest::Base},
    .name = "Brane3A",
    .maxDrivenFirmware = 0x210,
    .standAlone = Brane3AStandAlone,
    .firmwareHolder = {.name = "KVR_Brane3A_Firmware", .images = Brane3AImages},
};

}  // namespace kvr_brane3_facts

class KVR_Brane3A;

// The stand-alone limits of the Brane3A family class.
constexpr const KVR_StandAloneLimits& KVR_StandAloneLimitsOf(const KVR_Brane3A*) {
  return kvr_brane3_facts::Brane3AStandAlone;
}
