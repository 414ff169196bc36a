// CRC-32 (reflected polynomial 0xEDB88320) in the two register forms the file
// formats keep: the plain byte update that drives the cipher's key schedule,
// and the byte-swapped register whose complement archives store. Every CRC-32
// the programs take goes through here; only the register's shape differs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelvix::common {

// The register after one byte: (crc >> 8) ^ T[(crc ^ byte) & 0xFF], with no
// inversion before or after.
uint32_t UpdateCrc32(uint32_t crc, uint8_t byte);

// The byte-swapped register after length bytes: each byte updates
// crc := T'[(crc >> 24) ^ b] ^ (crc << 8), T' being the standard table with
// every entry's bytes reversed. Started at 0xFFFFFFFF and complemented at the
// end it is the standard CRC-32 with its bytes reversed, so that stored
// little-endian the file holds the standard value in big-endian order ("123456789"
// gives the bytes CB F4 39 26).
uint32_t SwappedCRC32(uint32_t crc, size_t length, const void* buffer);

}  // namespace zelvix::common
