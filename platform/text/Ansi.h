// Windows-1252 ("ANSI") text: the system's single-byte text in memory, in files
// and on the wire. Conversions to UTF-16 and UTF-8 go through our own table so
// that bytes read back exactly as they were written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelvix::platform {

// Bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no character in Windows-1252; they
// map to the C1 control of the same code, as Windows does, so every byte
// round-trips.
char16_t AnsiCharToWide(unsigned char c);
// A character with no Windows-1252 byte becomes '?'.
unsigned char WideCharToAnsi(char16_t c);

std::u16string AnsiToWide(std::string_view text);
std::string WideToAnsi(std::u16string_view text);
std::string AnsiToUtf8(std::string_view text);
// Invalid UTF-8 sequences and characters outside Windows-1252 become '?'.
std::string Utf8ToAnsi(std::string_view text);
std::string WideToUtf8(std::u16string_view text);
std::u16string Utf8ToWide(std::string_view text);

// Case mapping of the user's locale for Windows-1252 letters (accented ones
// included, e.g. 0xE9 <-> 0xC9, 0x9A <-> 0x8A, 0xFF <-> 0x9F).
unsigned char AnsiUpperChar(unsigned char c);
unsigned char AnsiLowerChar(unsigned char c);
std::string AnsiUpperCase(std::string_view text);
std::string AnsiLowerCase(std::string_view text);

// Only 'a'..'z' change: switch names and other ASCII keywords.
std::string AsciiUpperCase(std::string_view text);

// The locale comparison with case ignored (CompareStringA, user default
// locale, NORM_IGNORECASE): -1, 0 or 1. Equality is what the system relies on;
// the order is that of the upper-cased bytes.
int AnsiCompareText(std::string_view a, std::string_view b);
inline bool AnsiSameText(std::string_view a, std::string_view b) {
  return AnsiCompareText(a, b) == 0;
}
// The first count characters of a and b (fewer when a text is shorter) compare
// equal ignoring case; a shorter text never equals a longer prefix.
bool AnsiStartsText(std::string_view prefix, std::string_view text);

// Leading and trailing characters up to the blank (codes 0..32) removed.
std::string_view TrimView(std::string_view text);
std::string Trim(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);

}  // namespace zelvix::platform
