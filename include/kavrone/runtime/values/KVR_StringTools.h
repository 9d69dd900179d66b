#pragma once

#include <kavrone/runtime/KVR_Export.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Stateless helpers that put raw bytes into text and back. None of them
// records a last error or logs; the decoders never fail, they stop or copy and
// return what they have.

// Percent encoding: letters and digits stay, every other byte becomes "%XX"
// (upper-case digits).
KVR_API std::string UriEncode(const std::string& text);
// "%" followed by two hexadecimal digits becomes that byte; anything else,
// "+" included, is copied as it stands.
KVR_API std::string UriDecode(const std::string& text);

// Printable rendering of received bytes: 0x20..0x7E as they are, control
// bytes kept when keepControls is set, any other byte as "#" and its decimal
// value. With stopAtNul the text ends at the first 0 byte.
KVR_API std::string KVR_AsciiStringOf(const std::vector<uint8_t>& bytes, bool keepControls, bool stopAtNul);
// The same over length bytes, always stopping at the first 0 byte.
KVR_API std::string KVR_AsciiStringOf(const uint8_t* bytes, size_t length, bool keepControls);

KVR_API std::vector<uint8_t> KVR_StringToByteArray(const std::string& text);

// Base64 with "=" padding, standard ("+/") and URL-safe ("-_") alphabets.
KVR_API std::string KVR_String_Base64Of(const uint8_t* bytes, size_t length);
KVR_API std::string KVR_String_Base64UrlOf(const uint8_t* bytes, size_t length);
// Decoding ends at the first "=" or at the first character outside the
// alphabet (whitespace included); a trailing group of k characters gives k-1
// bytes.
KVR_API std::vector<uint8_t> KVR_String_Base64_To(const std::string& text);
KVR_API std::vector<uint8_t> KVR_String_Base64Url_To(const std::string& text);

// Two lower-case digits per byte, each followed by the separator (the last
// one included).
KVR_API std::string KVR_String_HexOf(const uint8_t* bytes, size_t length, const std::string& separator);
KVR_API std::string KVR_String_HexOf(const std::vector<uint8_t>& bytes, const std::string& separator);
// Pairs of hexadecimal digits from the start; the first pair holding another
// character ends the decoding, a trailing odd digit is ignored.
KVR_API std::vector<uint8_t> KVR_String_HexTo(const std::string& text);

// printf-style formatting into a byte string. The format must be a literal of
// the caller: outside text goes in as an argument ("%s"), never as the format.
KVR_API std::string KVR_String_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// scanf-style extraction; the number of fields assigned, or -1 when the text
// ends before the first conversion. The pointers must match the format.
KVR_API int KVR_String_Extract(std::string text, const char* format, ...) __attribute__((format(scanf, 2, 3)));

// Pieces between separators, empty ones included; a separator at the very end
// adds no empty piece and an empty text gives none.
KVR_API std::vector<std::string> KVR_String_Split(const std::string& text, char separator);

KVR_API bool ends_with(const std::string& text, const std::string& suffix);
