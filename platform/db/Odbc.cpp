/*
 * Runs queries over ODBC. TOdbcConnection allocates an environment and a connection handle,
 * connects with SQLDriverConnect and keeps both until Close or destruction. TDataSet::Open takes
 * that connection handle, prepares the SQL, binds each parameter as text and executes it; the
 * constructor then records the result column names. Fetch reads every column of the next row into
 * a cache as text, and Field looks values up there by name. Failures go through Check, which
 * throws EDatabaseError with the driver's diagnostic records appended.
 */
#include "platform/db/Odbc.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <utility>

#include "platform/text/Ansi.h"

namespace zelvix::platform {

namespace {

// Buffer for one diagnostic message; SQLGetDiagRec cuts a longer message to fit.
constexpr SQLSMALLINT kMessageBufferSize = 1024;
// Bytes per SQLGetData call, so a field of any length is read in pieces; one byte of each piece
// holds the terminating zero.
constexpr SQLLEN kChunkSize = 4096;

// The driver's messages for handle, joined by "; "; empty without any.
std::string Diagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
  std::string text;
  // Records are numbered from 1; SQLGetDiagRec stops succeeding after the last one, which ends the
  // loop. Two records give "first; second".
  for (SQLSMALLINT record = 1;; ++record) {
    SQLCHAR state[6] = {};
    SQLINTEGER nativeError = 0;
    SQLCHAR message[kMessageBufferSize] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(handleType, handle, record, state, &nativeError, message,
                                     kMessageBufferSize, &length)))
      break;
    if (!text.empty()) text += "; ";
    text += reinterpret_cast<const char*>(message);
  }
  return text;
}

// Both SQL_SUCCESS and SQL_SUCCESS_WITH_INFO pass; any other rc throws what, followed by the
// diagnostics when handle is not null and has any.
void Check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, std::string_view what) {
  if (SQL_SUCCEEDED(rc)) return;
  std::string message(what);
  const std::string details = handle != SQL_NULL_HANDLE ? Diagnostics(handleType, handle) : "";
  if (!details.empty()) message += ": " + details;
  throw EDatabaseError(message);
}

}  // namespace

// "a}b" becomes "{a}}b}" and "" becomes "{}".
std::string OdbcValue(std::string_view value) {
  std::string result = "{";
  for (char c : value) {
    result += c;
    if (c == '}') result += '}';
  }
  result += '}';
  return result;
}

std::string DataSourceConnectionString(std::string_view alias) {
  // "Sales" gives "DSN=Sales"; "A;B", " X" and "" give "DSN={A;B}", "DSN={ X}" and "DSN={}".
  const bool plain = !alias.empty() && alias.find_first_of(";{}") == std::string_view::npos &&
                     alias.front() != ' ' && alias.back() != ' ';
  return "DSN=" + (plain ? std::string(alias) : OdbcValue(alias));
}

TOdbcConnection::TOdbcConnection(std::string connectionString)
    : connectionString_(std::move(connectionString)) {}

TOdbcConnection::~TOdbcConnection() {
  Close();
}

// A second Open on a connected object does nothing. Each failure path frees the handles allocated
// so far, so a failed Open leaves the object unconnected with both handles null.
void TOdbcConnection::Open() {
  if (connected_) return;
  SQLHENV env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
    throw EDatabaseError("the ODBC driver manager cannot be used");
  // The ODBC version has to be set on the environment before a connection handle is allocated from
  // it.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    throw EDatabaseError("the ODBC driver manager cannot be used");
  }
  SQLCHAR completed[1024];
  SQLSMALLINT completedLength = 0;
  const SQLRETURN result = SQLDriverConnect(
      dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(connectionString_.c_str())),
      static_cast<SQLSMALLINT>(connectionString_.size()), completed, sizeof completed,
      &completedLength, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(result)) {
    // The diagnostics belong to dbc, so they are read before it is freed.
    std::string message = Diagnostics(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    throw EDatabaseError(message.empty() ? "the database connection failed" : message);
  }
  // The handles are stored only after a successful connect.
  env_ = env;
  dbc_ = dbc;
  connected_ = true;
}

// Both handles are nulled at the end, so a second call, such as the destructor's after an explicit
// Close, finds nothing left to free.
void TOdbcConnection::Close() {
  if (dbc_ != nullptr) {
    if (connected_) SQLDisconnect(static_cast<SQLHDBC>(dbc_));
    SQLFreeHandle(SQL_HANDLE_DBC, static_cast<SQLHDBC>(dbc_));
  }
  if (env_ != nullptr) SQLFreeHandle(SQL_HANDLE_ENV, static_cast<SQLHENV>(env_));
  dbc_ = env_ = nullptr;
  connected_ = false;
}

struct TDataSet::Handle {
  SQLHSTMT statement = SQL_NULL_HSTMT;
  // Bound: they must outlive the execution.
  std::vector<std::string> parameters;
  // One length per bound value, read by the driver at SQLExecute through the pointer given to
  // SQLBindParameter.
  std::vector<SQLLEN> lengths;
  ~Handle() {
    if (statement != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, statement);
  }
};

std::unique_ptr<TDataSet> TDataSet::Open(TOdbcConnection& connection, std::string_view sql,
                                         const std::vector<std::string>& parameters,
                                         std::string_view what) {
  const SQLHDBC dbc = static_cast<SQLHDBC>(connection.Handle());
  if (dbc == nullptr) throw EDatabaseError("No database connection");
  // Held in a unique_ptr, so a throw at any later step frees the statement.
  auto handle = std::make_unique<Handle>();
  Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &handle->statement), SQL_HANDLE_DBC, dbc,
        "Cannot make a statement");
  // SQLPrepare takes a non-const pointer, hence the copy.
  std::string query(sql);
  Check(SQLPrepare(handle->statement, reinterpret_cast<SQLCHAR*>(query.data()),
                   SQLINTEGER(query.size())),
        SQL_HANDLE_STMT, handle->statement, "Cannot prepare " + std::string(what));
  // The driver keeps pointers into these buffers, so they are filled and sized before binding and
  // never resized afterwards.
  handle->parameters = parameters;
  handle->lengths.resize(parameters.size());
  for (size_t i = 0; i < parameters.size(); ++i) {
    std::string& value = handle->parameters[i];
    handle->lengths[i] = SQLLEN(value.size());
    // Parameters are numbered from 1; an empty value still declares a column size of 1.
    Check(SQLBindParameter(handle->statement, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR,
                           SQL_VARCHAR, std::max<SQLULEN>(value.size(), 1), 0, value.data(),
                           handle->lengths[i], &handle->lengths[i]),
          SQL_HANDLE_STMT, handle->statement, "Cannot bind a value of " + std::string(what));
  }
  Check(SQLExecute(handle->statement), SQL_HANDLE_STMT, handle->statement,
        "Cannot run " + std::string(what));
  return std::unique_ptr<TDataSet>(new TDataSet(std::move(handle)));
}

TDataSet::TDataSet(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {
  SQLSMALLINT count = 0;
  Check(SQLNumResultCols(handle_->statement, &count), SQL_HANDLE_STMT, handle_->statement,
        "Cannot count the result columns");
  // Columns are numbered from 1; names longer than the buffer are cut.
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
  // Cleared first, so after the end or a failure Field throws "No current row".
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
      // SQL_NO_DATA means the column's data has already been returned in full.
      if (got == SQL_NO_DATA) break;
      Check(got, SQL_HANDLE_STMT, handle_->statement, "Cannot read the field " + columns_[column]);
      if (indicator == SQL_NULL_DATA) {
        isNull = true;
        break;
      }
      // A long value arrives in chunks, each but the last filling the buffer
      // less its terminating zero.
      const SQLLEN room = SQLLEN(sizeof chunk) - 1;
      // With a 10000-byte value and room 4095, the first two calls report 10000 and 5905 remaining
      // and append 4095 each; the third returns SQL_SUCCESS with 1810, which is appended, giving
      // 10000 in all.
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

// Names are compared in ASCII upper case; when two columns share a name the first one wins.
std::optional<std::string> TDataSet::Field(std::string_view column) const {
  const std::string wanted = AsciiUpperCase(column);
  for (size_t i = 0; i < columns_.size(); ++i)
    if (AsciiUpperCase(columns_[i]) == wanted) {
      if (i >= row_.size()) throw EDatabaseError("No current row");
      return row_[i];
    }
  throw EDatabaseError("Field '" + std::string(column) + "' not found");
}

}  // namespace zelvix::platform
