/*
 * Checks the backup stamp reader and writer. A stamp is a run of records, each a 32-bit tag and
 * length followed by that many payload bytes, closed by a kStampTag record of length 0.
 * ReadBackupStamp judges the records against an expected user and the current time, reporting a
 * question, whether the stamp passed, and any archive time. FormatBackupStamp is pinned byte for
 * byte and then read back.
 */
#include "client/engine/backup/BackupStamp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

namespace zelvix::client::backup {
namespace {

constexpr int32_t kUser = 12;
constexpr platform::TDateTime kNow = 46000.5;
// Every byte of this value differs, so a byte-order slip would show.
constexpr uint64_t kArchiveTime = 0x0123456789ABCDEFull;

// Writes the lowest byte first. The shift is done on the unsigned value, so a negative length such
// as -8 keeps its two's-complement bytes.
std::string Int32(int32_t value) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i)
    out[size_t(i)] = char((uint32_t(value) >> (8 * i)) & 0xFF);
  return out;
}

// Copies the double's in-memory bytes unchanged.
std::string Double(double value) {
  std::string out(8, '\0');
  std::memcpy(out.data(), &value, 8);
  return out;
}

// One record of tag and length, with a payload of that length (user and time
// when it is 16 or more, the archive time when 24 or more).
std::string Record(int32_t tag, int32_t length, int32_t user, double time) {
  std::string out = Int32(tag) + Int32(length);
  // A payload of 16 or more bytes is four zero bytes, the user, then the time. Reaching 24 adds
  // the archive time, low half first.
  if (length >= 16) out += Int32(0) + Int32(user) + Double(time);
  if (length >= 24)
    out += Int32(int32_t(kArchiveTime & 0xFFFFFFFF)) + Int32(int32_t(kArchiveTime >> 32));
  if (length > 24) out += std::string(size_t(length - 24), 'x');
  // Below 16 the payload is only filler: Record(42, 8, 0, 0) is the tag, the length 8 and eight
  // 'x'.
  if (length > 0 && length < 16) out += std::string(size_t(length), 'x');
  return out;
}

std::string End() {
  return Int32(kStampTag) + Int32(0);
}

TEST(BackupStamp, ReadsEveryKindOfStamp) {
  struct Row {
    const char* name;
    std::optional<std::string> bytes;
    TStampQuestion question;
    bool passed;
    std::optional<uint64_t> archiveTime;
  };
  // By these rows, tag 42 is read and 41 or 7 make the stamp corrupt, as do a negative or
  // oversized length. The age limit falls between 13 and 15 days. A corrupt record after a good
  // one keeps passed true, and trailing bytes too short for a record are ignored. A stamp holding
  // no user and time at all is corrupt.
  const Row rows[] = {
      {"missing", std::nullopt, TStampQuestion::Missing, false, std::nullopt},
      {"bad tag", Record(41, 24, kUser, kNow) + End(), TStampQuestion::Corrupt, false,
       std::nullopt},
      {"another id", Record(42, 24, kUser + 1, kNow) + End(), TStampQuestion::OtherSystem, false,
       std::nullopt},
      {"15 days old", Record(42, 24, kUser, kNow - 15) + End(), TStampQuestion::TooOld, false,
       std::nullopt},
      {"13 days old", Record(42, 24, kUser, kNow - 13) + End(), TStampQuestion::None, true,
       kArchiveTime},
      {"L of 16", Record(42, 16, kUser, kNow) + End(), TStampQuestion::None, true, std::nullopt},
      {"L of 24", Record(42, 24, kUser, kNow) + End(), TStampQuestion::None, true, kArchiveTime},
      {"bytes beyond 24 are skipped", Record(42, 30, kUser, kNow) + End(), TStampQuestion::None,
       true, kArchiveTime},
      {"a record without payload comes first",
       Record(42, 8, 0, 0) + Record(42, 16, kUser, kNow) + End(), TStampQuestion::None, true,
       std::nullopt},
      {"L below 0", Int32(42) + Int32(-8) + Record(42, 24, kUser, kNow) + End(),
       TStampQuestion::Corrupt, false, std::nullopt},
      {"L huge", Int32(42) + Int32(0x7FFFFFF0) + Record(42, 24, kUser, kNow) + End(),
       TStampQuestion::Corrupt, false, std::nullopt},
      {"a good record, then a foreign tag",
       Record(42, 16, kUser, kNow) + Record(7, 16, kUser, kNow), TStampQuestion::Corrupt, true,
       std::nullopt},
      {"cut short: what was read stands", Record(42, 24, kUser, kNow) + Int32(42),
       TStampQuestion::None, true, kArchiveTime},
      {"empty file", std::string(), TStampQuestion::Corrupt, false, std::nullopt},
      {"only the end record", End(), TStampQuestion::Corrupt, false, std::nullopt},
      {"only records without payload", Record(42, 8, 0, 0) + End(), TStampQuestion::Corrupt, false,
       std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A nullopt stands for a stamp file that is not there, which the reader reports as Missing
    // rather than Corrupt.
    const std::optional<std::string_view> bytes =
        row.bytes ? std::optional<std::string_view>(*row.bytes) : std::nullopt;
    const TStampReading reading = ReadBackupStamp(bytes, kUser, kNow);
    EXPECT_EQ(reading.question, row.question);
    EXPECT_EQ(reading.passed, row.passed);
    EXPECT_EQ(reading.archiveTime, row.archiveTime);
  }
}

TEST(BackupStamp, WritesTheRecordsByteForByte) {
  const std::string time("\x00\x00\x00\x00\x10\x76\xe6\x40", 8);
  const std::string head = std::string("\x2a\0\0\0", 4);
  EXPECT_EQ(FormatBackupStamp(kUser, kNow, kArchiveTime),
            head +
                std::string("\x18\0\0\0"
                            "\0\0\0\0"
                            "\x0c\0\0\0",
                            12) +
                time + "\xef\xcd\xab\x89\x67\x45\x23\x01" + head + std::string(4, '\0'));
  // Without an archive time the record is eight bytes shorter and those bytes are left out, and
  // the end record still follows.
  EXPECT_EQ(FormatBackupStamp(kUser, kNow, std::nullopt), head +
                                                              std::string("\x10\0\0\0"
                                                                          "\0\0\0\0"
                                                                          "\x0c\0\0\0",
                                                                          12) +
                                                              time + head + std::string(4, '\0'));
}

TEST(BackupStamp, ReadsWhatItWrites) {
  const std::string written = FormatBackupStamp(kUser, kNow, kArchiveTime);
  // Reading one day later stays well inside the age limit, so the stamp passes and its archive
  // time survives the round trip.
  const TStampReading reading = ReadBackupStamp(written, kUser, kNow + 1);
  EXPECT_EQ(reading.question, TStampQuestion::None);
  EXPECT_TRUE(reading.passed);
  EXPECT_EQ(reading.archiveTime, kArchiveTime);
}

}  // namespace
}  // namespace zelvix::client::backup
