/*
 * Detects control bytes and writes each one as a four-character hexadecimal escape.
 */
#include "platform/text/ControlBytes.h"

#include <algorithm>

namespace zelvix::platform {

bool HasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), IsControlByte);
}

std::string EscapeControlBytes(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    if (IsControlByte(c)) {
      const unsigned char byte = static_cast<unsigned char>(c);
      shown += "\\x";
      // Byte 0x1B gives 0x1B >> 4 = 1 and 0x1B & 15 = 11, so it is shown as "\x1b".
      shown += kDigits[byte >> 4];
      shown += kDigits[byte & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace zelvix::platform
