/*
 * Checks how values are braced for ODBC connection strings, then connects to a SQLite data source
 * that the fixture defines in a private odbc.ini and points ODBCINI at. The fixture skips each
 * connection test when the driver cannot be loaded. The last test shows that a braced alias
 * holding keywords names no source at all.
 */
#include "platform/db/Odbc.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/TempDir.h"

// The SQLite driver keeps what it parsed from odbc.ini until the process ends;
// kept loaded, so the leak checker can name it.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libsqlite3odbc\nleak:libodbcinst\n";
}

namespace zelvix::platform {
namespace {

// The fixture loads the driver from this path only; where it is missing, the connection tests are
// skipped.
constexpr const char* kSqliteDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

using testing::ScopedEnv;
using testing::TempDir;

TEST(OdbcValue, KeepsEverySeparatorInsideTheValue) {
  struct Row {
    const char* name;
    std::string value;
    std::string expected;
  };
  const Row rows[] = {
      {"plain", "zelvix", "{zelvix}"},
      {"empty", "", "{}"},
      {"separators", "a;DRIVER=x", "{a;DRIVER=x}"},
      {"closing brace doubled", "a};PWD={b", "{a}};PWD={b}"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(OdbcValue(row.value), row.expected);
  }
}

TEST(DataSourceConnectionString, BracesNamesThatWouldChangeTheAttributes) {
  EXPECT_EQ(DataSourceConnectionString("zelvix"), "DSN=zelvix");
  EXPECT_EQ(DataSourceConnectionString("My Listings"), "DSN=My Listings");
  EXPECT_EQ(DataSourceConnectionString(" x"), "DSN={ x}");
  EXPECT_EQ(DataSourceConnectionString("a;UID=x"), "DSN={a;UID=x}");
  EXPECT_EQ(DataSourceConnectionString("a}b"), "DSN={a}}b}");
  EXPECT_EQ(DataSourceConnectionString(""), "DSN={}");
}

// A user data source of the SQLite driver, defined in a private odbc.ini.
class OdbcDataSource : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NODELETE keeps the driver mapped after the test ends, so the leaks suppressed above can
    // still be traced to it by name.
    if (dlopen(kSqliteDriver, RTLD_NOW | RTLD_NODELETE) == nullptr)
      GTEST_SKIP() << "no SQLite ODBC driver";
    dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
    dir_.Write("odbc.ini", "[guide]\nDriver=SQLite3\nDatabase=" + dir_.path() + "guide.db\n");
  }

  TempDir dir_;
  // Declared after dir_, so the folder exists before ODBCINI names its odbc.ini, and the variable
  // is restored before the folder goes.
  ScopedEnv odbcIni_{"ODBCINI", dir_.path() + "odbc.ini"};
};

TEST_F(OdbcDataSource, ConnectsByNameAndAnAliasCannotAddKeywords) {
  TOdbcConnection connection("DSN=" + OdbcValue("guide") + ";");
  ASSERT_NO_THROW(connection.Open());
  EXPECT_TRUE(connection.Connected());
  EXPECT_NE(connection.Handle(), nullptr);
  connection.Close();
  EXPECT_FALSE(connection.Connected());

  const std::string injected = dir_.path() + "injected.db";
  TOdbcConnection hostile("DSN=" + OdbcValue("none;DRIVER=SQLite3;Database=" + injected) + ";");
  EXPECT_THROW(hostile.Open(), EDatabaseError);
  // The failed open must not have created the database that the injected Database keyword named.
  EXPECT_NE(access(injected.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace zelvix::platform
