#pragma once

#include <kavrone/core/KVR_BusType.h>
#include <kavrone/core/KVR_Device.h>
#include <kavrone/core/KVR_Interface.h>
#include <kavrone/facets/KVR_AtInterface.h>
#include <kavrone/facets/KVR_EthernetInterface.h>
#include <kavrone/facets/KVR_FileManagerInterface.h>
#include <kavrone/facets/KVR_InternetInterface.h>
#include <kavrone/facets/KVR_RemoteControlInterface.h>
#include <kavrone/facets/KVR_ZelInternetInterface.h>
#include <kavrone/runtime/KVR_Object.h>
#include <kavrone/shows/KVR_DmxComputedStandAloneInterface.h>
#include <kavrone/shows/KVR_DmxSampledStandAloneInterface.h>
#include <kavrone/shows/KVR_RtcInterface.h>
#include <kavrone/wifi/KVR_WifiInterface.h>
#include <kavrone/zel/common/KVR_NetModelFacts.h>
#include <kavrone/zel/common/KVR_UsbModel.h>
#include <kavrone/zel/common/KVR_UsbModelPattern.h>

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

// The facet rule of a network model: whether a facet is there is the wing's
// one rule (KVR_FacetLookup::supported). What getInterface hands out is the
// network model's own facet, or Base's for a kind the network device base
// carries (DMX I/O, Ethernet, firmware, settings). It does not look at the
// row's condition, except that a row with nullBelowFirmware hands out null,
// without an error, while it is not there by its firmware gate, and always
// when its condition is Never.
template <class Self, class Base>
struct KVR_NetFacetLookup {
  using Rule = KVR_FacetLookup<Self, Base>;

  static bool supported(const Self& self, const KVR_FacetSet& set, KVR_InterfaceType type) {
    return Rule::supported(self, set, type);
  }

  static KVR_Interface* get(Self& self, const KVR_FacetSet& set, KVR_InterfaceType type) {
    if (const KVR_FacetRow* row = Rule::find(set, type)) {
      if (row->nullBelowFirmware &&
          (row->when == KVR_FacetWhen::Never || self.getDeviceFirmwareVersion() < row->firmwareFrom)) {
        return nullptr;
      }
      if (std::optional<KVR_Interface*> own = ownFacet(self, type)) return *own;
      return self.Base::getInterface(type);
    }
    if (set.rest == KVR_FacetRest::Base) return self.Base::getInterface(type);
    KVR_SET_ERROR(KVR_Error_NotSupported, "");
    return nullptr;
  }

  // The facets a network model carries in its own classes; none for the
  // kinds the network device base hands out. The file managers are the one
  // the device holds, null before a full open. A base reached twice makes
  // the cast ambiguous, which does not compile.
  static std::optional<KVR_Interface*> ownFacet(Self& self, KVR_InterfaceType type) {
    switch (type) {
      case KVR_InterfaceType_DmxComputedStandAlone:
        if constexpr (std::is_base_of_v<KVR_DmxSampledStandAloneInterface, Self>) {
          // The sampled show store answers as the computed one too.
          return static_cast<KVR_DmxSampledStandAloneInterface*>(&self);
        } else if constexpr (std::is_base_of_v<KVR_DmxComputedStandAloneInterface, Self>) {
          return static_cast<KVR_DmxComputedStandAloneInterface*>(&self);
        }
        break;
      case KVR_InterfaceType_DmxSampledStandAlone:
        if constexpr (std::is_base_of_v<KVR_DmxSampledStandAloneInterface, Self>) {
          return static_cast<KVR_DmxSampledStandAloneInterface*>(&self);
        }
        break;
      case KVR_InterfaceType_Rtc:
        if constexpr (std::is_base_of_v<KVR_RtcInterface, Self>) return static_cast<KVR_RtcInterface*>(&self);
        break;
      case KVR_InterfaceType_FileManager:
      case KVR_InterfaceType_ZelFatFsFileManager:
        return self.fileManagerInterface();
      case KVR_InterfaceType_RemoteControl:
        if constexpr (std::is_base_of_v<KVR_RemoteControlInterface, Self>) {
          return static_cast<KVR_RemoteControlInterface*>(&self);
        }
        break;
      case KVR_InterfaceType_Internet:
        if constexpr (std::is_base_of_v<KVR_ZelInternetInterface, Self>) {
          return static_cast<KVR_InternetInterface*>(static_cast<KVR_ZelInternetInterface*>(&self));
        } else if constexpr (std::is_base_of_v<KVR_InternetInterface, Self>) {
          return static_cast<KVR_InternetInterface*>(&self);
        }
        break;
      case KVR_InterfaceType_Wifi:
        // The Wi-Fi facet's interface lies in its Ethernet base.
        if constexpr (std::is_base_of_v<KVR_WifiInterface, Self>) {
          return static_cast<KVR_EthernetInterface*>(static_cast<KVR_WifiInterface*>(&self));
        }
        break;
      case KVR_InterfaceType_At:
        if constexpr (std::is_base_of_v<KVR_AtInterface, Self>) return static_cast<KVR_AtInterface*>(&self);
        break;
      default:
        break;
    }
    return std::nullopt;
  }
};

// Which of a model's serial range and settings-block size its family base
// answers, the base it shares with its USB twin (that family then reads
// them from the line's facts and is their one final overrider); the row
// answers the others.
enum class KVR_NetModelFamilyAnswers : uint8_t { None, BlockSize, SerialsAndBlockSize };

template <class Model, class Base, KVR_NetModelFamilyAnswers Family>
using KVR_NetModelRangesLayer = std::conditional_t<
    Family == KVR_NetModelFamilyAnswers::None, KVR_ModelRowBlockSize<Model, KVR_ModelRowSerials<Model, Base>>,
    std::conditional_t<Family == KVR_NetModelFamilyAnswers::BlockSize, KVR_ModelRowSerials<Model, Base>, Base>>;

// The base of a network model class, between the network device base it is
// built on (KVR_ZelNetDevice, KVR_ZelNetSSaDevice or a shared network base)
// and the model: the identity getters, the frame size and the facets come
// from the model's row, Model::Facts (a KVR_NetModelFacts). The model
// initialises the virtual bases and calls Base's constructor through this
// class's inherited ones.
template <class Model, class Base, KVR_NetModelFamilyAnswers Family = KVR_NetModelFamilyAnswers::None>
class KVR_NetModel : public KVR_ModelRowIdentity<Model, Base, KVR_NetModelRangesLayer<Model, Base, Family>,
                                                 KVR_NetFacetLookup<Model, Base>, KVR_BusType_ZelNet> {
  using Identity = KVR_ModelRowIdentity<Model, Base, KVR_NetModelRangesLayer<Model, Base, Family>,
                                        KVR_NetFacetLookup<Model, Base>, KVR_BusType_ZelNet>;

 public:
  using Identity::Identity;

  // Network device.
  int getFamilyIndex() const override { return Model::Facts.familyRow; }
  uint32_t getFrameSize() const override { return Model::Facts.frameSize; }
};
