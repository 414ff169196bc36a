// The ZL container written and checked byte by byte with zlib, independent of
// the client's archive code, so that each side proves the other.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelvix::updateserver {

// One archive holding bytes as the entry name, compressed at zlib's best
// level; badCrc stores a CRC that does not match the bytes.
std::string ZlArchive(std::string_view name, std::string_view bytes, uint64_t fileTime,
                      bool badCrc = false);

struct TZlEntry {
  std::string name;
  uint32_t originalSize = 0;
  uint32_t storedSize = 0;
  bool crcOk = false;
};

struct TZlCheck {
  bool ok = false;
  std::string problem;  // why not, when not ok
  std::vector<TZlEntry> entries;
};

// Walks an archive, inflating every unscrambled entry and checking its size
// and CRC; scrambled entries are walked but not inflated.
TZlCheck CheckZlArchive(std::string_view bytes);

}  // namespace zelvix::updateserver
