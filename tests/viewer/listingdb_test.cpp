/*
 * Tests that loading listings from an ODBC data source fills a channel with the programs of its
 * rows, and what happens when the source or its query fails. OdbcConfig writes one odbcinst.ini
 * and one odbc.ini into a temporary folder and points ODBCSYSINI and ODBCINI at it. SqliteSource
 * builds each test's table and rows over a connection of its own. LoadListings is then called with
 * a TListingDatabase for the same alias and a captured log. SqliteSource's constructor calls
 * OdbcConfig::Get first, so the environment and ini files exist before any connection is made.
 */
#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/profile/Profile.h"
#include "platform/time/DateTime.h"
#include "support/CapturedLog.h"
#include "support/TempDir.h"
#include "viewer/listings/ListingDatabase.h"
#include "viewer/listings/ListingLoader.h"

namespace zelvix::viewer {
namespace {

using platform::IniDocument;
using testing::CapturedLog;
using testing::ScopedEnv;
using testing::TempDir;

// Each alias gets a database file of its own in the shared folder, so the two tests do not see
// each other's tables.
constexpr const char* kRowsAlias = "zelvix_rows";
constexpr const char* kFailingAlias = "zelvix_failing";

// Looks only one level down, in each entry of /usr/lib, for odbc/libsqlite3odbc.so, and returns
// the first match or an empty string when there is none.
std::string SqliteOdbcDriver() {
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib")) {
    const std::filesystem::path driver = entry.path() / "odbc" / "libsqlite3odbc.so";
    if (std::filesystem::exists(driver)) return driver.string();
  }
  return {};
}

// One odbc.ini and odbcinst.ini for the whole test program, each test with
// a data source and database of its own. The driver manager loads its ini
// library for each connection and unloads it afterwards, taking with it the
// only pointers to the ini cache it filled; held loaded, the cache stays
// reachable (and the leak checker quiet), but it then serves the first
// odbc.ini it read for the rest of the process.
class OdbcConfig {
 public:
  // A function-local static, built on the first call and kept until the process ends, so the
  // environment variables and ini files outlive every test. If the constructor throws, the next
  // call tries to build it again.
  static const OdbcConfig& Get() {
    static const OdbcConfig config;
    return config;
  }
  std::string Database(const std::string& alias) const { return dir_.path() + alias + ".db"; }

 private:
  // dir_ is declared before sysIni_ and userIni_, so it is constructed first and its path exists
  // when they read it; reordering the fields would break this.
  OdbcConfig() : sysIni_("ODBCSYSINI", dir_.path()), userIni_("ODBCINI", dir_.path() + "odbc.ini") {
    // The handle is neither kept nor closed, so the library stays loaded for the rest of the
    // process, as the class comment requires.
    dlopen("libodbcinst.so.2", RTLD_NOW);
    const std::string driver = SqliteOdbcDriver();
    if (driver.empty()) throw std::runtime_error("the SQLite ODBC driver is not installed");
    // The driver name SQLite3 declared here is the one both the odbc.ini entries and
    // SqliteSource's connection string refer to.
    dir_.Write("odbcinst.ini", "[SQLite3]\nDriver=" + driver + "\n");
    std::string sources;
    // Every alias is written here up front: the ini cache keeps serving the first odbc.ini it
    // read, so a data source added later would not be found.
    for (const char* alias : {kRowsAlias, kFailingAlias})
      sources += std::string("[") + alias + "]\nDriver=SQLite3\nDatabase=" + Database(alias) + "\n";
    dir_.Write("odbc.ini", sources);
  }
  TempDir dir_;
  ScopedEnv sysIni_;
  ScopedEnv userIni_;
};

// A SQLite database behind an ODBC data source, and a connection of the
// test's own to fill it: the test does not lean on the code under test to
// make its fixture.
class SqliteSource {
 public:
  // Deletes the database file before connecting, so rows left by an earlier run do not reach the
  // test.
  explicit SqliteSource(const std::string& alias) {
    const std::string database = OdbcConfig::Get().Database(alias);
    std::filesystem::remove(database);
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    // ODBC requires the version to be set on the environment before a connection handle is
    // allocated from it.
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    // Connects by driver name and database path, not through the data source name, so the fixture
    // does not depend on the lookup the code under test uses.
    std::string text = "DRIVER={SQLite3};Database=" + database;
    const SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                                          SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) throw std::runtime_error("cannot open the test database");
  }
  // Disconnects before freeing the connection, and frees the connection before the environment,
  // the order ODBC needs.
  ~SqliteSource() {
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  // Each call uses a statement handle of its own and frees it before checking the result, so a
  // failing statement throws without leaving the handle behind.
  void Execute(std::string sql) {
    SQLHSTMT statement = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &statement);
    const SQLRETURN rc = SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    if (!SQL_SUCCEEDED(rc)) throw std::runtime_error("test statement failed: " + sql);
  }

 private:
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
};

// Local midnight today plus the given hours, as text SQLite can store in a TIMESTAMP column:
// Stamp(21) is today at 21:00:00, Stamp(-16) is yesterday at 08:00:00, and Stamp(-50) is 22:00:00
// three days ago.
std::string Stamp(double hoursFromToday) {
  return platform::FormatDateTime("yyyy-mm-dd hh:nn:ss",
                                  std::trunc(platform::Now()) + hoursFromToday / 24);
}

// Renders each program as "name hh:nn-hh:nn tTYPE fFLAGS episode|notes|actors", in list order, for
// comparison with the expected lists.
std::vector<std::string> Programs(const TChannelData& channel) {
  std::vector<std::string> shown;
  for (const auto& program : channel.programs)
    shown.push_back(program->name + " " + platform::FormatDateTime("hh:nn", program->start) + "-" +
                    platform::FormatDateTime("hh:nn", program->end) + " t" +
                    std::to_string(program->type) + " f" + std::to_string(program->flags) + " " +
                    program->episode + "|" + program->notes + "|" + program->actors);
  return shown;
}

// Method=2 selects the database as the listing source; the section's ID is never applied, as the
// first test's last check shows.
const IniDocument kDatabaseSettings =
    IniDocument::Parse("[Database]\r\nMethod=2\r\n[Channel1]\r\nID=ignored\r\n");

TEST(DatabaseListings, RowsOfTheChannelOnlyWithoutMissingStartsAndOldRows) {
  TempDir dir;
  SqliteSource source(kRowsAlias);
  source.Execute(
      "CREATE TABLE Programs (Channel VARCHAR(64), StartTime TIMESTAMP, EndTime TIMESTAMP, "
      "ProgramName VARCHAR(200), ProgramNotes VARCHAR(2000), EpisodeTitle VARCHAR(200), "
      "Stars VARCHAR(200), ProgramType INTEGER, Flags INTEGER)");
  // The id holds a single quote and double quotes; quoted is that id as an SQL literal, with the
  // single quote doubled.
  const std::string id = "O'Brien \"HD\"";
  const std::string quoted = "'O''Brien \"HD\"'";
  source.Execute("INSERT INTO Programs VALUES (" + quoted + ", '" + Stamp(21) + "', '" + Stamp(22) +
                 "', 'Late', 'Notes', 'Ep 1', 'Ann', 3, 1)");
  // A row with a NULL start is expected to be dropped.
  source.Execute("INSERT INTO Programs VALUES (" + quoted + ", NULL, '" + Stamp(22) +
                 "', 'No start', '', '', '', 0, 0)");
  // Fifty hours before today's midnight is expected to be too old to keep.
  source.Execute("INSERT INTO Programs VALUES (" + quoted + ", '" + Stamp(-50) + "', '" +
                 Stamp(-49) + "', 'Old', '', '', '', 0, 0)");
  // NULL texts and type, and a text in the integer Flags column, are expected to come out as empty
  // strings and zeros, with nothing logged.
  source.Execute("INSERT INTO Programs VALUES (" + quoted + ", '" + Stamp(-16) + "', '" +
                 Stamp(-15) + "', 'Yesterday', NULL, NULL, NULL, NULL, 'x')");
  // "O" is only the start of the id, so this row must not match.
  source.Execute("INSERT INTO Programs VALUES ('O', '" + Stamp(20) + "', '" + Stamp(21) +
                 "', 'Other channel', '', '', '', 0, 0)");
  source.Execute("INSERT INTO Programs VALUES ('x'' OR ''1''=''1', '" + Stamp(20) + "', '" +
                 Stamp(21) + "', 'Injected', '', '', '', 0, 0)");

  CapturedLog captured(dir);
  TListingDatabase database(kRowsAlias);
  common::TDSTInfo zone;
  TChannelData channel(1, "2");
  channel.id = id;
  LoadListings(channel, {kDatabaseSettings, 0, zone, &database, captured.log});
  // Yesterday starts before Late but comes second, because the list keeps the rows' insertion
  // order.
  EXPECT_EQ(Programs(channel), (std::vector<std::string>{"Late 21:00-22:00 t3 f1 Ep 1|Notes|Ann",
                                                         "Yesterday 08:00-09:00 t0 f0 ||"}))
      << "in the order of the query, unsorted";
  EXPECT_EQ(captured.lines, "");

  // The same id as a stored value: only the row whose Channel holds that exact text is loaded, and
  // it replaces the programs of the first load.
  channel.id = "x' OR '1'='1";
  LoadListings(channel, {kDatabaseSettings, 0, zone, &database, captured.log});
  EXPECT_EQ(Programs(channel), (std::vector<std::string>{"Injected 20:00-21:00 t0 f0 ||"}))
      << "an id is a value, never a piece of the statement";
  EXPECT_EQ(channel.id, "x' OR '1'='1") << "the database source never reads the section";
}

TEST(DatabaseListings, FailingQueryIsLoggedAndKeepsThePrograms) {
  TempDir dir;
  // The database file exists but has no Programs table, so preparing the query fails.
  SqliteSource source(kFailingAlias);  // a database without the table
  CapturedLog captured(dir);
  common::TDSTInfo zone;
  TChannelData channel(1, "2");
  channel.id = "WXYZ";
  // A placeholder program that a failed load must leave in place.
  channel.programs.push_back(std::make_unique<TProgramData>());

  TListingDatabase database(kFailingAlias);
  LoadListings(channel, {kDatabaseSettings, 0, zone, &database, captured.log});
  EXPECT_EQ(channel.programs.size(), 1u);
  EXPECT_NE(captured.lines.find("Database Load Exception: Cannot prepare the listing query"),
            std::string::npos)
      << captured.lines;

  // A data source name missing from odbc.ini fails at connect time, before any query.
  TListingDatabase unknown("no such source");
  LoadListings(channel, {kDatabaseSettings, 0, zone, &unknown, captured.log});
  EXPECT_EQ(channel.programs.size(), 1u);
  EXPECT_NE(captured.lines.find("Database Load Exception: Cannot connect to the data source"),
            std::string::npos)
      << captured.lines;

  // The table now exists and holds no rows, and the expectation is that this load empties the
  // list.
  source.Execute("CREATE TABLE Programs (Channel VARCHAR(64), StartTime TIMESTAMP)");
  LoadListings(channel, {kDatabaseSettings, 0, zone, &database, captured.log});
  EXPECT_TRUE(channel.programs.empty()) << "the list is emptied once the query opened";
}

}  // namespace
}  // namespace zelvix::viewer
