#pragma once

#include <kavrone/core/KVR_Device.h>
#include <kavrone/zel/common/KVR_ModelFacts.h>

#include <cstdint>

// The facts of a network model, written once as constexpr data in its
// line's network facts header and read by the network model base template
// (KVR_NetModel.h). Data only: nothing here is a symbol of the library.
struct KVR_NetModelFacts {
  KVR_DeviceTypeId typeId;
  // The model's row of the ZelNet family table (0 to 7).
  int familyRow;
  // What the model accepts. A model whose family base answers its serial
  // range and block size (KVR_NetModelFamilyAnswers) keeps them here too,
  // as the family answers them.
  KVR_Range32 serials;
  KVR_Range32 firmware;
  // The model's picture: the resource file and the item in it (null: the
  // device default, an empty picture).
  const char* pictureFile;
  const char* pictureItem;
  uint32_t settingsBlockSize;
  // The byte size of the fixed frames of its TCP session.
  uint32_t frameSize;
  // The facets beyond the network device base the model sits on.
  KVR_FacetSet facets;
  // What a stand-alone show of the model may hold, as in KVR_UsbModelFacts.
  KVR_StandAloneLimits standAlone{};
  // The images the model lists: its USB twin's holder (no table).
  KVR_FirmwareHolderFacts firmwareHolder = {};
};

// The row of a network model whose USB twin has a row: the twin's type id,
// serial and firmware ranges, picture, settings-block size and stand-alone
// limits, and the twin's firmware holder by name (no table, no key-block
// rule); the family row, frame size and facets are the network model's own.
// A twin that differs in more says so on its copy.
constexpr KVR_NetModelFacts KVR_NetTwinFacts(const KVR_UsbModelFacts& usb, int familyRow, uint32_t frameSize,
                                             KVR_FacetSet facets) {
  return {.typeId = usb.typeId,
          .familyRow = familyRow,
          .serials = usb.serials,
          .firmware = usb.firmware,
          .pictureFile = usb.pictureFile,
          .pictureItem = usb.pictureItem,
          .settingsBlockSize = usb.settingsBlockSize,
          .frameSize = frameSize,
          .facets = facets,
          .standAlone = usb.standAlone,
          .firmwareHolder = {.name = usb.firmwareHolder.name}};
}
