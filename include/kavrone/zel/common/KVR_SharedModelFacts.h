#pragma once

#include <kavrone/core/KVR_Interface.h>
#include <kavrone/facets/KVR_FirmwareChannel.h>
#include <kavrone/shows/KVR_StandAloneModel.h>
#include <kavrone/zel/common/KVR_ModelFacts.h>

#include <array>
#include <cstddef>
#include <cstdint>

// Facts the rows of several lines share, written once here and named by
// each line's facts header: the facet tables of the common device shapes,
// the page limits of the sampled show models and the image table of a
// model that ships one release on every channel. Data only.

// A plain show device: DMX I/O, the ports and the computed stand-alone show
// store while Open; the rest as the generation.
inline constexpr KVR_FacetRow KVR_ShowStoreFacetRows[] = {
    {KVR_InterfaceType_DmxIo, KVR_FacetWhen::Open},
    {KVR_InterfaceType_IoPort, KVR_FacetWhen::Open},
    {KVR_InterfaceType_DmxComputedStandAlone, KVR_FacetWhen::Open},
};

// A show device whose show store may be empty: as the plain one, with the
// computed show store there only while its limits give it channels.
inline constexpr KVR_FacetRow KVR_ChannelShowStoreFacetRows[] = {
    {.type = KVR_InterfaceType_DmxIo, .when = KVR_FacetWhen::Open},
    {.type = KVR_InterfaceType_IoPort, .when = KVR_FacetWhen::Open},
    {.type = KVR_InterfaceType_DmxComputedStandAlone, .when = KVR_FacetWhen::Open, .needsShowChannels = true},
};

// A networked file-show device: Ethernet, DMX I/O, the ports, both
// stand-alone kinds (one show store), the clock and the file manager while
// Open; the rest as the generation. Ethernet comes first, so a model of the
// same shape without the network port takes the rows after it.
inline constexpr KVR_FacetRow KVR_FileShowFacetRows[] = {
    {KVR_InterfaceType_Ethernet, KVR_FacetWhen::Open},
    {KVR_InterfaceType_DmxIo, KVR_FacetWhen::Open},
    {KVR_InterfaceType_IoPort, KVR_FacetWhen::Open},
    {KVR_InterfaceType_DmxComputedStandAlone, KVR_FacetWhen::Open},
    {KVR_InterfaceType_DmxSampledStandAlone, KVR_FacetWhen::Open},
    {KVR_InterfaceType_Rtc, KVR_FacetWhen::Open},
    {KVR_InterfaceType_FileManager, KVR_FacetWhen::Open},
};

// A USB model with the Wi-Fi module (KVR_UsbWifiModule): Ethernet and Wi-Fi
// (both the module) while Open on a pipe with asynchronous transfers; DMX
// I/O and the ports while Open; its own show store and clock rows; Internet
// as Ethernet from its network firmware on; AT while the pipe is open and
// takes asynchronous transfers.
constexpr std::array<KVR_FacetRow, 8> KVR_UsbWifiModuleFacetRows(const KVR_FacetRow& showStore,
                                                                 const KVR_FacetRow& clock, uint32_t networkFirmware) {
  return {{
      {.type = KVR_InterfaceType_Ethernet, .when = KVR_FacetWhen::Open, .needsAsynchronousReceive = true},
      {.type = KVR_InterfaceType_Wifi, .when = KVR_FacetWhen::Open, .needsAsynchronousReceive = true},
      {.type = KVR_InterfaceType_DmxIo, .when = KVR_FacetWhen::Open},
      {.type = KVR_InterfaceType_IoPort, .when = KVR_FacetWhen::Open},
      showStore,
      clock,
      {.type = KVR_InterfaceType_Internet,
       .when = KVR_FacetWhen::Open,
       .firmwareFrom = networkFirmware,
       .needsAsynchronousReceive = true},
      {.type = KVR_InterfaceType_At, .when = KVR_FacetWhen::CommunicationOpen, .needsAsynchronousReceive = true},
  }};
}

// A facet table followed by one row more (a kind a model adds to a shared
// shape, such as a firmware-gated settings facet).
template <std::size_t N>
constexpr std::array<KVR_FacetRow, N + 1> KVR_FacetRowsPlus(const KVR_FacetRow (&rows)[N], const KVR_FacetRow& added) {
  std::array<KVR_FacetRow, N + 1> all{};
  for (std::size_t i = 0; i < N; ++i) all[i] = rows[i];
  all[N] = added;
  return all;
}

// The pages of a sampled model that plays at every frame rate (25, 30, 35
// and 40 Hz): only its page and zone counts, file version and whether an
// empty page or scene is allowed are its own.
constexpr KVR_SsaModelLimits KVR_EveryRatePageLimits(uint16_t scenesPerPage, uint16_t indexesPerPage, uint16_t maxPages,
                                                     uint16_t maxZones, uint32_t fileVersion,
                                                     bool emptyPageOrSceneAllowed) {
  return {.scenesPerPage = scenesPerPage,
          .indexesPerPage = indexesPerPage,
          .maxPages = maxPages,
          .maxZones = maxZones,
          .fileVersion = fileVersion,
          .frequencies = {25, 30, 35, 40},
          .frequencyCount = 4,
          .emptyPageOrSceneAllowed = emptyPageOrSceneAllowed};
}

// The image table of a model that ships one release on every channel: the
// same BCD version, date, size and key block length as stable, beta and
// testing, in that order.
constexpr std::array<KVR_FirmwareImageFacts, 3> KVR_OneReleaseImages(uint16_t version, uint64_t date,
                                                                     uint32_t imageSize, uint32_t blockSize) {
  return {{{KVR_FirmwareChannel_Stable, version, date, imageSize, blockSize},
           {KVR_FirmwareChannel_Beta, version, date, imageSize, blockSize},
           {KVR_FirmwareChannel_Testing, version, date, imageSize, blockSize}}};
}

// The row of a simple USB model: no bootloader, no settings block and no
// driven firmware, frames sent with blocking transfers (mode 0) and its
// picture in the common resource file. Its ids, ranges, picture item,
// facets and stand-alone limits are its own.
constexpr KVR_UsbModelFacts KVR_SimpleUsbModelFacts(uint16_t productId, KVR_DeviceTypeId typeId, KVR_Range32 serials,
                                                    KVR_Range32 firmware, const char* pictureItem,
                                                    KVR_FacetSet facets = {{}, KVR_FacetRest::Base},
                                                    KVR_StandAloneLimits standAlone = {}) {
  return {.productId = productId,
          .bootloaderProductId = 0,
          .typeId = typeId,
          .bootloaderTypeId = 0,
          .serials = serials,
          .firmware = firmware,
          .dmxOutTransferMode = 0,
          .pictureFile = "images.xrc",
          .pictureItem = pictureItem,
          .settingsBlockSize = 0,
          .facets = facets,
          .standAlone = standAlone};
}
