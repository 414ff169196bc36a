// Test entry: every test program runs with its registry store, Windows folder
// and configuration home in a private temporary folder and with shared blocks
// of its own, so that no test reads or writes the user's own settings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/TempDir.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  zelvix::testing::TempDir home;
  setenv("ZELVIX_REGISTRY", home.Make("registry").c_str(), 1);
  setenv("ZELVIX_WINDIR", home.Make("windows").c_str(), 1);
  setenv("XDG_CONFIG_HOME", home.Make("config").c_str(), 1);
  setenv("TZ", "America/New_York", 0);
  // Named shared blocks and events of their own, apart from a running system
  // and from test programs that run at the same time.
  setenv("ZELVIX_SHM_NAMESPACE", ("zelvix-test." + std::to_string(getpid())).c_str(), 1);
  return RUN_ALL_TESTS();
}
