#include "common/crc/Crc32.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace zelvix::common {

// One byte at a time zlib's own table is the fast form; its crc32() keeps the
// register complemented between calls and costs a call per byte.
uint32_t UpdateCrc32(uint32_t crc, uint8_t byte) {
  static const z_crc_t* const table = get_crc_table();
  return (crc >> 8) ^ uint32_t(table[(crc ^ byte) & 0xFF]);
}

// The swapped register is the byte reversal of the standard one at every step,
// so one reversal on each side of zlib's update gives it.
uint32_t SwappedCRC32(uint32_t crc, size_t length, const void* buffer) {
  uint32_t reflected = ~__builtin_bswap32(crc);
  const auto* bytes = static_cast<const Bytef*>(buffer);
  while (length > 0) {
    const size_t step = std::min<size_t>(length, UINT_MAX);
    reflected = uint32_t(crc32(reflected, bytes, uInt(step)));
    bytes += step;
    length -= step;
  }
  return __builtin_bswap32(~reflected);
}

}  // namespace zelvix::common
