#pragma once

#include <kavrone/runtime/KVR_Export.h>
#include <kavrone/runtime/values/KVR_NamedVariant.h>
#include <kavrone/runtime/values/KVR_Variant.h>

#include <cstdint>
#include <list>

class KVR_ZelDevice;

// What the Tesmin-generation families share: the choice lists of the "IR"
// (infrared remote) and "Pages Priority" settings, and the infrared key
// table the device keeps as the file "ir.ini". The family keeps the enabled
// flag in its own settings; this class tells whether the stored table is the
// library's built-in one, remembers a change until the family stores its
// settings, and then writes the built-in table.
//
// Takes no lock: the family calls it from its setting operations and from
// its store, which holds the device lock.
class KVR_API KVR_TesminSettings {
 public:
  static constexpr const char* IrFileName = "ir.ini";
  // The built-in table: RecordCount records of RecordLength bytes.
  static constexpr uint32_t IrRecordLength = 33;
  static constexpr uint32_t IrRecordCount = 41;
  static constexpr uint32_t IrTableSize = IrRecordLength * IrRecordCount;

  // The "IR" values.
  enum IrConfiguration : int {
    IrDisabled = 0,
    IrDefaultConfiguration = 1,
    IrCustomConfiguration = 2,
  };

  // The device is not owned; its file manager (interface type 16) holds the
  // table.
  explicit KVR_TesminSettings(KVR_ZelDevice* device);
  virtual ~KVR_TesminSettings();
  KVR_TesminSettings(const KVR_TesminSettings&) = delete;
  KVR_TesminSettings& operator=(const KVR_TesminSettings&) = delete;

  // The 1,353 bytes of the built-in table.
  static const uint8_t* builtInIrTable();

  // The named values 0, 1 and 2 of "IR", in that order.
  static std::list<KVR_Variant> getIrConfigurationChoices();
  // The named value of one "IR" value; an empty one for any other value.
  static KVR_Variant irConfigurationChoice(int value);
  // The named values 0 ("LTP") and 1 ("Alphabetic (A > B)").
  static std::list<KVR_Variant> getPagesPriorityChoices();
  static KVR_Variant pagesPriorityChoice(int value);

  // While a change is pending, its value; otherwise whether the device's
  // "ir.ini" is exactly the built-in table. No file manager, a failed read,
  // another length or another byte answer false; the caller's last error is
  // kept.
  bool isDefaultIrConfiguration();
  // Records the wanted table (true: the built-in one) until the family
  // stores its settings; a second call replaces the first. Returns the value.
  bool setDefaultIrConfiguration(bool useBuiltInTable);
  // Whether a change waits for the family's store.
  bool isIrConfigurationPending() const { return m_pending; }
  // The family's store step: nothing pending gives true; a pending custom
  // choice is dropped (nothing to write); a pending built-in choice writes
  // the table as "ir.ini" and sets changed. Without a file manager error 54;
  // when the write fails, the file manager's error. On either failure the
  // change stays pending, so the next store tries again.
  bool applyIrConfiguration(bool& changed);

 private:
  KVR_ZelDevice* m_device;
  bool m_pending = false;
  bool m_pendingValue = false;
};
