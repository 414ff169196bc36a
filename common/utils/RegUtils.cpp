/*
 * Reads a registry value as a 32-bit integer by its stored type, giving the caller's default for
 * anything missing, unparsable or failing.
 */
#include "common/utils/RegUtils.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

#include "common/utils/TextUtils.h"

namespace zelvix::common {

namespace {

constexpr size_t kNumberBytes = 4;

}  // namespace

int32_t ReadRegInteger(platform::TRegistry& reg, std::string_view name, int32_t def) {
  try {
    if (!reg.ValueExists(name)) return def;
    switch (reg.GetDataType(name)) {
      case platform::RegDataType::String:
        // Strings go through ParseInteger, so leading blanks, a sign and "$" hexadecimal are
        // accepted.
        return ParseInteger(reg.ReadString(name)).value_or(def);
      case platform::RegDataType::DWord:
        return reg.ReadInteger(name);
      case platform::RegDataType::Binary: {
        const std::vector<uint8_t> bytes = reg.ReadBinaryData(name);
        if (bytes.empty()) return def;
        uint32_t value = 0;
        // Bytes are taken little-endian and only the first four count: {0x01, 0x02} gives 0x0201,
        // which is 513.
        for (size_t i = 0; i < std::min(bytes.size(), kNumberBytes); ++i)
          value |= uint32_t{bytes[i]} << (8 * i);
        return static_cast<int32_t>(value);
      }
      default:
        return def;
    }
  } catch (const std::exception&) {
    // A value that cannot be read counts as missing, whatever its type.
    return def;
  }
}

}  // namespace zelvix::common
