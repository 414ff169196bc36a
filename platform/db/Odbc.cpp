#include "platform/db/Odbc.h"

#include <sql.h>
#include <sqlext.h>

#include <utility>

namespace zelvix::platform {

namespace {

constexpr SQLSMALLINT kMessageBufferSize = 512;

std::string Diagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
  std::string text;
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
  return text.empty() ? "the database connection failed" : text;
}

}  // namespace

std::string OdbcValue(std::string_view value) {
  std::string result = "{";
  for (char c : value) {
    result += c;
    if (c == '}') result += '}';
  }
  result += '}';
  return result;
}

TOdbcConnection::TOdbcConnection(std::string connectionString)
    : connectionString_(std::move(connectionString)) {}

TOdbcConnection::~TOdbcConnection() {
  Close();
}

void TOdbcConnection::Open() {
  if (connected_) return;
  SQLHENV env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
    throw EOdbcError("the ODBC driver manager cannot be used");
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    throw EOdbcError("the ODBC driver manager cannot be used");
  }
  SQLCHAR completed[1024];
  SQLSMALLINT completedLength = 0;
  const SQLRETURN result = SQLDriverConnect(
      dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(connectionString_.c_str())),
      static_cast<SQLSMALLINT>(connectionString_.size()), completed, sizeof completed,
      &completedLength, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(result)) {
    std::string message = Diagnostics(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    throw EOdbcError(message);
  }
  env_ = env;
  dbc_ = dbc;
  connected_ = true;
}

void TOdbcConnection::Close() {
  if (dbc_ != nullptr) {
    if (connected_) SQLDisconnect(static_cast<SQLHDBC>(dbc_));
    SQLFreeHandle(SQL_HANDLE_DBC, static_cast<SQLHDBC>(dbc_));
  }
  if (env_ != nullptr) SQLFreeHandle(SQL_HANDLE_ENV, static_cast<SQLHENV>(env_));
  dbc_ = env_ = nullptr;
  connected_ = false;
}

}  // namespace zelvix::platform
