#include "support/Unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace zelvix::testing {

namespace {

constexpr uid_t kNobodyUser = 65534;
constexpr gid_t kNobodyGroup = 65534;

bool DropRoot() {
  if (geteuid() != 0) return true;
  // The supplementary groups go first: root's group memberships would
  // otherwise still open files by their group bits.
  return setgroups(0, nullptr) == 0 && setgid(kNobodyGroup) == 0 && setuid(kNobodyUser) == 0;
}

int RunForked(const std::function<int()>& body, unsigned timeoutSeconds, bool dropRoot) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    alarm(timeoutSeconds);
    if (dropRoot && !DropRoot()) _exit(kCannotDropPrivileges);
    int result = 1;  // an escaping exception fails the check
    try {
      result = body();
    } catch (...) {
    }
    // No exit handlers or gtest teardown: they belong to the parent.
    _exit(result);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int RunUnprivileged(const std::function<int()>& body, unsigned timeoutSeconds) {
  return RunForked(body, timeoutSeconds, true);
}

int RunInChild(const std::function<int()>& body, unsigned timeoutSeconds) {
  return RunForked(body, timeoutSeconds, false);
}

}  // namespace zelvix::testing
