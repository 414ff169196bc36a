// The ZL archive: the container of listing files, configuration backups and
// updater downloads. A file is the magic, entries one after another and the
// end marker (all integers little-endian); an entry is a 56-byte header, its
// name and two further strings, then its stored data: a zlib stream of the
// file, optionally passed through the Diamond cipher (then a multiple of 16
// bytes long).
//
// The owner of an archive writes and checks the magic and the end marker and
// steps from entry to entry; TArchiveWriter and TArchiveReader do that for the
// common case. An entry name is outside text: it becomes a file path only
// through platform::ConfinedPath.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/stream/Stream.h"

namespace zelvix::netdata {

inline constexpr uint32_t kArchiveMagic = 0x1A1A4C5A;
inline constexpr uint32_t kEndMarker = 0x1A4C1A5A;
inline constexpr uint32_t kEntrySignature = 0x5A4C4C5A;  // "ZLLZ" in file order
inline constexpr uint16_t kArchiveHeaderSize = 50;       // bytes after the size field
inline constexpr size_t kArchiveHeaderBytes = 56;

// Bits of a header's Method and of AddArchiveEntry's flags.
inline constexpr uint32_t kLevelMask = 0x0FFF;
inline constexpr uint32_t kScrambleMask = 0xF000;
inline constexpr uint32_t kScrambleNone = 0x0000;
inline constexpr uint32_t kScrambleDiamond = 0x1000;
// ReadArchiveHeader: a foreign signature ends the archive instead of raising;
// the other routines: progress on the standard output.
inline constexpr uint32_t kArchiveFlagTolerant = 0x0001;
inline constexpr uint32_t kArchiveFlagProgress = 0x0001;

// Results of ExtractArchiveEntry.
inline constexpr int32_t kExtractOk = 0;
inline constexpr int32_t kExtractFailed = -1;
inline constexpr int32_t kExtractCrcMismatch = -2;

// A signature that is neither an entry nor the end marker, or an entry whose
// data cannot be read.
class EDecompressionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TArchiveHeader {
  uint32_t Signature = 0;
  uint16_t HeaderSize = 0;
  uint16_t NameLength = 0;
  uint32_t EntrySize = 0;
  uint16_t Text2Length = 0;
  uint16_t Text3Length = 0;
  uint32_t OriginalSize = 0;
  uint32_t StoredSize = 0;
  uint32_t Attributes = 0;
  uint32_t Crc = 0;
  uint64_t CreationTime = 0;   // FILETIME: 100 ns since 1601, UTC
  uint64_t LastWriteTime = 0;  // FILETIME
  uint32_t Method = 0;
  uint32_t Reserved = 0;
  std::string FileName;
  std::string Text2;
  std::string Text3;
  uint32_t HeaderPos = 0;  // low 32 bits of the position the header was read at

  bool IsEnd() const { return Signature == kEndMarker; }
  bool IsEntry() const { return Signature == kEntrySignature; }
};

// What a directory search tells of a file: its times and Windows attribute
// bits.
struct TArchiveFileData {
  uint64_t CreationTime = 0;
  uint64_t LastWriteTime = 0;
  uint32_t Attributes = 0;
};
// The file data of an existing file; nullopt when it cannot be looked up.
// Linux keeps no settable creation time: the last-write time stands in.
std::optional<TArchiveFileData> ArchiveFileDataOf(std::string_view path);

// Raises EDecompressionError "Illegal signature in file." for a foreign
// signature (unless flags has kArchiveFlagTolerant: then the header reads as
// the end marker), and EStreamError when the stream ends inside the header.
void ReadArchiveHeader(platform::TStream& stream, TArchiveHeader& header, uint32_t flags);
// Writes the header with the length fields, signature, header size and entry
// size taken from the strings and StoredSize.
void WriteArchiveHeader(platform::TStream& stream, const TArchiveHeader& header);

// Decompresses the entry whose stored data starts at source's position into
// dest (or only checks it when dest is null). Never raises: kExtractOk,
// kExtractFailed on any error (bad data, unknown scramble method, fewer bytes
// than the header promises), kExtractCrcMismatch when the bytes do not give the
// stored CRC. Bytes already written to dest stay there on failure, so a caller
// must check the result before it uses them. Reads no further than StoredSize
// bytes; the caller positions the source for the next header.
[[nodiscard]] int32_t ExtractArchiveEntry(platform::TStream* dest, platform::TStream& source,
                                          const TArchiveHeader& header, uint32_t flags,
                                          std::string_view key);

// Appends source (from its position to its end) as one entry named name at
// the archive's position, compressed at level index 0..3 (stored, fastest,
// zlib's default, best) and scrambled as flags & kScrambleMask says. The
// archive must be seekable: the header is written again once the stored size
// is known. Errors raise; the archive then holds a partial entry.
int32_t AddArchiveEntry(platform::TStream& archive, platform::TStream& source,
                        std::string_view name, int levelIndex, const TArchiveFileData* fileData,
                        uint32_t flags, std::string_view key, TArchiveHeader* header);

// a * 100 / b rounded to the nearest integer, ties to even; 0 when b is 0.
int32_t PercentOf(int64_t a, int64_t b);

// Writes the magic at construction, entries on Add, and the end marker only on
// Finish: an archive that was not finished has no end marker and reads as
// damaged, never as complete.
class TArchiveWriter {
 public:
  explicit TArchiveWriter(platform::TStream& archive);
  void Add(platform::TStream& source, std::string_view name, int levelIndex,
           const TArchiveFileData* fileData = nullptr, uint32_t flags = 0,
           std::string_view key = {});
  void Add(std::string_view bytes, std::string_view name, int levelIndex);
  void Finish();

 private:
  platform::TStream& archive_;
};

// Walks an archive: Open checks the magic, Next reads the following header
// (false at the end marker) after moving past the previous entry's data
// whether or not it was extracted.
class TArchiveReader {
 public:
  explicit TArchiveReader(platform::TStream& archive, uint32_t headerFlags = 0);
  // false when the stream does not start with the magic.
  bool Open();
  bool Next();
  const TArchiveHeader& Header() const { return header_; }
  [[nodiscard]] int32_t Extract(platform::TStream* dest, std::string_view key = {});
  // The entry's bytes when it extracts with kExtractOk; nullopt otherwise.
  std::optional<std::string> ExtractBytes(std::string_view key = {});

 private:
  platform::TStream& archive_;
  uint32_t headerFlags_;
  TArchiveHeader header_;
  int64_t dataStart_ = -1;
};

// The first entry of an archive held in bytes, when the bytes start with the
// magic, the first header is an entry and it extracts cleanly; nullopt for
// anything else (no magic, end marker first, damaged, truncated, CRC), with
// the reason in why when it is given. An entry whose header gives an
// original size above maxSize (when not negative) is refused unread.
std::optional<std::string> ReadFirstArchiveEntry(std::string_view archiveBytes,
                                                 std::string_view key = {},
                                                 std::string* why = nullptr, int64_t maxSize = -1);

}  // namespace zelvix::netdata
