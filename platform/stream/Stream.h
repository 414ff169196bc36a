// Byte streams: the one interface through which every file format of the
// system (archives, pictures, listings, HTTP bodies) reads and writes.
//
// Counts are 64-bit; Read and Write return how many bytes they moved, which
// may be fewer than asked (0 at the end of a stream). ReadBuffer and
// WriteBuffer are the all-or-nothing forms and raise EStreamError when the
// stream runs short, so a decoder can never read past what is there.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zelvix::platform {

class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class SeekOrigin { Beginning, Current, End };

class TStream {
 public:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  virtual ~TStream() = default;

  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // The new position from the beginning; a stream that cannot seek raises.
  virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
  // Cuts or extends the stream; streams without a size raise.
  virtual void SetSize(int64_t newSize);

  int64_t Position() { return Seek(0, SeekOrigin::Current); }
  void SetPosition(int64_t position) { Seek(position, SeekOrigin::Beginning); }
  // Measured by seeking to the end and back.
  virtual int64_t Size();

  // Raise EStreamError ("Stream read error" / "Stream write error") unless
  // exactly count bytes moved.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  void WriteString(std::string_view bytes) { WriteBuffer(bytes.data(), int64_t(bytes.size())); }
  // Copies count bytes from source's position; count 0 copies the whole
  // source from its beginning. Returns the bytes copied; raises when the
  // source runs short.
  int64_t CopyFrom(TStream& source, int64_t count);
  // Everything from the current position to the end.
  std::string ReadRest();
};

// A growable block of memory.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string bytes) : data_(std::move(bytes)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  int64_t Size() override { return int64_t(data_.size()); }

  void Clear();
  const char* Memory() const { return data_.data(); }
  char* Memory() { return data_.data(); }
  const std::string& Bytes() const { return data_; }
  // Takes the bytes out; the stream is empty afterwards.
  std::string TakeBytes();
  // Raise EStreamError when the file cannot be read or written; SaveToFile
  // replaces the file atomically.
  void LoadFromFile(std::string_view path);
  void SaveToFile(std::string_view path, mode_t newFileMode = 0644) const;

 private:
  std::string data_;
  int64_t position_ = 0;
};

// A file opened through the platform's path mapping. Descriptors are
// close-on-exec.
class TFileStream : public TStream {
 public:
  enum class Mode {
    OpenRead,       // existing file, reading
    OpenReadWrite,  // existing file, reading and writing
    Create,         // new or emptied file, reading and writing
  };
  // Raises EStreamError naming the file when it cannot be opened.
  TFileStream(std::string_view path, Mode mode, mode_t newFileMode = 0644);
  ~TFileStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  int64_t Size() override;

  int Handle() const { return fd_; }
  const std::string& FileName() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace zelvix::platform
