/*
 * Builds one-entry ZL archives with zlib and checks received ones against the same layout
 * constants. ZlArchive deflates the bytes and writes a little-endian header with
 * Put16/Put32/Put64, then the name, the compressed data and the end marker. CheckZlArchive starts
 * after the magic and walks entries until the end marker, reading header fields with Get16/Get32
 * at fixed offsets from each entry signature. It inflates unscrambled entries and compares their
 * CRC in the byte order StoredCrc produces.
 */
#include "ZlBytes.h"

#include <zlib.h>

namespace zelvix::updateserver {
namespace {

constexpr uint32_t kMagic = 0x1A1A4C5A;
constexpr uint32_t kEndMarker = 0x1A4C1A5A;
constexpr uint32_t kEntrySignature = 0x5A4C4C5A;
// 4 signature bytes + 2 size-field bytes + kHeaderSizeField (50) = 56, the fixed header that the
// entry length field counts.
constexpr size_t kHeaderBytes = 56;
constexpr uint16_t kHeaderSizeField = 50;  // header bytes after the size field
constexpr uint32_t kLevelIndexBest = 3;
// Any of these bits in an entry's method word marks it scrambled; the checker then skips inflating
// and the CRC check.
constexpr uint32_t kScrambleMask = 0xF000;
// Far above any listing or backup the client sends; a bigger claim is a fault.
constexpr uint32_t kMaxOriginalSize = 256u << 20;

// Low byte first: 0x1234 is written as 0x34, 0x12.
void Put16(std::string& out, uint16_t value) {
  out += char(value & 0xFF);
  out += char(value >> 8);
}
void Put32(std::string& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out += char((value >> shift) & 0xFF);
}
void Put64(std::string& out, uint64_t value) {
  Put32(out, uint32_t(value));
  Put32(out, uint32_t(value >> 32));
}

// The caller must have checked that bytes at and at + 1 exist.
uint32_t Get16(std::string_view bytes, size_t at) {
  return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8;
}
uint32_t Get32(std::string_view bytes, size_t at) {
  return Get16(bytes, at) | Get16(bytes, at + 2) << 16;
}

// crc32(0, nullptr, 0) yields zlib's initial register value; the size is narrowed to uInt.
uint32_t Crc32(std::string_view bytes) {
  return uint32_t(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                        uInt(bytes.size())));
}

// The archive stores the CRC register with its bytes reversed: read as a
// little-endian word it is the byte-swapped standard CRC-32.
uint32_t StoredCrc(uint32_t standard) {
  // Reverses the four bytes: 0x11223344 becomes 0x44332211.
  return (standard >> 24) | ((standard >> 8) & 0xFF00) | ((standard << 8) & 0xFF0000) |
         (standard << 24);
}

std::string Deflate(std::string_view bytes) {
  // compressBound is the worst case, so a single compress2 call fits; the string is then cut to
  // the size actually produced.
  uLongf size = compressBound(uLong(bytes.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(bytes.data()), uLong(bytes.size()), Z_BEST_COMPRESSION);
  out.resize(size);
  return out;
}

// Inflates exactly one zlib stream; false when it is damaged, shorter than
// stored or inflates to another size than expected.
bool Inflate(std::string_view stored, uint32_t expected, std::string& out) {
  // The output holds exactly the expected size, so a stream that would inflate further never
  // reaches Z_STREAM_END and fails.
  out.assign(expected, '\0');
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
  z.avail_in = uInt(stored.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  const int status = inflate(&z, Z_FINISH);
  // total_out catches a stream that ends before filling the expected size.
  const bool ok = status == Z_STREAM_END && z.total_out == expected;
  inflateEnd(&z);
  return ok;
}

}  // namespace

std::string ZlArchive(std::string_view name, std::string_view bytes, uint64_t fileTime,
                      bool badCrc) {
  const std::string stored = Deflate(bytes);
  uint32_t crc = StoredCrc(Crc32(bytes));
  // Flipping one bit guarantees the checker reports a CRC mismatch.
  if (badCrc) crc ^= 0x00010000;
  std::string out;
  Put32(out, kMagic);
  Put32(out, kEntrySignature);
  Put16(out, kHeaderSizeField);
  Put16(out, uint16_t(name.size()));
  Put32(out, uint32_t(kHeaderBytes + name.size() + stored.size()));
  Put16(out, 0);  // second string
  Put16(out, 0);  // third string
  Put32(out, uint32_t(bytes.size()));
  Put32(out, uint32_t(stored.size()));
  Put32(out, 0);  // attributes
  Put32(out, crc);
  Put64(out, fileTime);
  Put64(out, fileTime);
  Put32(out, kLevelIndexBest);
  Put32(out, 0);
  out += name;
  out += stored;
  Put32(out, kEndMarker);
  return out;
}

TZlCheck CheckZlArchive(std::string_view bytes) {
  TZlCheck check;
  auto fail = [&check](std::string problem) {
    check.problem = std::move(problem);
    return check;
  };
  if (bytes.size() < 4 || Get32(bytes, 0) != kMagic) return fail("no magic");
  size_t at = 4;
  for (;;) {
    // at never passes size here: every advance was bounded by the entry-cut check, so the
    // subtraction cannot wrap.
    if (bytes.size() - at < 4) return fail("ends without end marker");
    const uint32_t signature = Get32(bytes, at);
    if (signature == kEndMarker) {
      if (at + 4 != bytes.size()) return fail("bytes after end marker");
      check.ok = true;
      return check;
    }
    if (signature != kEntrySignature) return fail("foreign signature");
    if (bytes.size() - at < 6) return fail("header cut");
    const size_t headerSize = Get16(bytes, at + 4);
    if (headerSize < kHeaderSizeField) return fail("short header");
    // With headerSize at least 50, this guarantees every fixed field read below, up to at + 51,
    // lies inside bytes.
    if (bytes.size() - at < 6 + headerSize) return fail("header cut");
    TZlEntry entry;
    const size_t nameLength = Get16(bytes, at + 6);
    // Three strings follow the header: the name and two others whose lengths sit at offsets 12 and
    // 14; the data comes after all of them.
    const size_t strings = nameLength + Get16(bytes, at + 12) + Get16(bytes, at + 14);
    entry.originalSize = Get32(bytes, at + 16);
    entry.storedSize = Get32(bytes, at + 20);
    const uint32_t crc = Get32(bytes, at + 28);
    const uint32_t method = Get32(bytes, at + 48);
    const size_t dataAt = at + 6 + headerSize + strings;
    // Testing dataAt > size first keeps the subtraction from wrapping.
    if (dataAt > bytes.size() || bytes.size() - dataAt < entry.storedSize) return fail("entry cut");
    entry.name = std::string(bytes.substr(at + 6 + headerSize, nameLength));
    // Scrambled entries are only stepped over; their crcOk stays false.
    if ((method & kScrambleMask) == 0) {
      // Capped before Inflate allocates the expected size.
      if (entry.originalSize > kMaxOriginalSize) return fail("entry too large");
      std::string plain;
      if (!Inflate(bytes.substr(dataAt, entry.storedSize), entry.originalSize, plain))
        return fail("entry does not inflate: " + entry.name);
      entry.crcOk = StoredCrc(Crc32(plain)) == crc;
      if (!entry.crcOk) return fail("CRC mismatch: " + entry.name);
    }
    at = dataAt + entry.storedSize;
    check.entries.push_back(std::move(entry));
  }
}

}  // namespace zelvix::updateserver
