#include "kavrone/runtime/DebugBuffer.h"

DebugBuffer::DebugBuffer(int size) {
  if (size > 0) {
    m_size = size;
    m_buffer = new char[static_cast<size_t>(size)];
    setp(m_buffer, m_buffer + size);
  }
}

DebugBuffer::~DebugBuffer() {
  // The sink belongs to the derived class, which is gone by now: a derived
  // class that wants pending text delivered calls sync() in its destructor.
  delete[] m_buffer;
}

int DebugBuffer::sync() {
  if (m_buffer && pptr() > pbase()) {
    std::string pending(pbase(), static_cast<size_t>(pptr() - pbase()));
    writeString(pending);
    setp(m_buffer, m_buffer + m_size);
  }
  return 0;
}

int DebugBuffer::overflow(int c) {
  sync();
  if (c == traits_type::eof()) return 0;
  if (!m_buffer) {
    writeString(std::string(1, static_cast<char>(c)));
  } else {
    *pptr() = static_cast<char>(c);
    pbump(1);
  }
  return 0;
}
