// The operating system's list of time zones, read once per process from the
// registry store and kept sorted, so that the daylight-saving tracker can find
// a zone's per-year rules by name. Also the small zero-terminated wide-text
// routines that the wide-string layer uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/time/TimeZoneInfo.h"

namespace zelvix::common {

using platform::SYSTEMTIME;
using platform::TIME_ZONE_INFORMATION;

// The registry's 44-byte zone record ("TZI" and the per-year values),
// little-endian: Bias, StandardBias, DaylightBias, StandardDate, DaylightDate.
constexpr size_t kRegTZISize = 44;
struct TRegTZI {
  int32_t Bias = 0;
  int32_t StandardBias = 0;
  int32_t DaylightBias = 0;
  SYSTEMTIME StandardDate;
  SYSTEMTIME DaylightDate;
};

// Reads up to 44 bytes; a shorter value leaves the tail zero.
TRegTZI RegTZIFromBytes(const std::vector<uint8_t>& bytes);
// Copies the biases and the two transition dates; the names are left alone.
void RegTZIToTimeZoneInfo(const TRegTZI& record, TIME_ZONE_INFORMATION& zone);

class TDynamicTZList;

// One zone, or one year's entry of a zone's per-year rules (index = year).
class TTZIHolder {
 public:
  TTZIHolder();
  ~TTZIHolder();
  TTZIHolder(const TTZIHolder&) = delete;
  TTZIHolder& operator=(const TTZIHolder&) = delete;

  int32_t index = 0;  // sort key: the value Index or the reading position
  int32_t firstEntry = 0;
  int32_t lastEntry = 0;
  std::string standardName;  // ANSI
  std::string daylightName;
  std::string displayName;
  TIME_ZONE_INFORMATION zone;
  std::unique_ptr<TDynamicTZList> yearRules;  // none without per-year rules
};

// The per-year rules of a zone in ascending year order: the year as decimal
// text with that year's entry.
class TDynamicTZList {
 public:
  struct Entry {
    std::string year;
    std::unique_ptr<TTZIHolder> holder;
  };

  void Add(std::string year, std::unique_ptr<TTZIHolder> holder);
  size_t Count() const { return entries_.size(); }
  const Entry& operator[](size_t i) const { return entries_[i]; }

 private:
  std::vector<Entry> entries_;
};

// Receives the subkey names while loading.
using TTempTZList = std::vector<std::string>;

class TTimeZones {
 public:
  // Makes the list and loads it from the registry.
  TTimeZones();
  ~TTimeZones();
  TTimeZones(const TTimeZones&) = delete;
  TTimeZones& operator=(const TTimeZones&) = delete;

  // Adds every zone of the registry's time-zone key, in index order; never
  // raises: unreadable keys and values are skipped or zero-filled.
  void LoadFromRegistry();
  // The first zone whose standard name, else daylight name, else display name
  // equals name (case ignored); none when no zone matches.
  const TTZIHolder* FindZone(std::string_view name) const;
  void Clear();

  size_t Count() const { return zones_.size(); }
  const TTZIHolder& operator[](size_t i) const { return *zones_[i]; }

 private:
  void Insert(std::unique_ptr<TTZIHolder> zone);

  std::vector<std::unique_ptr<TTZIHolder>> zones_;
};

// The process-wide database, loaded on first use.
TTimeZones& TimeZones();

// Zero-terminated wide texts. A null text counts as empty.
std::u16string WideStrPas(const char16_t* text);
// Compares at most count characters; characters up to 255 ignore ASCII case,
// others compare by code. 0 when equal, else -1 or 1.
int WideStrLIComp(const char16_t* a, const char16_t* b, size_t count);
// Copies at most count characters and a terminating zero (dest holds
// count + 1); a null source gives an empty dest; a null dest or a count of 0
// does nothing. Returns dest.
char16_t* WideStrLCopy(char16_t* dest, const char16_t* source, size_t count);
char16_t* WideStrPLCopy(char16_t* dest, std::u16string_view source, size_t count);
size_t WideStrLen(const char16_t* text);
void WideSetString(std::u16string& result, const char16_t* text, size_t length);

}  // namespace zelvix::common
