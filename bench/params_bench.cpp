// Parameter texts: reading one value from a long text, as the programs do
// with the texts made from whole registry keys (values, then each subkey as
// a nested value). Every read scans from the start of the text.

#include <benchmark/benchmark.h>

#include <string>

#include "common/params/Params.h"

namespace {

using zelvix::common::GetParamDef;
using zelvix::common::RemoveParams;

constexpr int kTokensPerGroup = 4;

// count tokens: bare and quoted values in turn, with a nested value of a few
// tokens after every tenth.
std::string LongParamText(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    const std::string number = std::to_string(i);
    if (i % 2 == 0)
      text += "Value" + number + "=" + number + " ";
    else
      text += "Title" + number + "=\"Program " + number + " (\"\"live\"\")\"#13#10 ";
    if (i % 10 == 9) {
      text += "Group" + number + "=(";
      for (int inner = 0; inner < kTokensPerGroup; ++inner)
        text += "Value" + std::to_string(inner) + "=\"a b\" ";
      text += "Sub=(X=1 Y=2)) ";
    }
  }
  return text + "Last=\"the end\"";
}

void Read(benchmark::State& state, std::string_view name) {
  const std::string text = LongParamText(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(GetParamDef(text, name, "default"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ReadLastParam(benchmark::State& state) {
  Read(state, "last");
}
BENCHMARK(BM_ReadLastParam)->Arg(100)->Arg(1000)->Arg(10000);

void BM_ReadMissingParam(benchmark::State& state) {
  Read(state, "Missing");
}
BENCHMARK(BM_ReadMissingParam)->Arg(100)->Arg(1000)->Arg(10000);

// A name that is also inside every nested value, where it must not match.
void BM_ReadNestedNameParam(benchmark::State& state) {
  Read(state, "Sub");
}
BENCHMARK(BM_ReadNestedNameParam)->Arg(100)->Arg(1000)->Arg(10000);

// Removing every other token of a long text must cost one pass, not one pass
// per removed token.
void BM_RemoveManyParams(benchmark::State& state) {
  std::string text;
  for (int64_t i = 0; i < state.range(0); ++i)
    text += (i % 2 == 0 ? "Drop=" : "Keep") + std::to_string(i) + "=x ";
  for (auto _ : state)
    benchmark::DoNotOptimize(RemoveParams(text, {"Drop"}));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RemoveManyParams)->Arg(1000)->Arg(160000);

}  // namespace
