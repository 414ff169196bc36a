// The token-table reader on any block: the input is a whole mapped block as
// another process may have left it (header, data area, guard, anything). The
// header's Size and the table's count never lead a read or a write outside
// the block, lookups find what the table holds, and a lookup of an absent
// key adds it only where the table has room, changing nothing else.

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "common/shm/FileMapping.h"
#include "common/shm/SharedTokens.h"
#include "fuzz/FuzzSupport.h"

namespace {

using namespace zelvix::common;
using zelvix::platform::WordAt;

constexpr size_t kTableHeader = 8;  // lock word and count
constexpr int32_t kKeysChecked = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly size bytes, so that the sanitizer sees any read past the block;
  // new[] aligns as a mapping does for the words.
  std::unique_ptr<uint8_t[]> block(new uint8_t[size > 0 ? size : 1]);
  if (size > 0) std::memcpy(block.get(), data, size);
  const std::span<uint8_t> bytes(block.get(), size);

  const int32_t dataSize = ClampedDataSize(bytes);
  FUZZ_CHECK(dataSize >= 0);
  if (size < kBlockFrameSize) {
    FUZZ_CHECK(dataSize == 0);
    return 0;
  }
  FUZZ_CHECK(size_t(dataSize) <= size - kBlockFrameSize);

  const std::span<uint8_t> area = bytes.subspan(kBlockHeaderSize, size_t(dataSize));
  const TTokenTable table(area);
  const int32_t count = table.Count();
  FUZZ_CHECK(count >= 0 && count <= table.Capacity());

  for (int32_t index = 0; index < std::min(count, kKeysChecked); ++index) {
    const int32_t key = table.Key(index);
    const int32_t first = table.Find(key);
    FUZZ_CHECK(first >= 0 && first <= index);
    int32_t extra = 0;
    FUZZ_CHECK(table.Lookup(key, &extra) == table.Value(first));
    FUZZ_CHECK(extra == table.Extra(first));
  }

  int32_t absent = 0x7FFF0000;
  while (table.Find(absent) >= 0)
    ++absent;
  const std::vector<uint8_t> before(bytes.begin(), bytes.end());
  const int32_t stored = table.HasTable() ? WordAt<int32_t>(area, 4).load() : -1;
  const bool room = stored >= 0 && stored < table.Capacity();

  FUZZ_CHECK(table.Lookup(absent, nullptr) == kNoTokenValue);
  if (room) {
    FUZZ_CHECK(table.Find(absent) == stored);
    FUZZ_CHECK(table.Count() == stored + 1);
    FUZZ_CHECK(table.Value(stored) == kNoTokenValue);
    FUZZ_CHECK(table.Lookup(absent, nullptr) == kNoTokenValue);
    FUZZ_CHECK(table.Count() == stored + 1);
    // Only the count and the new entry's key and value changed.
    const size_t entry = kBlockHeaderSize + kTableHeader + size_t(stored) * 12;
    FUZZ_CHECK(std::equal(before.begin(), before.begin() + kBlockHeaderSize + 4, bytes.begin()));
    FUZZ_CHECK(std::equal(before.begin() + kBlockHeaderSize + 8, before.begin() + entry,
                          bytes.begin() + kBlockHeaderSize + 8));
    FUZZ_CHECK(std::equal(before.begin() + entry + 8, before.end(), bytes.begin() + entry + 8));
  } else {
    FUZZ_CHECK(std::equal(before.begin(), before.end(), bytes.begin()));
  }
  return 0;
}
