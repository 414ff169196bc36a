/*
 * Reads programme listings through ODBC. TListingDatabase opens one connection to its data-source
 * alias on first use and runs the per-channel programmes query on it. The free helpers read typed
 * fields and step through rows, turning most failures into a default value or false. A timestamp
 * that cannot be parsed is the exception and raises a database error.
 */
#include "viewer/listings/ListingDatabase.h"

#include <utility>

#include "common/time/DateUtils.h"
#include "common/utils/TextUtils.h"
#include "platform/text/Ansi.h"

namespace zelvix::viewer {

namespace {

// The query reads the columns by name, so the order and any further columns
// of the installation's table do not matter.
constexpr std::string_view kProgramsQuery = "SELECT * FROM Programs\r\nWHERE Channel = ?";
constexpr std::string_view kTimestampFormat = "yyyy/mm/dd hh:nn:ss";

}  // namespace

std::optional<TDateTime> DateTimeField(const TDataSet& dataSet, std::string_view column) {
  std::optional<std::string> text = dataSet.Field(column);
  if (!text) return std::nullopt;
  // ODBC gives timestamps as "yyyy-mm-dd hh:mm:ss[.fff]"; the reader takes
  // any separators. A date alone is midnight.
  const std::string_view value = *text;
  std::optional<TDateTime> result = common::TryStrToDateTimeFmt(kTimestampFormat, value);
  // The formats are tried from most to least precise, so "2024-01-05 10:30" falls back to the
  // minutes form.
  if (!result) result = common::TryStrToDateTimeFmt("yyyy/mm/dd hh:nn", value);
  if (!result) result = common::TryStrToDateTimeFmt("yyyy/mm/dd", value);
  if (!result) throw EDatabaseError("'" + *text + "' is not a valid date and time");
  return result;
}

int FieldAsIntegerDef(const TDataSet& dataSet, std::string_view column, int def) {
  try {
    const std::optional<std::string> text = dataSet.Field(column);
    // A missing field gives the default, and so does any text that neither parses as an integer
    // nor reads TRUE or FALSE in any case.
    if (!text) return def;
    const std::string upper = platform::AsciiUpperCase(*text);
    if (upper == "TRUE") return 1;
    if (upper == "FALSE") return 0;
    return common::ParseInteger(*text).value_or(def);
  } catch (const std::exception&) {
    return def;
  }
}

bool DataSetFirst(TDataSet& dataSet) {
  // Rows can only be fetched forward, so the first row is just the first fetch.
  return DataSetNext(dataSet);
}

bool DataSetNext(TDataSet& dataSet) {
  try {
    return dataSet.Fetch();
  } catch (const std::exception&) {
    return false;
  }
}

TListingDatabase::TListingDatabase(std::string alias) : alias_(std::move(alias)) {}

TListingDatabase::~TListingDatabase() = default;

std::unique_ptr<TDataSet> TListingDatabase::OpenPrograms(std::string_view channelId) {
  try {
    if (!connection_) {
      auto connection =
          std::make_unique<platform::TOdbcConnection>(platform::DataSourceConnectionString(alias_));
      try {
        connection->Open();
      } catch (const EDatabaseError& error) {
        throw EDatabaseError("Cannot connect to the data source \"" + alias_ +
                             "\": " + error.what());
      }
      // The connection is kept only after Open succeeds.
      connection_ = std::move(connection);
    }
    return TDataSet::Open(*connection_, kProgramsQuery, {std::string(channelId)},
                          "the listing query");
  } catch (...) {
    // Any failure, whether connecting or running the query, drops the connection, so the next call
    // opens a fresh one.
    connection_.reset();
    throw;
  }
}

}  // namespace zelvix::viewer
