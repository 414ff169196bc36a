/*
 * Wraps the registry files as a handle with one open key: State holds the root, whether a key is
 * open, whether it is read-only, and that key's path as the file spells it. Nothing is kept
 * between calls but that path. Each query runs through ReadStore and each change through
 * WriteStore, so every call looks the key up again in the file's latest content. Queries that
 * answer with a flag, a size or a list turn store errors into an empty answer, while the Read and
 * Write methods throw ERegistryException.
 */
#include "platform/registry/Registry.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/fs/Files.h"
#include "platform/registry/RegStore.h"

namespace zelvix::platform {

namespace {

using regfile::KeyPath;
using regfile::RegDocument;
using regfile::RegKeyNode;
using regfile::RegValue;

constexpr const char* kRegistryFolderVariable = "ZELVIX_REGISTRY";
constexpr const char* kConfigHomeVariable = "XDG_CONFIG_HOME";
constexpr const char* kHomeVariable = "HOME";
constexpr std::string_view kDefaultConfigSubfolder = "/.config";
constexpr std::string_view kConfigSubfolder = "/zelvix";
constexpr std::string_view kUserFileName = "/user.reg";
constexpr std::string_view kMachineFileName = "/system.reg";
// No account entry needs more; a larger one is taken for a broken database.
constexpr size_t kMaxPasswdBuffer = 1 << 20;

// Unset and empty variables both give an empty folder. Trailing slashes are stripped but a lone
// root is kept, so "/home/u//" gives "/home/u" and "/" stays "/".
std::string FolderFromEnvironment(const char* variable) {
  const char* value = std::getenv(variable);
  if (!value || !*value) return {};
  std::string folder = FromOsPath(value);
  while (folder.size() > 1 && folder.back() == '/')
    folder.pop_back();
  return folder;
}

std::string HomeFolder() {
  std::string home = FolderFromEnvironment(kHomeVariable);
  if (!home.empty()) return home;
  // getpwuid shares one result among all threads; the store is opened from any.
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system states no limit; 4096 bytes is the first try then.
  std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 4096);
  passwd entry{};
  passwd* found = nullptr;
  int error = 0;
  // The buffer doubles on each ERANGE, from 4096 up to 1 << 20 after eight doublings. A call that
  // still reports ERANGE at that size leaves error nonzero, and the function returns empty.
  while ((error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) ==
             ERANGE &&
         buffer.size() < kMaxPasswdBuffer)
    buffer.resize(buffer.size() * 2);
  if (error != 0 || !found || !found->pw_dir) return {};
  return FromOsPath(found->pw_dir);
}

// A name with CR or LF would break the line form of the file.
bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// Wraps value names in single quotes for the exception messages.
std::string Quoted(std::string_view name) {
  return "'" + std::string(name) + "'";
}

}  // namespace

// Owned by one TRegistry and changed only by its methods. Keeping the stored spelling in path lets
// CurrentPath show names as the file holds them, whatever case the caller used.
struct TRegistry::State {
  RegRoot root = RegRoot::CurrentUser;
  bool open = false;
  bool readOnly = false;
  KeyPath path;  // as the file spells it

  // key is relative to the open key unless it begins with "\".
  KeyPath Resolve(std::string_view key) const {
    KeyPath resolved;
    // A leading "\" or no open key starts from the root. With the open path {Software, A}, "B\C"
    // gives {Software, A, B, C}, "\X" gives {X}, and an empty key gives the open path itself.
    if (open && (key.empty() || key.front() != '\\')) resolved = path;
    for (std::string& name : regfile::SplitKeyPath(key))
      resolved.push_back(std::move(name));
    return resolved;
  }

  // Makes key (created first when missing and canCreate) the open key; false,
  // with the open key left as it was, when that cannot be done.
  bool Open(std::string_view key, bool canCreate, bool forReading) {
    if (HasLineBreak(key)) return false;
    const KeyPath target = Resolve(key);
    try {
      KeyPath stored;
      bool found = false;
      // The shared-lock lookup comes first, so opening an existing key never takes the exclusive
      // lock or needs a writable folder.
      regfile::ReadStore(root, [&](const RegDocument& document) {
        found = document.Find(target, &stored) != nullptr;
      });
      if (!found) {
        if (!canCreate) return false;
        // Another process may make the key between the read and this write. Create then finds it,
        // created stays false and nothing is saved, yet stored still receives the spelling.
        regfile::WriteStore(root, [&](RegDocument& document) {
          bool created = false;
          document.Create(target, &stored, &created);
          return created;
        });
      }
      // The state changes only here, after every store call has succeeded, so a refusal or a
      // thrown error keeps the previous open key.
      open = true;
      readOnly = forReading;
      path = std::move(stored);
      return true;
    } catch (const ERegistryException&) {
      return false;
    }
  }

  // A copy of the open key's value, nullopt when it or its key is missing.
  std::optional<RegValue> FindValue(std::string_view name) const {
    std::optional<RegValue> found;
    if (!open) return found;
    // The value is copied out inside the callback because a later Refresh replaces the cached
    // document once the lock is released.
    regfile::ReadStore(root, [&](const RegDocument& document) {
      if (const RegKeyNode* node = document.Find(path))
        if (const RegValue* value = node->FindValue(name)) found = *value;
    });
    return found;
  }

  // For the queries that do not raise: an unreadable store counts as empty.
  std::optional<RegValue> FindValueQuietly(std::string_view name) const {
    try {
      return FindValue(name);
    } catch (const ERegistryException&) {
      return std::nullopt;
    }
  }

  RegValue ValueOrThrow(std::string_view name) const {
    // Errors from reading the store pass through here, while a missing key or value gets its own
    // message.
    std::optional<RegValue> value = FindValue(name);
    if (!value) throw ERegistryException("Failed to get data for " + Quoted(name));
    return *value;
  }

  std::string ShownPath() const {
    std::string shown;
    for (const std::string& name : path)
      shown += "\\" + name;
    // The root, with an empty path, is shown as "\".
    return shown.empty() ? "\\" : shown;
  }

  // Checked in this order: an open key, then write access, then the name. The first failure
  // decides the message.
  void CheckWritable(std::string_view name) const {
    if (!open) throw ERegistryException("No registry key is open to write " + Quoted(name));
    if (readOnly)
      throw ERegistryException("The registry key \"" + ShownPath() +
                               "\" is open for reading only; cannot write " + Quoted(name));
    if (HasLineBreak(name))
      throw ERegistryException("The value name " + Quoted(name) + " holds a line break");
  }

  // Runs change on the open key, which must still exist.
  void ChangeKey(const std::function<bool(RegKeyNode&)>& change) {
    // If another process deleted the key since it was opened, the throw inside the callback makes
    // WriteStore drop its cache and leave the file unchanged.
    regfile::WriteStore(root, [&](RegDocument& document) {
      RegKeyNode* node = document.Find(path);
      if (!node)
        throw ERegistryException("The registry key \"" + ShownPath() + "\" no longer exists");
      return change(*node);
    });
  }

  void WriteValue(std::string_view name, RegDataType type, std::string_view data) {
    CheckWritable(name);
    // SetValue reports false for an identical value, which tells WriteStore to skip the rewrite.
    ChangeKey(
        [&](RegKeyNode& node) { return node.SetValue(name, static_cast<uint32_t>(type), data); });
  }
};

TRegistry::TRegistry(RegRoot root) : state_(std::make_unique<State>()) {
  state_->root = root;
}

TRegistry::~TRegistry() = default;

RegRoot TRegistry::RootKey() const {
  return state_->root;
}

void TRegistry::SetRootKey(RegRoot root) {
  // The open path belongs to the old root's file, so it is dropped before switching.
  CloseKey();
  state_->root = root;
}

bool TRegistry::OpenKey(std::string_view key, bool canCreate) {
  return state_->Open(key, canCreate, false);
}

bool TRegistry::OpenKeyReadOnly(std::string_view key) {
  return state_->Open(key, false, true);
}

void TRegistry::CloseKey() {
  // After closing, relative keys resolve from the root again.
  state_->open = false;
  state_->readOnly = false;
  state_->path.clear();
}

bool TRegistry::KeyExists(std::string_view key) const {
  if (HasLineBreak(key)) return false;
  const KeyPath target = state_->Resolve(key);
  bool found = false;
  try {
    regfile::ReadStore(state_->root, [&](const RegDocument& document) {
      found = document.Find(target) != nullptr;
    });
  } catch (const ERegistryException&) {
    return false;
  }
  return found;
}

bool TRegistry::DeleteKey(std::string_view key) {
  const bool relative = key.empty() || key.front() != '\\';
  // A key opened for reading only gives no right to change what lies below it.
  if (relative && state_->open && state_->readOnly) return false;
  if (HasLineBreak(key)) return false;
  KeyPath target = state_->Resolve(key);
  // An empty target is the root itself, which has no parent to remove it from.
  if (target.empty()) return false;
  const std::string last = target.back();
  target.pop_back();
  bool removed = false;
  try {
    regfile::WriteStore(state_->root, [&](RegDocument& document) {
      RegKeyNode* parent = document.Find(target);
      // Returning removed means the file is rewritten only when a subkey was actually taken away.
      removed = parent && parent->RemoveSubkey(last);
      return removed;
    });
  } catch (const ERegistryException&) {
    return false;
  }
  return removed;
}

std::string TRegistry::CurrentPath() const {
  return state_->open ? state_->ShownPath() : std::string();
}

std::vector<std::string> TRegistry::GetValueNames() const {
  std::vector<std::string> names;
  // No open key gives no names, and neither does a key deleted since it was opened.
  if (!state_->open) return names;
  try {
    regfile::ReadStore(state_->root, [&](const RegDocument& document) {
      if (const RegKeyNode* node = document.Find(state_->path))
        for (const RegValue& value : node->values)
          names.push_back(value.name);
    });
  } catch (const ERegistryException&) {
    names.clear();
  }
  return names;
}

std::vector<std::string> TRegistry::GetKeyNames() const {
  std::vector<std::string> names;
  try {
    regfile::ReadStore(state_->root, [&](const RegDocument& document) {
      // Without an open key the root's subkeys are listed, unlike GetValueNames. They come in the
      // node's sorted order, with case ignored.
      const RegKeyNode* node = state_->open ? document.Find(state_->path) : &document.root;
      if (node)
        for (const auto& subkey : node->subkeys)
          names.push_back(subkey->name);
    });
  } catch (const ERegistryException&) {
    names.clear();
  }
  return names;
}

bool TRegistry::ValueExists(std::string_view name) const {
  return state_->FindValueQuietly(name).has_value();
}

RegDataType TRegistry::GetDataType(std::string_view name) const {
  std::optional<RegValue> value = state_->FindValueQuietly(name);
  if (!value) return RegDataType::None;
  // Any other stored type reports None; GetRawType gives the stored number itself.
  switch (value->type) {
    case static_cast<uint32_t>(RegDataType::String):
    case static_cast<uint32_t>(RegDataType::ExpandString):
    case static_cast<uint32_t>(RegDataType::Binary):
    case static_cast<uint32_t>(RegDataType::DWord):
      return static_cast<RegDataType>(value->type);
    default:
      return RegDataType::None;
  }
}

uint32_t TRegistry::GetRawType(std::string_view name) const {
  std::optional<RegValue> value = state_->FindValueQuietly(name);
  return value ? value->type : 0;
}

int TRegistry::GetDataSize(std::string_view name) const {
  std::optional<RegValue> value = state_->FindValueQuietly(name);
  if (!value) return -1;
  const bool isText = value->type == static_cast<uint32_t>(RegDataType::String) ||
                      value->type == static_cast<uint32_t>(RegDataType::ExpandString);
  // Texts count their terminating zero: REG_SZ "abc" gives 4, a DWORD gives 4, and a missing value
  // gives -1.
  return static_cast<int>(value->data.size() + (isText ? 1 : 0));
}

std::string TRegistry::ReadString(std::string_view name) const {
  RegValue value = state_->ValueOrThrow(name);
  if (value.type != static_cast<uint32_t>(RegDataType::String) &&
      value.type != static_cast<uint32_t>(RegDataType::ExpandString))
    throw ERegistryException("Invalid data type for " + Quoted(name));
  return value.data;
}

int32_t TRegistry::ReadInteger(std::string_view name) const {
  RegValue value = state_->ValueOrThrow(name);
  // The data must also be exactly four bytes, so a short or long DWORD is refused.
  if (value.type != static_cast<uint32_t>(RegDataType::DWord) ||
      value.data.size() != regfile::kDwordSize)
    throw ERegistryException("Invalid data type for " + Quoted(name));
  // The four bytes are taken as unsigned and then reinterpreted, so FF FF FF FF reads as -1.
  return static_cast<int32_t>(regfile::DwordNumber(value.data));
}

std::vector<uint8_t> TRegistry::ReadBinaryData(std::string_view name) const {
  RegValue value = state_->ValueOrThrow(name);
  // Any type is accepted here and its raw bytes are returned.
  std::vector<uint8_t> bytes(value.data.begin(), value.data.end());
  // Texts come as the ANSI functions give them: with their terminating zero.
  if (value.type == static_cast<uint32_t>(RegDataType::String) ||
      value.type == static_cast<uint32_t>(RegDataType::ExpandString))
    bytes.push_back(0);
  return bytes;
}

void TRegistry::WriteString(std::string_view name, std::string_view value) {
  state_->WriteValue(name, RegDataType::String, value);
}

void TRegistry::WriteExpandString(std::string_view name, std::string_view value) {
  state_->WriteValue(name, RegDataType::ExpandString, value);
}

void TRegistry::WriteInteger(std::string_view name, int32_t value) {
  // Negative numbers keep their bit pattern: -1 is stored as FF FF FF FF.
  state_->WriteValue(name, RegDataType::DWord, regfile::DwordBytes(static_cast<uint32_t>(value)));
}

void TRegistry::WriteBinaryData(std::string_view name, const std::vector<uint8_t>& data) {
  state_->WriteValue(name, RegDataType::Binary, std::string(data.begin(), data.end()));
}

bool TRegistry::DeleteValue(std::string_view name) {
  // Throws for the same reasons as the writes, but a value that is not there gives false and
  // leaves the file unrewritten.
  state_->CheckWritable(name);
  bool removed = false;
  state_->ChangeKey([&](RegKeyNode& node) {
    removed = node.RemoveValue(name);
    return removed;
  });
  return removed;
}

std::string RegistryFilePath(RegRoot root) {
  const std::string_view fileName = root == RegRoot::CurrentUser ? kUserFileName : kMachineFileName;
  // ZELVIX_REGISTRY=/r gives /r/user.reg or /r/system.reg. Without it, LocalMachine uses
  // WindowsDir(), and CurrentUser uses XDG_CONFIG_HOME=/c to give /c/zelvix/user.reg, or else HOME
  // plus /.config/zelvix/user.reg.
  std::string folder = FolderFromEnvironment(kRegistryFolderVariable);
  if (folder.empty()) {
    if (root == RegRoot::LocalMachine) {
      folder = WindowsDir();
    } else {
      folder = FolderFromEnvironment(kConfigHomeVariable);
      // A relative configuration home is to be ignored.
      if (folder.empty() || folder.front() != '/')
        folder = HomeFolder() + std::string(kDefaultConfigSubfolder);
      folder += kConfigSubfolder;
    }
  }
  return folder + std::string(fileName);
}

}  // namespace zelvix::platform
