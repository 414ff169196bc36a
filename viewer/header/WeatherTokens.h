// Weather readings in the banner. An outside weather feeder keeps them in the
// shared token table "QRXWeather"; the viewer only reads that table, through
// one process-wide store, and turns the values into texts.
//
// Banner tokens, scanned left to right: "%%" is one "%"; a "%" that ends the
// banner stays; any other "%" starts a token that runs up to and including the
// next capital letter A-Z. Inside it "<" puts the value at the left end of the
// header and ">" at the right end (the last one wins); every other character
// is an option. A token without placement is replaced by its value in place,
// and scanning goes on after the value. A "%" that no capital letter follows
// keeps the rest of the banner as plain text.
//
// Letters: "T" outdoor temperature (id 20), "D" dew point (30), "H" humidex
// (31), with option "f" Fahrenheit, else "k" kelvin, else Celsius; "P"
// barometric pressure (40) with option "m" millibars, else "i" inches, else
// centimetres of mercury. Options are case-sensitive; any other letter shows
// "n/a", a missing reading "N/A".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/shm/SharedTokens.h"

namespace zelvix::viewer {

// The table the feeder fills, and the size of its data area: 84 entries.
inline constexpr std::string_view kWeatherStoreName = "QRXWeather";
inline constexpr int32_t kWeatherStoreSize = 1024;

// Ids of the readings the banner shows, as the feeder writes them.
inline constexpr int32_t kOutdoorTemperatureId = 20;
inline constexpr int32_t kDewPointId = 30;
inline constexpr int32_t kHumidexId = 31;
inline constexpr int32_t kBarometricPressureId = 40;

// Unit flags (bits 8-11 of a units value) and sub-kinds (bits 0-7).
inline constexpr int32_t kUnitsCelsius = 0x000;
inline constexpr int32_t kUnitsFahrenheit = 0x100;
inline constexpr int32_t kUnitsKelvin = 0x200;
inline constexpr int32_t kUnitsCentimetres = 0x000;  // rain; pressure: of mercury
inline constexpr int32_t kUnitsInches = 0x100;       // rain; pressure: of mercury
inline constexpr int32_t kUnitsMillibars = 0x200;
inline constexpr int32_t kUnitsKilopascals = 0x300;
inline constexpr int32_t kUnitsKmPerHour = 0x000;
inline constexpr int32_t kUnitsMilesPerHour = 0x100;
inline constexpr int32_t kUnitsKnots = 0x200;
// A temperature that carries its year in the high 16 bits (record highs and
// lows): sub-kinds whose bits 0-3 are 6.
inline constexpr int32_t kSubKindDated = 0x06;
// A pressure trend: sub-kinds whose bits 4-7 are 4.
inline constexpr int32_t kSubKindTrend = 0x40;

// The weather table, attached for as long as the process runs so that the
// block outlives a feeder that comes and goes. Counts and sizes in the block
// come from another process; the token table keeps every access within the
// mapping whatever they say, and a lock left held by a dead feeder costs one
// time-out, after which lookups give up at once (see TSharedTokens).
class TWeatherStore : public common::TSharedTokens {
 public:
  // Creates the table or attaches to the one that exists; raises
  // common::EAbort when it can do neither.
  TWeatherStore();
};

// The process-wide store, made on the first call. When making it raises
// EAbort, no store is kept and the next call tries again. GUI thread only.
TWeatherStore& WeatherStore();

// The display text of a weather value (2147483647: "N/A"). Category is
// "Temperature", "Humidity", "Rain", "Pressure" or "Wind", case ignored; any
// other category shows its own name. Units holds the unit flag in bits 8-11
// and the sub-kind in bits 0-7; a unit flag a category does not know gives
// "N/A". Degrees are written with the Windows-1252 character 0xBA.
std::string FormatWeatherValue(std::string_view Category, int32_t Units, int32_t Value);

// The text of one banner token, read from the weather store; and the same
// read from another table.
std::string GetWeatherToken(char Letter, std::string_view Options);
std::string ReadWeatherToken(common::TSharedTokens& store, char Letter, std::string_view Options);

// The text of a token letter with its options; GetWeatherToken unless a
// caller gives another source.
using TWeatherTokenSource = std::function<std::string(char letter, std::string_view options)>;

// A banner with its tokens replaced: the text in the middle, and the values
// placed at the left and right ends (blank-separated, in banner order).
struct TBannerText {
  std::string centre;
  std::string left;
  std::string right;
  bool operator==(const TBannerText&) const = default;
};

TBannerText ExpandBanner(std::string_view banner, const TWeatherTokenSource& tokenSource);

}  // namespace zelvix::viewer
