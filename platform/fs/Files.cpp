#include "platform/fs/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>

#include "platform/process/Process.h"
#include "platform/text/Ansi.h"
#include "platform/text/ControlBytes.h"

namespace zelvix::platform {

namespace {

constexpr const char* kDefaultWindowsDir = "/etc/zelvix";
constexpr const char* kHomeVariable = "ZELVIX_HOME";
constexpr const char* kWindowsDirVariable = "ZELVIX_WINDIR";
// Temporary names start with a dot so that FindFiles never lists a half
// written file as one of the folder's files.
constexpr const char* kTempInfix = ".tmp-";
constexpr int kMaxTempAttempts = 100;
// As many links as the kernel follows in one path before it gives up.
constexpr int kMaxLinkHops = 40;
constexpr size_t kReadChunk = 64 * 1024;
constexpr int64_t kNsPerSecond = 1'000'000'000;

// Numbers the temporary files of this process.
std::atomic<unsigned> tempCounter{0};

int64_t TimespecNs(const timespec& time) {
  return int64_t{time.tv_sec} * kNsPerSecond + time.tv_nsec;
}

timespec ToTimespec(int64_t ns) {
  timespec stamp;
  stamp.tv_sec = static_cast<time_t>(ns / kNsPerSecond);
  stamp.tv_nsec = static_cast<long>(ns % kNsPerSecond);
  if (stamp.tv_nsec < 0) {
    stamp.tv_nsec += kNsPerSecond;
    --stamp.tv_sec;
  }
  return stamp;
}

std::string ErrnoText(int error) {
  return std::strerror(error);
}

bool StatOs(const std::string& osPath, struct stat& info) {
  return !osPath.empty() && ::stat(osPath.c_str(), &info) == 0;
}

bool ExistsOs(const std::string& osPath) {
  struct stat info;
  return StatOs(osPath, info);
}

// Splits an OS path at "/" into its components; empty components vanish.
std::vector<std::string> SplitComponents(std::string_view osPath) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= osPath.size()) {
    size_t end = osPath.find('/', start);
    if (end == std::string_view::npos) end = osPath.size();
    if (end > start) parts.emplace_back(osPath.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string JoinOs(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The entry of osFolder whose name equals name without regard to case (in the
// system's Windows-1252 case rules); the first in byte order when several do.
std::optional<std::string> MatchEntryNoCase(const std::string& osFolder, const std::string& name) {
  DIR* dir = ::opendir(osFolder.empty() ? "." : osFolder.c_str());
  if (!dir) return std::nullopt;
  const std::string wanted = Utf8ToAnsi(name);
  std::optional<std::string> best;
  while (dirent* entry = ::readdir(dir)) {
    std::string candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    if (!AnsiSameText(Utf8ToAnsi(candidate), wanted)) continue;
    if (!best || candidate < *best) best = std::move(candidate);
  }
  ::closedir(dir);
  return best;
}

// Follows osPath component by component, each as spelt when that exists,
// else as the existing entry that matches it without regard to case. A
// component found in neither form goes to onMissing with its path as spelt;
// the walk goes on through that path when onMissing returns true and gives
// nullopt when it returns false.
std::optional<std::string> WalkNoCase(const std::string& osPath,
                                      const std::function<bool(const std::string&)>& onMissing) {
  std::string current = osPath.front() == '/' ? "/" : "";
  for (const std::string& part : SplitComponents(osPath)) {
    std::string exact = JoinOs(current, part);
    if (part == "." || part == ".." || ExistsOs(exact)) {
      current = std::move(exact);
    } else if (std::optional<std::string> match = MatchEntryNoCase(current, part)) {
      current = JoinOs(current, *match);
    } else if (onMissing(exact)) {
      current = std::move(exact);
    } else {
      return std::nullopt;
    }
  }
  return current;
}

// The OS path of an existing entry that matches osPath without regard to
// case, component by component.
std::optional<std::string> FindExistingOs(const std::string& osPath) {
  if (osPath.empty()) return std::nullopt;
  if (ExistsOs(osPath)) return osPath;
  std::optional<std::string> found = WalkNoCase(osPath, [](const std::string&) { return false; });
  if (found && osPath.size() > 1 && osPath.back() == '/' && found->back() != '/') *found += '/';
  return found;
}

// The OS path to write path to: the existing file of that name (case
// ignored), else the existing folder (case ignored) and the name as given.
std::string TargetOs(std::string_view path) {
  const std::string osPath = ToOsPath(path);
  if (std::optional<std::string> existing = FindExistingOs(osPath)) return *existing;
  size_t slash = osPath.rfind('/');
  if (slash == std::string::npos) return osPath;
  std::string folder = osPath.substr(0, slash + 1);
  std::string name = osPath.substr(slash + 1);
  if (std::optional<std::string> existingFolder = FindExistingOs(folder))
    return JoinOs(*existingFolder, name);
  return osPath;
}

bool WriteAll(int fd, std::string_view content) {
  const char* data = content.data();
  size_t left = content.size();
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
  return true;
}

// The process id in a temporary name ".<name>.tmp-<pid>-<n>", or 0 when the
// name is not one of ours.
pid_t TempOwner(std::string_view name) {
  if (name.empty() || name.front() != '.') return 0;
  const size_t infix = name.rfind(kTempInfix);
  if (infix == std::string_view::npos || infix == 0) return 0;
  std::string_view rest = name.substr(infix + std::strlen(kTempInfix));
  const size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size()) return 0;
  auto allDigits = [](std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!allDigits(rest.substr(0, dash)) || !allDigits(rest.substr(dash + 1)) || dash > 9) return 0;
  return static_cast<pid_t>(std::stol(std::string(rest.substr(0, dash))));
}

// A writer killed between creating its temporary file and renaming it leaves
// the temporary behind, and nothing else would ever remove it. Those of
// writers that no longer run go; a live writer's (ours included) stay.
void RemoveOrphanedTempsAt(int folder) {
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    ::close(listing);
    return;
  }
  std::vector<std::string> orphans;
  while (dirent* entry = ::readdir(dir)) {
    const pid_t owner = TempOwner(entry->d_name);
    if (owner <= 0 || owner == ::getpid()) continue;
    if (::kill(owner, 0) != 0 && errno == ESRCH) orphans.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  for (const std::string& name : orphans) {
    struct stat info;
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
      ::unlinkat(folder, name.c_str(), 0);
  }
}

// One component of a path inside a held folder, as the OS spells it.
std::string ComponentOs(std::string_view name) {
  const std::string osName = ToOsPath(name);
  if (osName.empty() || osName == "." || osName == ".." || osName.find('/') != std::string::npos)
    throw EPathError("Refused \"" + EscapeControlBytes(name) + "\" as a name inside a folder");
  return osName;
}

// The folder osFolder, held for a replace inside it. Read access lets it be
// flushed and cleared of orphaned temporaries; a folder we may only write
// and pass through is still opened, for the replace alone.
UniqueFd OpenFolderForWriting(const std::string& osFolder) {
  int fd = ::open(osFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) fd = ::open(osFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  return UniqueFd(fd);
}

// The one replace sequence: a temporary of the mode the file ends up with,
// made in the held folder, written, flushed and renamed over osName there,
// then the folder flushed. Nothing at osName is followed: a plain file hands
// on its mode, a link in its place is replaced. shown names the file in
// errors.
void ReplaceInFolder(int folder, const std::string& osName, const std::string& shown,
                     std::string_view content, mode_t newFileMode, bool ownerOnly,
                     const std::optional<FileTimes>& times,
                     const std::function<void()>& beforeRename) {
  struct stat existing;
  const bool found = ::fstatat(folder, osName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (found && S_ISDIR(existing.st_mode))
    throw EPathError("Cannot write " + shown + ": it is a folder");
  // Only a plain file hands its mode on; a link in its place is replaced.
  const bool replacing = found && S_ISREG(existing.st_mode);
  mode_t tempMode = replacing ? existing.st_mode & 07777 : newFileMode;
  if (ownerOnly) tempMode &= ~mode_t{077};
  RemoveOrphanedTempsAt(folder);
  // A unique name in the same folder, so that the rename stays on one file
  // system and cannot replace anything but the target. It is made with the
  // mode it ends up with: a private file (a password in a settings file) is
  // never readable by others, not even while its new content is written.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < kMaxTempAttempts && fd < 0; ++attempt) {
    temp = "." + osName + kTempInfix + std::to_string(::getpid()) + "-" +
           std::to_string(tempCounter.fetch_add(1));
    fd = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  tempMode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) throw EPathError("Cannot write " + shown + ": " + ErrnoText(errno));

  auto fail = [&](int error) {
    if (fd >= 0) ::close(fd);
    ::unlinkat(folder, temp.c_str(), 0);
    throw EPathError("Cannot write " + shown + ": " + ErrnoText(error));
  };
  if (!WriteAll(fd, content)) fail(errno);
  if (replacing && ::fchmod(fd, tempMode) != 0) fail(errno);
  if (times) {
    const timespec specs[2] = {ToTimespec(times->accessNs), ToTimespec(times->writeNs)};
    if (::futimens(fd, specs) != 0) fail(errno);
  }
  if (::fsync(fd) != 0) fail(errno);
  const int closing = fd;
  fd = -1;
  if (::close(closing) != 0) fail(errno);
  if (beforeRename) {
    try {
      beforeRename();
    } catch (...) {
      ::unlinkat(folder, temp.c_str(), 0);
      throw;
    }
  }
  if (::renameat(folder, temp.c_str(), folder, osName.c_str()) != 0) fail(errno);
  // The rename is only durable once the folder itself reaches the disk; the
  // file is in place either way, so a failure here is not reported.
  ::fsync(folder);
}

std::string EnvironmentFolder(const char* variable) {
  const char* value = std::getenv(variable);
  if (!value || !*value) return {};
  return FromOsPath(value);
}

}  // namespace

std::string AppRoot() {
  std::string root = EnvironmentFolder(kHomeVariable);
  if (root.empty()) {
    std::string program = ProgramPath();
    size_t slash = program.find_last_of("/\\");
    root = slash == std::string::npos ? GetCurrentDir() : program.substr(0, slash + 1);
  }
  std::replace(root.begin(), root.end(), '\\', '/');
  if (root.back() != '/') root += '/';
  return root;
}

std::string WindowsDir() {
  std::string dir = EnvironmentFolder(kWindowsDirVariable);
  if (dir.empty()) dir = kDefaultWindowsDir;
  std::replace(dir.begin(), dir.end(), '\\', '/');
  while (dir.size() > 1 && dir.back() == '/')
    dir.pop_back();
  return dir;
}

std::string ToOsPath(std::string_view stored) {
  std::string path(stored);
  std::replace(path.begin(), path.end(), '\\', '/');
  return AnsiToUtf8(path);
}

std::string FromOsPath(std::string_view osPath) {
  return Utf8ToAnsi(osPath);
}

std::optional<std::string> FindExistingNoCase(std::string_view path) {
  std::optional<std::string> found = FindExistingOs(ToOsPath(path));
  if (!found) return std::nullopt;
  return FromOsPath(*found);
}

bool WildcardMatch(std::string_view wildcard, std::string_view name) {
  // A mask means what it means to the Windows file search: "*" before a "."
  // stops short of the name's last period; "." before "*" or "?" or at the
  // end also matches the end of a name; "?" also matches nothing at a period
  // or at the end. So "*.*" matches every name, "*." names without a period,
  // and "README.*" matches README.
  enum class Kind { Literal, Star, StarBeforeDot, Question, DotOrEnd };
  std::vector<std::pair<Kind, unsigned char>> mask;
  mask.reserve(wildcard.size());
  for (size_t i = 0; i < wildcard.size(); ++i) {
    const char c = wildcard[i];
    const char next = i + 1 < wildcard.size() ? wildcard[i + 1] : '\0';
    if (c == '*') {
      mask.emplace_back(next == '.' ? Kind::StarBeforeDot : Kind::Star, 0);
    } else if (c == '?') {
      mask.emplace_back(Kind::Question, 0);
    } else if (c == '.' && (next == '*' || next == '?' || next == '\0')) {
      mask.emplace_back(Kind::DotOrEnd, 0);
    } else {
      mask.emplace_back(Kind::Literal, AnsiUpperChar(static_cast<unsigned char>(c)));
    }
  }
  const size_t lastDot = name.rfind('.');
  // reach[n]: the mask read so far can end having matched the first n
  // characters of name; one row per mask element, so the cost is the
  // product of the two lengths whatever the mask holds.
  std::vector<char> reach(name.size() + 1, 0), next(name.size() + 1, 0);
  reach[0] = 1;
  for (const auto& [kind, literal] : mask) {
    std::fill(next.begin(), next.end(), 0);
    for (size_t n = 0; n <= name.size(); ++n) {
      const bool here = reach[n] != 0;
      const bool atEnd = n == name.size();
      switch (kind) {
        case Kind::Literal:
          if (here && !atEnd && AnsiUpperChar(static_cast<unsigned char>(name[n])) == literal)
            next[n + 1] = 1;
          break;
        case Kind::Star:
          // Nothing, or one more character after any reach before.
          if (here || (n > 0 && next[n - 1])) next[n] = 1;
          break;
        case Kind::StarBeforeDot:
          if (here || (n > 0 && next[n - 1] && n - 1 != lastDot)) next[n] = 1;
          break;
        case Kind::Question:
          if (!here) break;
          if (atEnd || name[n] == '.')
            next[n] = 1;
          else
            next[n + 1] = 1;
          break;
        case Kind::DotOrEnd:
          if (!here) break;
          if (atEnd)
            next[n] = 1;
          else if (name[n] == '.')
            next[n + 1] = 1;
          break;
      }
    }
    reach.swap(next);
  }
  return reach[name.size()] != 0;
}

std::vector<std::string> FindFiles(std::string_view folder, std::string_view wildcard) {
  std::vector<std::string> names;
  std::optional<std::string> osFolder = FindExistingOs(ToOsPath(folder.empty() ? "." : folder));
  if (!osFolder) return names;
  DIR* dir = ::opendir(osFolder->c_str());
  if (!dir) return names;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::string name = FromOsPath(entry->d_name);
    if (!WildcardMatch(wildcard, name)) continue;
    struct stat info;
    if (!StatOs(JoinOs(*osFolder, entry->d_name), info) || !S_ISREG(info.st_mode)) continue;
    names.push_back(std::move(name));
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    int order = AnsiCompareText(a, b);
    return order != 0 ? order < 0 : a < b;
  });
  return names;
}

bool IsDriveLetterName(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

std::string ConfinedPath(std::string_view folder, std::string_view name) {
  const std::string shown = "\"" + EscapeControlBytes(name) + "\"";
  if (name.empty()) throw EPathError("Refused an empty file name");
  if (HasControlCharacter(name))
    throw EPathError("Refused the file name " + shown + ": it holds a control character");
  if (name.front() == '/' || name.front() == '\\')
    throw EPathError("Refused the file name " + shown + ": it is an absolute path");
  if (IsDriveLetterName(name))
    throw EPathError("Refused the file name " + shown + ": it names a drive");
  std::string relative(name);
  std::replace(relative.begin(), relative.end(), '\\', '/');
  bool namesSomething = false;
  for (const std::string& part : SplitComponents(relative)) {
    if (part == "..")
      throw EPathError("Refused the file name " + shown + ": it leads out of its folder");
    if (part != ".") namesSomething = true;
  }
  if (!namesSomething)
    throw EPathError("Refused the file name " + shown + ": it names no file in its folder");
  std::string base(folder);
  std::replace(base.begin(), base.end(), '\\', '/');
  if (!base.empty() && base.back() != '/') base += '/';
  return base + relative;
}

bool FileExists(std::string_view path) {
  std::optional<std::string> found = FindExistingOs(ToOsPath(path));
  struct stat info;
  return found && StatOs(*found, info) && S_ISREG(info.st_mode);
}

bool DirectoryExists(std::string_view path) {
  std::optional<std::string> found = FindExistingOs(ToOsPath(path));
  struct stat info;
  return found && StatOs(*found, info) && S_ISDIR(info.st_mode);
}

bool ForceDirectories(std::string_view path) {
  const std::string osPath = ToOsPath(path);
  if (osPath.empty()) return false;
  std::optional<std::string> made = WalkNoCase(osPath, [](const std::string& missing) {
    // Another process may make the same folder at the same moment.
    return ::mkdir(missing.c_str(), 0777) == 0 || errno == EEXIST;
  });
  struct stat info;
  return made && StatOs(made->empty() ? "." : *made, info) && S_ISDIR(info.st_mode);
}

bool DeleteFileAt(std::string_view path) {
  std::optional<std::string> found = FindExistingOs(ToOsPath(path));
  struct stat info;
  if (!found || ::lstat(found->c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  return ::unlink(found->c_str()) == 0;
}

bool RenameFile(std::string_view from, std::string_view to) {
  const std::optional<std::string> found = FindExistingOs(ToOsPath(from));
  return found && ::rename(found->c_str(), ToOsPath(to).c_str()) == 0;
}

bool SetCurrentDir(std::string_view path) {
  std::optional<std::string> found = FindExistingOs(ToOsPath(path));
  return found && ::chdir(found->c_str()) == 0;
}

std::string GetCurrentDir() {
  std::vector<char> buffer(4096);
  while (!::getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
  std::string dir = FromOsPath(buffer.data());
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

std::optional<std::string> RealLocation(std::string_view osPath) {
  std::deque<std::string> rest;
  const auto push = [&rest](std::string_view text, bool front) {
    const std::vector<std::string> parts = SplitComponents(text);
    rest.insert(front ? rest.begin() : rest.end(), parts.begin(), parts.end());
  };
  std::string real;
  if (osPath.empty() || osPath.front() != '/') {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return std::nullopt;
    push(cwd, false);
  }
  push(osPath, false);
  int links = 0;
  bool missing = false;
  while (!rest.empty()) {
    const std::string part = std::move(rest.front());
    rest.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      real.resize(real.rfind('/') == std::string::npos ? 0 : real.rfind('/'));
      // Back in a folder that exists, the links after it count again.
      struct stat info;
      missing = missing && ::lstat(real.empty() ? "/" : real.c_str(), &info) != 0;
      continue;
    }
    const std::string next = real + "/" + part;
    struct stat info;
    if (missing || ::lstat(next.c_str(), &info) != 0) {
      missing = true;
      real = next;
      continue;
    }
    if (!S_ISLNK(info.st_mode)) {
      real = next;
      continue;
    }
    if (++links > kMaxLinkHops) {
      errno = ELOOP;
      return std::nullopt;
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(next.c_str(), target.data(), target.size());
    if (length <= 0) return std::nullopt;
    target.resize(static_cast<size_t>(length));
    if (target.front() == '/') real.clear();
    push(target, true);
  }
  return real.empty() ? "/" : real;
}

std::optional<std::string> ReadWholeFile(std::string_view path, int64_t maxBytes) {
  std::optional<std::string> found = FindExistingOs(ToOsPath(path));
  if (!found) return std::nullopt;
  // Without O_NONBLOCK a FIFO named like a file would hold the open until
  // some writer came; only regular files are read.
  int fd = ::open(found->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info;
  std::string content;
  bool read = ::fstat(fd, &info) == 0;
  if (read && !S_ISREG(info.st_mode)) {
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    read = false;
  }
  if (read && maxBytes >= 0 && info.st_size > maxBytes) {
    errno = EFBIG;
    read = false;
  }
  read = read && ReadToEnd(fd, content);
  if (read && maxBytes >= 0 && int64_t(content.size()) > maxBytes) {
    errno = EFBIG;  // it grew while being read
    read = false;
  }
  const int why = errno;
  ::close(fd);
  if (!read) {
    errno = why;
    return std::nullopt;
  }
  return content;
}

bool ReadToEnd(int fd, std::string& content) {
  size_t length = content.size();
  for (;;) {
    content.resize(length + kReadChunk);
    const ssize_t got = ::read(fd, content.data() + length, kReadChunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      content.resize(length);
      return got == 0;
    }
    length += static_cast<size_t>(got);
  }
}

FileIdentity IdentityOf(const struct stat& info) {
  return {info.st_dev, info.st_ino, info.st_size, TimespecNs(info.st_mtim),
          TimespecNs(info.st_ctim)};
}

std::optional<struct stat> StatPath(std::string_view path) {
  std::optional<std::string> found = FindExistingOs(ToOsPath(path));
  struct stat info;
  if (!found || !StatOs(*found, info)) return std::nullopt;
  return info;
}

std::optional<std::string> ReadFileStart(std::string_view path, size_t count) {
  std::optional<std::string> found = FindExistingOs(ToOsPath(path));
  if (!found) return std::nullopt;
  // As ReadWholeFile: only regular files, never waiting on a FIFO.
  UniqueFd fd(::open(found->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info;
  if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string content(count, '\0');
  size_t done = 0;
  while (done < count) {
    const ssize_t got = ::read(fd.Get(), content.data() + done, count - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    done += size_t(got);
  }
  content.resize(done);
  return content;
}

void AtomicWriteFile(std::string_view path, std::string_view content, mode_t newFileMode,
                     bool ownerOnly) {
  const std::string written = TargetOs(path);
  const std::string writtenShown = "\"" + FromOsPath(written) + "\"";
  if (written.empty() || written.back() == '/')
    throw EPathError("Cannot write " + writtenShown + ": no file name");
  // The folder as the system reaches it: RealLocation takes a ".." after a
  // missing folder or a file by its words, where the system finds no folder.
  const size_t writtenSlash = written.rfind('/');
  struct stat folderInfo;
  if (writtenSlash != std::string::npos &&
      ::stat(written.substr(0, writtenSlash + 1).c_str(), &folderInfo) != 0)
    throw EPathError("Cannot write " + writtenShown + ": " + ErrnoText(errno));
  // The file to change is where the path really leads: a settings file kept
  // elsewhere behind a link is updated there and the link stays; a dangling
  // link names the file to create.
  const std::optional<std::string> real = RealLocation(written);
  if (!real)
    throw EPathError("Cannot write " + writtenShown + ": " +
                     (errno == ELOOP ? std::string("a loop of symbolic links") : ErrnoText(errno)));
  const size_t slash = real->rfind('/');
  const std::string osName = real->substr(slash + 1);
  const std::string shown = "\"" + FromOsPath(*real) + "\"";
  if (osName.empty()) throw EPathError("Cannot write " + shown + ": it is a folder");
  const UniqueFd folder = OpenFolderForWriting(real->substr(0, slash + 1));
  if (!folder.Valid()) throw EPathError("Cannot write " + shown + ": " + ErrnoText(errno));
  ReplaceInFolder(folder.Get(), osName, shown, content, newFileMode, ownerOnly, std::nullopt, {});
}

namespace {
constexpr int64_t kFileTimeUnixEpoch = 116444736000000000LL;  // 1970 in FILETIME ticks
constexpr int64_t kNsPerFileTimeTick = 100;
}  // namespace

std::optional<int64_t> FileTimeToUnixNs(uint64_t fileTime) {
  constexpr uint64_t kEarliest = uint64_t(kFileTimeUnixEpoch + INT64_MIN / kNsPerFileTimeTick);
  constexpr uint64_t kLatest = uint64_t(kFileTimeUnixEpoch + INT64_MAX / kNsPerFileTimeTick);
  if (fileTime == 0 || fileTime < kEarliest || fileTime > kLatest) return std::nullopt;
  return (int64_t(fileTime) - kFileTimeUnixEpoch) * kNsPerFileTimeTick;
}

uint64_t UnixNsToFileTime(int64_t unixNs) {
  // Rounded towards the earlier tick, so that a time before 1970 converts
  // back to the same tick.
  int64_t ticks = unixNs / kNsPerFileTimeTick;
  if (unixNs % kNsPerFileTimeTick < 0) --ticks;
  return uint64_t(ticks + kFileTimeUnixEpoch);
}

std::optional<FileTimes> GetFileTimes(std::string_view path) {
  std::optional<std::string> found = FindExistingOs(ToOsPath(path));
  struct stat info;
  if (!found || !StatOs(*found, info)) return std::nullopt;
  FileTimes times;
  times.accessNs = TimespecNs(info.st_atim);
  times.writeNs = TimespecNs(info.st_mtim);
  return times;
}

std::optional<mode_t> GetFileMode(std::string_view path) {
  std::optional<std::string> found = FindExistingOs(ToOsPath(path));
  struct stat info;
  if (!found || !StatOs(*found, info)) return std::nullopt;
  return info.st_mode & 07777;
}

bool SetFileTimes(std::string_view path, const FileTimes& times) {
  std::optional<std::string> found = FindExistingOs(ToOsPath(path));
  if (!found) return false;
  const timespec specs[2] = {ToTimespec(times.accessNs), ToTimespec(times.writeNs)};
  return ::utimensat(AT_FDCWD, found->c_str(), specs, 0) == 0;
}

UniqueFd OpenFolderAt(int parent, std::string_view name, bool create, mode_t mode, bool* made) {
  const std::string osName = ComponentOs(name);
  if (made) *made = false;
  const auto open = [&] {
    // Read access lets the folder be listed and flushed; a folder we may only
    // pass through (a home of mode 0711 on the way) is still opened.
    int fd = ::openat(parent, osName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES)
      fd = ::openat(parent, osName.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd;
  };
  int fd = open();
  if (fd < 0 && errno == ENOENT && create) {
    if (::mkdirat(parent, osName.c_str(), mode) == 0) {
      if (made) *made = true;
    } else if (errno != EEXIST) {
      throw EPathError("Cannot create the folder \"" + FromOsPath(osName) +
                       "\": " + ErrnoText(errno));
    }
    fd = open();
  }
  if (fd >= 0) return UniqueFd(fd);
  const int error = errno;
  struct stat info;
  if (::fstatat(parent, osName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
    throw EPathError("The folder \"" + FromOsPath(osName) + "\" is a symbolic link");
  throw EPathError("Cannot open the folder \"" + FromOsPath(osName) + "\": " + ErrnoText(error));
}

UniqueFd OpenFolderNoLinks(std::string_view osPath) {
  if (osPath.empty() || osPath.front() != '/')
    throw EPathError("\"" + FromOsPath(osPath) + "\" is no full path of a folder");
  UniqueFd folder(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.Valid()) throw EPathError("Cannot open the root folder: " + ErrnoText(errno));
  for (const std::string& part : SplitComponents(osPath))
    folder = OpenFolderAt(folder.Get(), FromOsPath(part));
  return folder;
}

std::optional<struct stat> StatAt(int folder, std::string_view name) {
  struct stat info;
  if (::fstatat(folder, ComponentOs(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return std::nullopt;
  return info;
}

std::optional<struct stat> StatOf(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return info;
}

std::string FileKindText(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

bool SetModeOf(int fd, mode_t mode) {
  return ::fchmod(fd, mode) == 0;
}

void SetModeAt(int folder, std::string_view name, mode_t mode) {
  const UniqueFd fd(
      ::openat(folder, ComponentOs(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid() || !SetModeOf(fd.Get(), mode))
    throw EPathError("Cannot set the mode of \"" + std::string(name) + "\"");
}

bool RemoveFileAt(int folder, std::string_view name) {
  return ::unlinkat(folder, ComponentOs(name).c_str(), 0) == 0 || errno == ENOENT;
}

bool RemoveFolderAt(int folder, std::string_view name) {
  return ::unlinkat(folder, ComponentOs(name).c_str(), AT_REMOVEDIR) == 0;
}

std::optional<std::string> ReadFileAt(int folder, std::string_view name, int64_t maxBytes,
                                      struct stat* opened) {
  const std::string osName = ComponentOs(name);
  const std::string shown = "\"" + FromOsPath(osName) + "\"";
  UniqueFd fd(::openat(folder, osName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid()) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP) throw EPathError("Cannot read " + shown + ": it is a symbolic link");
    throw EPathError("Cannot read " + shown + ": " + ErrnoText(errno));
  }
  struct stat info;
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode))
    throw EPathError("Cannot read " + shown + ": it is not a plain file");
  const auto tooLarge = [&] {
    return EPathError("Cannot read " + shown + ": it holds more than " + std::to_string(maxBytes) +
                      " bytes");
  };
  if (maxBytes >= 0 && info.st_size > maxBytes) throw tooLarge();
  std::string content;
  if (maxBytes < 0) {
    if (!ReadToEnd(fd.Get(), content))
      throw EPathError("Cannot read " + shown + ": " + ErrnoText(errno));
  } else {
    // One byte past the cap tells a file that grew since it was looked at.
    const size_t limit = size_t(maxBytes) + 1;
    content.resize(std::min(limit, size_t(info.st_size) + 1));
    size_t length = 0;
    for (;;) {
      if (length == content.size()) {
        if (length >= limit) break;
        content.resize(std::min(limit, length + kReadChunk));
      }
      const ssize_t got = ::read(fd.Get(), content.data() + length, content.size() - length);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw EPathError("Cannot read " + shown + ": " + ErrnoText(errno));
      if (got == 0) break;
      length += size_t(got);
    }
    content.resize(length);
    if (int64_t(length) > maxBytes) throw tooLarge();
  }
  if (opened) *opened = info;
  return content;
}

void AtomicWriteFileAt(int folder, std::string_view name, std::string_view content,
                       mode_t newFileMode, bool ownerOnly, const std::optional<FileTimes>& times,
                       const std::function<void()>& beforeRename) {
  const std::string osName = ComponentOs(name);
  ReplaceInFolder(folder, osName, "\"" + FromOsPath(osName) + "\"", content, newFileMode, ownerOnly,
                  times, beforeRename);
}

}  // namespace zelvix::platform
