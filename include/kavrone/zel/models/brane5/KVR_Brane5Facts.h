#pragma once

#include <kavrone/core/KVR_Interface.h>
#include <kavrone/zel/common/KVR_ModelFacts.h>
#include <kavrone/zel/common/KVR_SharedModelFacts.h>

#include <cstdint>

// The facts of the Brane5 line: the Brane5A on USB with its bootloader,
// and what the family base answers for both variants.
namespace kvr_brane5_facts {

// The serial range and the settings-block size of every Brane5A, USB or
// network: the family base answers them.
inline constexpr KVR_Range32 Brane5ASerials{600001, 610000};
inline constexpr uint32_t Brane5ABlockSize = 208;
// From this firmware the device has Internet access.
inline constexpr uint32_t Brane5ANetworkFirmware = 0x10;

// The Wi-Fi module's facets (KVR_UsbWifiModuleFacetRows), with Internet
// from firmware 0x10 on; the computed stand-alone show store while Open; the
// clock while the pipe is open; the rest as the generation.
inline constexpr auto Brane5AUsbFacetRows =
    KVR_UsbWifiModuleFacetRows({KVR_InterfaceType_DmxComputedStandAlone, KVR_FacetWhen::Open},
                               {KVR_InterfaceType_Rtc, KVR_FacetWhen::CommunicationOpen}, Brane5ANetworkFirmware);

// The Brane5A family's stand-alone limits, which its USB and network
// variants share (the family class answers them).
inline constexpr KVR_CsaModelLimits Brane5AShowLimits{
    .showMemorySize = 376832,
    .maxScenes = 36,
    .maxTimeTriggers = 100,
    .maxChannels = 1024,
    .maxPortTriggers = 255,
    .endianness = BigEndian,
    .erasedByFilling = true,
    .showFormatVersion = 3,
    .automaticBlackoutScene = true,
    .startsLastPlayedScene = true,
};
inline constexpr KVR_StandAloneLimits Brane5AStandAlone{&Brane5AShowLimits};

// The Brane5AUsb's firmware images, one per release channel.
inline constexpr KVR_FirmwareImageFacts Brane5AImages[] = {
    {KVR_FirmwareChannel_Stable, 0x10, 1548079620, 126984, 33},
    {KVR_FirmwareChannel_Beta, 0x02, 1533042968, 120916, 33},
    {KVR_FirmwareChannel_Testing, 0x21, 1574067751, 125392, 33},
};

inline constexpr KVR_UsbModelFacts Brane5AUsb{
    .productId = 0x581,
    .bootloaderProductId = 0x580,
    .typeId = 55,
    .bootloaderTypeId = 54,
    .serials = Brane5ASerials,
    .firmware = {2, 0x21},
    .dmxOutTransferMode = 0,
    .pictureFile = "images.xrc",
    .pictureItem = "BRANE4.svg",
    .settingsBlockSize = Brane5ABlockSize,
    .facets = {Brane5AUsbFacetRows, KVR_FacetRest::Base},
    .name = "Brane5A",
    .maxDrivenFirmware = 0x21,
    .standAlone = Brane5AStandAlone,
    .firmwareHolder = {.name = "KVR_Brane5A_Firmware", .images = Brane5AImages},
};

}  // namespace kvr_brane5_facts

class KVR_Brane5A;

// The stand-alone limits of the Brane5A family class.
constexpr const KVR_StandAloneLimits& KVR_StandAloneLimitsOf(const KVR_Brane5A*) {
  return kvr_brane5_facts::Brane5AStandAlone;
}
