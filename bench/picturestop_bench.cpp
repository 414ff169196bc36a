// Stopping the decode of a 3600x3600 picture, in every format the loader
// reads. FullDecode: the whole decode with the stop test installed (it never
// says stop), next to Reference, the same decode with no test installed, in
// the same run: the test costs nothing that shows. StopToEnd: from the moment
// the test first says stop (half-way through) until the loader has given up
// and let go of everything it took; the encoded bytes stay the caller's. A stop request waits at
// most the time between two tests (the counter msBetweenChecks, from FullDecode) plus StopToEnd.
// Target: the two together well under 5 ms for every format.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>

#include "common/pictures/Graphic.h"
#include "common/shm/FileMapping.h"
#include "tests/support/LargePictures.h"

namespace {

using zelvix::common::EAbort;
using zelvix::common::LoadPictureStream;
using zelvix::common::SetDecodeAbortTest;
using zelvix::common::TPicture;
using zelvix::platform::TMemoryStream;
using zelvix::testing::LargePicture;
using zelvix::testing::TLargeFormat;
using Clock = std::chrono::steady_clock;

constexpr int kSide = 3600;
// Each stopped run decodes half a picture for a fraction of a millisecond
// measured: a fixed count keeps the run short.
constexpr int kStopRuns = 20;

std::atomic<int64_t> checks{0};
std::atomic<int64_t> stopAt{-1};
Clock::time_point stoppedAt;

bool StopAtTest() {
  const int64_t call = checks.fetch_add(1, std::memory_order_relaxed) + 1;
  const int64_t at = stopAt.load(std::memory_order_relaxed);
  if (at <= 0 || call < at) return false;
  if (call == at) stoppedAt = Clock::now();
  return true;
}

const std::string& Bytes(TLargeFormat format) {
  static std::string bytes[6];
  std::string& encoded = bytes[int(format)];
  if (encoded.empty()) encoded = LargePicture(format, kSide);
  return encoded;
}

// False when the decode was stopped. The stream is the caller's: its bytes
// are made before and freed after, as a viewer's fetched body or file is.
bool Decode(TMemoryStream& stream) {
  stream.SetPosition(0);
  TPicture picture;
  try {
    LoadPictureStream(picture, stream);
  } catch (const EAbort&) {
    return false;
  }
  return !picture.Empty();
}

void Reference(benchmark::State& state, TLargeFormat format) {
  TMemoryStream stream(Bytes(format));
  SetDecodeAbortTest(nullptr);
  for (auto _ : state)
    if (!Decode(stream)) state.SkipWithError("no picture");
}

void FullDecode(benchmark::State& state, TLargeFormat format) {
  TMemoryStream stream(Bytes(format));
  SetDecodeAbortTest(&StopAtTest);
  stopAt = -1;
  checks = 0;
  const auto begin = Clock::now();
  for (auto _ : state)
    if (!Decode(stream)) state.SkipWithError("no picture");
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
  const double perDecode = double(checks) / double(state.iterations());
  state.counters["checks"] = perDecode;
  state.counters["msBetweenChecks"] = ms / double(state.iterations()) / perDecode;
  SetDecodeAbortTest(nullptr);
}

void StopToEnd(benchmark::State& state, TLargeFormat format) {
  TMemoryStream stream(Bytes(format));
  SetDecodeAbortTest(&StopAtTest);
  stopAt = -1;
  checks = 0;
  Decode(stream);
  const int64_t half = checks / 2;
  for (auto _ : state) {
    checks = 0;
    stopAt = half;
    if (Decode(stream)) state.SkipWithError("the decode did not stop");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - stoppedAt).count());
  }
  SetDecodeAbortTest(nullptr);
}

#define ZELVIX_STOP_BENCH(name, format)                                       \
  BENCHMARK_CAPTURE(Reference, name, format)->Unit(benchmark::kMillisecond);  \
  BENCHMARK_CAPTURE(FullDecode, name, format)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(StopToEnd, name, format)                                  \
      ->UseManualTime()                                                       \
      ->Iterations(kStopRuns)                                                 \
      ->Unit(benchmark::kMillisecond);

ZELVIX_STOP_BENCH(Jpeg, TLargeFormat::kJpeg)
ZELVIX_STOP_BENCH(ProgressiveJpeg, TLargeFormat::kProgressiveJpeg)
ZELVIX_STOP_BENCH(Png, TLargeFormat::kPng)
ZELVIX_STOP_BENCH(PalettePng, TLargeFormat::kPalettePng)
ZELVIX_STOP_BENCH(Gif, TLargeFormat::kGif)
ZELVIX_STOP_BENCH(Bmp, TLargeFormat::kBmp)

}  // namespace
