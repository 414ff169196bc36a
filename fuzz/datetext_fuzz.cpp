// Date texts: the first line of the input is the format, the rest the text.
// Reading never fails hard and gives a finite value; the strict reading agrees
// with the loose one; a moment written by a format that keeps every field
// reads back as the same moment.

#include <cmath>
#include <string>

#include "common/time/DateUtils.h"
#include "fuzz/FuzzSupport.h"
#include "platform/time/DateTime.h"

namespace {

using namespace zelvix::common;
using zelvix::platform::DaysInMonth;
using zelvix::platform::EncodeDateTime;
using zelvix::platform::FormatDateTime;

constexpr double kHalfMillisecond = 0.5 / 86400000.0;

// Formats that write every field, with four-digit years, 12- and 24-hour
// clocks, names and fixed-width runs.
constexpr const char* kFullFormats[] = {
    "yyyy/mm/dd hh:nn:ss.zzz",   "dd.mm.yyyy hh:nn:ss.zzz",
    "yyyy-mm-dd'T'hh:nn:ss.zzz", "m/d/yyyy h:nn:ss.zzz AM/PM",
    "d mmmm yyyy, hh:nn:ss.zzz", "ddd, d mmm yyyy hh:nn:ss.zzz",
    "yyyymmddhhnnsszzz",         "dddd, mmmm d, yyyy h:nn:ss.zzz a/p",
};

// A moment made of the first bytes of the input; years from 100 on, since
// the reader takes smaller ones as two-digit years.
TDateTime MomentFrom(std::string_view input) {
  unsigned char b[9] = {};
  for (size_t i = 0; i < sizeof b && i < input.size(); ++i)
    b[i] = static_cast<unsigned char>(input[i]);
  const int year = 100 + (b[0] << 8 | b[1]) % 9900;
  const int month = 1 + b[2] % 12;
  const int day = 1 + b[3] % DaysInMonth(year, month);
  return EncodeDateTime(year, month, day, b[4] % 24, b[5] % 60, b[6] % 60,
                        (b[7] << 8 | b[8]) % 1000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = zelvix::fuzz::AsText(data, size);
  zelvix::fuzz::InputParts parts(input);
  const std::string_view format = parts.Line();
  const std::string_view text = parts.Rest();

  const TDateTime loose = StrToDateTimeFmt(format, text);
  FUZZ_CHECK(std::isfinite(loose));
  if (text != ".") {
    if (const auto strict = TryStrToDateTimeFmt(format, text)) FUZZ_CHECK(*strict == loose);
  }

  const TDateTime moment = MomentFrom(input);
  for (const char* full : kFullFormats) {
    const std::string written = FormatDateTime(full, moment);
    const auto read = TryStrToDateTimeFmt(full, written);
    if (!read || std::fabs(*read - moment) > kHalfMillisecond) {
      std::fprintf(stderr, "\"%s\" by \"%s\" reads as %s\n", written.c_str(), full,
                   read ? FormatDateTime("yyyy/mm/dd hh:nn:ss.zzz", *read).c_str() : "nothing");
      FUZZ_CHECK(!"a written moment reads back");
    }
  }
  return 0;
}
