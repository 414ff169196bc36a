#include "platform/process/Handles.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zelvix::platform {

namespace {

// What the kernel shows as the target of an eventfd's /proc/self/fd link.
constexpr std::string_view kEventFdLink = "anon_inode:[eventfd]";
constexpr const char* kNullDevice = "/dev/null";

std::mutex handedDownMutex;
std::vector<int> handedDown;  // sorted; guarded by handedDownMutex

void MakeCloseOnExec(int fd) {
  const int flags = fcntl(fd, F_GETFD);
  if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

}  // namespace

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

int UniqueFd::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

UniqueFd CreateEventFd(bool inheritable) {
  return UniqueFd(eventfd(0, EFD_NONBLOCK | (inheritable ? 0 : EFD_CLOEXEC)));
}

bool IsEventFd(int fd) {
  if (fd < 0 || fcntl(fd, F_GETFD) < 0) return false;
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  char target[PATH_MAX];
  const ssize_t length = readlink(link.c_str(), target, sizeof target);
  return length > 0 && std::string_view(target, static_cast<size_t>(length)) == kEventFdLink;
}

UniqueFd TakeInheritedEvent(int number) {
  if (!IsEventFd(number)) return {};
  MakeCloseOnExec(number);
  return UniqueFd(number);
}

void OpenClosedStandardDescriptors() {
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(stream, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number, which is this one: the ones below are open.
    const int opened = open(kNullDevice, stream == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != stream) {
      dup2(opened, stream);
      close(opened);
    }
  }
}

void NoteHandedDownDescriptors() {
  std::vector<int> open;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    char* rest = nullptr;
    const long number = std::strtol(name.c_str(), &rest, 10);
    if (rest != name.c_str() && *rest == 0) open.push_back(int(number));
  }
  // The listing's own descriptor is gone once it ends: still open means ours.
  std::erase_if(open, [](int fd) { return fcntl(fd, F_GETFD) < 0; });
  std::sort(open.begin(), open.end());
  std::lock_guard lock(handedDownMutex);
  handedDown = std::move(open);
}

bool HandedDown(int number) {
  std::lock_guard lock(handedDownMutex);
  return std::binary_search(handedDown.begin(), handedDown.end(), number);
}

UniqueFd DuplicateEventFromProcess(int processFd, int number) {
  if (processFd < 0 || number < 0) return {};
  UniqueFd fd(static_cast<int>(syscall(SYS_pidfd_getfd, processFd, number, 0)));
  if (!fd.Valid() || !IsEventFd(fd.Get())) return {};
  // The duplicate shares the launcher's open file, status flags included: it
  // is only ever polled and set, never made non-blocking, or the launcher's
  // own blocking read would fail at once.
  return fd;
}

UniqueFd OpenProcessFd(pid_t pid) {
  if (pid <= 0) return {};
  // pidfd_open descriptors are always close-on-exec.
  return UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
}

bool IsSignalled(int fd) {
  if (fd < 0) return false;
  pollfd entry{fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&entry, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready > 0 && (entry.revents & POLLIN) != 0;
}

bool SetEventFd(int fd) {
  // The launcher's descriptor is shared with it, blocking as it made it:
  // there a write to a counter at its limit would wait until the launcher
  // reads. Such a counter is set already; only one with room is written.
  pollfd room{fd, POLLOUT, 0};
  int ready;
  do {
    ready = poll(&room, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) return true;
  const uint64_t one = 1;
  ssize_t written;
  do {
    written = write(fd, &one, sizeof one);
  } while (written < 0 && errno == EINTR);
  // A counter at its limit is already set.
  return written == sizeof one || (written < 0 && errno == EAGAIN);
}

}  // namespace zelvix::platform
