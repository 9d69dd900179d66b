#pragma once

#include <kavrone/core/KVR_Device.h>
#include <kavrone/zeldevice/KVR_ZelDevice.h>

#include <cstdint>

// The settings store and restore of a USB model that keeps its whole block
// as a copy (KVR_SettingsBlockCopy): the store writes the copy through the
// guarded block write, the restore writes the default block raw, marks the
// settings unsynchronised and reads them back from the device. Model (CRTP)
// is the class that holds the copy (getSettingsBlockCopy, BlockSize); Base
// the class this layer sits on. Constructors are Base's.
//
// What a model may give, found by name (every one has a default; a model
// whose hooks are not public names this class a friend):
//   bool pStoreAllowed();             refuses a store before anything is written, with its error (default: allowed)
//   bool pRestoreAllowed();           the same for a restore (default: allowed)
//   bool writeDefaultSettingsBlock(); writes the defaults raw; false with its error when they cannot be had (default:
//                                     Model::defaultSettingsBlock() through pWriteDefaultSettingsBlock)
//   bool pRestartsAfterStore(bool noRestart);  whether a store that wrote restarts the device (default: never)
//   static constexpr bool RestartsAfterRestore; a restore that wrote restarts the device before reading the block
//                                               back (default: false)
// A restart is the device's own (KVR_Device::restart(false, true)): its answer is the operation's.
template <class Model, class Base>
class KVR_BlockSettingsWrites : public Base {
 public:
  using Base::Base;

  bool storeSettings(bool noRestart) override {
    Model& model = static_cast<Model&>(*this);
    if constexpr (requires { model.pStoreAllowed(); }) {
      if (!model.pStoreAllowed()) return false;
    }
    if (!static_cast<KVR_ZelDevice&>(*this).template writeSettingsBlock<Model::BlockSize>(model.getSettingsBlockCopy())) {
      return false;
    }
    if constexpr (requires { model.pRestartsAfterStore(noRestart); }) {
      if (model.pRestartsAfterStore(noRestart)) return static_cast<KVR_Device&>(*this).restart(false, true);
    }
    return true;
  }
  using KVR_ZelSettingsInterface::storeSettings;

  bool restoreDefaultSettings(bool) override {
    Model& model = static_cast<Model&>(*this);
    if constexpr (requires { model.pRestoreAllowed(); }) {
      if (!model.pRestoreAllowed()) return false;
    }
    if constexpr (requires { model.writeDefaultSettingsBlock(); }) {
      if (!model.writeDefaultSettingsBlock()) return false;
    } else {
      const auto defaults = Model::defaultSettingsBlock();
      if (!this->pWriteDefaultSettingsBlock(defaults.data(), Model::BlockSize)) return false;
    }
    if constexpr (requires { Model::RestartsAfterRestore; }) {
      if (Model::RestartsAfterRestore && !static_cast<KVR_Device&>(*this).restart(false, true)) return false;
    }
    this->pSetSettingsSynchronized(false);
    return this->reloadSettings();
  }
};
