#pragma once

#include <kavrone/core/KVR_Interface.h>
#include <kavrone/zel/common/KVR_ModelFacts.h>
#include <kavrone/zel/common/KVR_SharedModelFacts.h>

#include <cstdint>

// The facts of the Kelto8 line: the line base's facets, the Kelto8A and
// the Kelto8C with their bootloaders.
namespace kvr_kelto8_facts {

// The settings block of every Kelto8.
inline constexpr uint32_t BlockSize = 96;

// Every Kelto8: USB and firmware management always, DMX I/O and the ports
// while Open, the settings while the pipe is open; no other kind.
inline constexpr KVR_FacetRow LineFacetRows[] = {
    {KVR_InterfaceType_Usb, KVR_FacetWhen::Always},
    {KVR_InterfaceType_FirmwareManagement, KVR_FacetWhen::Always},
    {KVR_InterfaceType_DmxIo, KVR_FacetWhen::Open},
    {KVR_InterfaceType_IoPort, KVR_FacetWhen::Open},
    {KVR_InterfaceType_ZelSettings, KVR_FacetWhen::CommunicationOpen},
};
inline constexpr KVR_FacetSet LineFacets{LineFacetRows, KVR_FacetRest::None};

// The Kelto8A adds the computed stand-alone show store and the clock,
// both while Open.
inline constexpr KVR_FacetRow Kelto8AFacetRows[] = {
    {KVR_InterfaceType_DmxComputedStandAlone, KVR_FacetWhen::Open},
    {KVR_InterfaceType_Rtc, KVR_FacetWhen::Open},
};

inline constexpr KVR_CsaModelLimits Kelto8AShowLimits{
    .showMemorySize = 131072,
    .maxScenes = 99,
    .maxTimeTriggers = 100,
    .maxChannels = 512,
    .maxPortTriggers = 255,
    .endianness = BigEndian,
    .erasedByFilling = true,
    .showFormatVersion = 2,
    .automaticBlackoutScene = false,
    .startsLastPlayedScene = true,
};

// The Kelto8A's firmware images, one per release channel.
inline constexpr KVR_FirmwareImageFacts Kelto8AImages[] = {
    {KVR_FirmwareChannel_Stable, 0x112, 1557848936, 30084, 128},
    {KVR_FirmwareChannel_Beta, 0x110, 1476178517, 29908, 128},
    {KVR_FirmwareChannel_Testing, 0x112, 1557848936, 30084, 128},
};

inline constexpr KVR_UsbModelFacts Kelto8A{
    .productId = 0x421,
    .bootloaderProductId = 0x420,
    .typeId = 18,
    .bootloaderTypeId = 17,
    .serials = {250001, 305000},
    .firmware = {0x109, 0x112},
    .dmxOutTransferMode = 1,
    .pictureFile = "images.xrc",
    .pictureItem = "B5.svg",
    .settingsBlockSize = BlockSize,
    .facets = {Kelto8AFacetRows, KVR_FacetRest::Base},
    .name = "Kelto8A",
    .maxDrivenFirmware = 0x112,
    .standAlone = {&Kelto8AShowLimits},
    .firmwareHolder = {.name = "KVR_Kelto8A_Firmware", .images = Kelto8AImages},
};

// The Kelto8C's firmware images: one release on every channel.
inline constexpr auto Kelto8CImages = KVR_OneReleaseImages(0x108, 1392031045, 14868, 128);

inline constexpr KVR_UsbModelFacts Kelto8C{
    .productId = 0x431,
    .bootloaderProductId = 0x430,
    .typeId = 20,
    .bootloaderTypeId = 19,
    .serials = {150001, 175000},
    .firmware = {0x108, 0x108},
    .dmxOutTransferMode = 1,
    .pictureFile = "images.xrc",
    .pictureItem = "B1.svg",
    .settingsBlockSize = BlockSize,
    .facets = {{}, KVR_FacetRest::Base},
    .name = "Kelto8C",
    .maxDrivenFirmware = 0x108,
    .firmwareHolder = {.name = "KVR_Kelto8C_Firmware", .images = Kelto8CImages},
};

}  // namespace kvr_kelto8_facts
