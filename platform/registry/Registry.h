// The registry store: HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE kept as files in
// the ".reg" text format ("Windows Registry Editor Version 5.00").
//
// HKEY_CURRENT_USER lives in $XDG_CONFIG_HOME/zelvix/user.reg (default
// ~/.config), HKEY_LOCAL_MACHINE in the Windows folder's system.reg;
// $ZELVIX_REGISTRY names one folder for both. Key and value names match without
// regard to case; values keep their insertion order, subkeys list sorted. Every
// write takes a file lock, reads the file afresh, changes it and replaces it
// atomically, so two processes writing at once lose nothing. A file with lines
// that cannot be read stays readable but is never rewritten: writes to it
// raise ERegistryException rather than drop those lines.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelvix::platform {

enum class RegRoot { CurrentUser, LocalMachine };

// The stored value types; other type codes are kept as raw bytes.
enum class RegDataType : uint32_t {
  None = 0,
  String = 1,        // REG_SZ
  ExpandString = 2,  // REG_EXPAND_SZ
  Binary = 3,        // REG_BINARY
  DWord = 4,         // REG_DWORD
};

// Reading a value that is missing or of another type, or a failed write.
class ERegistryException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An open key, in the manner of the class library's registry object: open a
// key by its path (relative to the current key unless it begins with "\"),
// then read and write its values. Texts are ANSI.
class TRegistry {
 public:
  explicit TRegistry(RegRoot root = RegRoot::CurrentUser);
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  RegRoot RootKey() const;
  void SetRootKey(RegRoot root);  // closes the current key

  // false when the key is missing (and not to be created) or cannot be made.
  bool OpenKey(std::string_view key, bool canCreate);
  bool OpenKeyReadOnly(std::string_view key);
  void CloseKey();
  bool KeyExists(std::string_view key) const;
  bool DeleteKey(std::string_view key);  // with its subkeys
  // The open key's path, with a leading "\" (empty when none is open).
  std::string CurrentPath() const;

  std::vector<std::string> GetValueNames() const;  // insertion order
  std::vector<std::string> GetKeyNames() const;    // sorted, case ignored
  bool ValueExists(std::string_view name) const;
  RegDataType GetDataType(std::string_view name) const;  // None when missing
  uint32_t GetRawType(std::string_view name) const;      // the stored type code
  int GetDataSize(std::string_view name) const;          // -1 when missing

  // Raise ERegistryException when the value is missing or of another type.
  std::string ReadString(std::string_view name) const;               // String or ExpandString
  int32_t ReadInteger(std::string_view name) const;                  // DWord
  std::vector<uint8_t> ReadBinaryData(std::string_view name) const;  // any type's bytes

  // Raise ERegistryException when no key is open, it was opened read-only, or
  // the store cannot be written.
  void WriteString(std::string_view name, std::string_view value);
  void WriteExpandString(std::string_view name, std::string_view value);
  void WriteInteger(std::string_view name, int32_t value);
  void WriteBinaryData(std::string_view name, const std::vector<uint8_t>& data);
  bool DeleteValue(std::string_view name);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The file that holds a root's keys (for tests and diagnostics).
std::string RegistryFilePath(RegRoot root);

}  // namespace zelvix::platform
