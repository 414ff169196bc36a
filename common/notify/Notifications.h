// Notification rules: conditions on files or on free disk space under which
// the notification service raises an event. The rules travel in the
// notification settings as parameter texts that name their class, so every
// rule class is registered by its class name; NotificationClasses lists them
// under their display names for an editor.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/persist/AsStringObject.h"
#include "platform/time/Clock.h"

namespace zelvix::common {

using platform::TDateTime;

// A TO text that is no number, read by a mode that needs it.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Kinds of the FROM and TO values, for an editor of the rules.
constexpr int32_t kNotifyKindNone = 0;
constexpr int32_t kNotifyKindFileMasks = 2;
constexpr int32_t kNotifyKindDrive = 4;
constexpr int32_t kNotifyKindCount = 100;
constexpr int32_t kNotifyKindPercent = 101;
constexpr int32_t kNotifyKindMegabytes = 102;
constexpr int32_t kNotifyKindMinutes = 203;

class TBasicNotification : public TAsStringObject {
 public:
  // "CLASS=.. NAME=.. BASIC=(FROM=.. TO=.. COMPARE=.. CHECK=.. FAIL=.. SUCCESS=.. FLAGS=..)".
  std::string GetAsString() const override;
  // NAME always; the rest only when BASIC is present and not empty.
  void SetAsString(std::string_view Text) override;

  // Name, else the mode with " FROM:" and " TO:" values where they apply.
  virtual std::u16string GetDescription() const;
  // Whether the rule's condition holds. Raises EConvertError when the mode
  // reads a TO that is no number.
  virtual bool Check() const = 0;
  virtual int32_t CompareCount() const = 0;
  // Empty for a mode out of range.
  virtual std::string CompareName(int32_t Mode) const = 0;
  virtual int32_t FromKind() const = 0;
  // kNotifyKindNone for a mode out of range.
  virtual int32_t ToKind(int32_t Mode) const = 0;

  int32_t Flags = 0;
  int32_t Compare = 0;
  std::string CompareTo;
  std::string CompareFrom;
  std::u16string Name;
  TDateTime LastCheck = 0;
  TDateTime LastSuccess = 0;
  TDateTime LastFailure = 0;
};

class TFileNotification : public TBasicNotification {
 public:
  std::string ClassName() const override { return "TFileNotification"; }
  std::unique_ptr<TAsStringObject> Create() const override;
  bool Check() const override;
  int32_t CompareCount() const override;
  std::string CompareName(int32_t Mode) const override;
  int32_t FromKind() const override { return kNotifyKindFileMasks; }
  int32_t ToKind(int32_t Mode) const override;

  // The current UTC time for the age modes; the system clock unless set.
  void SetClock(std::function<TDateTime()> nowUtc) { nowUtc_ = std::move(nowUtc); }

 private:
  std::function<TDateTime()> nowUtc_;
};

// What the free-space query finds for a path, in bytes.
struct TDiskSpace {
  uint64_t freeToCaller = 0;
  uint64_t total = 0;
  uint64_t totalFree = 0;
};
// nullopt when the path's file system cannot be queried or the path does not
// exist (a drive letter whose mirror below the program folder is missing).
using TFreeSpaceQuery = std::function<std::optional<TDiskSpace>(std::string_view path)>;
// The platform's query (statvfs) of the file system that holds path.
std::optional<TDiskSpace> QueryFreeSpace(std::string_view path);

class TDiskNotification : public TBasicNotification {
 public:
  std::string ClassName() const override { return "TDiskNotification"; }
  std::unique_ptr<TAsStringObject> Create() const override;
  bool Check() const override;
  int32_t CompareCount() const override;
  std::string CompareName(int32_t Mode) const override;
  int32_t FromKind() const override { return kNotifyKindDrive; }
  int32_t ToKind(int32_t Mode) const override;

  // QueryFreeSpace unless set.
  void SetFreeSpaceQuery(TFreeSpaceQuery query) { query_ = std::move(query); }

 private:
  TFreeSpaceQuery query_;
};

// Display name -> class name, sorted. The file and disk rules are registered
// at start-up, and at the latest before this returns.
const std::map<std::u16string, std::string>& NotificationClasses();
// Adds the pair to NotificationClasses and registers factory under
// ClassName, so that a parameter text naming it by CLASS can create it. Not
// safe against readers of NotificationClasses on other threads; meant for
// start-up.
void RegisterNotificationClass(std::u16string_view DisplayName, std::string_view ClassName,
                               TPersistentFactory factory);

// The 64-bit integer of a text as the class library reads one: blanks before
// it, an optional sign, decimal digits or "$" and hexadecimal digits.
// Raises EConvertError for anything else.
int64_t StrToInt64(std::string_view text);

}  // namespace zelvix::common
