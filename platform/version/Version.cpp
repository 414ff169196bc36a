/*
 * Reads the four-part version that a program file carries in an ELF note. ReadFileVersion resolves
 * the path through FindExistingNoCase, opens the file with FileReader and parses the ELF header
 * with ReadHeader. It then looks for the note in the section table's note sections and, only if
 * none holds it, in the program header's note segments. FindInAreas reads each listed area under a
 * byte budget per table, and FindNote walks that area note by note. Cursor decodes every field in
 * the file's byte order and refuses any read past the end of its bytes. Each failure yields
 * nullopt rather than an error.
 */
#include "platform/version/Version.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs/Files.h"

namespace zelvix::platform {

namespace {

// Bytes 0 to 3 of the identification; by the ELF layout, byte 4 gives the class (32 or 64 bits)
// and byte 5 gives the byte order.
constexpr char kElfMagic[4] = {0x7F, 'E', 'L', 'F'};
constexpr size_t kIdentSize = 16;
constexpr uint8_t kClass32 = 1;
constexpr uint8_t kClass64 = 2;
constexpr uint8_t kDataLittle = 1;
constexpr uint8_t kDataBig = 2;
constexpr uint32_t kSectionNote = 7;  // SHT_NOTE
constexpr uint32_t kSegmentNote = 4;  // PT_NOTE
// The owner is compared together with its terminating zero, so a matching note has nameSize 7: six
// letters plus the zero, as VersionNote.c writes it.
constexpr std::string_view kNoteOwner{"Zelvix\0", 7};
constexpr uint32_t kNoteType = 1;
// Four 16-bit parts, so 8 bytes.
constexpr uint32_t kNoteDescSize = 8;
// Headers and note areas larger than this are not those of a program file.
constexpr uint64_t kMaxTableBytes = 16 * 1024 * 1024;
constexpr uint64_t kMaxNoteAreaBytes = 1024 * 1024;
// All the note areas of one table together: a program file has a few small
// ones, and a table that names a large area thousands of times must not make
// the reader scan it each time.
constexpr uint64_t kMaxNoteBytesPerTable = 4 * kMaxNoteAreaBytes;

// Reads fixed-size fields from a byte area in the file's byte order; every
// read fails instead of running past the end.
class Cursor {
 public:
  Cursor(std::string_view bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}

  // This cannot underflow, because pos_ only advances by counts already checked against Remaining.
  size_t Remaining() const { return bytes_.size() - pos_; }
  // count is compared as 64 bits before the narrowing cast, so a huge size taken from the file
  // cannot wrap into a small one.
  bool Skip(uint64_t count) {
    if (count > Remaining()) return false;
    pos_ += static_cast<size_t>(count);
    return true;
  }
  bool Bytes(uint64_t count, std::string_view& out) {
    if (count > Remaining()) return false;
    out = bytes_.substr(pos_, static_cast<size_t>(count));
    pos_ += static_cast<size_t>(count);
    return true;
  }
  bool U16(uint16_t& out) { return Unsigned(2, out); }
  bool U32(uint32_t& out) { return Unsigned(4, out); }
  bool U64(uint64_t& out) { return Unsigned(8, out); }
  // A 32-bit field in 32-bit files, a 64-bit one in 64-bit files.
  bool Word(bool is64, uint64_t& out) {
    if (is64) return U64(out);
    uint32_t narrow = 0;
    if (!U32(narrow)) return false;
    out = narrow;
    return true;
  }

 private:
  template <typename T>
  bool Unsigned(size_t size, T& out) {
    if (size > Remaining()) return false;
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i) {
      uint64_t byte = static_cast<unsigned char>(bytes_[pos_ + i]);
      // For the bytes 01 02 at size 2, little-endian gives 0x01 | 0x02<<8 = 0x0201 and big-endian
      // gives 0x0102.
      value |= byte << (8 * (bigEndian_ ? size - 1 - i : i));
    }
    pos_ += size;
    out = static_cast<T>(value);
    return true;
  }

  std::string_view bytes_;
  size_t pos_ = 0;
  bool bigEndian_;
};

class FileReader {
 public:
  // size_ stays 0 when open or fstat fails or the path is not a regular file, so any nonzero Read
  // then fails.
  explicit FileReader(const std::string& osPath)
      : fd_(::open(osPath.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat info;
    if (fd_ >= 0 && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode))
      size_ = static_cast<uint64_t>(info.st_size);
  }
  ~FileReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // count bytes at offset, or nullopt when the file holds fewer.
  std::optional<std::string> Read(uint64_t offset, uint64_t count) const {
    // offset is checked first, so size_ - offset cannot underflow and offset + count is never
    // computed.
    if (fd_ < 0 || offset > size_ || count > size_ - offset) return std::nullopt;
    std::string bytes(static_cast<size_t>(count), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t got =
          ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
      // A read cut short by a signal is retried. A result of 0 means the file ended early, for
      // example when it shrank after fstat, and the read fails.
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return std::nullopt;
      done += static_cast<size_t>(got);
    }
    return bytes;
  }

 private:
  int fd_;
  uint64_t size_ = 0;
};

struct ElfHeader {
  bool is64 = false;
  bool bigEndian = false;
  uint64_t phoff = 0;
  uint64_t shoff = 0;
  uint16_t phentsize = 0;
  uint16_t phnum = 0;
  uint16_t shentsize = 0;
  uint64_t shnum = 0;
};

std::optional<ElfHeader> ReadHeader(const FileReader& file) {
  std::optional<std::string> ident = file.Read(0, kIdentSize);
  if (!ident || std::memcmp(ident->data(), kElfMagic, sizeof kElfMagic) != 0) return std::nullopt;
  ElfHeader header;
  const uint8_t elfClass = static_cast<uint8_t>((*ident)[4]);
  const uint8_t elfData = static_cast<uint8_t>((*ident)[5]);
  if ((elfClass != kClass32 && elfClass != kClass64) ||
      (elfData != kDataLittle && elfData != kDataBig))
    return std::nullopt;
  header.is64 = elfClass == kClass64;
  header.bigEndian = elfData == kDataBig;

  // The header after the 16 identification bytes: 64 - 16 = 48 bytes in 64-bit files and 52 - 16 =
  // 36 in 32-bit files.
  const uint64_t restSize = header.is64 ? 48 : 36;
  std::optional<std::string> rest = file.Read(kIdentSize, restSize);
  if (!rest) return std::nullopt;
  Cursor cursor(*rest, header.bigEndian);
  uint64_t entry = 0;
  uint16_t ehsize = 0;
  uint16_t shnum = 0;
  uint16_t shstrndx = 0;
  uint32_t flags = 0;
  // The skip passes the type, machine and version fields. entry, flags, ehsize and shstrndx are
  // read only to advance to the next field.
  if (!cursor.Skip(2 + 2 + 4) || !cursor.Word(header.is64, entry) ||
      !cursor.Word(header.is64, header.phoff) || !cursor.Word(header.is64, header.shoff) ||
      !cursor.U32(flags) || !cursor.U16(ehsize) || !cursor.U16(header.phentsize) ||
      !cursor.U16(header.phnum) || !cursor.U16(header.shentsize) || !cursor.U16(shnum) ||
      !cursor.U16(shstrndx))
    return std::nullopt;
  // The count is widened because section 0 may supply a count that does not fit in 16 bits.
  header.shnum = shnum;
  return header;
}

// One area of the file: offset, size and the alignment of its notes.
struct NoteArea {
  uint64_t offset = 0;
  uint64_t size = 0;
  uint64_t align = 4;
};

std::optional<FileVersion> FindNote(std::string_view area, bool bigEndian, uint64_t align) {
  Cursor cursor(area, bigEndian);
  // Notes are padded to 4 bytes, or to 8 in areas aligned so.
  const uint64_t pad = align == 8 ? 8 : 4;
  // For example, with pad 4, padded(7) = (7 + 3) / 4 * 4 = 8, so the seven-byte owner is followed
  // by one padding byte.
  auto padded = [pad](uint64_t size) { return (size + pad - 1) / pad * pad; };
  // Twelve bytes are the three 32-bit fields that start each note.
  while (cursor.Remaining() >= 12) {
    uint32_t nameSize = 0;
    uint32_t descSize = 0;
    uint32_t type = 0;
    std::string_view name;
    std::string_view desc;
    if (!cursor.U32(nameSize) || !cursor.U32(descSize) || !cursor.U32(type) ||
        !cursor.Bytes(nameSize, name) || !cursor.Skip(padded(nameSize) - nameSize) ||
        !cursor.Bytes(descSize, desc))
      return std::nullopt;
    // desc is exactly 8 bytes here, so the four reads cannot fail.
    if (name == kNoteOwner && type == kNoteType && descSize == kNoteDescSize) {
      Cursor parts(desc, bigEndian);
      FileVersion version;
      parts.U16(version.major);
      parts.U16(version.minor);
      parts.U16(version.release);
      parts.U16(version.build);
      return version;
    }
    // The last note of an area may end without its padding.
    if (!cursor.Skip(std::min<uint64_t>(padded(descSize) - descSize, cursor.Remaining())))
      return std::nullopt;
  }
  return std::nullopt;
}

std::vector<NoteArea> SectionNoteAreas(const FileReader& file, ElfHeader header) {
  std::vector<NoteArea> areas;
  // The section header sizes for 64-bit and 32-bit files; a smaller shentsize would cut fields
  // short.
  const uint16_t entrySize = header.is64 ? 64 : 40;
  if (header.shoff == 0 || header.shentsize < entrySize) return areas;
  // With many sections the count lives in the size field of section 0.
  if (header.shnum == 0) {
    std::optional<std::string> first = file.Read(header.shoff, entrySize);
    if (!first) return areas;
    Cursor cursor(*first, header.bigEndian);
    if (!cursor.Skip(header.is64 ? 32 : 20) || !cursor.Word(header.is64, header.shnum))
      return areas;
  }
  // The bound is checked before multiplying, so shnum * shentsize cannot overflow and the table
  // stays at most 16 MiB. For example, with 64-byte entries, up to 262144 sections are accepted.
  if (header.shnum > kMaxTableBytes / header.shentsize) return areas;
  std::optional<std::string> table = file.Read(header.shoff, header.shnum * header.shentsize);
  if (!table) return areas;
  // Every slice lies inside the table, because the table is exactly shnum * shentsize bytes.
  for (uint64_t i = 0; i < header.shnum; ++i) {
    Cursor cursor(std::string_view(*table).substr(i * header.shentsize, header.shentsize),
                  header.bigEndian);
    uint32_t name = 0;
    uint32_t type = 0;
    uint64_t flags = 0;
    uint64_t address = 0;
    NoteArea area;
    uint32_t link = 0;
    uint32_t info = 0;
    // Only type, offset, size and alignment are used; the other fields are read only to advance.
    if (!cursor.U32(name) || !cursor.U32(type) || !cursor.Word(header.is64, flags) ||
        !cursor.Word(header.is64, address) || !cursor.Word(header.is64, area.offset) ||
        !cursor.Word(header.is64, area.size) || !cursor.U32(link) || !cursor.U32(info) ||
        !cursor.Word(header.is64, area.align))
      continue;
    if (type == kSectionNote) areas.push_back(area);
  }
  return areas;
}

// Stripped files may have lost their section table; the note segments remain.
std::vector<NoteArea> SegmentNoteAreas(const FileReader& file, const ElfHeader& header) {
  std::vector<NoteArea> areas;
  // The program header sizes for 64-bit and 32-bit files.
  const uint16_t entrySize = header.is64 ? 56 : 32;
  if (header.phoff == 0 || header.phentsize < entrySize) return areas;
  // Both factors are 16 bits; the product is formed in 64 bits.
  const uint64_t tableSize = uint64_t{header.phnum} * header.phentsize;
  std::optional<std::string> table = file.Read(header.phoff, tableSize);
  if (!table) return areas;
  for (uint64_t i = 0; i < header.phnum; ++i) {
    Cursor cursor(std::string_view(*table).substr(i * header.phentsize, header.phentsize),
                  header.bigEndian);
    uint32_t type = 0;
    uint32_t flags = 0;
    uint64_t address = 0;
    uint64_t physical = 0;
    uint64_t memorySize = 0;
    NoteArea area;
    // The two layouts differ: 64-bit entries put the flags second, 32-bit entries put them just
    // before the alignment.
    bool read = header.is64
                    ? cursor.U32(type) && cursor.U32(flags) && cursor.U64(area.offset) &&
                          cursor.U64(address) && cursor.U64(physical) && cursor.U64(area.size) &&
                          cursor.U64(memorySize) && cursor.U64(area.align)
                    : cursor.U32(type) && cursor.Word(false, area.offset) &&
                          cursor.Word(false, address) && cursor.Word(false, physical) &&
                          cursor.Word(false, area.size) && cursor.Word(false, memorySize) &&
                          cursor.U32(flags) && cursor.Word(false, area.align);
    if (read && type == kSegmentNote) areas.push_back(area);
  }
  return areas;
}

std::optional<FileVersion> FindInAreas(const FileReader& file, const ElfHeader& header,
                                       const std::vector<NoteArea>& areas) {
  // The budget is shared by all areas of one call, so the sections and the segments each get their
  // own 4 MiB.
  uint64_t budget = kMaxNoteBytesPerTable;
  for (const NoteArea& area : areas) {
    // An area that is too large is skipped without using the budget, so smaller areas after it are
    // still read.
    if (area.size > kMaxNoteAreaBytes || area.size > budget) continue;
    budget -= area.size;
    std::optional<std::string> bytes = file.Read(area.offset, area.size);
    if (!bytes) continue;
    if (std::optional<FileVersion> version = FindNote(*bytes, header.bigEndian, area.align))
      return version;
  }
  return std::nullopt;
}

}  // namespace

std::optional<FileVersion> ReadFileVersion(std::string_view path) {
  std::optional<std::string> found = FindExistingNoCase(path);
  if (!found) return std::nullopt;
  FileReader file(ToOsPath(*found));
  std::optional<ElfHeader> header = ReadHeader(file);
  if (!header) return std::nullopt;
  // The segments are searched only when the sections yield no version, including when the section
  // table is absent or unreadable.
  if (std::optional<FileVersion> version =
          FindInAreas(file, *header, SectionNoteAreas(file, *header)))
    return version;
  return FindInAreas(file, *header, SegmentNoteAreas(file, *header));
}

}  // namespace zelvix::platform
