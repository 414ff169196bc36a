// The database listing source: the table Programs of the ODBC data source
// that [Database] Alias names, read through the platform's ODBC layer. The
// connection is made by the first query, kept for the next ones, and dropped
// after a failure so that the query after it connects afresh.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/Odbc.h"
#include "platform/time/Clock.h"

namespace zelvix::viewer {

using platform::EDatabaseError;
using platform::TDataSet;
using platform::TDateTime;

// The field as a date-time; nullopt for NULL. Raises EDatabaseError for a
// text that is no date and time.
std::optional<TDateTime> DateTimeField(const TDataSet& dataSet, std::string_view column);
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
  std::string alias_;
  std::unique_ptr<platform::TOdbcConnection> connection_;
};

}  // namespace zelvix::viewer
