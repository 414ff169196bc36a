// Date texts: reading a date-time text by the format that wrote it, as the
// client does for every time in a listing file.

#include <benchmark/benchmark.h>

#include <iterator>
#include <string_view>

#include "common/time/DateUtils.h"

namespace {

using zelvix::common::StrToDateTimeFmt;

struct DateText {
  std::string_view format;
  std::string_view text;
};

constexpr DateText kDateTexts[] = {
    {"yyyy/mm/dd hh:nn:ss", "2024/03/10 02:30:00"},
    {"m/d/yyyy h:nn AMPM", "12/31/1999 11:59 PM"},
    {"yyyymmddhhnnsszzz", "20240102030405678"},
    {"dddd, d mmmm yyyy", "Tuesday, 5 September 1752"},
    {"ddddd t", "1/2/2003 4:05 AM"},
    {"hh'h'nn a/p", "11h45 p"},
};

void BM_StrToDateTimeFmt(benchmark::State& state) {
  const DateText& row = kDateTexts[state.range(0)];
  state.SetLabel(std::string(row.format));
  for (auto _ : state)
    benchmark::DoNotOptimize(StrToDateTimeFmt(row.format, row.text));
}
BENCHMARK(BM_StrToDateTimeFmt)->DenseRange(0, std::size(kDateTexts) - 1);

}  // namespace
