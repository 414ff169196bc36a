// A database connection through unixODBC, and the rows of a query over it.
// Connection strings are built from escaped values, so that no setting can
// add a keyword of its own; queries bind their values as parameters.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelvix::platform {

// A failed connection, statement or field, with the driver's message.
class EDatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// value as one connection-string value: in braces with every "}" doubled, so
// ";", "=", "{" and "}" inside it stay part of the value.
std::string OdbcValue(std::string_view value);

// "DSN=" + alias, the alias braced as OdbcValue does when it holds a
// character that would end the attribute or start another, or blanks at its
// ends that would be lost. Braces only where they are needed: some drivers
// read the DSN attribute again themselves and do not take braces off.
std::string DataSourceConnectionString(std::string_view alias);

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
  // SQLDriverConnect; throws EDatabaseError with the driver manager's
  // diagnostics.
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

// One open query's rows, forward only. The fields of the current row are read
// by column name, without regard to case.
class TDataSet {
 public:
  // Runs sql on the open connection with each parameter bound as text, in
  // order, so that no value can change the statement. what names the query
  // in the messages of EDatabaseError. The data set must go before the
  // connection does.
  static std::unique_ptr<TDataSet> Open(TOdbcConnection& connection, std::string_view sql,
                                        const std::vector<std::string>& parameters,
                                        std::string_view what);
  ~TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  // Moves to the next row (the first one after opening); false at the end.
  // Raises EDatabaseError.
  bool Fetch();
  // The field's text in the current row; nullopt for NULL. Raises
  // EDatabaseError for a column the query does not have.
  std::optional<std::string> Field(std::string_view column) const;

 private:
  struct Handle;
  explicit TDataSet(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
  std::vector<std::string> columns_;
  std::vector<std::optional<std::string>> row_;
};

}  // namespace zelvix::platform
