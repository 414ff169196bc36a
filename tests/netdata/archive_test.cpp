/*
 * Checks the archive format end to end. Entries written by TArchiveWriter through the Archive
 * helper are read back with TArchiveReader, ReadFirstArchiveEntry, ReadArchiveHeader and
 * ExtractArchiveEntry, and the exact bytes are compared for an empty archive and a stored entry.
 * Little-endian helpers build and parse fields, so tests can forge or damage headers at fixed
 * offsets after the 4-byte magic: original size at 4 + 16, stored size at 4 + 20, CRC at 4 + 28
 * and method at 4 + 48. Reading goes Open, then Next per entry, then Extract or ExtractBytes.
 * Interop with plain zlib, file times, memory use on forged sizes and progress output are also
 * checked.
 */
#include "netdata/archive/ZL.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/fs/Files.h"
#include "support/PeakResident.h"
#include "support/TempDir.h"

namespace zelvix::netdata {
namespace {

using platform::TMemoryStream;

// Each int is narrowed to one char, so values 0 to 255 give exactly that byte; every binary field
// below is built from it.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values)
    bytes += char(v);
  return bytes;
}

// Little-endian, low byte first, so U16(50) gives the bytes 0x32, 0x00; bits above the lowest 16
// are dropped.
std::string U16(uint32_t v) {
  return Bytes({int(v & 0xFF), int(v >> 8 & 0xFF)});
}
// Low half, then high half, so the four bytes come least significant first, matching how ReadU32
// reads them back.
std::string U32(uint32_t v) {
  return U16(v & 0xFFFF) + U16(v >> 16);
}
// Casting each char to uint8_t before widening keeps bytes of 0x80 and above from sign-extending
// into the higher bits; at + 3 must lie inside the string.
uint32_t ReadU32(const std::string& bytes, size_t at) {
  return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
         uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// An archive of the given entries, made with our writer.
std::string Archive(const std::vector<std::pair<std::string, std::string>>& entries,
                    int levelIndex = 3, uint32_t flags = 0, std::string_view key = {}) {
  // Every entry shares the same level index, flags and key. Finish is called after the last Add,
  // and the byte tests below expect the end marker right after the last entry.
  TMemoryStream archive;
  TArchiveWriter writer(archive);
  for (const auto& [name, content] : entries) {
    TMemoryStream source(content);
    writer.Add(source, name, levelIndex, nullptr, flags, key);
  }
  writer.Finish();
  return archive.Bytes();
}

// Repeats a tag numbered with the length so far, then cuts to exactly size bytes, so the content
// compresses well without being a single repeated pattern; the build is deterministic, so a
// shorter Text is a prefix of a longer one.
std::string Text(size_t size) {
  std::string text;
  while (text.size() < size)
    text += "<PROGRAM NAME=\"News " + std::to_string(text.size()) + "\"/>";
  return text.substr(0, size);
}

// The registry in a folder of the test's own, so the default key is the
// built-in one.
class ArchiveTest : public ::testing::Test {
 protected:
  // Declared before registry_ because members are built in declaration order, and registry_ takes
  // this folder's path.
  testing::TempDir dir_;
  // Points the registry at the empty folder for the test's lifetime, so no stored key setting
  // changes the default scramble key.
  testing::ScopedEnv registry_{"ZELVIX_REGISTRY", dir_.path()};
};

// An archive with no entries is only the four magic bytes followed by the four-byte end marker.
TEST_F(ArchiveTest, EmptyArchiveIsMagicAndEndMarker) {
  EXPECT_EQ(Archive({}), Bytes({0x5A, 0x4C, 0x1A, 0x1A, 0x5A, 0x1A, 0x4C, 0x1A}));
}

// Level index 0 gives a stored zlib block: 7 bytes of framing, 5 bytes of content and a 4-byte
// Adler-32 make the stored size 16. The fixed header is 56 bytes, since its size field of 50
// counts only what follows that field, so the entry size is 56 + 5 + 16 = 77.
TEST_F(ArchiveTest, OneStoredEntryHasTheseBytes) {
  const std::string expected =
      Bytes({0x5A, 0x4C, 0x1A, 0x1A}) +                              // magic
      Bytes({0x5A, 0x4C, 0x4C, 0x5A}) + U16(50) + U16(5) +           // signature, sizes
      U32(56 + 5 + 16) + U16(0) + U16(0) + U32(5) + U32(16) +        // entry, texts, sizes
      U32(0) + Bytes({0x36, 0x10, 0xA6, 0x86}) +                     // attributes, CRC
      std::string(16, '\0') + U32(0) + U32(0) + "a.xml" +            // times, method, name
      Bytes({0x78, 0x01, 0x01, 0x05, 0x00, 0xFA, 0xFF}) + "hello" +  // stored zlib block
      Bytes({0x06, 0x2C, 0x02, 0x15}) +                              // Adler-32
      Bytes({0x5A, 0x1A, 0x4C, 0x1A});                               // end marker
  EXPECT_EQ(Archive({{"a.xml", "hello"}}, 0), expected);
}

// The CRC sits at header offset 28 (4 + 28 in the archive) and is written most significant byte
// first; CBF43926 is the standard CRC-32 check value for "123456789".
TEST_F(ArchiveTest, StoresTheCrcOfTheCheckStringAsCbF43926) {
  const std::string archive = Archive({{"c", "123456789"}});
  EXPECT_EQ(archive.substr(4 + 28, 4), Bytes({0xCB, 0xF4, 0x39, 0x26}));
}

// Each level from 0 to 3 is paired with and without Diamond scrambling; the empty second entry
// checks that a zero-length entry reads back correctly after a large one.
TEST_F(ArchiveTest, ReadsBackEveryLevelAndScrambling) {
  const std::string content = Text(200000);
  for (int level = 0; level <= 3; ++level)
    for (uint32_t flags : {kScrambleNone, kScrambleDiamond}) {
      SCOPED_TRACE(std::to_string(level) + "/" + std::to_string(flags));
      const std::string archive = Archive({{"one", content}, {"two", ""}}, level, flags, "k");
      TMemoryStream stream(archive);
      TArchiveReader reader(stream);
      ASSERT_TRUE(reader.Open());
      ASSERT_TRUE(reader.Next());
      EXPECT_EQ(reader.Header().FileName, "one");
      // The method field holds the scramble flag plus the level index, so one value records both.
      EXPECT_EQ(reader.Header().Method, flags + uint32_t(level));
      if (flags == kScrambleDiamond) {
        // Scrambled data is padded to the cipher's 16-byte groups, so its stored size is a
        // multiple of 16.
        EXPECT_EQ(reader.Header().StoredSize % 16, 0u);
      }
      EXPECT_EQ(reader.ExtractBytes("k"), content);
      ASSERT_TRUE(reader.Next());
      EXPECT_EQ(reader.Header().OriginalSize, 0u);
      EXPECT_EQ(reader.Header().Crc, 0u);
      EXPECT_EQ(reader.ExtractBytes("k"), "");
      EXPECT_FALSE(reader.Next());
    }
}

TEST_F(ArchiveTest, WrongKeyFailsExtraction) {
  const std::string archive = Archive({{"s", Text(5000)}}, 3, kScrambleDiamond, "right");
  // The keys tried are a different word, the empty key (meaning the default key) and a prefix of
  // the right key. Output under a wrong key may fail to inflate, or may inflate to bytes whose CRC
  // does not match, so either result is accepted.
  for (std::string_view key : {"wrong", "", "righ"}) {
    SCOPED_TRACE(key);
    TMemoryStream stream(archive);
    TArchiveReader reader(stream);
    ASSERT_TRUE(reader.Open() && reader.Next());
    const int32_t result = reader.Extract(nullptr, key);
    EXPECT_TRUE(result == kExtractFailed || result == kExtractCrcMismatch) << result;
  }
  // An empty key is the default key on both sides.
  EXPECT_EQ(ReadFirstArchiveEntry(Archive({{"d", "x"}}, 3, kScrambleDiamond, "")), "x");
}

TEST_F(ArchiveTest, DamagedArchivesGiveNoDocument) {
  const std::string good = Archive({{"e", Text(3000)}});
  // Data starts after the magic, the fixed header and the one-byte name "e".
  const size_t dataStart = 4 + kArchiveHeaderBytes + 1;
  // The stored size at header offset 20 is used to aim the damage at the middle of the compressed
  // data.
  const uint32_t stored = ReadU32(good, 4 + 20);
  struct Row {
    const char* name;
    std::string bytes;
    int32_t result;  // of the extraction, when the header reads
    std::string why;
  };
  std::string badCrc = good;
  // Flipping the low bit of the first CRC byte leaves the data intact, so only the CRC check can
  // fail.
  badCrc[4 + 28] ^= 1;
  std::string badData = good;
  badData[dataStart + stored / 2] ^= 0x55;
  std::string longer = good;
  // The original size is rewritten to one more, and below to one less, than the 3000 bytes the
  // data really inflates to.
  longer.replace(4 + 16, 4, U32(3001));
  std::string shorter = good;
  shorter.replace(4 + 16, 4, U32(2999));
  std::string scramble = good;
  // Overwrites the method field at header offset 48 and leaves the data itself untouched.
  scramble.replace(4 + 48, 4, U32(0x2003));
  // Every damaged copy still has a readable header, so Open and Next succeed and only extraction
  // fails. A promised size that is too long ends in a failure, while one that is too short reads
  // through to a CRC mismatch.
  const Row rows[] = {
      {"CRC does not match", badCrc, kExtractCrcMismatch, "CRC error in entry e"},
      {"data damaged", badData, kExtractFailed, "Damaged or truncated entry e"},
      {"data cut short", good.substr(0, dataStart + stored / 2), kExtractFailed,
       "Damaged or truncated entry e"},
      {"header promises more bytes", longer, kExtractFailed, "Damaged or truncated entry e"},
      {"header promises fewer bytes", shorter, kExtractCrcMismatch, "CRC error in entry e"},
      {"unknown scramble method", scramble, kExtractFailed, "Damaged or truncated entry e"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TMemoryStream stream(row.bytes);
    TArchiveReader reader(stream);
    ASSERT_TRUE(reader.Open() && reader.Next());
    TMemoryStream dest;
    EXPECT_EQ(reader.Extract(&dest), row.result);
    // A CRC that does not match leaves what was inflated in the destination,
    // whether the entry was inflated whole (the true size) or in steps (a
    // size the inflated bytes do not fit).
    if (row.result == kExtractCrcMismatch) {
      EXPECT_EQ(dest.Bytes(), Text(3000).substr(0, ReadU32(row.bytes, 4 + 16)));
    }
    std::string why;
    // ReadFirstArchiveEntry reports failure as nullopt and puts the reason text into why.
    EXPECT_EQ(ReadFirstArchiveEntry(row.bytes, {}, &why), std::nullopt);
    EXPECT_EQ(why, row.why);
  }
  // The undamaged original still reads, so each failure above comes from its single change.
  EXPECT_EQ(ReadFirstArchiveEntry(good), Text(3000));
  struct Unread {
    const char* name;
    std::string bytes;
    std::string why;
  };
  // These cases fail before any entry is read. Thirty bytes end inside the header, and an archive
  // holding only its end marker has no entry.
  const Unread unread[] = {
      {"no magic", "not an archive", "No archive signature"},
      {"header cut short", good.substr(0, 30), "Stream read error"},
      {"no entry", Archive({}), "The archive holds no entry"},
      {"foreign signature", good.substr(0, 4) + "JUNK", "Illegal signature in file."},
  };
  for (const Unread& row : unread) {
    SCOPED_TRACE(row.name);
    std::string why;
    EXPECT_EQ(ReadFirstArchiveEntry(row.bytes, {}, &why), std::nullopt);
    EXPECT_EQ(why, row.why);
  }
}

// ReadArchiveHeader starts at the header signature, with no magic in front of it.
TEST_F(ArchiveTest, ForeignSignatureRaisesUnlessTolerated) {
  TMemoryStream strict(std::string("ABCD"));
  TArchiveHeader header;
  try {
    // With no flags, a foreign signature throws EDecompressionError carrying this message.
    ReadArchiveHeader(strict, header, 0);
    FAIL() << "no error";
  } catch (const EDecompressionError& error) {
    EXPECT_STREQ(error.what(), "Illegal signature in file.");
  }
  TMemoryStream tolerant(std::string("ABCD"));
  // With kArchiveFlagTolerant, the same bytes give an end-of-archive header instead of throwing.
  ReadArchiveHeader(tolerant, header, kArchiveFlagTolerant);
  EXPECT_TRUE(header.IsEnd());
  // A valid signature and size, but only one byte of the name length: the short read throws a
  // stream error, not a decompression error.
  TMemoryStream cut(Bytes({0x5A, 0x4C, 0x4C, 0x5A, 50, 0, 3}));
  EXPECT_THROW(ReadArchiveHeader(cut, header, 0), platform::EStreamError);
}

TEST_F(ArchiveTest, ReadsShorterAndLongerHeaders) {
  // Fields up to the header size are read, the rest stay 0; a longer header's
  // surplus is skipped before the name.
  std::string fields;
  // The byte at each header offset i from 6 to 55 holds the value i, so any field read shows which
  // offsets it came from.
  for (int i = 6; i < 56; ++i)
    fields += char(i);
  const std::string name = "n";
  // A header size of 40 covers offsets 6 to 45 only, so LastWriteTime, at offsets 40 to 47, gets
  // its top two bytes from nowhere and they stay 0.
  std::string shortHeader = Bytes({0x5A, 0x4C, 0x4C, 0x5A}) + U16(40) + fields.substr(0, 40);
  shortHeader.replace(6, 2, U16(1));                 // name length
  shortHeader.replace(12, 4, std::string(4, '\0'));  // no further texts
  TMemoryStream shortStream(shortHeader + name);
  TArchiveHeader header;
  ReadArchiveHeader(shortStream, header, 0);
  EXPECT_EQ(header.FileName, "n");
  EXPECT_EQ(header.StoredSize, ReadU32(shortHeader, 20));
  EXPECT_EQ(header.LastWriteTime, 0x2D2C2B2A2928u);  // offsets 40 to 45 were read
  // The method field at offset 48 lies past the short header, so it keeps 0.
  EXPECT_EQ(header.Method, 0u);

  // A header size of 60 puts 10 surplus bytes of 0x77 between the standard 56-byte header and the
  // name; they must be skipped for the name to read as "n".
  std::string longHeader = Bytes({0x5A, 0x4C, 0x4C, 0x5A}) + U16(60) + std::string(50, '\0') +
                           std::string(10, '\x77') + name;
  longHeader.replace(6, 2, U16(1));
  // The method field at offset 48 is inside the standard part and reads as 3 despite the surplus.
  longHeader.replace(48, 4, U32(3));
  TMemoryStream longStream(longHeader);
  ReadArchiveHeader(longStream, header, 0);
  EXPECT_EQ(header.FileName, "n");
  EXPECT_EQ(header.Method, 3u);
}

TEST_F(ArchiveTest, ReadsAnArchiveMadeWithZlibAlone) {
  const std::string content = Text(10000);
  // compressBound sizes the buffer for the worst case; compress2 at level 9 writes a zlib stream
  // and shrinks packedSize to its real length.
  std::string packed(compressBound(uLong(content.size())), '\0');
  uLongf packedSize = uLongf(packed.size());
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                      reinterpret_cast<const Bytef*>(content.data()), uLong(content.size()), 9),
            Z_OK);
  packed.resize(packedSize);
  // The CRC is byte-swapped because the archive stores it most significant byte first, while U32
  // writes least significant first.
  const uint32_t crc =
      uint32_t(crc32(0, reinterpret_cast<const Bytef*>(content.data()), uInt(content.size())));
  const std::string name = "zlib.xml";
  // Built field by field in the layout of OneStoredEntryHasTheseBytes: the two U32 values give the
  // same magic and signature bytes, followed by attributes 0x20 and method 3.
  const std::string archive = U32(0x1A1A4C5A) + U32(0x5A4C4C5A) + U16(50) +
                              U16(uint32_t(name.size())) +
                              U32(uint32_t(56 + name.size() + packed.size())) + U16(0) + U16(0) +
                              U32(uint32_t(content.size())) + U32(uint32_t(packed.size())) +
                              U32(0x20) + U32(__builtin_bswap32(crc)) + std::string(16, '\0') +
                              U32(3) + U32(0) + name + packed + U32(0x1A4C1A5A);
  TMemoryStream stream(archive);
  TArchiveReader reader(stream);
  ASSERT_TRUE(reader.Open() && reader.Next());
  EXPECT_EQ(reader.Header().FileName, name);
  EXPECT_EQ(reader.Header().Attributes, 0x20u);
  EXPECT_EQ(reader.ExtractBytes(), content);
  EXPECT_FALSE(reader.Next());
}

TEST_F(ArchiveTest, ZlibAloneReadsOurArchive) {
  const std::string content = Text(10000);
  const std::string archive = Archive({{"ours.xml", content}});
  ASSERT_EQ(ReadU32(archive, 0), 0x1A1A4C5Au);
  ASSERT_EQ(ReadU32(archive, 4), 0x5A4C4C5Au);
  // The name length is the low 16 bits of the word at offset 6; the high half belongs to the entry
  // size that follows it.
  const uint32_t nameLength = ReadU32(archive, 4 + 6) & 0xFFFF;
  const uint32_t originalSize = ReadU32(archive, 4 + 16);
  const uint32_t storedSize = ReadU32(archive, 4 + 20);
  // The entry size counts the fixed header, the name and the stored data.
  EXPECT_EQ(ReadU32(archive, 4 + 8), 56 + nameLength + storedSize);
  EXPECT_EQ(archive.substr(4 + 56, nameLength), "ours.xml");
  const size_t dataStart = 4 + 56 + nameLength;
  std::string unpacked(originalSize, '\0');
  uLongf unpackedSize = originalSize;
  // uncompress reads the stored bytes as a plain zlib stream; unpackedSize starts at the original
  // size, which serves as the buffer's capacity.
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(unpacked.data()), &unpackedSize,
                       reinterpret_cast<const Bytef*>(archive.data() + dataStart), storedSize),
            Z_OK);
  EXPECT_EQ(unpacked, content);
  const uint32_t crc =
      uint32_t(crc32(0, reinterpret_cast<const Bytef*>(content.data()), uInt(content.size())));
  EXPECT_EQ(ReadU32(archive, 4 + 28), __builtin_bswap32(crc));
  // The end marker follows the data directly, with no padding.
  EXPECT_EQ(ReadU32(archive, dataStart + storedSize), 0x1A4C1A5Au);
}

TEST_F(ArchiveTest, ExtractingIntoAFileSetsItsWriteTime) {
  const std::string path = dir_.Write("source.txt", "dated content");
  // The write time set is 1,500,000,000 seconds after the epoch, in nanoseconds; the restored file
  // is checked against it.
  platform::FileTimes times{0, 1500000000LL * 1000000000};
  ASSERT_TRUE(platform::SetFileTimes(path, times));
  // ArchiveFileDataOf captures the file's data so that Add can record it in the entry.
  const auto fileData = ArchiveFileDataOf(path);
  ASSERT_TRUE(fileData);
  TMemoryStream archive;
  TArchiveWriter writer(archive);
  platform::TFileStream source(path, platform::TFileStream::Mode::OpenRead);
  writer.Add(source, "source.txt", 2, &*fileData);
  writer.Finish();

  // Rewinds the same stream to read back what was just written.
  archive.SetPosition(0);
  TArchiveReader reader(archive);
  ASSERT_TRUE(reader.Open() && reader.Next());
  const std::string target = dir_.path() + "restored.txt";
  {
    // The destination closes at the end of this block, before its content and time are read.
    platform::TFileStream dest(target, platform::TFileStream::Mode::Create);
    ASSERT_EQ(reader.Extract(&dest), kExtractOk);
  }
  EXPECT_EQ(dir_.Read("restored.txt"), "dated content");
  EXPECT_EQ(platform::GetFileTimes(target)->writeNs, times.writeNs);
}

// An archive of 81 bytes whose header claims 60 MB stored and 60 MB
// original: room follows the bytes that are really there.
TEST_F(ArchiveTest, ForgedSizesReserveOnlyWhatTheArchiveHolds) {
  // The name "listings" and one byte of content give an archive of 81 bytes.
  std::string forged = Archive({{"listings", "x"}});
  // 60 << 20 is 62,914,560 bytes, written into both the original and the stored size fields.
  const uint32_t claimed = 60u << 20;
  forged.replace(4 + 16, 4, U32(claimed));
  forged.replace(4 + 20, 4, U32(claimed));
  ASSERT_EQ(forged.size(), 81u);
  // PeakGrowthKb measures how far the peak resident size grows while the lambda runs; a negative
  // result means it could not be measured here.
  const int64_t growthKb = testing::PeakGrowthKb([&] {
    EXPECT_EQ(ReadFirstArchiveEntry(forged), std::nullopt);
    TMemoryStream stream(forged);
    TArchiveReader reader(stream);
    ASSERT_TRUE(reader.Open() && reader.Next());
    EXPECT_EQ(reader.Extract(nullptr), kExtractFailed);
  });
  if (growthKb < 0) GTEST_SKIP() << "the peak resident size cannot be reset here";
  // Growth must stay under 8 MiB, far below the 60 MiB the header claims.
  EXPECT_LT(growthKb, 8 * 1024);
}

// A stored time that no file can carry leaves the file's time as the write
// made it; the entry itself extracts.
TEST_F(ArchiveTest, WriteTimeOutOfRangeIsNotSet) {
  TArchiveHeader header;
  // Both stored times are given the same value, one far beyond any file time.
  header.LastWriteTime = 0xFFFFFFFF00000001ULL;
  header.CreationTime = header.LastWriteTime;
  TMemoryStream archive;
  TArchiveWriter writer(archive);
  TMemoryStream source(std::string("content"));
  // AddArchiveEntry takes the prepared header as its last argument, so the entry's times come from
  // it and not from file data.
  AddArchiveEntry(archive, source, "far.txt", 2, nullptr, 0, {}, &header);
  writer.Finish();
  archive.SetPosition(0);
  TArchiveReader reader(archive);
  ASSERT_TRUE(reader.Open() && reader.Next());
  const std::string target = dir_.path() + "far.txt";
  const auto before = std::chrono::system_clock::now();
  {
    platform::TFileStream dest(target, platform::TFileStream::Mode::Create);
    ASSERT_EQ(reader.Extract(&dest), kExtractOk);
  }
  const auto nsOf = [](std::chrono::system_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
  };
  const int64_t writtenNs = platform::GetFileTimes(target)->writeNs;
  // The write time must fall inside the extraction window, widened by 5 seconds either way; that
  // is the time of the write, not the stored value.
  EXPECT_GE(writtenNs, nsOf(before - std::chrono::seconds(5)));
  EXPECT_LE(writtenNs, nsOf(std::chrono::system_clock::now() + std::chrono::seconds(5)));
}

// With progress asked for, extraction shows one step per 64 KB block, and
// the blanks that clear it at the end.
TEST_F(ArchiveTest, ExtractionShowsProgressPerBlock) {
  const std::string step = "\b\b\b\b";
  for (const size_t size : {size_t(200'000), size_t(70) << 20}) {
    SCOPED_TRACE(size);
    const std::string archive = Archive({{"e", std::string(size, 'z')}});
    TMemoryStream stream(archive);
    TArchiveHeader header;
    // Skips the 4-byte magic so that the header is read next; ExtractArchiveEntry then reads the
    // data from where the header ended.
    stream.SetPosition(4);
    ReadArchiveHeader(stream, header, 0);
    ::testing::internal::CaptureStdout();
    // A null destination still inflates and checks the entry; kArchiveFlagProgress turns on the
    // output captured from stdout.
    EXPECT_EQ(ExtractArchiveEntry(nullptr, stream, header, kArchiveFlagProgress, {}), kExtractOk);
    const std::string shown = ::testing::internal::GetCapturedStdout();
    // Blocks round up: 200,000 bytes make (200,000 + 65,535) / 65,536 = 4 blocks, so 4 × 8 + 8 =
    // 40 characters, while 70 MiB makes 1,120 blocks of 8 characters each.
    const size_t blocks = (size + 65535) / 65536;
    ASSERT_EQ(shown.size(), blocks * 8 + 8);
    if (size == 200'000) {
      EXPECT_EQ(shown,
                " %33" + step + " %66" + step + " %98" + step + " %99" + step + "    " + step);
    }
  }
}

// Exact halves go to the even neighbour, so 12.5 becomes 12 and 37.5 becomes 38; other values
// round to the nearest.
TEST(PercentOf, RoundsHalfToEven) {
  EXPECT_EQ(PercentOf(1, 8), 12);  // 12.5
  EXPECT_EQ(PercentOf(3, 8), 38);  // 37.5
  EXPECT_EQ(PercentOf(1, 3), 33);
  EXPECT_EQ(PercentOf(2, 3), 67);
  // A zero total gives 0 instead of dividing by zero.
  EXPECT_EQ(PercentOf(5, 0), 0);
}

}  // namespace
}  // namespace zelvix::netdata
