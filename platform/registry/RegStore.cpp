#include "platform/registry/RegStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/fs/Files.h"

namespace zelvix::platform::regfile {

namespace {

constexpr std::string_view kLockSuffix = ".lock";
// The user's keys are the user's own, as on Windows; the machine's keys are
// readable by everyone.
constexpr mode_t kUserFileMode = 0600;
constexpr mode_t kMachineFileMode = 0644;

// The parsed keys of one file, kept while the file does not change. Every
// save renames a new file into place, so its identity changes even when size
// and time do not.
struct CachedFile {
  std::mutex mutex;  // the threads of this process; the file lock serves the others
  bool loaded = false;
  std::optional<FileIdentity> identity;  // none: there was no file
  RegDocument document;
};

CachedFile& CacheFor(const std::string& osPath) {
  static std::mutex mapMutex;
  static std::map<std::string, std::unique_ptr<CachedFile>> files;
  std::lock_guard<std::mutex> guard(mapMutex);
  std::unique_ptr<CachedFile>& slot = files[osPath];
  if (!slot) slot = std::make_unique<CachedFile>();
  return *slot;
}

std::string ErrnoText(int error) {
  return std::strerror(error);
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// A flock on the companion lock file for one operation. A shared lock is
// skipped where the lock file cannot be made (a folder that the user may only
// read): no one can write there either.
class FileLock {
 public:
  FileLock(const std::string& osLockPath, bool exclusive, mode_t mode, std::string_view shown)
      : fd_(::open(osLockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, mode)) {
    if (fd_.get() < 0) {
      if (!exclusive) return;
      throw ERegistryException("Cannot lock the registry file \"" + std::string(shown) +
                               "\": " + ErrnoText(errno));
    }
    int result;
    do {
      result = ::flock(fd_.get(), exclusive ? LOCK_EX : LOCK_SH);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
      throw ERegistryException("Cannot lock the registry file \"" + std::string(shown) +
                               "\": " + ErrnoText(errno));
  }
  // Closing the descriptor releases the lock.

 private:
  FileDescriptor fd_;
};

// Brings the cached keys up to the file's current content.
void Refresh(CachedFile& file, const std::string& osPath, RegRoot root, std::string_view shown) {
  // O_NONBLOCK: a FIFO in the file's place must not hold the open until a
  // writer comes; it is refused below like any file that is not plain.
  FileDescriptor fd(::open(osPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno != ENOENT)
      throw ERegistryException("Cannot read the registry file \"" + std::string(shown) +
                               "\": " + ErrnoText(errno));
    if (!file.loaded || file.identity) file.document = RegDocument();
    file.identity.reset();
    file.loaded = true;
    return;
  }
  struct stat info;
  if (::fstat(fd.get(), &info) != 0)
    throw ERegistryException("Cannot read the registry file \"" + std::string(shown) +
                             "\": " + ErrnoText(errno));
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))
    throw ERegistryException("Cannot read the registry file \"" + std::string(shown) +
                             "\": it is not a regular file");
  const FileIdentity identity = IdentityOf(info);
  if (file.loaded && file.identity == identity) return;

  file.loaded = false;
  std::string text;
  if (!ReadToEnd(fd.get(), text))
    throw ERegistryException("Cannot read the registry file \"" + std::string(shown) +
                             "\": " + ErrnoText(errno));
  file.document = ParseRegText(text, RootName(root));
  file.identity = identity;
  file.loaded = true;
}

mode_t FileModeFor(RegRoot root) {
  return root == RegRoot::CurrentUser ? kUserFileMode : kMachineFileMode;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::string_view RootName(RegRoot root) {
  return root == RegRoot::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

void ReadStore(RegRoot root, const std::function<void(const RegDocument&)>& read) {
  const std::string path = RegistryFilePath(root);
  const std::string osPath = ToOsPath(path);
  CachedFile& file = CacheFor(osPath);
  std::lock_guard<std::mutex> guard(file.mutex);
  FileLock lock(osPath + std::string(kLockSuffix), false, FileModeFor(root), path);
  try {
    Refresh(file, osPath, root, path);
  } catch (...) {
    file.loaded = false;
    throw;
  }
  read(file.document);
}

void WriteStore(RegRoot root, const std::function<bool(RegDocument&)>& change) {
  const std::string path = RegistryFilePath(root);
  const std::string osPath = ToOsPath(path);
  CachedFile& file = CacheFor(osPath);
  std::lock_guard<std::mutex> guard(file.mutex);
  const std::string folder = FolderOf(path);
  if (!folder.empty()) ForceDirectories(folder);
  FileLock lock(osPath + std::string(kLockSuffix), true, FileModeFor(root), path);
  try {
    Refresh(file, osPath, root, path);
    if (!file.document.problem.empty())
      throw ERegistryException("The registry file \"" + path +
                               "\" is left unchanged: it holds what cannot be read (" +
                               file.document.problem + ")");
    if (!change(file.document)) return;
    AtomicWriteFile(path, FormatRegText(file.document, RootName(root)), FileModeFor(root));
    struct stat info;
    if (::stat(osPath.c_str(), &info) != 0) {
      file.loaded = false;
      return;
    }
    file.identity = IdentityOf(info);
  } catch (const EPathError& error) {
    file.loaded = false;
    throw ERegistryException(error.what());
  } catch (...) {
    // The cached keys may hold a change that never reached the file.
    file.loaded = false;
    throw;
  }
}

}  // namespace zelvix::platform::regfile
