#pragma once

#include <kavrone/core/KVR_BusType.h>
#include <kavrone/core/KVR_Device.h>
#include <kavrone/core/KVR_Interface.h>
#include <kavrone/dmx/KVR_DmxIoInterface.h>
#include <kavrone/dmx/dali/KVR_DaliInterface.h>
#include <kavrone/facets/KVR_AtInterface.h>
#include <kavrone/facets/KVR_EthernetInterface.h>
#include <kavrone/facets/KVR_FileManagerInterface.h>
#include <kavrone/facets/KVR_InternetInterface.h>
#include <kavrone/facets/KVR_IoPortInterface.h>
#include <kavrone/facets/KVR_ZelInternetInterface.h>
#include <kavrone/runtime/KVR_Object.h>
#include <kavrone/shows/KVR_CsaSpecification.h>
#include <kavrone/shows/KVR_DmxSampledStandAloneInterface.h>
#include <kavrone/wifi/KVR_WifiInterface.h>
#include <kavrone/zel/common/KVR_ModelFacts.h>
#include <kavrone/zel/common/KVR_ModelFirmware.h>
#include <kavrone/zel/common/KVR_UsbModelPattern.h>
#include <kavrone/zel/usb/KVR_UsbCsaDevice.h>
#include <kavrone/zel/usb/KVR_UsbEthernetInterface.h>
#include <kavrone/zel/usb/KVR_UsbRtc.h>
#include <kavrone/zel/usb/KVR_ZelUsbAt.h>

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

// The one facet rule of the device wing: a kind a row of the set lists is
// there as the row says and, when asked for, is the class's own facet (a
// kind the class does not carry itself goes to Base); a kind no row lists
// follows the set's rest rule. Self is the class the set belongs to, Base
// the class it sits on. getInterface does not look at the row's condition:
// the pointer is handed out whatever the state, as isInterfaceSupported
// only tells whether it works now.
template <class Self, class Base>
struct KVR_FacetLookup {
  static const KVR_FacetRow* find(const KVR_FacetSet& set, KVR_InterfaceType type) {
    for (const KVR_FacetRow& row : set.rows) {
      if (row.type == type) return &row;
    }
    return nullptr;
  }

  static bool supported(const Self& self, const KVR_FacetSet& set, KVR_InterfaceType type) {
    const KVR_FacetRow* row = find(set, type);
    if (!row) return set.rest == KVR_FacetRest::Base && self.Base::isInterfaceSupported(type);
    if (row->firmwareFrom != 0 && const_cast<Self&>(self).getDeviceFirmwareVersion() < row->firmwareFrom) {
      return false;
    }
    if (row->needsAsynchronousReceive && !asynchronousReceive(self)) return false;
    if (row->needsShowChannels && !showChannels(self)) return false;
    if (row->custom && !modelAgrees(self, type)) return false;
    switch (row->when) {
      case KVR_FacetWhen::Always:
        return true;
      case KVR_FacetWhen::Open:
        return self.isOpen();
      case KVR_FacetWhen::CommunicationOpen:
        return self.isCommunicationOpen();
      case KVR_FacetWhen::AsBase:
        return self.Base::isInterfaceSupported(type);
      case KVR_FacetWhen::Never:
        return false;
    }
    return false;
  }

  // Whether the pipe takes asynchronous transfers, asked through the
  // model's AT channel; a model without one has none.
  static bool asynchronousReceive(const Self& self) {
    if constexpr (std::is_base_of_v<KVR_ZelUsbAt, Self>) {
      return const_cast<Self&>(self).isAsynchronousReceiveSupported();
    } else {
      return false;
    }
  }

  // Whether the model's stand-alone limits give it channels.
  static bool showChannels(const Self& self) {
    if constexpr (std::is_base_of_v<KVR_CsaSpecification, Self>) {
      return self.getMaxChannelCount() != 0;
    } else {
      return false;
    }
  }

  // The model's own test of a custom row; a model without one agrees to
  // nothing.
  static bool modelAgrees(const Self& self, KVR_InterfaceType type) {
    if constexpr (requires { self.pFacetAvailable(type); }) {
      return self.pFacetAvailable(type);
    } else {
      return false;
    }
  }

  static KVR_Interface* get(Self& self, const KVR_FacetSet& set, KVR_InterfaceType type) {
    if (const KVR_FacetRow* row = find(set, type)) {
      if (row->nullBelowFirmware && self.getDeviceFirmwareVersion() < row->firmwareFrom) return nullptr;
      if (std::optional<KVR_Interface*> own = ownFacet(self, type)) return *own;
      return self.Base::getInterface(type);
    }
    if (set.rest == KVR_FacetRest::Base) return self.Base::getInterface(type);
    KVR_SET_ERROR(KVR_Error_NotSupported, "");
    return nullptr;
  }

  // The facets a model carries in its own class; none for a kind the
  // generation carries (USB, firmware, settings). The file managers
  // are the one the device holds, null before a full open. A base reached
  // twice makes the cast ambiguous, which does not compile.
  static std::optional<KVR_Interface*> ownFacet(Self& self, KVR_InterfaceType type) {
    switch (type) {
      case KVR_InterfaceType_Ethernet:
        // A Wi-Fi module's Ethernet facet is the Wi-Fi facet's base.
        if constexpr (std::is_base_of_v<KVR_WifiInterface, Self>) {
          return static_cast<KVR_EthernetInterface*>(static_cast<KVR_WifiInterface*>(&self));
        } else if constexpr (std::is_base_of_v<KVR_UsbEthernetInterface, Self>) {
          return static_cast<KVR_EthernetInterface*>(static_cast<KVR_UsbEthernetInterface*>(&self));
        } else if constexpr (std::is_base_of_v<KVR_EthernetInterface, Self>) {
          return static_cast<KVR_EthernetInterface*>(&self);
        }
        break;
      case KVR_InterfaceType_Wifi:
        // The Wi-Fi facet's interface lies in its Ethernet base.
        if constexpr (std::is_base_of_v<KVR_WifiInterface, Self>) {
          return static_cast<KVR_EthernetInterface*>(static_cast<KVR_WifiInterface*>(&self));
        }
        break;
      case KVR_InterfaceType_DmxIo:
        if constexpr (std::is_base_of_v<KVR_DmxIoInterface, Self>) return static_cast<KVR_DmxIoInterface*>(&self);
        break;
      case KVR_InterfaceType_IoPort:
        if constexpr (std::is_base_of_v<KVR_IoPortInterface, Self>) return static_cast<KVR_IoPortInterface*>(&self);
        break;
      case KVR_InterfaceType_DmxComputedStandAlone:
        if constexpr (std::is_base_of_v<KVR_UsbCsaDevice, Self>) {
          return static_cast<KVR_DmxComputedStandAloneInterface*>(static_cast<KVR_UsbCsaDevice*>(&self));
        } else if constexpr (std::is_base_of_v<KVR_DmxSampledStandAloneInterface, Self>) {
          // The sampled show store answers as the computed one too.
          return static_cast<KVR_DmxSampledStandAloneInterface*>(&self);
        } else if constexpr (requires { self.computedStandAloneFacet(); }) {
          // A show store the model holds as a member.
          return self.computedStandAloneFacet();
        }
        break;
      case KVR_InterfaceType_DmxSampledStandAlone:
        if constexpr (std::is_base_of_v<KVR_DmxSampledStandAloneInterface, Self>) {
          return static_cast<KVR_DmxSampledStandAloneInterface*>(&self);
        }
        break;
      case KVR_InterfaceType_Rtc:
        if constexpr (std::is_base_of_v<KVR_UsbRtc, Self>) {
          return static_cast<KVR_RtcInterface*>(static_cast<KVR_UsbRtc*>(&self));
        } else if constexpr (std::is_base_of_v<KVR_RtcInterface, Self>) {
          return static_cast<KVR_RtcInterface*>(&self);
        }
        break;
      case KVR_InterfaceType_FileManager:
      case KVR_InterfaceType_ZelFatFsFileManager:
        return self.fileManagerInterface();
      case KVR_InterfaceType_Internet:
        if constexpr (std::is_base_of_v<KVR_ZelInternetInterface, Self>) {
          return static_cast<KVR_InternetInterface*>(static_cast<KVR_ZelInternetInterface*>(&self));
        } else if constexpr (std::is_base_of_v<KVR_InternetInterface, Self>) {
          return static_cast<KVR_InternetInterface*>(&self);
        }
        break;
      case KVR_InterfaceType_At:
        if constexpr (std::is_base_of_v<KVR_AtInterface, Self>) return static_cast<KVR_AtInterface*>(&self);
        break;
      case KVR_InterfaceType_Dali:
        if constexpr (std::is_base_of_v<KVR_DaliInterface, Self>) return static_cast<KVR_DaliInterface*>(&self);
        break;
      default:
        break;
    }
    return std::nullopt;
  }
};

// The states that end a USB model's session with its device: closed, open
// but not initialised, in error (disconnected too) or restarting. What a
// model keeps of a session goes when its device enters one.
constexpr bool KVR_EndsUsbSession(KVR_DeviceState state) {
  switch (state) {
    case KVR_DeviceState_Closed:
    case KVR_DeviceState_OpenNotInitialised:
    case KVR_DeviceState_Error:
    case KVR_DeviceState_ErrorDisconnected:
    case KVR_DeviceState_Restarting:
      return true;
    default:
      return false;
  }
}

// Who answers a model's serial range and settings-block size: the row, or
// the family base the model shares with its network twin (which then reads
// the same values from the line's facts header, and is their one final
// overrider). FamilyBlockSize: the serial range from the row, the block
// size from the family.
enum class KVR_UsbModelRanges : uint8_t { Row, Family, FamilyBlockSize };

// The serial range from the row (USB and network models alike).
template <class Model, class Base>
class KVR_ModelRowSerials : public Base {
 public:
  using Base::Base;

  uint32_t getMinSerialNumber() const override { return Model::Facts.serials.min; }
  uint32_t getMaxSerialNumber() const override { return Model::Facts.serials.max; }
};

// The settings-block size from the row (USB and network models alike).
template <class Model, class Base>
class KVR_ModelRowBlockSize : public Base {
 public:
  using Base::Base;

  uint32_t getSettingsBlockSize() const override { return Model::Facts.settingsBlockSize; }
};

// The layers between Base and KVR_UsbModel for a ranges policy.
template <class Model, class Base, KVR_UsbModelRanges Ranges>
using KVR_UsbModelRangesLayer = std::conditional_t<
    Ranges == KVR_UsbModelRanges::Family, Base,
    std::conditional_t<Ranges == KVR_UsbModelRanges::FamilyBlockSize, KVR_ModelRowSerials<Model, Base>,
                       KVR_ModelRowBlockSize<Model, KVR_ModelRowSerials<Model, Base>>>>;

// What every model class answers from its row, USB and network alike: the
// facets (by the transport's facet rule, Lookup), the type id, the bus that
// owns it, the picture and the firmware range. Base is the class the model
// is built on, Layers the class this one sits on (Base, or the row's range
// layers over it).
template <class Model, class Base, class Layers, class Lookup, KVR_BusType OwnerBus>
class KVR_ModelRowIdentity : public Layers {
 public:
  using Layers::Layers;

  // Device.
  bool isInterfaceSupported(KVR_InterfaceType type) const override {
    return Lookup::supported(static_cast<const Model&>(*this), Model::Facts.facets, type);
  }
  using Base::getInterface;
  KVR_Interface* getInterface(KVR_InterfaceType type) override {
    return Lookup::get(static_cast<Model&>(*this), Model::Facts.facets, type);
  }
  KVR_DeviceTypeId getDeviceTypeId() const override { return Model::Facts.typeId; }
  KVR_BusType getOwnerBusType() const override { return OwnerBus; }
  std::string getSVG() const override {
    if constexpr (Model::Facts.pictureFile == nullptr) {
      return Base::getSVG();
    } else {
      return KVR_ModelPicture<Model>(Model::Facts.pictureFile, Model::Facts.pictureItem);
    }
  }

  // Maker's device base.
  uint32_t getMinFirmwareVersion() const override { return Model::Facts.firmware.min; }
  uint32_t getMaxFirmwareVersion() const override { return Model::Facts.firmware.max; }
};

// The base of a USB model class, between the class it is built on (its
// generation or line base) and the model: the identity getters and the
// facets come from the model's row, Model::Facts (a KVR_UsbModelFacts).
// The model initialises the virtual bases and calls Base's constructor
// through this class's inherited ones.
template <class Model, class Base, KVR_UsbModelRanges Ranges = KVR_UsbModelRanges::Row>
class KVR_UsbModel : public KVR_ModelRowIdentity<Model, Base, KVR_UsbModelRangesLayer<Model, Base, Ranges>,
                                                 KVR_FacetLookup<Model, Base>, KVR_BusType_ZelUsb> {
  using Identity = KVR_ModelRowIdentity<Model, Base, KVR_UsbModelRangesLayer<Model, Base, Ranges>,
                                        KVR_FacetLookup<Model, Base>, KVR_BusType_ZelUsb>;

 public:
  using Identity::Identity;

  // USB identity.
  uint32_t getProductId() override { return Model::Facts.productId; }
  uint16_t getBootloaderProductId() override { return Model::Facts.bootloaderProductId; }
  uint32_t getDmxOutTransferMode() override { return Model::Facts.dmxOutTransferMode; }
};

// The base of a USB bootloader class, between its bootloader base and the
// class Boot: the product id, the type id and the picture come from the
// row of the model it belongs to (Model::Facts: bootloaderProductId,
// bootloaderTypeId and the model's picture, which the bootloader shows
// too), the firmware images it flashes from the model's firmware holder
// (KVR_BootloaderFirmware). The model number it reports, ModelNumber, is
// Number, which the row does not carry. ProductId, the id the bus registers
// the class under, and TypeId are the row's too; a class registered under
// another id declares its own ProductId. Constructors are Base's.
//
// Base may be another model's bootloader class, which this one then answers
// as: it flashes what that class carries (its images and holder), so no
// second image layer goes on it. It answers the ids and picture of its own
// model's row, and the number it is given (that class's, for the Kelto7C).
//
// A bootloader declared before its model's class names the row as
// KVR_ModelRow<row>.
template <const KVR_UsbModelFacts& Row>
struct KVR_ModelRow {
  static constexpr const KVR_UsbModelFacts& Facts = Row;
};

// OnBootloader: Base is a bootloader class that already carries a model's
// images; the getters then sit on Base itself, else on the image accessors
// over Base.
template <class Model, class Boot, class Base, int Number, bool OnBootloader = requires { Base::CarriesModelImages; }>
class KVR_UsbBootloaderModel : public std::conditional_t<OnBootloader, Base, KVR_BootloaderFirmware<Model, Base>> {
  using Layer = std::conditional_t<OnBootloader, Base, KVR_BootloaderFirmware<Model, Base>>;

 public:
  static constexpr uint16_t ProductId = Model::Facts.bootloaderProductId;
  static constexpr KVR_DeviceTypeId TypeId = Model::Facts.bootloaderTypeId;
  static constexpr int ModelNumber = Number;

  // Base's constructors. The virtual KVR_Object is Boot's to name (this class
  // is never the most derived one): the name here is never used, it only
  // lets this class, which is not abstract, be built.
  template <class... Args>
  explicit KVR_UsbBootloaderModel(Args&&... args)
      : KVR_Object("KVR_UsbBootloaderModel"), Layer(std::forward<Args>(args)...) {}

  uint32_t getProductId() override { return ProductId; }
  KVR_DeviceTypeId getDeviceTypeId() const override { return TypeId; }
  std::string getSVG() const override {
    return KVR_ModelPicture<Boot>(Model::Facts.pictureFile, Model::Facts.pictureItem);
  }
  int getBootloaderModelNumber() override { return ModelNumber; }
};
