#include "viewer/listings/ListingDatabase.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "common/time/DateUtils.h"
#include "common/utils/TextUtils.h"

namespace zelvix::viewer {

namespace {

// The query reads the columns by name, so the order and any further columns
// of the installation's table do not matter.
constexpr std::string_view kProgramsQuery = "SELECT * FROM Programs\r\nWHERE Channel = ?";
constexpr std::string_view kTimestampFormat = "yyyy/mm/dd hh:nn:ss";
constexpr SQLLEN kChunkSize = 4096;

std::string Diagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
  std::string text;
  for (SQLSMALLINT record = 1;; ++record) {
    SQLCHAR state[6] = {};
    SQLCHAR message[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetDiagRec(handleType, handle, record, state, &native, message,
                                       SQLSMALLINT(sizeof message), &length);
    if (!SQL_SUCCEEDED(rc)) break;
    if (!text.empty()) text += "; ";
    text += reinterpret_cast<const char*>(message);
  }
  return text;
}

void Check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, std::string_view what) {
  if (SQL_SUCCEEDED(rc)) return;
  std::string message(what);
  const std::string details = handle != SQL_NULL_HANDLE ? Diagnostics(handleType, handle) : "";
  if (!details.empty()) message += ": " + details;
  throw EDatabaseError(message);
}

bool SameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::string DataSourceConnectionString(std::string_view alias) {
  // Braces only where they are needed: some drivers read the DSN attribute
  // again themselves and do not take braces off.
  const bool plain = !alias.empty() && alias.find_first_of(";{}") == std::string_view::npos &&
                     alias.front() != ' ' && alias.back() != ' ';
  if (plain) return "DSN=" + std::string(alias);
  std::string braced = "DSN={";
  for (char c : alias) {
    braced += c;
    if (c == '}') braced += '}';
  }
  return braced + "}";
}

struct TDataSet::Handle {
  SQLHSTMT statement = SQL_NULL_HSTMT;
  std::string parameter;  // bound: must outlive the execution
  SQLLEN parameterLength = 0;
  ~Handle() {
    if (statement != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, statement);
  }
};

TDataSet::TDataSet(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {
  SQLSMALLINT count = 0;
  Check(SQLNumResultCols(handle_->statement, &count), SQL_HANDLE_STMT, handle_->statement,
        "Cannot count the result columns");
  for (SQLSMALLINT column = 1; column <= count; ++column) {
    SQLCHAR name[256] = {};
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    Check(SQLDescribeCol(handle_->statement, column, name, SQLSMALLINT(sizeof name), &nameLength,
                         &type, &size, &digits, &nullable),
          SQL_HANDLE_STMT, handle_->statement, "Cannot describe a result column");
    columns_.emplace_back(reinterpret_cast<const char*>(name));
  }
}

TDataSet::~TDataSet() = default;

bool TDataSet::Fetch() {
  row_.clear();
  const SQLRETURN rc = SQLFetch(handle_->statement);
  if (rc == SQL_NO_DATA) return false;
  Check(rc, SQL_HANDLE_STMT, handle_->statement, "Cannot fetch a row");
  // Every column is read now and in order: drivers need not allow reading
  // them in any other order or twice.
  for (size_t column = 0; column < columns_.size(); ++column) {
    std::string value;
    bool isNull = false;
    for (;;) {
      char chunk[kChunkSize];
      SQLLEN indicator = 0;
      const SQLRETURN got = SQLGetData(handle_->statement, SQLUSMALLINT(column + 1), SQL_C_CHAR,
                                       chunk, SQLLEN(sizeof chunk), &indicator);
      if (got == SQL_NO_DATA) break;
      Check(got, SQL_HANDLE_STMT, handle_->statement, "Cannot read the field " + columns_[column]);
      if (indicator == SQL_NULL_DATA) {
        isNull = true;
        break;
      }
      // A long value arrives in chunks, each but the last filling the buffer
      // less its terminating zero.
      const SQLLEN room = SQLLEN(sizeof chunk) - 1;
      const bool more =
          got == SQL_SUCCESS_WITH_INFO && (indicator == SQL_NO_TOTAL || indicator > room);
      value.append(chunk, more ? size_t(room) : size_t(std::max<SQLLEN>(indicator, 0)));
      if (!more) break;
    }
    if (isNull)
      row_.emplace_back(std::nullopt);
    else
      row_.emplace_back(std::move(value));
  }
  return true;
}

std::optional<std::string> TDataSet::Field(std::string_view column) const {
  for (size_t i = 0; i < columns_.size(); ++i)
    if (SameNoCase(columns_[i], column)) {
      if (i >= row_.size()) throw EDatabaseError("No current row");
      return row_[i];
    }
  throw EDatabaseError("Field '" + std::string(column) + "' not found");
}

std::optional<TDateTime> TDataSet::DateTimeField(std::string_view column) const {
  std::optional<std::string> text = Field(column);
  if (!text) return std::nullopt;
  // ODBC gives timestamps as "yyyy-mm-dd hh:mm:ss[.fff]"; the reader takes
  // any separators. A date alone is midnight.
  const std::string_view value = *text;
  std::optional<TDateTime> result = common::TryStrToDateTimeFmt(kTimestampFormat, value);
  if (!result) result = common::TryStrToDateTimeFmt("yyyy/mm/dd hh:nn", value);
  if (!result) result = common::TryStrToDateTimeFmt("yyyy/mm/dd", value);
  if (!result) throw EDatabaseError("'" + *text + "' is not a valid date and time");
  return result;
}

int FieldAsIntegerDef(const TDataSet& dataSet, std::string_view column, int def) {
  try {
    const std::optional<std::string> text = dataSet.Field(column);
    if (!text) return def;
    if (SameNoCase(*text, "true")) return 1;
    if (SameNoCase(*text, "false")) return 0;
    return common::ParseInteger(*text).value_or(def);
  } catch (const std::exception&) {
    return def;
  }
}

bool DataSetFirst(TDataSet& dataSet) {
  return DataSetNext(dataSet);
}

bool DataSetNext(TDataSet& dataSet) {
  try {
    return dataSet.Fetch();
  } catch (const std::exception&) {
    return false;
  }
}

struct TListingDatabase::Connection {
  SQLHENV environment = SQL_NULL_HENV;
  SQLHDBC connection = SQL_NULL_HDBC;
  bool connected = false;
  ~Connection() {
    if (connected) SQLDisconnect(connection);
    if (connection != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, connection);
    if (environment != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, environment);
  }
};

TListingDatabase::TListingDatabase(std::string alias) : alias_(std::move(alias)) {}

TListingDatabase::~TListingDatabase() = default;

void TListingDatabase::Connect() {
  auto link = std::make_unique<Connection>();
  Check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &link->environment), SQL_HANDLE_ENV,
        SQL_NULL_HANDLE, "Cannot make an ODBC environment");
  Check(SQLSetEnvAttr(link->environment, SQL_ATTR_ODBC_VERSION,
                      reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
        SQL_HANDLE_ENV, link->environment, "Cannot choose ODBC 3");
  Check(SQLAllocHandle(SQL_HANDLE_DBC, link->environment, &link->connection), SQL_HANDLE_ENV,
        link->environment, "Cannot make an ODBC connection");
  std::string text = DataSourceConnectionString(alias_);
  SQLCHAR completed[1024];
  SQLSMALLINT completedLength = 0;
  // No prompt: the viewer runs unattended.
  Check(SQLDriverConnect(link->connection, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                         SQLSMALLINT(text.size()), completed, SQLSMALLINT(sizeof completed),
                         &completedLength, SQL_DRIVER_NOPROMPT),
        SQL_HANDLE_DBC, link->connection, "Cannot connect to the data source \"" + alias_ + "\"");
  link->connected = true;
  connection_ = std::move(link);
}

std::unique_ptr<TDataSet> TListingDatabase::OpenPrograms(std::string_view channelId) {
  try {
    if (!connection_) Connect();
    auto handle = std::make_unique<TDataSet::Handle>();
    Check(SQLAllocHandle(SQL_HANDLE_STMT, connection_->connection, &handle->statement),
          SQL_HANDLE_DBC, connection_->connection, "Cannot make a statement");
    std::string query(kProgramsQuery);
    Check(SQLPrepare(handle->statement, reinterpret_cast<SQLCHAR*>(query.data()),
                     SQLINTEGER(query.size())),
          SQL_HANDLE_STMT, handle->statement, "Cannot prepare the listing query");
    handle->parameter = std::string(channelId);
    handle->parameterLength = SQLLEN(handle->parameter.size());
    Check(SQLBindParameter(handle->statement, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                           std::max<SQLULEN>(handle->parameter.size(), 1), 0,
                           handle->parameter.data(), handle->parameterLength,
                           &handle->parameterLength),
          SQL_HANDLE_STMT, handle->statement, "Cannot bind the channel id");
    Check(SQLExecute(handle->statement), SQL_HANDLE_STMT, handle->statement,
          "Cannot run the listing query");
    return std::unique_ptr<TDataSet>(new TDataSet(std::move(handle)));
  } catch (...) {
    connection_.reset();
    throw;
  }
}

}  // namespace zelvix::viewer
