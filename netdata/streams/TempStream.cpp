/*
 * Keeps written bytes in a memory stream until a write would take the running total past the
 * threshold. It then copies them into a freshly made temporary file and swaps that file stream in
 * as the inner stream, at the same position. Read and Seek forward to whichever inner stream is
 * current. A failed spill sets SpillFailed, which stops any further attempt, so the bytes stay in
 * memory. Only a spilled stream has a file to empty and remove when it is destroyed.
 */
#include "netdata/streams/TempStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace zelvix::netdata {

using platform::EStreamError;
using platform::SeekOrigin;
using platform::TMemoryStream;
using platform::TStream;

namespace {

constexpr const char* kTempPrefix = "TMP";

// The descriptor that mkstemp gave, used as it is: opening the file again by
// name would give a window in which the name could be swapped.
class TDescriptorStream : public TStream {
 public:
  explicit TDescriptorStream(int fd) : fd_(fd) {}
  ~TDescriptorStream() override { ::close(fd_); }

  int64_t Read(void* buffer, int64_t count) override {
    // Retry repeats the call while it fails with EINTR, so a signal does not surface as a read
    // error.
    const int64_t got = Retry([&] { return ::read(fd_, buffer, size_t(count)); });
    if (got < 0) throw EStreamError("Stream read error");
    return got;
  }
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t put = Retry([&] { return ::write(fd_, buffer, size_t(count)); });
    if (put < 0) throw EStreamError("Stream write error");
    return put;
  }
  int64_t Seek(int64_t offset, SeekOrigin origin) override {
    // Any origin other than Beginning or Current is taken as the end.
    const int whence = origin == SeekOrigin::Beginning ? SEEK_SET
                       : origin == SeekOrigin::Current ? SEEK_CUR
                                                       : SEEK_END;
    const off_t position = ::lseek(fd_, off_t(offset), whence);
    if (position < 0) throw EStreamError("Stream seek error");
    return int64_t(position);
  }
  void SetSize(int64_t newSize) override {
    if (::ftruncate(fd_, off_t(newSize)) != 0) throw EStreamError("Stream size cannot be changed");
  }

 private:
  template <typename Call>
  static int64_t Retry(Call call) {
    ssize_t result;
    do
      result = call();
    while (result < 0 && errno == EINTR);
    return int64_t(result);
  }

  int fd_;
};

std::string TempFolder() {
  const char* folder = std::getenv("TMPDIR");
  std::string path = folder && *folder ? folder : "/tmp";
  if (path.back() != '/') path += '/';
  return path;
}

}  // namespace

TTempStream::TTempStream(int32_t Threshold)
    : inner_(std::make_unique<TMemoryStream>()), threshold_(Threshold) {}

TTempStream::~TTempStream() {
  if (state_ == State::Spilled && !fileName_.empty()) {
    try {
      // An error while emptying the file is swallowed, so the destructor does not throw.
      inner_->SetSize(0);
    } catch (const EStreamError&) {
    }
    // Resetting closes the descriptor before the name is unlinked.
    inner_.reset();
    ::unlink(fileName_.c_str());
  }
}

int64_t TTempStream::Read(void* buffer, int64_t count) {
  return inner_->Read(buffer, count);
}

int64_t TTempStream::Seek(int64_t offset, SeekOrigin origin) {
  return inner_->Seek(offset, origin);
}

int64_t TTempStream::Write(const void* buffer, int64_t count) {
  // Example: with a threshold of 100 and 90 bytes written, a 20-byte write gives 110 > 100, so the
  // 90 bytes move to the file first and the 20 land there. Only InMemory spills, so a SpillFailed
  // stream never tries again.
  if (state_ == State::InMemory && bytesWritten_ + count > threshold_) SpillToFile();
  const int64_t put = inner_->Write(buffer, count);
  if (put != -1) bytesWritten_ += put;
  return put;
}

void TTempStream::SpillToFile() {
  std::string name = TempFolder() + kTempPrefix + "XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    state_ = State::SpillFailed;
    return;
  }
  auto& memory = static_cast<TMemoryStream&>(*inner_);
  const int64_t position = memory.Position();
  try {
    auto file = std::make_unique<TDescriptorStream>(fd);
    file->WriteBuffer(memory.Memory(), memory.Size());
    // The file stream goes on at the memory stream's position, not at the end of the copied bytes.
    file->SetPosition(position);
    inner_ = std::move(file);
    // State and name are set only once the copy succeeded and the inner stream was swapped.
    state_ = State::Spilled;
    fileName_ = std::move(name);
  } catch (const EStreamError&) {
    // The descriptor was closed with the file stream; the name goes too.
    ::unlink(name.c_str());
    memory.SetPosition(position);
    state_ = State::SpillFailed;
  }
}

}  // namespace zelvix::netdata
