// The wide-text layer's own text drawing: a long hint wrapped into a narrow
// box (every break measures the candidate lengths from the longest down), and
// the tagged carrier both ways. Widths come from fixed metrics so that the
// figures are the layout's own, not the font engine's.

#include <benchmark/benchmark.h>

#include <string>

#include "netdata/wide/WideDrawText.h"
#include "netdata/wide/WideStrings.h"

namespace {

using namespace zelvix;

class FixedMetrics final : public platform::TextMetrics {
 public:
  int TextWidth(const platform::Font&, std::u16string_view text) const override {
    return int(text.size()) * 7;
  }
  int TextHeight(const platform::Font&) const override { return 14; }
};

std::u16string Hint(size_t characters) {
  const std::u16string words = u"\u4E2D\u6587 channel-guide hint, with words; and/breaks: ";
  std::u16string text;
  while (text.size() < characters)
    text += words;
  text.resize(characters);
  return text;
}

void BM_EmulateDrawTextW_Wrap(benchmark::State& state) {
  FixedMetrics metrics;
  platform::Canvas canvas(nullptr, metrics);
  netdata::TCanvasWideDC dc(canvas);
  const std::u16string text = Hint(size_t(state.range(0)));
  for (auto _ : state) {
    platform::Rect rect{0, 0, 300, 0};
    benchmark::DoNotOptimize(netdata::EmulateDrawTextW(
        dc, text, -1, platform::DT_CALCRECT | platform::DT_WORDBREAK, rect));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_EmulateDrawTextW_Wrap)->Arg(100)->Arg(1000)->Arg(10000);

void BM_TaggedCarrier_RoundTrip(benchmark::State& state) {
  const std::u16string text = Hint(size_t(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(netdata::TaggedAnsiToWide(netdata::WideToTaggedAnsi(text)));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()) * 2);
}
BENCHMARK(BM_TaggedCarrier_RoundTrip)->Arg(1000)->Arg(100000);

}  // namespace
