#pragma once

#include <ios>
#include <sstream>
#include <string>

// Decimal text of a number (or the character itself for char) through a
// string stream in its default state.
template <class T>
std::string KVR_StringOf(const T& value) {
  std::ostringstream stream;
  stream << value;
  return stream.str();
}

// The same after a stream manipulator (std::hex: lower-case, no prefix).
template <class T>
std::string KVR_StringOf(const T& value, std::ios_base& (*manipulator)(std::ios_base&)) {
  std::ostringstream stream;
  stream << manipulator << value;
  return stream.str();
}
