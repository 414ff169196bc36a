// Windows-1252 and Unicode: any bytes as UTF-8 become ANSI bytes that each
// stand for the character read or for '?'; any ANSI text survives UTF-8 and
// UTF-16; the case mappings keep texts equal without regard to case.

#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/text/Ansi.h"

namespace {

using namespace zelvix::platform;

// Well-formed UTF-8: shortest forms, no surrogates, nothing past U+10FFFF.
bool IsValidUtf8(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    size_t extra = 0;
    char32_t value = 0;
    if (lead < 0x80) {
      ++pos;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      value = lead & 0x07;
    } else {
      return false;
    }
    if (text.size() - pos - 1 < extra) return false;
    for (size_t i = 1; i <= extra; ++i) {
      const auto next = static_cast<unsigned char>(text[pos + i]);
      if ((next & 0xC0) != 0x80) return false;
      value = value << 6 | (next & 0x3F);
    }
    if ((extra == 2 && value < 0x800) || (extra == 3 && value < 0x10000) || value > 0x10FFFF ||
        (value >= 0xD800 && value <= 0xDFFF))
      return false;
    pos += extra + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = zelvix::fuzz::AsText(data, size);

  // UTF-8 in: one byte per character read, the same as through UTF-16.
  const std::string ansi = Utf8ToAnsi(input);
  FUZZ_CHECK(ansi.size() <= input.size());
  FUZZ_CHECK(Utf8ToAnsi(AnsiToUtf8(ansi)) == ansi);
  FUZZ_CHECK(WideToAnsi(Utf8ToWide(input)) == ansi);
  if (IsValidUtf8(input)) {
    FUZZ_CHECK(WideToUtf8(Utf8ToWide(input)) == input);
    FUZZ_CHECK(ansi.find('?') != std::string::npos || AnsiToUtf8(ansi) == input);
  }

  // ANSI in: every byte comes back, and the UTF-8 made is well formed.
  const std::string utf8 = AnsiToUtf8(input);
  FUZZ_CHECK(IsValidUtf8(utf8));
  FUZZ_CHECK(Utf8ToAnsi(utf8) == input);
  FUZZ_CHECK(WideToAnsi(AnsiToWide(input)) == input);
  FUZZ_CHECK(Utf8ToWide(utf8) == AnsiToWide(input));
  FUZZ_CHECK(WideToUtf8(AnsiToWide(input)) == utf8);

  const std::string upper = AnsiUpperCase(input);
  const std::string lower = AnsiLowerCase(input);
  FUZZ_CHECK(AnsiSameText(upper, input) && AnsiSameText(lower, input));
  FUZZ_CHECK(AnsiUpperCase(lower) == upper);
  FUZZ_CHECK(AnsiStartsText(input.substr(0, input.size() / 2), lower));
  const std::string_view trimmed = TrimView(input);
  FUZZ_CHECK(trimmed.empty() || (static_cast<unsigned char>(trimmed.front()) > ' ' &&
                                 static_cast<unsigned char>(trimmed.back()) > ' '));
  return 0;
}
