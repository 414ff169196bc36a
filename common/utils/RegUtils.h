// Reading a number from the registry whatever type it was stored as.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/registry/Registry.h"

namespace zelvix::common {

// A 32-bit value as the number; a string as a decimal or "$" hexadecimal
// integer; a binary value's first four bytes (fewer when shorter) as a
// little-endian number. def for a missing value, an unreadable string, an
// empty binary value, any other type, or a failed read. Never throws.
int32_t ReadRegInteger(platform::TRegistry& reg, std::string_view name, int32_t def);

}  // namespace zelvix::common
