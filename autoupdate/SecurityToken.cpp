/*
 * Maps privilege names onto Linux capabilities and raises or lowers them in the calling thread's
 * effective set through the capget and capset system calls. A token keeps a sorted list of the
 * names it raised itself, so RestorePrivileges, which the destructor also calls, lowers only
 * those. One process-wide token is made on demand under its own mutex. TPrivilegeScope raises a
 * privilege for its lifetime and lowers it only if the scope itself raised it.
 */
#include "autoupdate/SecurityToken.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "platform/text/Ansi.h"

namespace zelvix::autoupdate {

namespace {

struct PrivilegeCapability {
  std::string_view name;
  int capability;
};

// The privileges the system asks for; any other name stands for nothing here.
constexpr PrivilegeCapability kPrivileges[] = {
    {kShutdownPrivilege, CAP_SYS_BOOT},
};

// Matching ignores case, and the table's own spelling is returned, so enabled_ holds one spelling
// per privilege.
std::optional<PrivilegeCapability> FindPrivilege(std::string_view name) {
  for (const PrivilegeCapability& entry : kPrivileges) {
    if (platform::AnsiSameText(entry.name, name)) return entry;
  }
  return std::nullopt;
}

struct CapabilitySets {
  // Pid 0 addresses the calling thread. Each data word holds 32 capabilities.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};

  bool Read() { return syscall(SYS_capget, &header, data) == 0; }
  bool Write() { return syscall(SYS_capset, &header, data) == 0; }

  // A capability selects word capability / 32 and bit capability % 32; CAP_SYS_BOOT (22) is bit 22
  // of word 0.
  static uint32_t Bit(int capability) { return 1u << (capability % 32); }
  bool Permitted(int capability) const {
    return (data[capability / 32].permitted & Bit(capability)) != 0;
  }
  bool Effective(int capability) const {
    return (data[capability / 32].effective & Bit(capability)) != 0;
  }
  void SetEffective(int capability, bool on) {
    if (on)
      data[capability / 32].effective |= Bit(capability);
    else
      data[capability / 32].effective &= ~Bit(capability);
  }
};

// Raises or lowers one capability of the calling thread. nullopt when the
// capability is not permitted (for raising) or the kernel refused; otherwise
// whether the effective set changed.
std::optional<bool> SwitchCapability(int capability, bool on) {
  CapabilitySets sets;
  if (!sets.Read()) return std::nullopt;
  // When the capability is already in the requested state nothing is written, and false tells the
  // caller not to remember it.
  if (sets.Effective(capability) == on) return false;
  // Only raising needs the permitted set; lowering is always allowed.
  if (on && !sets.Permitted(capability)) return std::nullopt;
  sets.SetEffective(capability, on);
  if (!sets.Write()) return std::nullopt;
  return true;
}

bool NameLess(const std::string& a, std::string_view b) {
  return platform::AnsiCompareText(a, b) < 0;
}

}  // namespace

TSecurityToken::TSecurityToken() {
  CapabilitySets sets;
  // Without a readable capability set, every call returns true and changes nothing.
  hasToken_ = sets.Read();
}

TSecurityToken::~TSecurityToken() {
  RestorePrivileges();
}

bool TSecurityToken::EnablePrivilege(std::string_view name) {
  if (!hasToken_) return true;
  const auto privilege = FindPrivilege(name);
  if (!privilege) return false;
  std::lock_guard lock(mutex_);
  const auto changed = SwitchCapability(privilege->capability, true);
  if (!changed) return false;
  // Only a real change is recorded. lower_bound with NameLess keeps enabled_ sorted without regard
  // to case, and the equality check keeps out duplicates.
  if (*changed) {
    auto at = std::lower_bound(enabled_.begin(), enabled_.end(), privilege->name, NameLess);
    if (at == enabled_.end() || !platform::AnsiSameText(*at, privilege->name))
      enabled_.insert(at, std::string(privilege->name));
  }
  return true;
}

bool TSecurityToken::DisablePrivilege(std::string_view name) {
  if (!hasToken_) return true;
  const auto privilege = FindPrivilege(name);
  if (!privilege) return false;
  std::lock_guard lock(mutex_);
  // A capability that was already off counts as success, and its name is still forgotten.
  if (!SwitchCapability(privilege->capability, false)) return false;
  auto at = std::lower_bound(enabled_.begin(), enabled_.end(), privilege->name, NameLess);
  if (at != enabled_.end() && platform::AnsiSameText(*at, privilege->name)) enabled_.erase(at);
  return true;
}

bool TSecurityToken::RestorePrivileges() {
  bool allRestored = true;
  // The copy is taken under the lock and released before the loop, because DisablePrivilege locks
  // the same non-recursive mutex.
  for (const std::string& name : [&] {
         std::lock_guard lock(mutex_);
         return std::vector<std::string>(enabled_.rbegin(), enabled_.rend());
       }()) {
    if (!DisablePrivilege(name)) allRestored = false;
  }
  return allRestored;
}

std::vector<std::string> TSecurityToken::EnabledPrivileges() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

namespace {

std::mutex& TokenMutex() {
  static std::mutex mutex;
  return mutex;
}

std::unique_ptr<TSecurityToken>& TokenInstance() {
  static std::unique_ptr<TSecurityToken> token;
  return token;
}

}  // namespace

TSecurityToken& SecurityToken() {
  std::lock_guard lock(TokenMutex());
  if (!TokenInstance()) TokenInstance() = std::make_unique<TSecurityToken>();
  return *TokenInstance();
}

// The token is moved out under the lock, and its destructor runs after the block, outside
// TokenMutex.
void FreeSecurityToken() {
  std::unique_ptr<TSecurityToken> token;
  {
    std::lock_guard lock(TokenMutex());
    token = std::move(TokenInstance());
  }
}

TPrivilegeScope::TPrivilegeScope(TSecurityToken& token, std::string_view name)
    : token_(token), name_(name) {
  auto holds = [&] {
    const auto names = token_.EnabledPrivileges();
    return std::any_of(names.begin(), names.end(), [&](const std::string& held) {
      return platform::AnsiSameText(held, name_);
    });
  };
  // raised_ is set only when the name was absent before and present after. A nested scope for a
  // name already held, or a token without a capability set (whose list stays empty), never lowers
  // the privilege at its end.
  const bool heldBefore = holds();
  granted_ = token_.EnablePrivilege(name_);
  raised_ = granted_ && !heldBefore && holds();
}

TPrivilegeScope::~TPrivilegeScope() {
  if (raised_) token_.DisablePrivilege(name_);
}

}  // namespace zelvix::autoupdate
