// Test entry: every test program runs with its registry store, Windows folder
// and configuration home in a private temporary folder, so that no test reads
// or writes the user's own settings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/TempDir.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  zelvix::testing::TempDir home;
  setenv("ZELVIX_REGISTRY", home.Make("registry").c_str(), 1);
  setenv("ZELVIX_WINDIR", home.Make("windows").c_str(), 1);
  setenv("XDG_CONFIG_HOME", home.Make("config").c_str(), 1);
  setenv("TZ", "America/New_York", 0);
  return RUN_ALL_TESTS();
}
