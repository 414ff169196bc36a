#include "common/crc/Crc32.h"

#include <libdeflate.h>
#include <zlib.h>

namespace zelvix::common {

// One byte at a time zlib's own table is the fast form; its crc32() keeps the
// register complemented between calls and costs a call per byte.
uint32_t UpdateCrc32(uint32_t crc, uint8_t byte) {
  static const z_crc_t* const table = get_crc_table();
  return (crc >> 8) ^ uint32_t(table[(crc ^ byte) & 0xFF]);
}

// The swapped register is the byte reversal of the standard one at every step,
// so one reversal on each side of the standard update gives it. Over blocks
// libdeflate's CRC-32 is the fast one (the archive checks whole entries with it).
uint32_t SwappedCRC32(uint32_t crc, size_t length, const void* buffer) {
  if (length == 0) return crc;
  const uint32_t standard = libdeflate_crc32(~__builtin_bswap32(crc), buffer, length);
  return __builtin_bswap32(~standard);
}

}  // namespace zelvix::common
