// Archive add and extract of a listing document next to plain zlib
// compress2/uncompress of the same bytes at the same level, in the same run.
// The archive adds a header and the CRC; extraction should take at most 0.8
// of uncompress's time, and adding no more than compress2's.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>

#include "netdata/archive/ZL.h"
#include "support/ListingXml.h"

namespace {

using namespace zelvix::netdata;
using zelvix::platform::TMemoryStream;

// The archive writer takes a level index where compress2 takes a zlib level, so each side gets its
// own constant.
constexpr int kBestLevelIndex = 3;  // what the client writes listings with
constexpr int kBestLevel = 9;

// Any argument up to the small document's length gets the small document, any larger one the 4 MB
// one. Both are built once, on the first call, which each benchmark makes before its timed loop.
const std::string& Document(size_t bytes) {
  static std::string small = zelvix::testing::ListingXmlOfSize(64 * 1024);
  static std::string large = zelvix::testing::ListingXmlOfSize(4 * 1024 * 1024);
  return bytes <= small.size() ? small : large;
}

// A single entry named CH.xml. The bytes are taken only after Finish, so each timed add includes
// all that Finish writes.
std::string Archive(const std::string& content) {
  TMemoryStream archive;
  TArchiveWriter writer(archive);
  writer.Add(content, "CH.xml", kBestLevelIndex);
  writer.Finish();
  return archive.TakeBytes();
}

void BM_Archive_Add(benchmark::State& state) {
  const std::string& content = Document(size_t(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(Archive(content));
  // Every benchmark here counts the uncompressed document's bytes, not the packed ones, so the
  // four rates compare directly.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(content.size()));
}
BENCHMARK(BM_Archive_Add)->Arg(64 << 10)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

void BM_Zlib_Compress2(benchmark::State& state) {
  const std::string& content = Document(size_t(state.range(0)));
  for (auto _ : state) {
    // compressBound gives room for the worst case, so compress2 cannot run short of output space.
    std::string packed(compressBound(uLong(content.size())), '\0');
    uLongf size = uLongf(packed.size());
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
              reinterpret_cast<const Bytef*>(content.data()), uLong(content.size()), kBestLevel);
    // Trimmed to the packed length that compress2 wrote back into size.
    packed.resize(size);
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(content.size()));
}
BENCHMARK(BM_Zlib_Compress2)->Arg(64 << 10)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

void BM_Archive_Extract(benchmark::State& state) {
  const std::string& content = Document(size_t(state.range(0)));
  // Built once outside the loop, so only reading the first entry is timed.
  const std::string archive = Archive(content);
  for (auto _ : state)
    benchmark::DoNotOptimize(ReadFirstArchiveEntry(archive));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(content.size()));
}
BENCHMARK(BM_Archive_Extract)->Arg(64 << 10)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

void BM_Zlib_Uncompress(benchmark::State& state) {
  const std::string& content = Document(size_t(state.range(0)));
  // Packed once, before timing, at the same level as BM_Zlib_Compress2; only uncompress runs in
  // the loop.
  std::string packed(compressBound(uLong(content.size())), '\0');
  uLongf packedSize = uLongf(packed.size());
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
            reinterpret_cast<const Bytef*>(content.data()), uLong(content.size()), kBestLevel);
  for (auto _ : state) {
    // Sized to exactly the original length, which the packed data expands to.
    std::string unpacked(content.size(), '\0');
    uLongf size = uLongf(unpacked.size());
    uncompress(reinterpret_cast<Bytef*>(unpacked.data()), &size,
               reinterpret_cast<const Bytef*>(packed.data()), packedSize);
    benchmark::DoNotOptimize(unpacked);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(content.size()));
}
BENCHMARK(BM_Zlib_Uncompress)->Arg(64 << 10)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
