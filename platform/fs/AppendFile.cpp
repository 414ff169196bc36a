#include "platform/fs/AppendFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zelvix::platform {

// O_NOFOLLOW: a link put there would carry the records into whatever file it
// names, and create that file when it is missing. O_NONBLOCK: opening a FIFO
// for writing waits for a reader, which would hold the program at its first
// record; so it fails at once, or opens and is then told apart by fstat.
UniqueFd OpenToAppend(const std::string& osPath, bool create, mode_t mode) {
  const int flags =
      O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0);
  int fd;
  do {
    fd = ::open(osPath.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

// No O_DSYNC: what write() has handed to the kernel survives the death of
// the process, which is what a log must outlive; flushing every record to
// disk would only slow the program down.
void AppendWhole(int fd, std::string_view bytes) {
  // A regular file never waits; the flag goes all the same, so that no write
  // is cut short by it.
  ::fcntl(fd, F_SETFL, O_APPEND);
  while (::write(fd, bytes.data(), bytes.size()) < 0 && errno == EINTR) {
  }
}

std::optional<struct stat> StatNoFollow(const std::string& osPath) {
  struct stat info {};
  if (::lstat(osPath.c_str(), &info) != 0) return std::nullopt;
  return info;
}

}  // namespace zelvix::platform
