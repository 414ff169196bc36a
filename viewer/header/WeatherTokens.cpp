/*
 * Turns readings from the shared weather table into display text and expands banner tokens.
 * ExpandBanner scans the banner and asks a token source for the text of each token.
 * GetWeatherToken, the default source, rejects unknown letters before touching the store.
 * ReadWeatherToken maps a letter and its options to a reading id and units, reads the value and
 * passes it to FormatWeatherValue, which dispatches by category to one formatter per kind. The
 * store is made on first use under a mutex and kept in a function-local static slot.
 */
#include "viewer/header/WeatherTokens.h"

#include <charconv>
#include <cmath>
#include <mutex>
#include <optional>

#include "platform/text/Ansi.h"

namespace zelvix::viewer {

namespace {

constexpr std::string_view kNoReading = "N/A";
constexpr std::string_view kUnknownToken = "n/a";
// "º" in Windows-1252, as the feeder's readers have always shown degrees.
constexpr std::string_view kDegree = "\xBA";

constexpr int32_t kUnitFlagMask = 0xF00;
constexpr int32_t kSubKindMask = 0xFF;
// Years outside this open range are not shown behind a dated temperature.
constexpr int kFirstYearAfter = 1600;
constexpr int kLastYearBefore = 2100;
// A wind value whose low 16 bits equal this gets a speed but no compass point.
constexpr uint32_t kNoDirection = 0xFFFF;

// Stored temperatures are hundredths of a kelvin; the feeder's own
// conversions put 0 degrees Celsius at 27316.
constexpr double kZeroCelsius = 27316;

// Rounding to nearest with halves to even, as the readings were always shown
// (27366 is 0 degrees Celsius, not 1).
long long RoundHalfEven(double value) {
  return std::llrint(value);
}

std::string Decimal(long long number) {
  return std::to_string(number);
}

// Always two decimals: 2.5 gives "2.50".
std::string Fixed2(double number) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed, 2);
  return std::string(buffer, result.ptr);
}

// The compass point of a wind direction in degrees, with its leading blank.
std::string_view CompassPoint(uint32_t direction) {
  // The bounds mix < and <=: 10 is NNE, 350 is NNW, 351 is N, and 370 wraps to 10.
  const uint32_t d = direction % 360;
  if (d < 10 || d > 350) return " N";
  if (d <= 34) return " NNE";
  if (d <= 54) return " NE";
  if (d < 80) return " ENE";
  if (d < 100) return " E";
  if (d <= 124) return " ESE";
  if (d <= 144) return " SE";
  if (d < 170) return " SSE";
  if (d < 190) return " S";
  if (d <= 214) return " SSW";
  if (d <= 234) return " SW";
  if (d < 260) return " WSW";
  if (d < 280) return " W";
  if (d <= 304) return " WNW";
  if (d <= 324) return " NW";
  return " NNW";
}

// Values come from another process: all arithmetic is done in double, where
// no 32-bit value overflows.
std::optional<std::string> Temperature(int32_t unitFlag, double value) {
  switch (unitFlag) {
    case kUnitsCelsius:
      // 29316 hundredths of a kelvin gives 20 followed by the degree sign and "C".
      return Decimal(RoundHalfEven((value - kZeroCelsius) / 100)) + std::string(kDegree) + "C";
    case kUnitsFahrenheit:
      // Worked value: 27316 gives (245844 - 245844) / 500 + 32 = 32.
      return Decimal(RoundHalfEven((9 * value - 245844) / 500 + 32)) + std::string(kDegree) + "F";
    case kUnitsKelvin:
      // 27316 gives "273.16" with no rounding to whole degrees.
      return Fixed2(value / 100) + std::string(kDegree) + "K";
  }
  return std::nullopt;
}

std::optional<std::string> Rain(int32_t unitFlag, double value) {
  switch (unitFlag) {
    case kUnitsCentimetres:
      // A value of 2540 shows as "2.54cm" or "1.00in".
      return Fixed2(value / 1000) + "cm";
    case kUnitsInches:
      return Fixed2(value / 2540) + "in";
  }
  return std::nullopt;
}

std::optional<std::string> Pressure(int32_t unitFlag, int32_t subKind, int32_t value) {
  // Only bits 4-7 are tested, and for a trend the sign of the value alone picks the word, whatever
  // the unit flag.
  if ((subKind & 0xF0) == kSubKindTrend) {
    if (value < 0) return "falling";
    return value == 0 ? "steady" : "rising";
  }
  switch (unitFlag) {
    case kUnitsCentimetres:
      // A value of 7600 shows as "76.00cm", "29.92in", "1013mb" or "101KPa".
      return Fixed2(value / 100.0) + "cm";
    case kUnitsInches:
      return Fixed2(value / 254.0) + "in";
    case kUnitsMillibars:
      return Decimal(RoundHalfEven(value / 7.5)) + "mb";
    case kUnitsKilopascals:
      return Decimal(RoundHalfEven(value / 75.0)) + "KPa";
  }
  return std::nullopt;
}

std::optional<std::string> Wind(int32_t unitFlag, int32_t value) {
  // The speed sits in the high half and the direction in the low half: 0x006400B4 is 100 tenths at
  // 180 degrees, so "10km/h S".
  const double speed = double((uint32_t(value) >> 16) & 0xFFFF);  // tenths of km/h
  const uint32_t direction = uint32_t(value) & 0xFFFF;
  std::string text;
  switch (unitFlag) {
    case kUnitsKmPerHour:
      text = Decimal(RoundHalfEven(speed / 10)) + "km/h";
      break;
    case kUnitsMilesPerHour:
      text = Decimal(RoundHalfEven(speed / 16.09)) + "mph";
      break;
    case kUnitsKnots:
      text = Decimal(RoundHalfEven(speed / 18.51604)) + " knots";
      break;
    default:
      // An unknown unit flag gives no text at all, even when the direction is known.
      return std::nullopt;
  }
  if (direction != kNoDirection) text += CompassPoint(direction);
  return text;
}

std::unique_ptr<TWeatherStore>& StoreSlot() {
  // The slot is filled only once the store's constructor has returned, so a constructor that
  // throws leaves it empty.
  static std::unique_ptr<TWeatherStore> store;
  return store;
}

}  // namespace

TWeatherStore::TWeatherStore() : TSharedTokens(kWeatherStoreName, kWeatherStoreSize, false) {}

TWeatherStore& WeatherStore() {
  static std::mutex guard;
  std::lock_guard lock(guard);
  std::unique_ptr<TWeatherStore>& store = StoreSlot();
  if (!store) store = std::make_unique<TWeatherStore>();
  return *store;
}

std::string FormatWeatherValue(std::string_view Category, int32_t Units, int32_t Value) {
  // This test comes before any masking, so a missing reading shows "N/A" in every category.
  if (Value == common::kNoTokenValue) return std::string(kNoReading);
  const int32_t unitFlag = Units & kUnitFlagMask;
  const int32_t subKind = Units & kSubKindMask;
  std::optional<std::string> text;
  if (platform::AnsiSameText(Category, "Temperature")) {
    int year = 0;
    double value = Value;
    if ((subKind & 0x0F) == kSubKindDated) {
      // In a dated reading the temperature is only the low 16 bits, read unsigned, so it runs from
      // 0 to 65535 hundredths of a kelvin.
      year = int((uint32_t(Value) >> 16) & 0xFFFF);
      value = double(uint32_t(Value) & 0xFFFF);
    }
    text = Temperature(unitFlag, value);
    // Undated readings keep year 0 and so never get a year, and neither does a temperature whose
    // unit flag is unknown.
    if (text && year > kFirstYearAfter && year < kLastYearBefore)
      *text += " [" + std::to_string(year) + "]";
  } else if (platform::AnsiSameText(Category, "Humidity")) {
    // Integer division truncates, so 4599 shows as "45%", and the units are ignored.
    text = std::to_string(Value / 100) + "%";
  } else if (platform::AnsiSameText(Category, "Rain")) {
    text = Rain(unitFlag, Value);
  } else if (platform::AnsiSameText(Category, "Pressure")) {
    text = Pressure(unitFlag, subKind, Value);
  } else if (platform::AnsiSameText(Category, "Wind")) {
    text = Wind(unitFlag, Value);
  } else {
    // The value is ignored and the category's own name is shown.
    text = std::string(Category);
  }
  return text ? *text : std::string(kNoReading);
}

std::string GetWeatherToken(char Letter, std::string_view Options) {
  // Unknown letters never need the store, so they show even without one.
  if (Letter != 'T' && Letter != 'D' && Letter != 'H' && Letter != 'P')
    return std::string(kUnknownToken);
  return ReadWeatherToken(WeatherStore(), Letter, Options);
}

std::string ReadWeatherToken(common::TSharedTokens& store, char Letter, std::string_view Options) {
  // Options are matched anywhere in the string, and the ternaries below fix their precedence: with
  // both "f" and "k" present, Fahrenheit wins.
  const auto has = [&](char option) { return Options.find(option) != std::string_view::npos; };
  int32_t id = 0;
  std::string_view category = "Temperature";
  int32_t units = 0;
  switch (Letter) {
    case 'T':
    case 'D':
    case 'H':
      id = Letter == 'T' ? kOutdoorTemperatureId : Letter == 'D' ? kDewPointId : kHumidexId;
      units = has('f') ? kUnitsFahrenheit : has('k') ? kUnitsKelvin : kUnitsCelsius;
      break;
    case 'P':
      id = kBarometricPressureId;
      category = "Pressure";
      units = has('m') ? kUnitsMillibars : has('i') ? kUnitsInches : kUnitsCentimetres;
      break;
    default:
      return std::string(kUnknownToken);
  }
  // T, D and H keep the default "Temperature" category.
  return FormatWeatherValue(category, units, store.GetToken(id));
}

TBannerText ExpandBanner(std::string_view banner, const TWeatherTokenSource& tokenSource) {
  enum class Placement { Here, Left, Right };
  TBannerText result;
  std::string& text = result.centre;
  // The centre text is edited in place while it is scanned.
  text = banner;
  const auto addTo = [](std::string& end, const std::string& value) {
    if (!end.empty()) end += ' ';
    end += value;
  };
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '%') {
      ++i;
      continue;
    }
    if (i + 1 == text.size()) break;  // a closing "%" stays
    if (text[i + 1] == '%') {
      // One "%" of the pair is erased and the index steps past the other, so "50%%" becomes "50%"
      // and the kept "%" never starts a token.
      text.erase(i, 1);
      ++i;
      continue;
    }
    size_t letter = i + 1;
    // Everything up to the capital letter, including digits, blanks and lower-case letters,
    // becomes part of the token.
    while (letter < text.size() && !(text[letter] >= 'A' && text[letter] <= 'Z'))
      ++letter;
    if (letter == text.size()) break;  // no token ends here: the rest is plain text
    Placement placement = Placement::Here;
    std::string options;
    // In "%<fT", "<" sets the placement to left and "f" is the only option.
    for (size_t k = i + 1; k < letter; ++k) {
      if (text[k] == '<') {
        placement = Placement::Left;
      } else if (text[k] == '>') {
        placement = Placement::Right;
      } else {
        options += text[k];
      }
    }
    const std::string value = tokenSource(text[letter], options);
    text.erase(i, letter + 1 - i);
    switch (placement) {
      case Placement::Here:
        text.insert(i, value);
        // Scanning resumes after the inserted value, so a "%" inside a value is never expanded.
        // For left or right placement nothing is inserted, and i already points at the text that
        // followed the token.
        i += value.size();
        break;
      case Placement::Left:
        addTo(result.left, value);
        break;
      case Placement::Right:
        addTo(result.right, value);
        break;
    }
  }
  return result;
}

}  // namespace zelvix::viewer
