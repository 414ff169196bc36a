#include "netdata/archive/ZL.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "common/crc/Crc32.h"
#include "netdata/cipher/Diamond.h"
#include "platform/fs/Files.h"

namespace zelvix::netdata {

namespace {

using platform::EStreamError;
using platform::SeekOrigin;
using platform::TStream;

constexpr int64_t kBlockSize = 65536;
constexpr int64_t kDirectChunkSize = 1024 * 1024;
// Room made ahead for an entry's output; a larger entry grows as it inflates.
constexpr uint64_t kMostReserved = uint64_t(64) << 20;
// Deflate cannot expand data more than this, so a header that claims more
// than stored size times this is not believed for allocation.
constexpr uint64_t kMaxDeflateRatio = 1032;
constexpr int kLevelByIndex[4] = {0, 1, Z_DEFAULT_COMPRESSION, 9};
constexpr uint32_t kAttributeReadOnly = 0x01;
constexpr uint32_t kAttributeArchive = 0x20;

// Little-endian fields of the 56-byte header.
class HeaderBytes {
 public:
  std::array<uint8_t, kArchiveHeaderBytes> bytes{};

  uint64_t Get(size_t offset, size_t width) const {
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i)
      value |= uint64_t(bytes[offset + i]) << (8 * i);
    return value;
  }
  void Put(size_t offset, size_t width, uint64_t value) {
    for (size_t i = 0; i < width; ++i)
      bytes[offset + i] = uint8_t(value >> (8 * i));
  }
};

void DecodeFields(const HeaderBytes& raw, TArchiveHeader& header) {
  header.NameLength = uint16_t(raw.Get(6, 2));
  header.EntrySize = uint32_t(raw.Get(8, 4));
  header.Text2Length = uint16_t(raw.Get(12, 2));
  header.Text3Length = uint16_t(raw.Get(14, 2));
  header.OriginalSize = uint32_t(raw.Get(16, 4));
  header.StoredSize = uint32_t(raw.Get(20, 4));
  header.Attributes = uint32_t(raw.Get(24, 4));
  header.Crc = uint32_t(raw.Get(28, 4));
  header.CreationTime = raw.Get(32, 8);
  header.LastWriteTime = raw.Get(40, 8);
  header.Method = uint32_t(raw.Get(48, 4));
  header.Reserved = uint32_t(raw.Get(52, 4));
}

std::string ReadText(TStream& stream, uint16_t length) {
  std::string text(length, '\0');
  stream.ReadBuffer(text.data(), length);
  return text;
}

// The entry's stored data and no further, so that a damaged entry can never
// make extraction read into the next one.
class BoundedStream : public TStream {
 public:
  BoundedStream(TStream& source, int64_t limit) : source_(source), left_(limit) {}
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t got = source_.Read(buffer, std::min(count, left_));
    if (got > 0) left_ -= got;
    return got;
  }
  int64_t Write(const void*, int64_t) override { throw EStreamError("Stream write error"); }
  int64_t Seek(int64_t, SeekOrigin) override { throw EStreamError("Stream seek error"); }

 private:
  TStream& source_;
  int64_t left_;
};

// Archive bytes held by the caller, read in place.
class ByteViewStream : public TStream {
 public:
  explicit ByteViewStream(std::string_view bytes) : bytes_(bytes) {}
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t got = std::clamp<int64_t>(int64_t(bytes_.size()) - position_, 0, count);
    if (got > 0) std::memcpy(buffer, bytes_.data() + position_, size_t(got));
    position_ += got;
    return got;
  }
  int64_t Write(const void*, int64_t) override { throw EStreamError("Stream write error"); }
  int64_t Seek(int64_t offset, SeekOrigin origin) override {
    const int64_t base = origin == SeekOrigin::Beginning ? 0
                         : origin == SeekOrigin::Current ? position_
                                                         : int64_t(bytes_.size());
    if (base + offset < 0) throw EStreamError("Stream seek before the beginning");
    position_ = base + offset;
    return position_;
  }

 private:
  std::string_view bytes_;
  int64_t position_ = 0;
};

// Collects an extracted entry, room made once for what the header promises as
// far as the stored size can honestly give it. The stored size is the
// header's word too: only the bytes the archive really holds after the header
// bound it, or a forged header would have gigabytes reserved. Inflate writes
// straight into the string through Room/Filled, sparing a copy per chunk.
class StringSink : public TStream {
 public:
  StringSink(const TArchiveHeader& header, int64_t bytesLeft) {
    const uint64_t stored =
        std::min<uint64_t>(header.StoredSize, uint64_t(std::max<int64_t>(bytesLeft, 0)));
    const uint64_t mostPossible = stored * kMaxDeflateRatio + 64;
    bytes_.reserve(size_t(std::min({uint64_t(header.OriginalSize), mostPossible, kMostReserved})));
  }
  int64_t Read(void*, int64_t) override { throw EStreamError("Stream read error"); }
  int64_t Write(const void* buffer, int64_t count) override {
    std::memcpy(Room(size_t(count)), buffer, size_t(count));
    Filled(size_t(count));
    return count;
  }
  int64_t Seek(int64_t, SeekOrigin) override { return int64_t(filled_); }

  // Space for count more bytes after those filled; the reservation is sized
  // in one step so that it is cleared once, not chunk by chunk.
  uint8_t* Room(size_t count) {
    if (bytes_.size() - filled_ < count)
      bytes_.resize(std::max(filled_ + count, bytes_.capacity()));
    return reinterpret_cast<uint8_t*>(bytes_.data()) + filled_;
  }
  void Filled(size_t count) { filled_ += count; }
  size_t Spare() const { return bytes_.capacity() - filled_; }
  std::string Take() {
    bytes_.resize(filled_);
    return std::move(bytes_);
  }

 private:
  std::string bytes_;
  size_t filled_ = 0;
};

void ShowProgress(int64_t left, int64_t total) {
  int32_t value = total == 0 ? 99 : 100 - PercentOf(left, total);
  if (value > 99) value = 99;
  std::printf(" %%%2d\b\b\b\b", value);
  std::fflush(stdout);
}

// The progress of every 64 KB block finished between done bytes before and
// after: one step per block, as a block-by-block copy shows it, whatever
// amount the decoder delivered at once.
void ShowBlockProgress(int64_t before, int64_t after, int64_t total) {
  for (int64_t end = (before / kBlockSize + 1) * kBlockSize; after > before; end += kBlockSize) {
    const int64_t done = std::min(end, total);
    if (done > after) break;
    ShowProgress(total - done, total);
    if (done == total) break;
  }
}

void EndProgress() {
  std::fputs("    \b\b\b\b", stdout);
  std::fflush(stdout);
}

std::string Hex4(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%4.4X", value);
  return text;
}

void SetFileTimesFromHeader(TStream* dest, const TArchiveHeader& header) {
  auto* file = dynamic_cast<platform::TFileStream*>(dest);
  if (!file || (header.LastWriteTime & 0xFFFFFFFFu) == 0) return;
  const std::optional<int64_t> writeNs = platform::FileTimeToUnixNs(header.LastWriteTime);
  if (!writeNs) return;  // a time no file can carry is not set
  const int64_t ns = *writeNs;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = ns / 1000000000;
  times[1].tv_nsec = ns % 1000000000;
  if (times[1].tv_nsec < 0) {
    times[1].tv_nsec += 1000000000;
    --times[1].tv_sec;
  }
  futimens(file->Handle(), times);
}

// Inflates exactly expected bytes from input into dest, updating crc; false
// when the stream is damaged or ends early.
bool InflateEntry(TStream& input, TStream* dest, int64_t expected, uint32_t flags, uint32_t& crc) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, inflateEnd);
  std::vector<uint8_t> in(static_cast<size_t>(kBlockSize));
  // A string sink takes the output in place; anything else gets it copied
  // from a block buffer.
  auto* direct = dynamic_cast<StringSink*>(dest);
  std::vector<uint8_t> out(direct ? 0 : static_cast<size_t>(kBlockSize));
  int64_t left = expected;
  bool inputEnded = false;
  bool streamEnded = false;
  while (left > 0) {
    // inflate copies the last 32 KB of its output into its window on every
    // call, so larger direct chunks save that copy while each still stays in
    // cache for its CRC. Past the reservation the string grows by blocks, so
    // a header claiming more than the stored data can give never gets more
    // room than the output really fills.
    const int64_t chunk =
        direct ? std::clamp<int64_t>(int64_t(direct->Spare()), kBlockSize, kDirectChunkSize)
               : kBlockSize;
    const int64_t want = std::min(left, chunk);
    uint8_t* const target = direct ? direct->Room(size_t(want)) : out.data();
    zs.next_out = target;
    zs.avail_out = uInt(want);
    while (zs.avail_out > 0) {
      if (streamEnded) return false;
      if (zs.avail_in == 0 && !inputEnded) {
        const int64_t got = input.Read(in.data(), kBlockSize);
        if (got <= 0) inputEnded = true;
        zs.next_in = in.data();
        zs.avail_in = uInt(std::max<int64_t>(got, 0));
      }
      const uInt before = zs.avail_out;
      const int status = inflate(&zs, Z_NO_FLUSH);
      if (status == Z_STREAM_END) {
        streamEnded = true;
      } else if (status != Z_OK && status != Z_BUF_ERROR) {
        return false;
      }
      if (zs.avail_out == before && zs.avail_in == 0 && inputEnded) return false;
    }
    crc = common::SwappedCRC32(crc, size_t(want), target);
    if (direct)
      direct->Filled(size_t(want));
    else if (dest)
      dest->WriteBuffer(target, want);
    if (flags & kArchiveFlagProgress)
      ShowBlockProgress(expected - left, expected - left + want, expected);
    left -= want;
  }
  if (flags & kArchiveFlagProgress) EndProgress();
  return true;
}

// An entry whose stored and original sizes are both at most this is
// inflated in one call into memory of its known size; larger ones stream.
constexpr int64_t kWholeEntryLimit = int64_t(64) << 20;

libdeflate_decompressor* Decompressor() {
  struct Holder {
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    ~Holder() { libdeflate_free_decompressor(decompressor); }
  };
  thread_local Holder holder;
  return holder.decompressor;
}

// The stored CRC of bytes: the standard CRC-32 with its bytes reversed.
uint32_t StoredCrcOf(const void* bytes, size_t count) {
  return ~common::SwappedCRC32(0xFFFFFFFFu, count, bytes);
}

enum class WholeResult { Done, CrcMismatch, Stream };

// Inflates an entry of known size in one call, with its CRC taken at memory
// speed. Stream: the entry is too large, or the fast decoder refused it; the
// stored bytes read so far are then in stored, for the streaming path, which
// decides exactly as before.
WholeResult InflateWhole(TStream& input, TStream* dest, const TArchiveHeader& header,
                         uint32_t flags, std::string& stored) {
  const int64_t expected = header.OriginalSize;
  if (expected > kWholeEntryLimit || int64_t(header.StoredSize) > kWholeEntryLimit ||
      uint64_t(expected) > uint64_t(header.StoredSize) * kMaxDeflateRatio + 64)
    return WholeResult::Stream;
  // The stored bytes are taken as they arrive: room follows what the archive
  // really holds, not what its header claims.
  int64_t got = 0;
  while (got < int64_t(header.StoredSize)) {
    const int64_t step = std::min<int64_t>(int64_t(header.StoredSize) - got,
                                           std::clamp<int64_t>(got, kBlockSize, kDirectChunkSize));
    stored.resize(size_t(got + step));
    const int64_t n = input.Read(stored.data() + got, step);
    if (n <= 0) break;
    got += n;
  }
  stored.resize(size_t(got));
  if (uint64_t(expected) > uint64_t(got) * kMaxDeflateRatio + 64) return WholeResult::Stream;
  auto* direct = dynamic_cast<StringSink*>(dest);
  std::string own;
  uint8_t* out;
  if (direct) {
    out = direct->Room(size_t(expected));
  } else {
    own.resize(size_t(expected));
    out = reinterpret_cast<uint8_t*>(own.data());
  }
  if (libdeflate_zlib_decompress(Decompressor(), stored.data(), stored.size(), out,
                                 size_t(expected), nullptr) != LIBDEFLATE_SUCCESS)
    return WholeResult::Stream;
  if (flags & kArchiveFlagProgress) {
    ShowBlockProgress(0, expected, expected);
    EndProgress();
  }
  // The bytes stay in dest when their CRC does not match, as the streaming
  // path leaves what it wrote.
  const bool crcMatches = StoredCrcOf(out, size_t(expected)) == header.Crc;
  if (direct)
    direct->Filled(size_t(expected));
  else if (dest)
    dest->WriteBuffer(out, expected);
  return crcMatches ? WholeResult::Done : WholeResult::CrcMismatch;
}

// Deflates source into output at the given zlib level; returns the CRC register.
uint32_t DeflateEntry(TStream& source, TStream& output, int64_t size, int level, uint32_t flags) {
  z_stream zs{};
  if (deflateInit(&zs, level) != Z_OK) throw EDecompressionError("Compression error");
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, deflateEnd);
  std::vector<uint8_t> in(static_cast<size_t>(kBlockSize));
  std::vector<uint8_t> out(static_cast<size_t>(kBlockSize));
  uint32_t crc = 0xFFFFFFFFu;  // the swapped register of what was read so far
  int64_t left = size;
  auto pump = [&](int flush) {
    int status;
    do {
      zs.next_out = out.data();
      zs.avail_out = uInt(out.size());
      status = deflate(&zs, flush);
      if (status == Z_STREAM_ERROR) throw EDecompressionError("Compression error");
      output.WriteBuffer(out.data(), int64_t(out.size() - zs.avail_out));
    } while (zs.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
  };
  while (left > 0) {
    const int64_t step = std::min(left, kBlockSize);
    source.ReadBuffer(in.data(), step);
    crc = common::SwappedCRC32(crc, size_t(step), in.data());
    zs.next_in = in.data();
    zs.avail_in = uInt(step);
    pump(Z_NO_FLUSH);
    left -= step;
    if (flags & kArchiveFlagProgress) ShowProgress(left, size);
  }
  if (flags & kArchiveFlagProgress) EndProgress();
  pump(Z_FINISH);
  return crc;
}

void WriteU32(TStream& stream, uint32_t value) {
  const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                            uint8_t(value >> 24)};
  stream.WriteBuffer(bytes, 4);
}

}  // namespace

std::optional<TArchiveFileData> ArchiveFileDataOf(std::string_view path) {
  struct stat info;
  if (stat(platform::ToOsPath(path).c_str(), &info) != 0) return std::nullopt;
  TArchiveFileData data;
  const int64_t ns = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  data.LastWriteTime = platform::UnixNsToFileTime(ns);
  data.CreationTime = data.LastWriteTime;
  data.Attributes = kAttributeArchive | ((info.st_mode & S_IWUSR) ? 0 : kAttributeReadOnly);
  return data;
}

void ReadArchiveHeader(TStream& stream, TArchiveHeader& header, uint32_t flags) {
  header = TArchiveHeader{};
  header.HeaderPos = uint32_t(stream.Position());
  HeaderBytes raw;
  stream.ReadBuffer(raw.bytes.data(), 4);
  header.Signature = uint32_t(raw.Get(0, 4));
  if (header.IsEnd()) return;
  if (!header.IsEntry()) {
    if (flags & kArchiveFlagTolerant) {
      header.Signature = kEndMarker;
      return;
    }
    throw EDecompressionError("Illegal signature in file.");
  }
  stream.ReadBuffer(raw.bytes.data() + 4, 2);
  header.HeaderSize = uint16_t(raw.Get(4, 2));
  const uint16_t known = std::min(header.HeaderSize, kArchiveHeaderSize);
  stream.ReadBuffer(raw.bytes.data() + 6, known);
  if (header.HeaderSize > kArchiveHeaderSize)
    stream.Seek(header.HeaderSize - kArchiveHeaderSize, SeekOrigin::Current);
  DecodeFields(raw, header);
  header.FileName = ReadText(stream, header.NameLength);
  header.Text2 = ReadText(stream, header.Text2Length);
  header.Text3 = ReadText(stream, header.Text3Length);
}

void WriteArchiveHeader(TStream& stream, const TArchiveHeader& header) {
  HeaderBytes raw;
  raw.Put(0, 4, kEntrySignature);
  raw.Put(4, 2, kArchiveHeaderSize);
  raw.Put(6, 2, header.FileName.size());
  raw.Put(8, 4,
          kArchiveHeaderBytes + header.FileName.size() + header.Text2.size() + header.Text3.size() +
              header.StoredSize);
  raw.Put(12, 2, header.Text2.size());
  raw.Put(14, 2, header.Text3.size());
  raw.Put(16, 4, header.OriginalSize);
  raw.Put(20, 4, header.StoredSize);
  raw.Put(24, 4, header.Attributes);
  raw.Put(28, 4, header.Crc);
  raw.Put(32, 8, header.CreationTime);
  raw.Put(40, 8, header.LastWriteTime);
  raw.Put(48, 4, header.Method);
  raw.Put(52, 4, header.Reserved);
  stream.WriteBuffer(raw.bytes.data(), int64_t(raw.bytes.size()));
  stream.WriteString(header.FileName);
  stream.WriteString(header.Text2);
  stream.WriteString(header.Text3);
}

int32_t ExtractArchiveEntry(TStream* dest, TStream& source, const TArchiveHeader& header,
                            uint32_t flags, std::string_view key) {
  try {
    BoundedStream stored(source, header.StoredSize);
    const uint32_t scramble = header.Method & kScrambleMask;
    std::unique_ptr<TDiamondDecryptionStream> decryption;
    TStream* input = &stored;
    if (scramble == kScrambleDiamond) {
      decryption = std::make_unique<TDiamondDecryptionStream>(stored, key);
      input = decryption.get();
    } else if (scramble != kScrambleNone) {
      throw EDecompressionError("Unknown scramble method: " + Hex4(scramble));
    }
    std::string whole;
    switch (InflateWhole(*input, dest, header, flags, whole)) {
      case WholeResult::Done:
        SetFileTimesFromHeader(dest, header);
        return kExtractOk;
      case WholeResult::CrcMismatch:
        return kExtractCrcMismatch;
      case WholeResult::Stream:
        break;
    }
    // What the whole-entry path read is read again from memory.
    ByteViewStream readAgain(whole);
    if (!whole.empty() || header.StoredSize == 0) input = &readAgain;
    uint32_t crc = 0xFFFFFFFFu;
    if (!InflateEntry(*input, dest, header.OriginalSize, flags, crc)) return kExtractFailed;
    if (~crc != header.Crc) return kExtractCrcMismatch;
    SetFileTimesFromHeader(dest, header);
    return kExtractOk;
  } catch (const std::exception&) {
    return kExtractFailed;
  }
}

int32_t AddArchiveEntry(TStream& archive, TStream& source, std::string_view name, int levelIndex,
                        const TArchiveFileData* fileData, uint32_t flags, std::string_view key,
                        TArchiveHeader* header) {
  TArchiveHeader work = header ? *header : TArchiveHeader{};
  const int64_t size = source.Size() - source.Position();
  work.OriginalSize = uint32_t(size);
  work.FileName = std::string(name);
  if (fileData) {
    work.CreationTime = fileData->CreationTime;
    work.LastWriteTime = fileData->LastWriteTime;
    work.Attributes = fileData->Attributes;
  }
  const uint32_t scramble = flags & kScrambleMask;
  if (scramble != kScrambleNone && scramble != kScrambleDiamond)
    throw std::runtime_error("Error: Unknown Encryption Method: " + Hex4(scramble));
  levelIndex = std::clamp(levelIndex, 0, 3);
  work.Method = (work.Method | scramble) + uint32_t(levelIndex);
  const int64_t headerStart = archive.Position();
  WriteArchiveHeader(archive, work);
  const int64_t dataStart = archive.Position();
  uint32_t crc;
  if (scramble == kScrambleDiamond) {
    TDiamondEncryptionStream encryption(archive, key);
    crc = DeflateEntry(source, encryption, size, kLevelByIndex[levelIndex], flags);
    encryption.Flush();
  } else {
    crc = DeflateEntry(source, archive, size, kLevelByIndex[levelIndex], flags);
  }
  const int64_t dataEnd = archive.Position();
  work.StoredSize = uint32_t(dataEnd - dataStart);
  work.Crc = ~crc;
  archive.SetPosition(headerStart);
  WriteArchiveHeader(archive, work);
  archive.Seek(0, SeekOrigin::End);
  if (header) *header = work;
  return 0;
}

int32_t PercentOf(int64_t a, int64_t b) {
  if (b == 0) return 0;
  return int32_t(std::nearbyint(double(a) * 100.0 / double(b)));
}

TArchiveWriter::TArchiveWriter(TStream& archive) : archive_(archive) {
  WriteU32(archive_, kArchiveMagic);
}

void TArchiveWriter::Add(TStream& source, std::string_view name, int levelIndex,
                         const TArchiveFileData* fileData, uint32_t flags, std::string_view key) {
  AddArchiveEntry(archive_, source, name, levelIndex, fileData, flags, key, nullptr);
}

void TArchiveWriter::Add(std::string_view bytes, std::string_view name, int levelIndex) {
  platform::TMemoryStream source{std::string(bytes)};
  Add(source, name, levelIndex);
}

void TArchiveWriter::Finish() {
  WriteU32(archive_, kEndMarker);
}

TArchiveReader::TArchiveReader(TStream& archive, uint32_t headerFlags)
    : archive_(archive), headerFlags_(headerFlags) {}

bool TArchiveReader::Open() {
  uint8_t bytes[4];
  if (archive_.Read(bytes, 4) != 4) return false;
  const uint32_t magic = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                         uint32_t(bytes[3]) << 24;
  dataStart_ = -1;
  return magic == kArchiveMagic;
}

bool TArchiveReader::Next() {
  if (dataStart_ >= 0) archive_.SetPosition(dataStart_ + header_.StoredSize);
  ReadArchiveHeader(archive_, header_, headerFlags_);
  if (header_.IsEnd()) {
    dataStart_ = -1;
    return false;
  }
  dataStart_ = archive_.Position();
  return true;
}

int32_t TArchiveReader::Extract(TStream* dest, std::string_view key) {
  if (dataStart_ < 0) return kExtractFailed;
  archive_.SetPosition(dataStart_);
  return ExtractArchiveEntry(dest, archive_, header_, 0, key);
}

std::optional<std::string> TArchiveReader::ExtractBytes(std::string_view key) {
  StringSink dest(header_, dataStart_ < 0 ? 0 : archive_.Size() - dataStart_);
  if (Extract(&dest, key) != kExtractOk) return std::nullopt;
  return dest.Take();
}

std::optional<std::string> ReadFirstArchiveEntry(std::string_view archiveBytes,
                                                 std::string_view key, std::string* why,
                                                 int64_t maxSize) {
  auto refuse = [why](std::string reason) -> std::optional<std::string> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  ByteViewStream archive(archiveBytes);
  TArchiveReader reader(archive);
  try {
    if (!reader.Open()) return refuse("No archive signature");
    if (!reader.Next()) return refuse("The archive holds no entry");
  } catch (const std::exception& error) {
    return refuse(error.what());
  }
  if (maxSize >= 0 && int64_t(reader.Header().OriginalSize) > maxSize)
    return refuse("Entry " + reader.Header().FileName + " holds " +
                  std::to_string(reader.Header().OriginalSize) + " bytes, more than the " +
                  std::to_string(maxSize) + " allowed");
  StringSink dest(reader.Header(), int64_t(archiveBytes.size()) - archive.Position());
  switch (reader.Extract(&dest, key)) {
    case kExtractOk:
      return dest.Take();
    case kExtractCrcMismatch:
      return refuse("CRC error in entry " + reader.Header().FileName);
    default:
      return refuse("Damaged or truncated entry " + reader.Header().FileName);
  }
}

}  // namespace zelvix::netdata
