#pragma once

#include <kavrone/runtime/KVR_Export.h>

#include <cstdint>
#include <vector>

class KVR_Device;

// The part of a family's settings kept in the file "Show1\conf.ini" on the
// device's own storage, as a byte record of fixed length with a built-in
// default. Loaded lazily, the first time a setting kept there is touched,
// through the device's file manager facet; without one, when the read fails
// or when the file is shorter than the record, the default record is used.
// A longer file is kept whole, so writing it back loses nothing of it.
//
// Takes no lock: the family guards it as it guards its settings block.
class KVR_API KVR_FamilyConfFile {
 public:
  static constexpr const char* FileName = "Show1\\conf.ini";

  // defaults holds length bytes; copied.
  KVR_FamilyConfFile(const uint8_t* defaults, uint32_t length);

  // Loads the record once (again after invalidate).
  void ensureLoaded(KVR_Device& device);
  bool isLoaded() const { return m_loaded; }
  // True when the loaded record is the built-in default (no usable file).
  bool isDefault() const { return m_default; }
  // The record, length() bytes at least; loaded or default.
  uint8_t* data() { return m_contents.data(); }
  const uint8_t* data() const { return m_contents.data(); }
  uint32_t length() const { return m_length; }
  // What a write sends: the record, or the whole longer file it came from.
  const std::vector<uint8_t>& contents() const { return m_contents; }

  // Whether the record changed since it was loaded or written.
  bool isChanged() const { return m_changed; }
  void markChanged() { m_changed = true; }

  // Writes the contents as the file through the device's file manager; error
  // 19 without one, else the file manager's error. Clears the changed mark
  // on success.
  bool write(KVR_Device& device);
  // The default record replaces the contents (loaded, changed).
  void useDefaults();
  // The next access loads the file again.
  void invalidate();

 private:
  std::vector<uint8_t> m_defaults;
  std::vector<uint8_t> m_contents;
  uint32_t m_length;
  bool m_loaded = false;
  bool m_default = false;
  bool m_changed = false;
};
