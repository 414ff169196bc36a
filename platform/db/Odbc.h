// A database connection through unixODBC. Connection strings are built from
// escaped values, so that no setting can add a keyword of its own.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace zelvix::platform {

class EOdbcError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// value as one connection-string value: in braces with every "}" doubled, so
// ";", "=", "{" and "}" inside it stay part of the value.
std::string OdbcValue(std::string_view value);

// One connection, opened on demand with the login prompt off, closed with
// the object.
class TOdbcConnection {
 public:
  explicit TOdbcConnection(std::string connectionString);
  ~TOdbcConnection();
  TOdbcConnection(const TOdbcConnection&) = delete;
  TOdbcConnection& operator=(const TOdbcConnection&) = delete;

  const std::string& ConnectionString() const { return connectionString_; }
  bool Connected() const { return connected_; }
  // SQLDriverConnect; throws EOdbcError with the driver manager's diagnostics.
  void Open();
  void Close();
  // The connection handle (SQLHDBC) for statements; null before Open.
  void* Handle() const { return connected_ ? dbc_ : nullptr; }

 private:
  std::string connectionString_;
  void* env_ = nullptr;
  void* dbc_ = nullptr;
  bool connected_ = false;
};

}  // namespace zelvix::platform
