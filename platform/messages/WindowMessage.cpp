/*
 * Maps message names to numbers in the registered range, and carries small messages between
 * processes of one user through Unix datagram sockets in a private folder. Each listener binds a
 * socket file there named by its process id and a per-process counter. A broadcast encodes the
 * message once and sends it to every socket file in the folder except those of its own process,
 * removing files that no one listens on. Receive decodes datagrams and drops those of the wrong
 * size or magic.
 */
#include "platform/messages/WindowMessage.h"

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/text/Ansi.h"

namespace zelvix::platform {

namespace {

// FNV-1a: fixed, well spread over short names, and the same in every build, so
// programs built at different times still agree on each number.
constexpr uint32_t kFnvOffsetBasis = 2166136261u;
constexpr uint32_t kFnvPrime = 16777619u;
// The range is inclusive at both ends, hence the +1.
constexpr uint32_t kRegisteredMessageCount = kLastRegisteredMessage - kFirstRegisteredMessage + 1;

}  // namespace

// The name is upper-cased first, so names that differ only in case get the same number. The hash
// modulo the count, added to the first number, always lands inside the range. An empty name gives
// 0.
uint32_t RegisterWindowMessage(std::string_view name) {
  if (name.empty()) return 0;
  uint32_t hash = kFnvOffsetBasis;
  for (unsigned char c : AnsiUpperCase(name)) {
    hash ^= c;
    hash *= kFnvPrime;
  }
  return kFirstRegisteredMessage + hash % kRegisteredMessageCount;
}

}  // namespace zelvix::platform

// ---- Broadcast --------------------------------------------------------------

namespace zelvix::platform {

namespace {

// A datagram: magic, message, wParam, lParam, in host order (sender and
// receivers share the machine).
constexpr uint32_t kDatagramMagic = 0x5A574D31;  // "ZWM1"
// Magic 4 + message 4 + wParam 8 + lParam 8 = 24 bytes.
constexpr size_t kDatagramSize = 4 + 4 + 8 + 8;
constexpr std::string_view kSocketSuffix = ".sock";
constexpr mode_t kPrivateFolderMode = 0700;

std::array<char, kDatagramSize> Encode(const WindowMessage& message) {
  std::array<char, kDatagramSize> bytes{};
  char* out = bytes.data();
  std::memcpy(out, &kDatagramMagic, 4);
  std::memcpy(out + 4, &message.message, 4);
  std::memcpy(out + 8, &message.wParam, 8);
  std::memcpy(out + 16, &message.lParam, 8);
  return bytes;
}

// The length must be exactly 24. Receive reads into a 25-byte buffer, so a longer datagram arrives
// truncated to 25 and is refused rather than passing as valid.
std::optional<WindowMessage> Decode(const char* bytes, ssize_t length) {
  if (length != static_cast<ssize_t>(kDatagramSize)) return std::nullopt;
  uint32_t magic = 0;
  std::memcpy(&magic, bytes, 4);
  if (magic != kDatagramMagic) return std::nullopt;
  WindowMessage message;
  std::memcpy(&message.message, bytes + 4, 4);
  std::memcpy(&message.wParam, bytes + 8, 8);
  std::memcpy(&message.lParam, bytes + 16, 8);
  return message;
}

// Our own folder only: a folder another user made (or a link to one) could
// collect or forge our messages.
bool IsPrivateFolder(const std::string& folder) {
  struct stat info {};
  return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
         (info.st_mode & 077) == 0;
}

// Returns false when the path plus its terminating NUL would not fit in sun_path; the copy
// includes the NUL.
bool FillAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Gives two listeners in one process different socket names.
std::atomic<uint32_t> listenerCounter{0};

}  // namespace

// XDG_RUNTIME_DIR is used only when it is absolute. Returns an empty text when the folder cannot
// be made or fails IsPrivateFolder, for instance when another user already made it; otherwise the
// folder with a trailing "/".
std::string MessageFolder() {
  std::string folder;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    folder = std::string(runtime) + "/zelvix-messages";
  } else {
    folder = "/tmp/zelvix-messages-" + std::to_string(getuid());
  }
  if (mkdir(folder.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) return {};
  return IsPrivateFolder(folder) ? folder + "/" : std::string();
}

int BroadcastWindowMessage(const WindowMessage& message) {
  const std::string folder = MessageFolder();
  if (folder.empty()) return 0;
  // The socket is non-blocking, so a receiver with a full queue does not stall the broadcast; that
  // send is just not counted.
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return 0;
  const auto bytes = Encode(message);
  const std::string ownPrefix = std::to_string(getpid()) + "-";
  int delivered = 0;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name.size() <= kSocketSuffix.size() || !name.ends_with(kSocketSuffix)) continue;
      // Every listener of this process is skipped, since its names start with "pid-".
      if (name.starts_with(ownPrefix)) continue;
      const std::string path = folder + std::string(name);
      sockaddr_un address;
      if (!FillAddress(path, address)) continue;
      const ssize_t sent = sendto(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&address), sizeof address);
      if (sent == static_cast<ssize_t>(bytes.size())) {
        ++delivered;
      } else if (errno == ECONNREFUSED) {
        unlink(path.c_str());  // no one listens there any more
      }
    }
    closedir(dir);
  }
  close(fd);
  return delivered;
}

TMessageListener::TMessageListener() {
  const std::string folder = MessageFolder();
  if (folder.empty()) return;
  path_ = folder + std::to_string(getpid()) + "-" + std::to_string(listenerCounter++) +
          std::string(kSocketSuffix);
  sockaddr_un address;
  if (!FillAddress(path_, address)) return;
  fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) return;
  // bind fails on an existing path, so a leftover file of the same name is removed first.
  unlink(path_.c_str());
  // On failure fd_ becomes -1, which Receive and the destructor read as no listener.
  if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

TMessageListener::~TMessageListener() {
  if (fd_ < 0) return;
  close(fd_);
  // Removes the socket file so broadcasters stop sending to it.
  unlink(path_.c_str());
}

// Drains without blocking and skips malformed datagrams. When nothing is queued, it polls for the
// time left and then tries again. With timeoutMs 0, one empty read returns nullopt.
std::optional<WindowMessage> TMessageListener::Receive(int timeoutMs) {
  if (fd_ < 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    char bytes[kDatagramSize + 1];
    const ssize_t length = recv(fd_, bytes, sizeof bytes, MSG_DONTWAIT);
    if (length >= 0) {
      if (auto message = Decode(bytes, length)) return message;
      continue;
    }
    if (errno == EINTR) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return std::nullopt;
    pollfd entry{fd_, POLLIN, 0};
    poll(&entry, 1, static_cast<int>(left));
  }
}

}  // namespace zelvix::platform
