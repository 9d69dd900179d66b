#pragma once

#include <kavrone/runtime/KVR_Export.h>

#include <string>

// A tool for the maker's key material: makes a fresh P-256 key pair and
// returns it as text, eight lines: "Public Key:", "x = ", "y = ",
// "Compressed = ", "Private Key:", "64bits = ", "32bitsLE = " and "native = ",
// each followed by its values as "0x" and hexadecimal digits, then ", ".
// The text holds the private key: the caller keeps it secret; the library
// never logs it. On failure records error 29 and returns "false".
KVR_API std::string genetareEccKey();
