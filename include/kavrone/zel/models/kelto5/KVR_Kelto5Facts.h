#pragma once

#include <kavrone/core/KVR_Interface.h>
#include <kavrone/zel/common/KVR_ModelFacts.h>
#include <kavrone/zel/common/KVR_SharedModelFacts.h>

#include <cstdint>

// The facts of the Kelto5 line: the Kelto5A, the Kelto5C and the Kelto5D.
// None has a bootloader, a settings block or a driven firmware; each sends
// its frames with blocking transfers and shows the line's picture. The line
// base answers the DMX I/O and I/O-port kinds.
namespace kvr_kelto5_facts {

// The line's picture.
inline constexpr const char* LinePicture = "B3.svg";

// The Kelto5A adds the computed stand-alone show store while Open.
inline constexpr KVR_FacetRow Kelto5AFacetRows[] = {
    {KVR_InterfaceType_DmxComputedStandAlone, KVR_FacetWhen::Open},
};

inline constexpr KVR_CsaModelLimits Kelto5AShowLimits{
    .showMemorySize = 2147483648ULL,
    .maxScenes = 99,
    .maxTimeTriggers = 40,
    .maxChannels = 512,
    .maxPortTriggers = 255,
    .endianness = BigEndian,
    .erasedByFilling = false,
    .showFormatVersion = 2,
    .automaticBlackoutScene = false,
    .startsLastPlayedScene = false,
};

inline constexpr KVR_UsbModelFacts Kelto5A =
    KVR_SimpleUsbModelFacts(0x101, 6, {293738000, 293780000}, {0x136, 0x136}, LinePicture,
                            {Kelto5AFacetRows, KVR_FacetRest::Base}, {&Kelto5AShowLimits});

inline constexpr KVR_UsbModelFacts Kelto5C =
    KVR_SimpleUsbModelFacts(0x201, 7, {562173000, 562190000}, {0x131, 0x136}, LinePicture);

// The device-type table names the Kelto5D's type 10 "KELTO6D". Its line
// base leaves the I/O-port kind out (hasIoPortFacet).
inline constexpr KVR_UsbModelFacts Kelto5D =
    KVR_SimpleUsbModelFacts(0x303, 10, {61900001, 61901500}, {0x137, 0x137}, LinePicture);

}  // namespace kvr_kelto5_facts
