// The database listing source: the table Programs of the ODBC data source
// that [Database] Alias names, read through unixODBC. The connection is made
// by the first query, kept for the next ones, and dropped after a failure so
// that the query after it connects afresh.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/time/Clock.h"

namespace zelvix::viewer {

using platform::TDateTime;

// A failed connection, statement or conversion, with the driver's message.
class EDatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "DSN=" + alias, the alias braced (and a "}" in it doubled) when it holds a
// character that would end the attribute or start another, or blanks at its
// ends that would be lost.
std::string DataSourceConnectionString(std::string_view alias);

// One open query's rows, forward only. The fields of the current row are read
// by column name, without regard to case.
class TDataSet {
 public:
  ~TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  // Moves to the next row (the first one after opening); false at the end.
  // Raises EDatabaseError.
  bool Fetch();
  // The field's text in the current row; nullopt for NULL. Raises
  // EDatabaseError for a column the query does not have.
  std::optional<std::string> Field(std::string_view column) const;
  // The field as a date-time; nullopt for NULL. Raises for a text that is no
  // date and time.
  std::optional<TDateTime> DateTimeField(std::string_view column) const;

 private:
  friend class TListingDatabase;
  struct Handle;
  explicit TDataSet(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
  std::vector<std::string> columns_;
  std::vector<std::optional<std::string>> row_;
};

// The field as an integer (a Boolean as 0 or 1); def for NULL, a missing
// column or a text that is no integer.
int FieldAsIntegerDef(const TDataSet& dataSet, std::string_view column, int def);
// The first row and every next one: false at the end and when anything raises.
bool DataSetFirst(TDataSet& dataSet);
bool DataSetNext(TDataSet& dataSet);

class TListingDatabase {
 public:
  explicit TListingDatabase(std::string alias);
  ~TListingDatabase();
  TListingDatabase(const TListingDatabase&) = delete;
  TListingDatabase& operator=(const TListingDatabase&) = delete;

  // Every row of Programs whose Channel is channelId, bound as a parameter so
  // that no id can change the statement. Connects when not connected. Raises
  // EDatabaseError. Only one data set is open at a time.
  std::unique_ptr<TDataSet> OpenPrograms(std::string_view channelId);

  const std::string& Alias() const { return alias_; }

 private:
  struct Connection;
  void Connect();
  std::string alias_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace zelvix::viewer
