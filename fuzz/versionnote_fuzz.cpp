// The version-note reader on any file: the input is written to a file of its
// own and read as a program file would be. A note, where one is found, comes
// back the same when the file is read again.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/version/Version.h"

namespace {

using zelvix::platform::ReadFileVersion;

// One file for the whole run, removed when the process ends normally.
class ScratchFile {
 public:
  ScratchFile() {
    const char* folder = std::getenv("TMPDIR");
    path_ = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
            "/zelvix-versionnote-XXXXXX";
    const int fd = ::mkstemp(path_.data());
    FUZZ_CHECK(fd >= 0);
    ::close(fd);
  }
  ~ScratchFile() { ::unlink(path_.c_str()); }

  const std::string& Write(const uint8_t* data, size_t size) const {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    size_t done = 0;
    while (done < size) {
      const ssize_t written = ::write(fd, data + done, size - done);
      FUZZ_CHECK(written > 0);
      done += static_cast<size_t>(written);
    }
    ::close(fd);
    return path_;
  }

 private:
  std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ScratchFile file;
  const std::string& path = file.Write(data, size);
  const auto version = ReadFileVersion(path);
  FUZZ_CHECK(ReadFileVersion(path) == version);
  return 0;
}
