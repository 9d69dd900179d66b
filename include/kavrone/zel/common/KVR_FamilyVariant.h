#pragma once

#include <kavrone/facets/KVR_ZelSettingsInterface.h>
#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/KVR_Object.h>
#include <kavrone/runtime/values/KVR_Variant.h>
#include <kavrone/zeldevice/KVR_ZelDevice.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// A model variant built on a family class (the settings, block layout and
// peripherals its USB and network variants share) and a transport (its USB
// or network model base). Both sides override the same device and settings
// functions, so the variant names the final overrider of each: the family's
// answer, handed on by the layers below. What the variant does otherwise
// (its own store, a settings read first) it still overrides itself.
struct KVR_FamilyAnswers {
  // The family comes before the transport among the bases (the USB
  // variants), or after it (the network variants).
  bool familyFirst = true;
  // The family is built on the finished device (KVR_ZelDevice*).
  bool familyTakesDevice = false;
  // reloadSettings.
  bool reload = false;
  // storeSettings and restoreDefaultSettings.
  bool storeAndRestore = false;
  // getPeripheralFirmwareCount and getPeripheralName.
  bool peripherals = false;
  // pClearSecrets.
  bool secrets = false;
};

// The two bases in the variant's order; constructor arguments go to the
// transport. The virtual KVR_Object is the model's to name (no class here is
// ever the most derived one): the names given below are never used, they only
// let a concrete transport be built on.
template <class Family, class Transport, KVR_FamilyAnswers Answers, bool FamilyFirst = Answers.familyFirst>
class KVR_FamilyJoin;

template <class Family, class Transport, KVR_FamilyAnswers Answers>
class KVR_FamilyJoin<Family, Transport, Answers, true> : public Family, public Transport {
 protected:
  template <class... Args>
    requires(!Answers.familyTakesDevice)
  explicit KVR_FamilyJoin(Args&&... args)
      : KVR_Object("KVR_FamilyJoin"), Transport(std::forward<Args>(args)...) {}
  template <class... Args>
    requires(Answers.familyTakesDevice)
  explicit KVR_FamilyJoin(Args&&... args)
      : KVR_Object("KVR_FamilyJoin"), Family(static_cast<KVR_ZelDevice*>(this)), Transport(std::forward<Args>(args)...) {}
};

template <class Family, class Transport, KVR_FamilyAnswers Answers>
class KVR_FamilyJoin<Family, Transport, Answers, false> : public Transport, public Family {
 protected:
  template <class... Args>
  explicit KVR_FamilyJoin(Args&&... args) : KVR_Object("KVR_FamilyJoin"), Transport(std::forward<Args>(args)...) {}
};

// What every variant hands on: the block import, the setting values and
// items and the universe timings.
template <class Family, class Base>
class KVR_FamilySettingsAnswers : public Base {
 public:
  template <class... Args>
  explicit KVR_FamilySettingsAnswers(Args&&... args) : KVR_Object("KVR_FamilySettingsAnswers"), Base(std::forward<Args>(args)...) {}

  bool applyConfigurationBlock(const std::vector<unsigned char>& block) override {
    return Family::applyConfigurationBlock(block);
  }
  void getSettingValue(uint32_t id, KVR_Variant& value) override { Family::getSettingValue(id, value); }
  bool setSettingValue(uint32_t id, const KVR_Variant& value) override { return Family::setSettingValue(id, value); }
  void createSettingItems() override { Family::createSettingItems(); }
  bool setUniverseTimings(unsigned int index, const unsigned short timings[4]) override {
    return Family::setUniverseTimings(index, timings);
  }
};

template <class Family, class Base>
class KVR_FamilyReloadAnswer : public Base {
 public:
  template <class... Args>
  explicit KVR_FamilyReloadAnswer(Args&&... args) : KVR_Object("KVR_FamilyReloadAnswer"), Base(std::forward<Args>(args)...) {}

  bool reloadSettings() override { return Family::reloadSettings(); }
};

template <class Family, class Base>
class KVR_FamilyStoreAnswers : public Base {
 public:
  template <class... Args>
  explicit KVR_FamilyStoreAnswers(Args&&... args) : KVR_Object("KVR_FamilyStoreAnswers"), Base(std::forward<Args>(args)...) {}

  bool storeSettings(bool noRestart) override { return Family::storeSettings(noRestart); }
  using KVR_ZelSettingsInterface::storeSettings;
  bool restoreDefaultSettings(bool noRestart) override { return Family::restoreDefaultSettings(noRestart); }
};

template <class Family, class Base>
class KVR_FamilyPeripheralAnswers : public Base {
 public:
  template <class... Args>
  explicit KVR_FamilyPeripheralAnswers(Args&&... args) : KVR_Object("KVR_FamilyPeripheralAnswers"), Base(std::forward<Args>(args)...) {}

  unsigned int getPeripheralFirmwareCount() override { return Family::getPeripheralFirmwareCount(); }
  std::string getPeripheralName(unsigned int index) override { return Family::getPeripheralName(index); }
};

template <class Family, class Base>
class KVR_FamilySecretsAnswer : public Base {
 public:
  template <class... Args>
  explicit KVR_FamilySecretsAnswer(Args&&... args) : KVR_Object("KVR_FamilySecretsAnswer"), Base(std::forward<Args>(args)...) {}

 protected:
  void pClearSecrets(std::vector<unsigned char>& block) override { Family::pClearSecrets(block); }
};

// The layer Answer over Base when the variant asks for it, else Base.
template <bool Asked, template <class, class> class Answer, class Family, class Base>
using KVR_FamilyAnswerIf = std::conditional_t<Asked, Answer<Family, Base>, Base>;

template <class Family, class Transport, KVR_FamilyAnswers Answers>
using KVR_FamilyAnswerLayers = KVR_FamilyAnswerIf<
    Answers.secrets, KVR_FamilySecretsAnswer, Family,
    KVR_FamilyAnswerIf<
        Answers.peripherals, KVR_FamilyPeripheralAnswers, Family,
        KVR_FamilyAnswerIf<Answers.storeAndRestore, KVR_FamilyStoreAnswers, Family,
                           KVR_FamilyAnswerIf<Answers.reload, KVR_FamilyReloadAnswer, Family,
                                              KVR_FamilySettingsAnswers<Family, KVR_FamilyJoin<Family, Transport, Answers>>>>>>;

// The base a variant derives from first; its constructor takes the
// transport's arguments (the variant still builds the virtual bases).
template <class Family, class Transport, KVR_FamilyAnswers Answers = KVR_FamilyAnswers{}>
class KVR_FamilyVariant : public KVR_FamilyAnswerLayers<Family, Transport, Answers> {
  using Layers = KVR_FamilyAnswerLayers<Family, Transport, Answers>;

 public:
  template <class... Args>
  explicit KVR_FamilyVariant(Args&&... args) : KVR_Object("KVR_FamilyVariant"), Layers(std::forward<Args>(args)...) {}
};
