// Running a check as a user that file modes apply to. Root reads and writes
// every file whatever its mode, so a test that needs a denied open runs that
// part in a forked child which, when the tests run as root, first becomes the
// unprivileged user and group 65534.
#pragma once

#include <functional>

namespace zelvix::testing {

// The child's exit code when it could not give up root.
inline constexpr int kCannotDropPrivileges = 125;

// Runs body in a forked child and gives its result as the child's exit code,
// or -1 when the child did not end by itself within timeoutSeconds (a hang
// shows as a killed child rather than a stuck test). Gtest assertions do not
// reach the parent from there: body reports through its result. Fork before
// the test starts threads of its own.
int RunUnprivileged(const std::function<int()>& body, unsigned timeoutSeconds = 10);

// The same in a forked child that keeps the test's own user, for checks that
// change what belongs to the whole process (its capabilities, say).
int RunInChild(const std::function<int()>& body, unsigned timeoutSeconds = 10);

}  // namespace zelvix::testing
