// The archive reader: any bytes walk as an archive without harm, every
// extraction answers one of its three results, and a good one matches the
// header's size. The input, added as an entry at the level and scrambling its
// first byte chooses, extracts back to the same bytes.

#include <string>

#include "fuzz/FuzzSupport.h"
#include "netdata/archive/ZL.h"

namespace {

using namespace zelvix::netdata;
using zelvix::platform::TMemoryStream;

constexpr int kMaxEntries = 8;

void Walk(std::string_view bytes) {
  TMemoryStream archive{std::string(bytes)};
  TArchiveReader reader(archive, bytes.size() % 2 ? kArchiveFlagTolerant : 0);
  try {
    if (!reader.Open()) return;
    for (int i = 0; i < kMaxEntries && reader.Next(); ++i) {
      TMemoryStream dest;
      const int32_t result = reader.Extract(&dest, i % 2 ? "key" : "");
      FUZZ_CHECK(result == kExtractOk || result == kExtractFailed || result == kExtractCrcMismatch);
      if (result == kExtractOk) FUZZ_CHECK(dest.Size() == reader.Header().OriginalSize);
    }
  } catch (const EDecompressionError&) {
  } catch (const zelvix::platform::EStreamError&) {
  }
}

void RoundTrip(std::string_view bytes) {
  const uint8_t choice = bytes.empty() ? 0 : uint8_t(bytes[0]);
  const int level = choice & 3;
  // Scrambling one input in four: the key schedule costs more than the rest.
  const uint32_t flags = (choice & 0x0C) == 0x04 ? kScrambleDiamond : kScrambleNone;
  const std::string key(bytes.substr(0, (choice >> 4) % 5));
  TMemoryStream archive;
  TArchiveWriter writer(archive);
  TMemoryStream source{std::string(bytes)};
  writer.Add(source, "entry.xml", level, nullptr, flags, key);
  writer.Finish();

  archive.SetPosition(0);
  TArchiveReader reader(archive);
  FUZZ_CHECK(reader.Open());
  FUZZ_CHECK(reader.Next());
  FUZZ_CHECK(reader.Header().OriginalSize == bytes.size());
  FUZZ_CHECK(reader.Header().Method == flags + uint32_t(level));
  if (flags) FUZZ_CHECK(reader.Header().StoredSize % 16 == 0);
  FUZZ_CHECK(reader.ExtractBytes(key) == bytes);
  FUZZ_CHECK(!reader.Next());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = zelvix::fuzz::AsText(data, size);
  Walk(input);
  RoundTrip(input);
  return 0;
}
