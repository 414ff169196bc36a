/*
 * Tests TSecurityToken and TPrivilegeScope against the Linux shutdown capability, CAP_SYS_BOOT,
 * which BootCapability reads and sets directly with capget and capset. The root tests skip unless
 * the capability is permitted and run their bodies through RunInChild, whose exit code names the
 * failed check or is 0. Together they show that a token records, and later lowers, only a
 * privilege it raised itself, that a scope lowers at its end only what it raised, and that refused
 * or unknown names leave nothing recorded.
 */
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "autoupdate/SecurityToken.h"
#include "support/Unprivileged.h"

namespace zelvix::autoupdate {
namespace {

using testing::RunInChild;
using testing::RunUnprivileged;

// The shutdown capability of the calling thread, read and set behind the
// token's back.
struct BootCapability {
  // Version 3 with pid 0 addresses the calling thread; that version uses _LINUX_CAPABILITY_U32S_3
  // words per set, 32 capabilities to a word.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  // The bit within its word, the word being CAP_SYS_BOOT / 32; for CAP_SYS_BOOT, 22, that is word
  // 0 and bit 1u << 22.
  static constexpr uint32_t kBit = 1u << (CAP_SYS_BOOT % 32);

  BootCapability() { syscall(SYS_capget, &header, data); }
  bool Permitted() const { return (data[CAP_SYS_BOOT / 32].permitted & kBit) != 0; }
  static bool Effective() {
    return (BootCapability().data[CAP_SYS_BOOT / 32].effective & kBit) != 0;
  }
  // Starts from the current sets and flips only the effective bit, so capset writes the permitted
  // and inheritable sets back unchanged.
  static bool SetEffective(bool on) {
    BootCapability sets;
    if (on)
      sets.data[CAP_SYS_BOOT / 32].effective |= kBit;
    else
      sets.data[CAP_SYS_BOOT / 32].effective &= ~kBit;
    return syscall(SYS_capset, &sets.header, sets.data) == 0;
  }
};

const std::vector<std::string> kShutdownOnly{std::string(kShutdownPrivilege)};

class SecurityTokenAsRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!BootCapability().Permitted()) GTEST_SKIP() << "the shutdown capability is not permitted";
  }
};

// Exit codes of the children name the check that failed.
TEST_F(SecurityTokenAsRoot, EnablingTwiceRecordsOneNameAndTheTokenEndLowersIt) {
  const int result = RunInChild([] {
    // Off at the start, so raising it is the token's own doing and must be recorded.
    if (!BootCapability::SetEffective(false)) return 10;
    {
      TSecurityToken token;
      if (!token.EnablePrivilege(kShutdownPrivilege)) return 11;
      // The same name in other case is accepted and is not recorded a second time, as check 13
      // shows.
      if (!token.EnablePrivilege("seshutdownprivilege")) return 12;
      if (token.EnabledPrivileges() != kShutdownOnly) return 13;
      if (!BootCapability::Effective()) return 14;
    }
    // Leaving the block ends the token, which lowers what it raised.
    return BootCapability::Effective() ? 15 : 0;
  });
  EXPECT_EQ(result, 0);
}

// A privilege held before the token touched it is not the token's to take away.
TEST_F(SecurityTokenAsRoot, PrivilegeAlreadyOnIsNotRecordedNorLowered) {
  const int result = RunInChild([] {
    if (!BootCapability::SetEffective(true)) return 10;
    {
      TSecurityToken token;
      if (!token.EnablePrivilege(kShutdownPrivilege)) return 11;
      if (!token.EnabledPrivileges().empty()) return 12;
      // Restoring succeeds with nothing to restore and must not lower the capability held before.
      if (!token.RestorePrivileges()) return 13;
    }
    return BootCapability::Effective() ? 0 : 14;
  });
  EXPECT_EQ(result, 0);
}

TEST_F(SecurityTokenAsRoot, DisablingLowersAndForgets) {
  const int result = RunInChild([] {
    if (!BootCapability::SetEffective(false)) return 10;
    TSecurityToken token;
    if (!token.EnablePrivilege(kShutdownPrivilege)) return 11;
    if (!token.DisablePrivilege(kShutdownPrivilege)) return 12;
    if (BootCapability::Effective()) return 13;
    return token.EnabledPrivileges().empty() ? 0 : 14;
  });
  EXPECT_EQ(result, 0);
}

TEST_F(SecurityTokenAsRoot, ScopeLowersOnlyWhatItRaised) {
  const int result = RunInChild([] {
    // One token serves every scope here, so only the scopes decide what is lowered.
    TSecurityToken token;
    if (!BootCapability::SetEffective(false)) return 10;
    {
      TPrivilegeScope scope(token, kShutdownPrivilege);
      if (!scope.Granted() || !BootCapability::Effective()) return 11;
      {
        // A nested scope finds it on already and must leave it so.
        TPrivilegeScope nested(token, kShutdownPrivilege);
        if (!nested.Granted()) return 12;
      }
      if (!BootCapability::Effective()) return 13;
    }
    if (BootCapability::Effective()) return 14;

    // Already on before this scope, so its end must leave it on.
    if (!BootCapability::SetEffective(true)) return 15;
    { TPrivilegeScope scope(token, kShutdownPrivilege); }
    return BootCapability::Effective() ? 0 : 16;
  });
  EXPECT_EQ(result, 0);
}

TEST(SecurityToken, UnprivilegedEnablingIsRefused) {
  const int result = RunUnprivileged([] {
    TSecurityToken token;
    if (token.EnablePrivilege(kShutdownPrivilege)) return 11;
    if (!token.EnabledPrivileges().empty()) return 12;
    TPrivilegeScope scope(token, kShutdownPrivilege);
    if (scope.Granted()) return 13;
    return BootCapability::Effective() ? 14 : 0;
  });
  EXPECT_EQ(result, 0);
}

TEST(SecurityToken, UnknownNamesStandForNothing) {
  TSecurityToken token;
  ASSERT_TRUE(token.HasToken());
  for (const char* name : {"SeMadeUpPrivilege", "", "SeShutdownPrivilegeX"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(token.EnablePrivilege(name));
    EXPECT_FALSE(token.DisablePrivilege(name));
  }
  EXPECT_TRUE(token.EnabledPrivileges().empty());
}

}  // namespace
}  // namespace zelvix::autoupdate
