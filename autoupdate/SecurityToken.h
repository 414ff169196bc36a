// Named privileges of the running program, switched on for one operation and
// back off afterwards. A privilege name stands for a Linux capability (the
// shutdown privilege for CAP_SYS_BOOT): switching it on raises the capability
// from the permitted set into the effective set, switching it off lowers it.
//
// Capabilities belong to a thread, not to the process: a privilege switched on
// holds for the thread that switched it on, which is also the thread that must
// switch it off. The auto-updater does both on the thread that restarts.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zelvix::autoupdate {

inline constexpr std::string_view kShutdownPrivilege = "SeShutdownPrivilege";

class TSecurityToken {
 public:
  TSecurityToken();
  // Switches off what this object switched on.
  ~TSecurityToken();
  TSecurityToken(const TSecurityToken&) = delete;
  TSecurityToken& operator=(const TSecurityToken&) = delete;

  // True when the privilege is on afterwards. False for a name that stands
  // for no capability and for one the program is not permitted to hold: a
  // refusal is never reported as a grant. Only a privilege that was off
  // before is remembered, so that restoring never takes away one that the
  // program held already. Without a token: true, nothing changes.
  bool EnablePrivilege(std::string_view name);
  // True when the privilege is off afterwards; the name is forgotten.
  bool DisablePrivilege(std::string_view name);
  // DisablePrivilege for every remembered name, last to first; false when
  // any of them failed.
  bool RestorePrivileges();

  // The names this object switched on, sorted.
  std::vector<std::string> EnabledPrivileges() const;
  bool HasToken() const { return hasToken_; }

 private:
  bool hasToken_ = false;
  mutable std::mutex mutex_;
  std::vector<std::string> enabled_;  // sorted without regard to case, no duplicates
};

// The process-wide token, made on first use. A library that is unloaded
// frees it with FreeSecurityToken, which restores what it switched on; a
// later SecurityToken makes a new one.
TSecurityToken& SecurityToken();
void FreeSecurityToken();

// Holds a privilege for the life of a scope: switches it on when constructed
// and, when it was this scope that switched it on, off again at the end,
// whichever way the scope is left.
class TPrivilegeScope {
 public:
  TPrivilegeScope(TSecurityToken& token, std::string_view name);
  ~TPrivilegeScope();
  TPrivilegeScope(const TPrivilegeScope&) = delete;
  TPrivilegeScope& operator=(const TPrivilegeScope&) = delete;

  // Whether the privilege is on.
  bool Granted() const { return granted_; }

 private:
  TSecurityToken& token_;
  std::string name_;
  bool granted_ = false;
  bool raised_ = false;
};

}  // namespace zelvix::autoupdate
