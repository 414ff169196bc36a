// The keys of one registry file in memory, and the ".reg" text that holds
// them. Pure text work: the store (RegStore.h) does the file access.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zelvix::platform::regfile {

struct RegValue {
  std::string name;  // ANSI; empty for the default value
  uint32_t type = 0;
  // ANSI text for REG_SZ and REG_EXPAND_SZ (no terminating zero), the raw
  // bytes for every other type.
  std::string data;
  // Comment lines (";...") that stood before the value in the file, and the
  // comment after it on its own line; the latter goes when the value changes.
  // A value made by the program has none.
  std::vector<std::string> comments{};
  std::string comment{};
};

class RegKeyNode {
 public:
  RegKeyNode() = default;
  explicit RegKeyNode(std::string_view name) : name(name) {}

  RegKeyNode* FindSubkey(std::string_view subkey) const;
  // The subkey of that name, made when missing; created tells which.
  RegKeyNode& AddSubkey(std::string_view subkey, bool* created = nullptr);
  bool RemoveSubkey(std::string_view subkey);

  RegValue* FindValue(std::string_view valueName);
  const RegValue* FindValue(std::string_view valueName) const;
  // true when the stored value changed.
  bool SetValue(std::string_view valueName, uint32_t type, std::string_view data);
  bool RemoveValue(std::string_view valueName);

  std::string name;
  std::vector<RegValue> values;  // insertion order
  // Comment lines after the key's last value, kept for the rewrite.
  std::vector<std::string> comments;
  std::vector<std::unique_ptr<RegKeyNode>> subkeys;  // sorted, case ignored
};

// A REG_DWORD value's data: the number as four little-endian bytes.
inline constexpr size_t kDwordSize = 4;
std::string DwordBytes(uint32_t number);
// The number that data, of kDwordSize bytes, holds.
uint32_t DwordNumber(std::string_view data);

// The names of a key path below the root; "\" separates them, and empty
// names (a leading, doubled or trailing "\") are dropped.
using KeyPath = std::vector<std::string>;
KeyPath SplitKeyPath(std::string_view path);

struct RegDocument {
  // nullptr when some key on the way is missing. storedPath, when given,
  // receives the names as the file spells them.
  RegKeyNode* Find(const KeyPath& path, KeyPath* storedPath = nullptr);
  const RegKeyNode* Find(const KeyPath& path, KeyPath* storedPath = nullptr) const;
  // Makes every missing key of path; created tells whether any was missing.
  RegKeyNode& Create(const KeyPath& path, KeyPath* storedPath = nullptr, bool* created = nullptr);

  RegKeyNode root;
  // Comment lines before the first key.
  std::vector<std::string> leadingComments;
  // Where the file could not be understood ("line 7: ..."), empty when all of
  // it was read. Such a file stays readable but must not be rewritten: the
  // lines not understood would be lost.
  std::string problem;
};

// rootName is the header prefix of every key, e.g. "HKEY_CURRENT_USER". The
// text may be UTF-8 (with or without a byte-order mark) or UTF-16LE with its
// byte-order mark, as exported on Windows; it is always written as UTF-8.
RegDocument ParseRegText(std::string_view text, std::string_view rootName);
std::string FormatRegText(const RegDocument& document, std::string_view rootName);

}  // namespace zelvix::platform::regfile
