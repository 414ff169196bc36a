/*
 * Checks UpdateCrc32 and SwappedCRC32 against a table that the test rebuilds bit by bit.
 * UpdateCrc32 is one step of the right-shifting register, and SwappedCRC32 runs a whole buffer
 * through a register kept byte-swapped. The second test pins the byte order in which the result
 * for a nine-digit check string is stored.
 */
#include "common/crc/Crc32.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace zelvix::common {
namespace {

// The table the register forms are defined by, built bit by bit.
std::array<uint32_t, 256> StandardTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k)
      c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

TEST(Crc32, BothRegisterFormsFollowTheTable) {
  const auto table = StandardTable();
  const std::string bytes = "Zelvix \x01\x80\xFF listing";
  uint32_t plain = 0x12345678;
  uint32_t swapped = 0x9ABCDEF0;
  uint32_t swappedByTable = swapped;
  // Bytes are read as unsigned char so 0x80 and 0xFF index the table as 128 and 255, not as
  // negative values.
  for (unsigned char b : bytes) {
    const uint32_t expected = (plain >> 8) ^ table[(plain ^ b) & 0xFF];
    plain = UpdateCrc32(plain, b);
    ASSERT_EQ(plain, expected);
    // The swapped register indexes the table by its top byte and shifts left, and each table entry
    // is byte-swapped to match.
    swappedByTable = __builtin_bswap32(table[(swappedByTable >> 24) ^ b]) ^ (swappedByTable << 8);
  }
  EXPECT_EQ(SwappedCRC32(swapped, bytes.size(), bytes.data()), swappedByTable);
}

TEST(Crc32, CheckValueStoresAsCbF43926) {
  const std::string check = "123456789";
  // The register starts at all ones and the result is inverted; the stored value is then laid out
  // low byte first.
  const uint32_t stored = ~SwappedCRC32(0xFFFFFFFFu, check.size(), check.data());
  const uint8_t bytes[4] = {uint8_t(stored), uint8_t(stored >> 8), uint8_t(stored >> 16),
                            uint8_t(stored >> 24)};
  EXPECT_EQ(bytes[0], 0xCB);
  EXPECT_EQ(bytes[1], 0xF4);
  EXPECT_EQ(bytes[2], 0x39);
  EXPECT_EQ(bytes[3], 0x26);
  // An empty buffer leaves the start value unchanged, so inverting it gives 0.
  EXPECT_EQ(~SwappedCRC32(0xFFFFFFFFu, 0, nullptr), 0u);
}

}  // namespace
}  // namespace zelvix::common
