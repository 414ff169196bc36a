/*
 * Loads the time zones of the Windows registry's Time Zones key into one process-wide list, and
 * provides helpers for the fixed-size UTF-16 name fields that zone records carry.
 * TTimeZones::LoadFromRegistry goes through each subkey name and passes it to ReadZone. ReadZone
 * reads the names and the index, decodes and checks the binary TZI record, then adds the zone's
 * per-year rules from its Dynamic DST subkey. Insert keeps the list ordered by index. FindZone
 * looks a zone up by any of its three names.
 */
#include "common/time/TimeZones.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "platform/registry/Registry.h"
#include "platform/text/Ansi.h"
#include "platform/time/DateTime.h"

namespace zelvix::common {
namespace {

using platform::RegDataType;
using platform::RegRoot;
using platform::TRegistry;

constexpr std::string_view kTimeZonesKey =
    "\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones";
constexpr std::string_view kDynamicDstKey = "Dynamic DST";
constexpr std::string_view kTziValue = "TZI";
constexpr std::string_view kIndexValue = "Index";
constexpr std::string_view kStdValue = "Std";
constexpr std::string_view kDstValue = "Dst";
constexpr std::string_view kDisplayValue = "Display";
constexpr std::string_view kFirstEntryValue = "FirstEntry";
constexpr std::string_view kLastEntryValue = "LastEntry";
// Per-year rules cover the years since a zone last changed; a span far longer
// than recorded history is damage, and looping over it would stall the loader.
constexpr int64_t kMaxDynamicYears = 500;

// Assembles four little-endian bytes, and the cast gives negative biases back their sign: bytes FF
// FF FF FF read as -1, and 3C 00 00 00 read as 60.
int32_t ReadLe32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) |
                              (static_cast<uint32_t>(p[3]) << 24));
}

uint16_t ReadLe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// One transition occupies sixteen bytes: eight 16-bit fields, in the order assigned here.
SYSTEMTIME ReadSystemTime(const uint8_t* p) {
  SYSTEMTIME t;
  t.wYear = ReadLe16(p);
  t.wMonth = ReadLe16(p + 2);
  t.wDayOfWeek = ReadLe16(p + 4);
  t.wDay = ReadLe16(p + 6);
  t.wHour = ReadLe16(p + 8);
  t.wMinute = ReadLe16(p + 10);
  t.wSecond = ReadLe16(p + 12);
  t.wMilliseconds = ReadLe16(p + 14);
  return t;
}

// A transition date that no rule can mean: the reader of the rules would fail
// on it later, so such a record is refused while loading. Month 0 is "none".
bool IsPossibleTransition(const SYSTEMTIME& t) {
  if (t.wMonth == 0) return true;
  if (t.wMonth > 12 || t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59 || t.wMilliseconds > 999) {
    return false;
  }
  // A yearly rule names a weekday (0 to 6) and a week of the month (1 to 5). Week 5 may run past
  // the month's end, and TransitionInYear then steps it back by whole weeks to the last such
  // weekday.
  if (t.wYear == 0) return t.wDayOfWeek <= 6 && t.wDay >= 1 && t.wDay <= 5;
  // A rule with its own date is checked against that year's month length, so February 29 passes
  // only when wYear is a leap year.
  return t.wDay >= 1 && t.wDay <= platform::DaysInMonth(t.wYear, t.wMonth);
}

bool IsPossibleRecord(const TRegTZI& record) {
  return IsPossibleTransition(record.StandardDate) && IsPossibleTransition(record.DaylightDate);
}

// A value that is not of string type gives the fallback, which ReadZone sets to the zone's key
// name.
std::string ReadNameOr(const TRegistry& key, std::string_view value, const std::string& fallback) {
  const RegDataType type = key.GetDataType(value);
  if (type != RegDataType::String && type != RegDataType::ExpandString) return fallback;
  return key.ReadString(value);
}

// The registry record of a binary value, or none when it is of another type
// or impossible.
std::optional<TRegTZI> ReadRecord(const TRegistry& key, std::string_view value) {
  if (key.GetDataType(value) != RegDataType::Binary) return std::nullopt;
  // Binary data shorter than the record is read as if padded with zeros, so a short value can
  // still pass as a record.
  const TRegTZI record = RegTZIFromBytes(key.ReadBinaryData(value));
  if (!IsPossibleRecord(record)) return std::nullopt;
  return record;
}

// A missing Dynamic DST key leaves yearRules null. A refused span leaves an empty list, so
// GetYearRules keeps the zone's base rules either way.
void ReadYearRules(const std::string& zonePath, TTZIHolder& zone) {
  TRegistry key(RegRoot::LocalMachine);
  if (!key.OpenKeyReadOnly(zonePath + "\\" + std::string(kDynamicDstKey))) return;
  zone.firstEntry = key.ReadInteger(kFirstEntryValue);
  zone.lastEntry = key.ReadInteger(kLastEntryValue);
  zone.yearRules = std::make_unique<TDynamicTZList>();
  // The span is taken in 64 bits so extreme entry values cannot overflow. For example, FirstEntry
  // 2006 and LastEntry 2007 give a span of 1, and two years are read.
  const int64_t span = static_cast<int64_t>(zone.lastEntry) - zone.firstEntry;
  if (span < 0 || span >= kMaxDynamicYears) return;
  for (int64_t year = zone.firstEntry; year <= zone.lastEntry; ++year) {
    const std::string name = std::to_string(year);
    // Missing or impossible years are skipped. Entries are added in rising year order, which
    // GetYearRules needs so it can stop at the first year not below the one asked for.
    if (!key.ValueExists(name)) continue;
    const auto record = ReadRecord(key, name);
    if (!record) continue;
    auto entry = std::make_unique<TTZIHolder>();
    entry->index = static_cast<int32_t>(year);
    RegTZIToTimeZoneInfo(*record, entry->zone);
    zone.yearRules->Add(name, std::move(entry));
  }
}

std::unique_ptr<TTZIHolder> ReadZone(const std::string& name, int32_t position) {
  const std::string path = std::string(kTimeZonesKey) + "\\" + name;
  TRegistry key(RegRoot::LocalMachine);
  // A zone without a TZI value is left out of the list altogether.
  if (!key.OpenKeyReadOnly(path) || !key.ValueExists(kTziValue)) return nullptr;

  auto zone = std::make_unique<TTZIHolder>();
  zone->standardName = ReadNameOr(key, kStdValue, name);
  zone->daylightName = ReadNameOr(key, kDstValue, name);
  zone->displayName = ReadNameOr(key, kDisplayValue, name);
  // An Index that is not a DWord is replaced by the subkey's position in the enumeration.
  zone->index =
      key.GetDataType(kIndexValue) == RegDataType::DWord ? key.ReadInteger(kIndexValue) : position;
  platform::SetZoneName(zone->zone.StandardName, platform::AnsiToWide(zone->standardName));
  platform::SetZoneName(zone->zone.DaylightName, platform::AnsiToWide(zone->daylightName));
  // When TZI is present but not binary, the biases and dates are left as the holder was built.
  if (key.GetDataType(kTziValue) == RegDataType::Binary) {
    const auto record = ReadRecord(key, kTziValue);
    if (!record) return nullptr;
    RegTZIToTimeZoneInfo(*record, zone->zone);
  }
  try {
    ReadYearRules(path, *zone);
  } catch (const std::exception&) {
    // A missing FirstEntry or LastEntry ends the per-year rules; the years
    // read so far stay.
  }
  return zone;
}

}  // namespace

TRegTZI RegTZIFromBytes(const std::vector<uint8_t>& bytes) {
  uint8_t buffer[kRegTZISize] = {};
  // Longer data is cut to kRegTZISize bytes. The three biases lie at offsets 0, 4 and 8, and the
  // two transitions at 12 and 28.
  std::copy_n(bytes.begin(), std::min(bytes.size(), kRegTZISize), buffer);
  TRegTZI record;
  record.Bias = ReadLe32(buffer);
  record.StandardBias = ReadLe32(buffer + 4);
  record.DaylightBias = ReadLe32(buffer + 8);
  record.StandardDate = ReadSystemTime(buffer + 12);
  record.DaylightDate = ReadSystemTime(buffer + 28);
  return record;
}

void RegTZIToTimeZoneInfo(const TRegTZI& record, TIME_ZONE_INFORMATION& zone) {
  zone.Bias = record.Bias;
  zone.StandardBias = record.StandardBias;
  zone.DaylightBias = record.DaylightBias;
  zone.StandardDate = record.StandardDate;
  zone.DaylightDate = record.DaylightDate;
}

TTZIHolder::TTZIHolder() = default;
TTZIHolder::~TTZIHolder() = default;

void TDynamicTZList::Add(std::string year, std::unique_ptr<TTZIHolder> holder) {
  entries_.push_back(Entry{std::move(year), std::move(holder)});
}

TTimeZones::TTimeZones() {
  LoadFromRegistry();
}

TTimeZones::~TTimeZones() = default;

void TTimeZones::LoadFromRegistry() {
  try {
    TRegistry root(RegRoot::LocalMachine);
    if (!root.OpenKeyReadOnly(kTimeZonesKey)) return;
    const TTempTZList names = root.GetKeyNames();
    // The position j becomes the index of zones that lack a DWord Index.
    for (size_t j = 0; j < names.size(); ++j) {
      try {
        if (auto zone = ReadZone(names[j], static_cast<int32_t>(j))) Insert(std::move(zone));
      } catch (const std::exception&) {
        // A zone whose key cannot be read is left out; the others still load.
      }
    }
  } catch (const std::exception&) {
    // An unreadable store leaves the list as far as it was read.
  }
}

// A new zone goes after every zone whose index is equal or lower. Inserting 3 into 1, 3, 3, 5
// places it before the 5, so zones with equal indexes keep the order they were loaded in.
void TTimeZones::Insert(std::unique_ptr<TTZIHolder> zone) {
  auto at = zones_.begin();
  while (at != zones_.end() && (*at)->index <= zone->index)
    ++at;
  zones_.insert(at, std::move(zone));
}

const TTZIHolder* TTimeZones::FindZone(std::string_view name) const {
  // The fields are tried in turn across the whole list. A standard-name match in any zone
  // therefore wins over a display-name match in an earlier zone. Comparison ignores case.
  for (const auto field :
       {&TTZIHolder::standardName, &TTZIHolder::daylightName, &TTZIHolder::displayName}) {
    for (const auto& zone : zones_) {
      if (platform::AnsiSameText((*zone).*field, name)) return zone.get();
    }
  }
  return nullptr;
}

void TTimeZones::Clear() {
  zones_.clear();
}

TTimeZones& TimeZones() {
  // Built on first use. The registry is read only by the constructor, so the list after Clear
  // stays empty.
  static TTimeZones zones;
  return zones;
}

std::u16string WideStrPas(const char16_t* text) {
  return text == nullptr ? std::u16string() : std::u16string(text);
}

// At most count characters are compared. Only ASCII a to z are folded, and a null pointer counts
// as an empty string. For example, "abc" and "ABD" with count 2 compare equal.
int WideStrLIComp(const char16_t* a, const char16_t* b, size_t count) {
  static const char16_t kEmpty[] = u"";
  if (a == nullptr) a = kEmpty;
  if (b == nullptr) b = kEmpty;
  auto fold = [](char16_t c) -> char16_t { return (c >= u'a' && c <= u'z') ? c - 32 : c; };
  for (size_t i = 0; i < count; ++i) {
    const char16_t ca = fold(a[i]);
    const char16_t cb = fold(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == u'\0') return 0;
  }
  return 0;
}

// Up to count characters are copied, and the terminator is written after them, so dest needs count
// + 1 slots.
char16_t* WideStrLCopy(char16_t* dest, const char16_t* source, size_t count) {
  if (dest == nullptr || count == 0) return dest;
  size_t i = 0;
  if (source != nullptr) {
    for (; i < count && source[i] != u'\0'; ++i)
      dest[i] = source[i];
  }
  dest[i] = u'\0';
  return dest;
}

char16_t* WideStrPLCopy(char16_t* dest, std::u16string_view source, size_t count) {
  if (dest == nullptr || count == 0) return dest;
  size_t i = 0;
  // The copy stops at the view's end or at an embedded null, whichever comes first.
  for (; i < count && i < source.size() && source[i] != u'\0'; ++i)
    dest[i] = source[i];
  dest[i] = u'\0';
  return dest;
}

size_t WideStrLen(const char16_t* text) {
  if (text == nullptr) return 0;
  size_t length = 0;
  while (text[length] != u'\0')
    ++length;
  return length;
}

// Exactly length characters are taken, embedded nulls included. A null text gives an empty result.
void WideSetString(std::u16string& result, const char16_t* text, size_t length) {
  if (text == nullptr) {
    result.clear();
  } else {
    result.assign(text, length);
  }
}

}  // namespace zelvix::common
