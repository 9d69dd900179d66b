#pragma once

#include <kavrone/core/KVR_Interface.h>
#include <kavrone/zel/common/KVR_ModelFacts.h>
#include <kavrone/zel/common/KVR_SharedModelFacts.h>

#include <cstdint>

// The facts of the Kelto10 line: the Kelto10A on USB with its bootloader,
// and what the family base answers for both variants.
namespace kvr_kelto10_facts {

// The serial range and the settings-block size of every Kelto10A, USB or
// network: the family base answers them.
inline constexpr KVR_Range32 Kelto10ASerials{175001, 210000};
inline constexpr uint32_t Kelto10ABlockSize = 200;
// From this firmware the device has its clock and Internet access.
inline constexpr uint32_t Kelto10ANetworkFirmware = 0x10;

// The Wi-Fi module's facets (KVR_UsbWifiModuleFacetRows), with Internet
// from firmware 0x10 on; the computed stand-alone show store while Open with
// channels in its limits; the clock while the pipe is open from firmware
// 0x10 on (below, none is handed out); the rest as the generation.
inline constexpr auto Kelto10AUsbFacetRows = KVR_UsbWifiModuleFacetRows(
    {.type = KVR_InterfaceType_DmxComputedStandAlone, .when = KVR_FacetWhen::Open, .needsShowChannels = true},
    {.type = KVR_InterfaceType_Rtc,
     .when = KVR_FacetWhen::CommunicationOpen,
     .firmwareFrom = Kelto10ANetworkFirmware,
     .nullBelowFirmware = true},
    Kelto10ANetworkFirmware);

// The Kelto10A family's stand-alone limits, which its USB and network
// variants share (the family class answers them).
inline constexpr KVR_CsaModelLimits Kelto10AShowLimits{
    .showMemorySize = 102400,
    .maxScenes = 99,
    .maxTimeTriggers = 100,
    .maxChannels = 1024,
    .maxPortTriggers = 65535,
    .endianness = BigEndian,
    .erasedByFilling = true,
    .showFormatVersion = 3,
    .automaticBlackoutScene = false,
    .startsLastPlayedScene = true,
};
inline constexpr KVR_StandAloneLimits Kelto10AStandAlone{&Kelto10AShowLimits};

// The Kelto10AUsb's firmware images, one per release channel.
inline constexpr KVR_FirmwareImageFacts Kelto10AImages[] = {
    {KVR_FirmwareChannel_Stable, 0x22, 1576681228, 107576, 33},
    {KVR_FirmwareChannel_Beta, 0x21, 1571065257, 107672, 33},
    {KVR_FirmwareChannel_Testing, 0x23, 1578484591, 107608, 33},
};

inline constexpr KVR_UsbModelFacts Kelto10AUsb{
    .productId = 0x611,
    .bootloaderProductId = 0x610,
    .typeId = 57,
    .bootloaderTypeId = 56,
    .serials = Kelto10ASerials,
    .firmware = {0, 0x22},
    .dmxOutTransferMode = 0,
    .pictureFile = "images.xrc",
    .pictureItem = "B6.svg",
    .settingsBlockSize = Kelto10ABlockSize,
    .facets = {Kelto10AUsbFacetRows, KVR_FacetRest::Base},
    .name = "Kelto10A",
    .maxDrivenFirmware = 0x22,
    .standAlone = Kelto10AStandAlone,
    .firmwareHolder = {.name = "KVR_Kelto10A_Firmware", .images = Kelto10AImages},
};

}  // namespace kvr_kelto10_facts

class KVR_Kelto10A;

// The stand-alone limits of the Kelto10A family class.
constexpr const KVR_StandAloneLimits& KVR_StandAloneLimitsOf(const KVR_Kelto10A*) {
  return kvr_kelto10_facts::Kelto10AStandAlone;
}
