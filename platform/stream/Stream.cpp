/*
 * Provides byte streams. The base TStream builds Size, whole-buffer reads and writes, copying and
 * read-to-end on Read, Write and Seek alone, which each stream class supplies. TMemoryStream keeps
 * its bytes in a string with its own position, and TFileStream wraps a POSIX file descriptor. The
 * base methods loop over partial transfers and throw when a step makes no progress.
 */
#include "platform/stream/Stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/fs/Files.h"

namespace zelvix::platform {

namespace {

// CopyFrom moves at most this many bytes per step: 150000 bytes go as 65536, 65536 and 18928.
constexpr int64_t kCopyChunk = 64 * 1024;

// Returns the target without range checks; callers refuse or accept it. An unknown origin keeps
// the position.
int64_t Resolve(int64_t offset, SeekOrigin origin, int64_t position, int64_t size) {
  switch (origin) {
    case SeekOrigin::Beginning:
      return offset;
    case SeekOrigin::Current:
      return position + offset;
    case SeekOrigin::End:
      return size + offset;
  }
  return position;
}

}  // namespace

void TStream::SetSize(int64_t) {
  throw EStreamError("Stream size cannot be changed");
}

// Costs three seeks and puts the position back; TFileStream uses fstat first and falls back here.
int64_t TStream::Size() {
  const int64_t position = Seek(0, SeekOrigin::Current);
  const int64_t size = Seek(0, SeekOrigin::End);
  Seek(position, SeekOrigin::Beginning);
  return size;
}

// Read may return fewer bytes than asked, so it loops. A return of 0 at the end of data throws
// rather than giving a short buffer.
void TStream::ReadBuffer(void* buffer, int64_t count) {
  auto* bytes = static_cast<char*>(buffer);
  while (count > 0) {
    const int64_t got = Read(bytes, count);
    if (got <= 0) throw EStreamError("Stream read error");
    bytes += got;
    count -= got;
  }
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  const auto* bytes = static_cast<const char*>(buffer);
  while (count > 0) {
    const int64_t put = Write(bytes, count);
    if (put <= 0) throw EStreamError("Stream write error");
    bytes += put;
    count -= put;
  }
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  // A count of 0 means the whole source from its start, whatever its position. An empty source
  // copies nothing and returns 0.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  // One buffer serves every step, sized to min(count, 64 KiB).
  std::string chunk(size_t(std::min(count, kCopyChunk)), '\0');
  int64_t copied = 0;
  while (copied < count) {
    const int64_t step = std::min(count - copied, kCopyChunk);
    source.ReadBuffer(chunk.data(), step);
    WriteBuffer(chunk.data(), step);
    copied += step;
  }
  return copied;
}

// Stops at the first Read that returns 0 or less. Errors that a Read throws pass through.
std::string TStream::ReadRest() {
  std::string rest;
  char chunk[16384];
  for (;;) {
    const int64_t got = Read(chunk, sizeof chunk);
    if (got <= 0) break;
    rest.append(chunk, size_t(got));
  }
  return rest;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  const int64_t size = int64_t(data_.size());
  // The position may lie past the end after a Seek; reading there gives 0.
  if (count <= 0 || position_ >= size) return 0;
  const int64_t moved = std::min(count, size - position_);
  std::memcpy(buffer, data_.data() + position_, size_t(moved));
  position_ += moved;
  return moved;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t end = position_ + count;
  // Writing past the end fills the gap with zero bytes: size 4, position 10, 2 bytes written gives
  // size 12 with bytes 4 to 9 zero.
  if (end > int64_t(data_.size())) data_.resize(size_t(end));
  std::memcpy(data_.data() + position_, buffer, size_t(count));
  position_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, SeekOrigin origin) {
  const int64_t target = Resolve(offset, origin, position_, int64_t(data_.size()));
  // Only negative targets are refused; a target past the end is kept.
  if (target < 0) throw EStreamError("Stream seek before the beginning");
  position_ = target;
  return position_;
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) throw EStreamError("Negative stream size");
  data_.resize(size_t(newSize));
  position_ = std::min(position_, newSize);
}

void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

std::string TMemoryStream::TakeBytes() {
  std::string bytes = std::move(data_);
  // Leaves the stream empty at position 0, since a moved-from string's content is not specified.
  Clear();
  return bytes;
}

void TMemoryStream::LoadFromFile(std::string_view path) {
  std::optional<std::string> content = ReadWholeFile(path);
  if (!content) throw EStreamError("Cannot open file \"" + std::string(path) + "\"");
  data_ = std::move(*content);
  position_ = 0;
}

void TMemoryStream::SaveToFile(std::string_view path, mode_t newFileMode) const {
  try {
    AtomicWriteFile(path, data_, newFileMode);
  } catch (const EPathError& error) {
    throw EStreamError(error.what());
  }
}

TFileStream::TFileStream(std::string_view path, Mode mode, mode_t newFileMode) : path_(path) {
  std::string osPath = ToOsPath(path);
  // When FindExistingNoCase finds a path, that file is opened; otherwise the given path is used,
  // which Create then makes.
  if (std::optional<std::string> found = FindExistingNoCase(path)) osPath = ToOsPath(*found);
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::OpenRead:
      flags |= O_RDONLY;
      break;
    case Mode::OpenReadWrite:
      flags |= O_RDWR;
      break;
    case Mode::Create:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
  }
  // A FIFO opened only for reading would wait in open() for a writer that
  // may never come: it is opened without waiting and refused.
  if (mode == Mode::OpenRead) flags |= O_NONBLOCK;
  // An open interrupted by a signal is retried.
  do {
    fd_ = ::open(osPath.c_str(), flags, newFileMode);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    throw EStreamError("Cannot open file \"" + path_ + "\": " + std::strerror(errno));
  }
  // Only read-only opens are checked for devices and have O_NONBLOCK cleared afterwards.
  if (mode != Mode::OpenRead) return;
  struct stat info;
  // A device reads without end (/dev/zero, /dev/urandom) or blocks: no file
  // that is read whole, a picture or a listing, is one.
  if (::fstat(fd_, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) ||
                                   S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))) {
    ::close(fd_);
    fd_ = -1;
    throw EStreamError("Cannot open file \"" + path_ + "\": it is not a regular file");
  }
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

// May return fewer bytes than asked, and returns 0 at the end of the file.
int64_t TFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, size_t(count));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw EStreamError("Cannot read \"" + path_ + "\": " + std::strerror(errno));
    return got;
  }
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  for (;;) {
    const ssize_t put = ::write(fd_, buffer, size_t(count));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) throw EStreamError("Cannot write \"" + path_ + "\": " + std::strerror(errno));
    return put;
  }
}

int64_t TFileStream::Seek(int64_t offset, SeekOrigin origin) {
  const int whence = origin == SeekOrigin::Beginning ? SEEK_SET
                     : origin == SeekOrigin::Current ? SEEK_CUR
                                                     : SEEK_END;
  const off_t result = ::lseek(fd_, off_t(offset), whence);
  if (result < 0) throw EStreamError("Cannot seek in \"" + path_ + "\"");
  return int64_t(result);
}

void TFileStream::SetSize(int64_t newSize) {
  if (::ftruncate(fd_, off_t(newSize)) != 0) {
    throw EStreamError("Cannot resize \"" + path_ + "\": " + std::strerror(errno));
  }
  // Moves the position back to the new end when it lay beyond it, as TMemoryStream::SetSize does.
  if (Position() > newSize) SetPosition(newSize);
}

int64_t TFileStream::Size() {
  struct stat info;
  // fstat gives the size without moving the position; seeking is the fallback.
  if (::fstat(fd_, &info) != 0) return TStream::Size();
  return int64_t(info.st_size);
}

}  // namespace zelvix::platform
