#pragma once

#include <kavrone/core/KVR_Device.h>
#include <kavrone/core/KVR_Interface.h>
#include <kavrone/shows/KVR_StandAloneModel.h>
#include <kavrone/facets/KVR_FirmwareChannel.h>

#include <cstdint>
#include <span>

// A device model's facts, written once as constexpr data in its line's
// facts header and read by the model base templates (KVR_UsbModel.h). Data
// only: nothing here is a symbol of the library.

// An inclusive range of 32-bit values (serial numbers, firmware versions).
// A range whose min is above its max accepts nothing, and stays as the
// model gives it.
struct KVR_Range32 {
  uint32_t min;
  uint32_t max;
};

// When a facet a row lists is there.
enum class KVR_FacetWhen : uint8_t {
  Always,
  // While the device is Open.
  Open,
  // While the device's pipe is open, whatever its state.
  CommunicationOpen,
  // As the class the rows sit on answers (with a firmware gate).
  AsBase,
  // Hidden: a facet the base carries that the model does not offer.
  Never,
};

// One facet of a model and when it is there.
struct KVR_FacetRow {
  KVR_InterfaceType type;
  KVR_FacetWhen when;
  // Not there while the device firmware version is below this one (0: no
  // gate), whatever the condition says.
  uint32_t firmwareFrom = 0;
  // Below the gate the model hands out no facet of this kind at all: null,
  // and no error recorded.
  bool nullBelowFirmware = false;
  // Only on a pipe that takes asynchronous transfers (the facets behind a
  // Wi-Fi module's AT channel).
  bool needsAsynchronousReceive = false;
  // Only while the model's stand-alone limits give it channels (a computed
  // show store whose limits may be empty).
  bool needsShowChannels = false;
  // Only while the model's own test, pFacetAvailable(type), agrees too (a
  // condition no other row field says).
  bool custom = false;
};

// What a kind no row lists answers.
enum class KVR_FacetRest : uint8_t {
  // The class the rows sit on answers (the generation or the line base).
  Base,
  // Not there: isInterfaceSupported false, getInterface null with 19.
  None,
};

// The facets of a model or of a line base: its rows, then the rest rule.
struct KVR_FacetSet {
  std::span<const KVR_FacetRow> rows;
  KVR_FacetRest rest;
};

// One firmware image a model carries: its release channel, BCD version,
// date (seconds since 1970), image size and the length of the key block a
// cipher bootloader takes before it (0, 33 or 128).
struct KVR_FirmwareImageFacts {
  KVR_FirmwareChannel channel = 0;
  uint16_t version = 0;
  uint64_t date = 0;
  uint32_t imageSize = 0;
  uint32_t blockSize = 0;
};

// A model's firmware holder: the name its images go by in the firmware
// image registry, and the table the library registers under it when the
// model's class registers with its bus (KVR_UsbModelRegistration::of). A
// model and its bootloader answer from the same holder; a network twin
// names its USB twin's holder without a table.
struct KVR_FirmwareHolderFacts {
  // Null: the model carries no images.
  const char* name = nullptr;
  std::span<const KVR_FirmwareImageFacts> images = {};
  // The application-mode model hands out no key blocks (null, no error):
  // only its bootloader does.
  bool keyBlocksFromBootloaderOnly = false;
};

// The facts of a USB model and of its bootloader.
struct KVR_UsbModelFacts {
  uint16_t productId;
  uint16_t bootloaderProductId;
  KVR_DeviceTypeId typeId;
  // 0: the library has no bootloader class for the model.
  KVR_DeviceTypeId bootloaderTypeId;
  // What the model accepts.
  KVR_Range32 serials;
  KVR_Range32 firmware;
  uint32_t dmxOutTransferMode;
  // The model's picture: the resource file and the item in it (null: the
  // device default, an empty picture).
  const char* pictureFile;
  const char* pictureItem;
  uint32_t settingsBlockSize;
  KVR_FacetSet facets;
  // The highest device firmware the library drives for the model, looked up
  // by the model's name ("Kelto9B"): 0 and null for a model without one.
  const char* name = nullptr;
  uint32_t maxDrivenFirmware = 0;
  // What a stand-alone show of the model may hold (the stand-alone limit
  // templates read it); none for a model without one. A model whose family
  // class answers the limits points at the family's, beside the row.
  KVR_StandAloneLimits standAlone{};
  // The images the model and its bootloader carry.
  KVR_FirmwareHolderFacts firmwareHolder = {};
};
