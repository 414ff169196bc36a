// Registered window messages: a number for a message name that every process
// of the system agrees on, so that a broadcast sent by one program is
// recognised by another.
#pragma once

#include <cstdint>
#include <string_view>

namespace zelvix::platform {

// The range that registered messages take, apart from the fixed ones.
inline constexpr uint32_t kFirstRegisteredMessage = 0xC000;
inline constexpr uint32_t kLastRegisteredMessage = 0xFFFF;

// The number of the message called name: the same for the same name in any
// letter case, in every process and every run, always within
// kFirstRegisteredMessage..kLastRegisteredMessage; 0 for an empty name.
//
// The number is a fixed hash of the upper-cased name, so no shared table is
// needed between processes. Two different names may share a number (the
// range has 16384 values); a receiver that must tell such names apart checks
// what the message carries.
uint32_t RegisterWindowMessage(std::string_view name);

}  // namespace zelvix::platform
