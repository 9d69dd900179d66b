#pragma once

#include <kavrone/dmx/KVR_SecuredUint8_t.h>
#include <kavrone/runtime/KVR_ApiObject.h>
#include <kavrone/runtime/KVR_Export.h>

#include <string>

// A sized array of DMX slot values (0 to 255) with bounds-checked access:
// every refused access records error 23 and changes nothing.
//
// A buffer either owns its storage or is a view into another buffer's
// storage (made by operator+ and operator-). A view is valid while the
// storage it looks into lives and is not replaced (setSize to another size,
// or operator= from a buffer of another size, on the owner; an owner
// assigned a buffer of its own size keeps its storage and takes the values).
// Copying a view makes an owning buffer; assigning to a view makes it one.
//
// A buffer has no lock: its owner serialises access.
class KVR_API KVR_DmxSecuredBuffer : public KVR_ApiObject {
 public:
  explicit KVR_DmxSecuredBuffer(unsigned int size = 512);
  KVR_DmxSecuredBuffer(const KVR_DmxSecuredBuffer& other);
  ~KVR_DmxSecuredBuffer() override;
  KVR_DmxSecuredBuffer& operator=(const KVR_DmxSecuredBuffer& other);

  unsigned int getSize() const { return m_size; }
  // Keeps the first values, gives 0 to the new ones.
  void setSize(unsigned int size);

  // 0 for an index out of range.
  unsigned int getValue(unsigned int index) const;
  // Stores the low 8 bits of value.
  void setValue(unsigned int index, unsigned int value);

  // The first source.getSize() values take source's values.
  void copyFrom(const KVR_DmxSecuredBuffer& source);
  void copyFrom(unsigned int offset, const unsigned char* bytes, unsigned int count);
  void copyFrom(const unsigned char* bytes, unsigned int count);
  void copyTo(unsigned int offset, unsigned char* destination, unsigned int count) const;
  void copyTo(unsigned char* destination) const;
  void copyTo(unsigned char* destination, unsigned int count) const;

  bool operator==(const KVR_DmxSecuredBuffer& other) const;
  bool operator!=(const KVR_DmxSecuredBuffer& other) const { return !(*this == other); }
  // Same size and no value further than tolerance from its counterpart.
  bool isEqual(const KVR_DmxSecuredBuffer& other, unsigned char tolerance) const;

  // A view of the values from offset on; a refused offset (at or beyond the
  // size) gives a view of the whole buffer.
  KVR_DmxSecuredBuffer operator+(const unsigned int& offset) const;
  // A view starting offset values earlier; only a view that starts at least
  // offset values into its storage can go back that far, any other offset is
  // refused and gives a view of the whole buffer.
  KVR_DmxSecuredBuffer operator-(const unsigned int& offset) const;

  // A proxy bound to the value; an index out of range is refused and gives a
  // standalone proxy, so a write through it goes nowhere.
  KVR_SecuredUint8_t operator[](unsigned int index) {
    if (index < m_size) return KVR_SecuredUint8_t(m_data + index);
    return refusedElement();
  }

  // The values in decimal, 3 digits each, valuesPerLine to a line; values
  // past the last whole line are left out. 0 per line gives one line of all
  // the values.
  std::string toString(unsigned int valuesPerLine) const;
  // Two ranges of values separated by " ... "; a range that does not end
  // before the last value is refused and gives toString(32).
  std::string toString(unsigned int start1, unsigned int count1, unsigned int start2, unsigned int count2) const;

  static KVR_DmxSecuredBuffer random(unsigned int size);
  // One shared buffer of 512 zero values; a write into it reaches every user.
  static KVR_DmxSecuredBuffer& blackOutDmxSecuredBuffer();

 private:
  friend KVR_DmxSecuredBuffer& memcopy(KVR_DmxSecuredBuffer&, const KVR_DmxSecuredBuffer&, unsigned int);
  friend KVR_DmxSecuredBuffer& memcopy(KVR_DmxSecuredBuffer&, const void*, unsigned int);
  friend void* memcopy(void*, const KVR_DmxSecuredBuffer&, unsigned int);

  // A view of count values of data, starting viewOffset values into the
  // storage it looks into.
  KVR_DmxSecuredBuffer(unsigned char* data, unsigned int count, unsigned int viewOffset);
  static KVR_SecuredUint8_t refusedElement();
  void release();

  bool m_owns = true;
  unsigned char* m_data = nullptr;
  unsigned int m_size = 0;
  unsigned int m_viewOffset = 0;
};

// Copies count values between the start of buffers and raw memory. A count
// beyond the size of a buffer involved is refused (error 23) and nothing is
// copied; the raw side must hold count bytes.
KVR_API KVR_DmxSecuredBuffer& memcopy(KVR_DmxSecuredBuffer& destination, const KVR_DmxSecuredBuffer& source,
                                      unsigned int count);
KVR_API KVR_DmxSecuredBuffer& memcopy(KVR_DmxSecuredBuffer& destination, const void* source, unsigned int count);
KVR_API void* memcopy(void* destination, const KVR_DmxSecuredBuffer& source, unsigned int count);
