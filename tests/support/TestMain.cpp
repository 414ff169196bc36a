// Test entry: every test program runs with its registry store, Windows folder
// and configuration home in a private temporary folder and with shared blocks
// of its own, so that no test reads or writes the user's own settings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace {

// Shared blocks and events of programs that a test killed stay behind in
// /dev/shm; they are removed with the test program's namespace when it ends.
void RemoveSharedObjects(const std::string& shmNamespace) {
  const std::string prefix = shmNamespace + ".";
  std::vector<std::filesystem::path> left;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/dev/shm", error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().filename().string().rfind(prefix, 0) == 0) left.push_back(it->path());
  }
  for (const std::filesystem::path& path : left)
    std::filesystem::remove(path, error);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  zelvix::testing::TempDir home;
  setenv("ZELVIX_REGISTRY", home.Make("registry").c_str(), 1);
  setenv("ZELVIX_WINDIR", home.Make("windows").c_str(), 1);
  setenv("XDG_CONFIG_HOME", home.Make("config").c_str(), 1);
  setenv("TZ", "America/New_York", 0);
  // Named shared blocks and events of their own, apart from a running system
  // and from test programs that run at the same time. The clock keeps a
  // process number that comes round again from finding what an earlier
  // holder of that number left.
  const auto started = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::string shmNamespace =
      "zelvix-test." + std::to_string(getpid()) + "." + std::to_string(started);
  setenv("ZELVIX_SHM_NAMESPACE", shmNamespace.c_str(), 1);
  const int result = RUN_ALL_TESTS();
  RemoveSharedObjects(shmNamespace);
  return result;
}
