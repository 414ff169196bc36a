#include "platform/version/Version.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/fs/Files.h"
#include "platform/process/Process.h"
#include "support/TempDir.h"

namespace zelvix::platform {
namespace {

using zelvix::testing::TempDir;

constexpr FileVersion kBuiltVersion{ZELVIX_VERSION_MAJOR, ZELVIX_VERSION_MINOR,
                                    ZELVIX_VERSION_PATCH, ZELVIX_VERSION_TWEAK};

std::string OwnBytes() {
  std::optional<std::string> bytes = ReadWholeFile(ProgramPath());
  EXPECT_TRUE(bytes.has_value());
  return bytes.value_or(std::string{});
}

void PutLittle(std::string& bytes, size_t offset, uint64_t value, size_t size) {
  for (size_t i = 0; i < size; ++i)
    bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

constexpr size_t kElf32HeaderSize = 52;

// A little-endian 32-bit executable of size bytes, all zero but its
// identification, type and header size.
std::string Elf32Executable(size_t size) {
  std::string bytes(size, '\0');
  std::memcpy(bytes.data(),
              "\x7F"
              "ELF\x01\x01\x01",
              7);
  PutLittle(bytes, 16, 2, 2);                 // executable
  PutLittle(bytes, 40, kElf32HeaderSize, 2);  // header size
  return bytes;
}

// The smallest 32-bit file that carries the note: a header, a section table
// of the null section and one note section, and the note itself.
std::string Elf32WithNote(uint16_t major, uint16_t minor, uint16_t release, uint16_t build) {
  constexpr size_t kHeaderSize = kElf32HeaderSize;
  constexpr size_t kSectionSize = 40;
  constexpr size_t kNoteOffset = kHeaderSize + 2 * kSectionSize;
  constexpr size_t kNoteSize = 28;
  std::string bytes = Elf32Executable(kNoteOffset + kNoteSize);
  PutLittle(bytes, 32, kHeaderSize, 4);   // section table offset
  PutLittle(bytes, 46, kSectionSize, 2);  // section entry size
  PutLittle(bytes, 48, 2, 2);             // section count
  const size_t note = kHeaderSize + kSectionSize;
  PutLittle(bytes, note + 4, 7, 4);  // SHT_NOTE
  PutLittle(bytes, note + 16, kNoteOffset, 4);
  PutLittle(bytes, note + 20, kNoteSize, 4);
  PutLittle(bytes, note + 32, 4, 4);  // alignment
  PutLittle(bytes, kNoteOffset, 7, 4);
  PutLittle(bytes, kNoteOffset + 4, 8, 4);
  PutLittle(bytes, kNoteOffset + 8, 1, 4);
  std::memcpy(bytes.data() + kNoteOffset + 12, "Zelvix", 7);
  PutLittle(bytes, kNoteOffset + 20, major, 2);
  PutLittle(bytes, kNoteOffset + 22, minor, 2);
  PutLittle(bytes, kNoteOffset + 24, release, 2);
  PutLittle(bytes, kNoteOffset + 26, build, 2);
  return bytes;
}

TEST(Version, ReadsTheNoteOfThisTestProgram) {
  EXPECT_EQ(ReadFileVersion(ProgramPath()), kBuiltVersion);
}

TEST(Version, FindsTheNoteThroughSegmentsWhenTheSectionTableIsLost) {
  TempDir dir;
  std::string bytes = OwnBytes();
  ASSERT_GT(bytes.size(), 64u);
  PutLittle(bytes, 40, uint64_t{1} << 60, 8);  // section table far past the end
  EXPECT_EQ(ReadFileVersion(dir.Write("stripped", bytes)), kBuiltVersion);
}

TEST(Version, ReadsA32BitFile) {
  TempDir dir;
  EXPECT_EQ(ReadFileVersion(dir.Write("small32", Elf32WithNote(3, 14, 15, 926))),
            (FileVersion{3, 14, 15, 926}));
}

TEST(Version, ManyEntriesForOneLargeNoteAreaGiveNothing) {
  // A 32-bit file whose segment table names the same 1 MB area of empty notes
  // 65535 times: the reader stops at its budget of note bytes per table and
  // finds no version.
  constexpr size_t kHeaderSize = kElf32HeaderSize;
  constexpr size_t kSegmentSize = 32;
  constexpr size_t kSegments = 65535;
  constexpr size_t kAreaOffset = kHeaderSize + kSegments * kSegmentSize;
  constexpr size_t kAreaSize = 1024 * 1024 / 12 * 12;
  std::string bytes = Elf32Executable(kAreaOffset + kAreaSize);
  PutLittle(bytes, 28, kHeaderSize, 4);   // segment table offset
  PutLittle(bytes, 42, kSegmentSize, 2);  // segment entry size
  PutLittle(bytes, 44, kSegments, 2);     // segment count
  for (size_t i = 0; i < kSegments; ++i) {
    const size_t entry = kHeaderSize + i * kSegmentSize;
    PutLittle(bytes, entry, 4, 4);  // PT_NOTE
    PutLittle(bytes, entry + 4, kAreaOffset, 4);
    PutLittle(bytes, entry + 16, kAreaSize, 4);
    PutLittle(bytes, entry + 28, 4, 4);  // alignment
  }
  TempDir dir;
  const std::string path = dir.Write("many-notes", bytes);
  EXPECT_EQ(ReadFileVersion(path), std::nullopt);
}

TEST(Version, FilesWithoutAReadableNoteGiveNothing) {
  TempDir dir;
  const std::string own = OwnBytes();
  std::string oversizedNote = Elf32WithNote(1, 2, 3, 4);
  PutLittle(oversizedNote, 52 + 80 + 4, 0xFFFFFFF0, 4);  // descriptor size past the end
  struct Row {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"empty file", ""},
      {"text file", "[Settings]\r\nName=x\r\n"},
      {"magic only",
       "\x7F"
       "ELF"},
      {"bad class", std::string("\x7F"
                                "ELF\x07\x01",
                                6) +
                        std::string(100, '\0')},
      {"truncated header", own.substr(0, 40)},
      {"truncated after the header", own.substr(0, 64)},
      {"truncated before the notes", own.substr(0, 600)},
      {"note running past its section", oversizedNote},
      {"garbage after the magic", std::string("\x7F"
                                              "ELF\x02\x01",
                                              6) +
                                      std::string(200, '\xFF')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ReadFileVersion(dir.Write("file", row.bytes)), std::nullopt);
  }
  EXPECT_EQ(ReadFileVersion(dir.path() + "missing"), std::nullopt);
  EXPECT_EQ(ReadFileVersion(dir.path()), std::nullopt);
}

}  // namespace
}  // namespace zelvix::platform
