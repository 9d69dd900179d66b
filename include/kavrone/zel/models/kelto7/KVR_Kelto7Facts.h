#pragma once

#include <kavrone/core/KVR_Interface.h>
#include <kavrone/zel/common/KVR_ModelFacts.h>
#include <kavrone/zel/common/KVR_SharedModelFacts.h>

#include <cstdint>
#include <span>

// The facts of the Kelto7 line: the Kelto7A, the Kelto7B and the Kelto7C on
// USB, and what the Kelto7B and Kelto7C family bases answer.
namespace kvr_kelto7_facts {

// The serial range of every Kelto7B and Kelto7C, and their settings-block
// sizes: the family bases answer them.
inline constexpr KVR_Range32 Kelto7BSerials{107001, 131500};
inline constexpr uint32_t Kelto7BBlockSize = 112;
inline constexpr uint32_t Kelto7CBlockSize = 115;
// The Kelto7B's bootloader, which the Kelto7C names as its own.
inline constexpr uint16_t Kelto7BBootloaderProductId = 0x530;

// The Kelto7B and the Kelto7C have the networked file-show device's facets;
// the Kelto7A the same without Ethernet (DMX I/O, the ports, both
// stand-alone kinds in one show store, the clock and the file manager while
// Open; the rest as the generation).
static_assert(KVR_FileShowFacetRows[0].type == KVR_InterfaceType_Ethernet);
inline constexpr std::span<const KVR_FacetRow> Kelto7AFacetRows = std::span(KVR_FileShowFacetRows).subspan(1);

inline constexpr KVR_CsaModelLimits Kelto7AShowLimits = KVR_SampledModelShowLimits(495, 40, 1024);
inline constexpr KVR_SsaModelLimits Kelto7APageLimits = KVR_EveryRatePageLimits(99, 99, 5, 5, 1, false);

// The Kelto7A's firmware images, one per release channel.
inline constexpr KVR_FirmwareImageFacts Kelto7AImages[] = {
    {KVR_FirmwareChannel_Stable, 0x120, 1390898263, 79116, 0},
    {KVR_FirmwareChannel_Beta, 0x120, 1390898263, 79116, 0},
    {KVR_FirmwareChannel_Testing, 0x124, 1495607464, 72192, 0},
};

inline constexpr KVR_UsbModelFacts Kelto7A{
    .productId = 0x411,
    .bootloaderProductId = 0x410,
    .typeId = 12,
    .bootloaderTypeId = 11,
    .serials = {100001, 107000},
    .firmware = {0x120, 0x121},
    .dmxOutTransferMode = 2,
    .pictureFile = "images.xrc",
    .pictureItem = "B3.svg",
    .settingsBlockSize = 96,
    .facets = {Kelto7AFacetRows, KVR_FacetRest::Base},
    .standAlone = {&Kelto7AShowLimits, &Kelto7APageLimits},
    .firmwareHolder = {.name = "KVR_Kelto7A_Firmware", .images = Kelto7AImages, .keyBlocksFromBootloaderOnly = true},
};

// The Kelto7B family's stand-alone limits, which its USB and network
// variants share (the family class answers them).
inline constexpr KVR_CsaModelLimits Kelto7BShowLimits = KVR_SampledModelShowLimits(250, 40, 1024);
inline constexpr KVR_SsaModelLimits Kelto7BPageLimits = KVR_EveryRatePageLimits(50, 99, 5, 5, 1, false);
inline constexpr KVR_StandAloneLimits Kelto7BStandAlone{&Kelto7BShowLimits, &Kelto7BPageLimits};

// The Kelto7BUsb's firmware images, one per release channel.
inline constexpr KVR_FirmwareImageFacts Kelto7BImages[] = {
    {KVR_FirmwareChannel_Stable, 0x124, 1569397132, 82060, 128},
    {KVR_FirmwareChannel_Beta, 0x124, 1544699583, 82100, 128},
    {KVR_FirmwareChannel_Testing, 0x124, 1544699583, 82100, 128},
};

inline constexpr KVR_UsbModelFacts Kelto7BUsb{
    .productId = 0x531,
    .bootloaderProductId = Kelto7BBootloaderProductId,
    .typeId = 14,
    .bootloaderTypeId = 13,
    .serials = Kelto7BSerials,
    .firmware = {0x124, 0x124},
    .dmxOutTransferMode = 2,
    .pictureFile = "images.xrc",
    .pictureItem = "B3.svg",
    .settingsBlockSize = Kelto7BBlockSize,
    .facets = {KVR_FileShowFacetRows, KVR_FacetRest::Base},
    .name = "Kelto7B",
    .maxDrivenFirmware = 0x124,
    .standAlone = Kelto7BStandAlone,
    .firmwareHolder = {.name = "KVR_Kelto7B_Firmware", .images = Kelto7BImages, .keyBlocksFromBootloaderOnly = true},
};

// The Kelto7C family's stand-alone limits (the family class answers them).
inline constexpr KVR_CsaModelLimits Kelto7CShowLimits = KVR_SampledModelShowLimits(350, 500, 1024);
inline constexpr KVR_SsaModelLimits Kelto7CPageLimits = KVR_EveryRatePageLimits(50, 50, 7, 7, 2, false);
inline constexpr KVR_StandAloneLimits Kelto7CStandAlone{&Kelto7CShowLimits, &Kelto7CPageLimits};

// The Kelto7CUsb's firmware images, one per release channel.
inline constexpr KVR_FirmwareImageFacts Kelto7CImages[] = {
    {KVR_FirmwareChannel_Stable, 0x100, 1372411370, 429900, 128},
    {KVR_FirmwareChannel_Beta, 0x100, 1368774503, 428748, 128},
    {KVR_FirmwareChannel_Testing, 0x100, 1371730353, 429140, 128},
};

// Its bootloader enumerates as 0x550 (type 15), yet the model names the
// Kelto7B's.
inline constexpr KVR_UsbModelFacts Kelto7CUsb{
    .productId = 0x551,
    .bootloaderProductId = Kelto7BBootloaderProductId,
    .typeId = 16,
    .bootloaderTypeId = 15,
    .serials = Kelto7BSerials,
    .firmware = {0x100, 0x100},
    .dmxOutTransferMode = 1,
    .pictureFile = "images.xrc",
    .pictureItem = "B3.svg",
    .settingsBlockSize = Kelto7CBlockSize,
    .facets = {KVR_FileShowFacetRows, KVR_FacetRest::Base},
    .name = "Kelto7C",
    .maxDrivenFirmware = 0x100,
    .standAlone = Kelto7CStandAlone,
    .firmwareHolder = {.name = "KVR_Kelto7C_Firmware", .images = Kelto7CImages},
};

}  // namespace kvr_kelto7_facts

class KVR_Kelto7B;
class KVR_Kelto7C;

// The stand-alone limits of the Kelto7B family class.
constexpr const KVR_StandAloneLimits& KVR_StandAloneLimitsOf(const KVR_Kelto7B*) {
  return kvr_kelto7_facts::Kelto7BStandAlone;
}
// The stand-alone limits of the Kelto7C family class.
constexpr const KVR_StandAloneLimits& KVR_StandAloneLimitsOf(const KVR_Kelto7C*) {
  return kvr_kelto7_facts::Kelto7CStandAlone;
}
