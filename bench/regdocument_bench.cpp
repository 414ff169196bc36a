// The registry store's ".reg" text: the parse that every registry read and
// change begins with, for one key holding many values and for many keys.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/registry/RegDocument.h"

namespace {

using namespace zelvix::platform::regfile;

constexpr std::string_view kRoot = "HKEY_CURRENT_USER";
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00\r\n\r\n";
constexpr int kValuesPerKey = 12;

// One key with count values, texts and numbers in turn: about 1 MB for 50000.
std::string ManyValuesText(int count) {
  std::string text(kHeader);
  text += "[HKEY_CURRENT_USER\\Software\\Zelvix\\Items]\r\n";
  for (int i = 0; i < count; ++i) {
    const std::string number = std::to_string(i);
    if (i % 2 == 0)
      text += "\"Item" + number + "\"=\"value " + number + "\"\r\n";
    else
      text += "\"Item" + number + "\"=dword:0000" + std::to_string(i % 10000) + "\r\n";
  }
  return text;
}

// count keys below one parent with a dozen values each, in the order of their
// numbers (as a program or a person writes them), which is not the order in
// which the store writes them back.
std::string ManyKeysText(int count) {
  std::string text(kHeader);
  for (int i = 1; i <= count; ++i) {
    text += "[HKEY_CURRENT_USER\\Software\\Zelvix\\Channel" + std::to_string(i) + "]\r\n";
    for (int value = 0; value < kValuesPerKey; ++value)
      text += "\"Field" + std::to_string(value) + "\"=\"" + std::to_string(i) + "\"\r\n";
    text += "\r\n";
  }
  return text;
}

void Parse(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    const RegDocument document = ParseRegText(text, kRoot);
    if (!document.problem.empty()) state.SkipWithError(document.problem.c_str());
    benchmark::DoNotOptimize(document.root.subkeys.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ParseManyValues(benchmark::State& state) {
  Parse(state, ManyValuesText(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_ParseManyValues)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_ParseManyKeys(benchmark::State& state) {
  Parse(state, ManyKeysText(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_ParseManyKeys)->Arg(300)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The same keys as the store writes them: sorted, each after its parent.
void BM_ParseManyKeysAsWritten(benchmark::State& state) {
  const std::string text =
      FormatRegText(ParseRegText(ManyKeysText(static_cast<int>(state.range(0))), kRoot), kRoot);
  Parse(state, text);
}
BENCHMARK(BM_ParseManyKeysAsWritten)
    ->Arg(300)
    ->Arg(5000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
