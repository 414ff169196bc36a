#include "common/log/Debug.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <utility>

#include "common/params/Params.h"
#include "common/utils/FileUtils.h"
#include "common/utils/TextUtils.h"
#include "platform/fs/AppendFile.h"
#include "platform/fs/Files.h"
#include "platform/process/Process.h"
#include "platform/text/Ansi.h"
#include "platform/text/ControlBytes.h"
#include "platform/time/DateTime.h"

namespace zelvix::common {

namespace {

constexpr const char* kProgramLogName = ".\\DEBUG.LOG";
constexpr const char* kLibraryLogExtension = ".LOG";
constexpr const char* kStampFormat = "yyyy/mm/dd hh:nn:ss";
constexpr const char* kStampFormatMs = "yyyy/mm/dd hh:nn:ss.zzz";
constexpr const char* kLineEnd = "\r\n";
// Log lines can hold server answers and account names: owner only.
constexpr mode_t kLogFileMode = 0600;
// Another process may hold the file briefly in a way that denies us (a
// permission being changed, a file being replaced); give it this long.
constexpr auto kAccessRetryLimit = std::chrono::milliseconds(50);
// Pause between tries so that the retry does not burn a core.
constexpr auto kAccessRetryPause = std::chrono::milliseconds(1);
constexpr const char* kMask = "***";
constexpr int32_t kLevelWhenNoNumber = 1;

std::mutex notifyHookMutex;
TDebugNotifyHook& NotifyHook() {
  static TDebugNotifyHook hook;
  return hook;
}

int32_t ProgramDebugLevel(const std::vector<std::string>& arguments) {
  std::string value = GetSwitchValue("DEBUG", "", arguments);
  if (value.empty()) value = GetSwitchValue("DEBUGLOG", "", arguments);
  if (value.empty() && !IsSwitch("DEBUG", arguments) && !IsSwitch("DEBUGLOG", arguments)) {
    return -1;
  }
  return ParseInteger(value).value_or(kLevelWhenNoNumber);
}

// A library reads its host's switches with the same routines as a program
// rather than searching the command line text, where "/DEBUG" also turns up
// inside paths such as /usr/lib/debug. It keeps the looser library rule for
// the value: any form of either switch turns the log on, and only one digit
// right after the separator is taken as the level.
int32_t LibraryDebugLevel(const std::vector<std::string>& arguments) {
  const std::string debugSwitch = GetSwitch("DEBUG", arguments);
  if (debugSwitch.empty()) return GetSwitch("DEBUGLOG", arguments).empty() ? -1 : 1;
  const std::string value = GetSwitchValue("DEBUG", "", arguments);
  if (!value.empty() && value[0] >= '0' && value[0] <= '9') return value[0] - '0';
  return 1;
}

std::string WithLogExtension(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.find_last_of('.');
  const bool hasExtension =
      dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
  std::string result(hasExtension ? path.substr(0, dot) : path);
  result += kLibraryLogExtension;
  return result;
}

std::string FormatLogLine(std::string_view message, uint8_t flags) {
  const bool milliseconds = (flags & kDebugFlagMilliseconds) != 0;
  std::string line =
      platform::FormatDateTime(milliseconds ? kStampFormatMs : kStampFormat, platform::Now());
  line += ' ';
  line += message;
  line += kLineEnd;
  return line;
}

// Lines go only into a regular file of the log's own name (OpenToAppend).
// Stored names are matched without regard to case, so an existing log of
// another spelling is appended to rather than joined by a second file.
// tried is the OS path the last open was for.
platform::UniqueFd OpenForAppend(const std::string& fileName, std::string& tried) {
  tried = platform::ToOsPath(fileName);
  platform::UniqueFd fd = platform::OpenToAppend(tried, false, kLogFileMode);
  if (fd.Valid() || errno != ENOENT) return fd;
  if (const auto existing = platform::FindExistingNoCase(fileName)) {
    tried = platform::ToOsPath(*existing);
    fd = platform::OpenToAppend(tried, false, kLogFileMode);
    if (fd.Valid() || errno != ENOENT) return fd;
    tried = platform::ToOsPath(fileName);
  }
  return platform::OpenToAppend(tried, true, kLogFileMode);
}

// The open errors that mean the name is something other than a regular
// file: a link (O_NOFOLLOW), a FIFO without a reader or a device without
// its driver (O_NONBLOCK), a folder.
bool IsNotRegularError(int error) {
  return error == ELOOP || error == ENXIO || error == EISDIR;
}

// What osPath is, where an open refused it with error.
std::string KindAt(const std::string& osPath, int error) {
  const std::optional<struct stat> info = platform::StatNoFollow(osPath);
  if (info && !S_ISREG(info->st_mode)) return platform::FileKindText(info->st_mode);
  return error == ELOOP ? "a symbolic link" : "not a regular file";
}

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithNoCase(std::string_view text, size_t pos, std::string_view key) {
  if (text.size() - pos < key.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    if (AsciiLower(text[pos + i]) != key[i]) return false;
  }
  return true;
}

bool EndsSecretValue(char c) {
  return static_cast<unsigned char>(c) <= ' ' || c == '&' || c == ';' || c == '"' || c == '\'';
}

bool IsLineEnd(char c) {
  return c == '\r' || c == '\n';
}

// The masked part of a "pwd=" style value that starts at pos. A bare value
// runs to the next separator. A quoted value runs to the first separator
// outside its quotes, so that the escapes of the texts that carry passwords
// stay inside it: doubled quotes and "#code" runs of a parameter text
// ("a ""b"""#9"c"). A braced value of a connection string runs to its
// closing brace, where "}}" stands for a brace inside. The enclosing quotes
// or braces themselves are kept.
std::pair<size_t, size_t> SecretValueRange(std::string_view text, size_t pos) {
  const char open = pos < text.size() ? text[pos] : '\0';
  if (open == '"' || open == '\'') {
    bool inside = false;
    size_t end = pos;
    while (end < text.size() && !IsLineEnd(text[end])) {
      if (text[end] == open) {
        inside = !inside;
      } else if (!inside && EndsSecretValue(text[end])) {
        break;
      }
      ++end;
    }
    const bool closed = end > pos + 1 && text[end - 1] == open;
    return {pos + 1, closed ? end - 1 : end};
  }
  if (open == '{') {
    size_t end = pos + 1;
    while (end < text.size() && !IsLineEnd(text[end])) {
      if (text[end] == '}') {
        if (end + 1 < text.size() && text[end + 1] == '}') {
          end += 2;
          continue;
        }
        break;
      }
      ++end;
    }
    return {pos + 1, end};
  }
  size_t end = pos;
  while (end < text.size() && !EndsSecretValue(text[end]))
    ++end;
  return {pos, end};
}

// The end of a "pwd=" value in a URL query (after "?" or "&"): there
// semicolons, quotes and braces are ordinary characters of the value, and
// only the next parameter, the fragment, a blank or the line end stops it.
size_t QueryValueEnd(std::string_view text, size_t pos) {
  while (pos < text.size() && text[pos] != '&' && text[pos] != '#' && text[pos] != ' ' &&
         text[pos] != '\t' && !IsLineEnd(text[pos]))
    ++pos;
  return pos;
}

bool IsBlankOrControl(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The scans below start at tokens, and nearly every character may start one;
// each runs on to where its word (or line) ends. In a long word that keeps
// starting tokens ("=a=a=a...", "(a:b(a:b...") every scan ran to the same
// end again, the square of the line in all: seconds for a line of 100 KB
// that a server's text put there. Tokens are met in the order of the text,
// so each scan keeps the stretch it went over last, and a scan that starts
// inside it takes its end from there: every character is scanned a bounded
// number of times.

// Where a run of characters that stops() lets pass ends.
template <typename Stops>
class RunEnd {
 public:
  explicit RunEnd(Stops stops) : stops_(stops) {}

  size_t From(std::string_view text, size_t pos) {
    if (pos >= from_ && pos <= end_) return end_;
    size_t end = pos;
    while (end < text.size() && !stops_(text[end]))
      ++end;
    from_ = pos;
    end_ = end;
    return end;
  }

 private:
  Stops stops_;
  size_t from_ = std::string_view::npos;
  size_t end_ = 0;
};

// The last "@" in a stretch of the text.
class LastAt {
 public:
  std::optional<size_t> In(std::string_view text, size_t from, size_t to) {
    if (to != to_ || from < from_) {
      const size_t at = text.substr(from, to - from).rfind('@');
      found_ = at == std::string_view::npos ? std::string_view::npos : from + at;
      from_ = from;
      to_ = to;
    }
    // The last one of a longer stretch that ends there, when it lies in this one.
    if (found_ == std::string_view::npos || found_ < from) return std::nullopt;
    return found_;
  }

 private:
  size_t from_ = 0;
  size_t to_ = std::string_view::npos;
  size_t found_ = std::string_view::npos;
};

// Where the password that begins at pw (after "user:") ends, or nothing when
// the colon introduced a port. A password may hold "@", ";", "/", "?", "#";
// the last "@" of the word closes it. "@" right after the first run of
// ordinary characters means the authority ends with that run's last "@"
// before a path; digits up to a path, query or fragment are a port. With
// blanksInside, a password with no "@" in its word may run over blanks to
// the last "@" of the line. One object serves the tokens of one kind in one
// text, in the order of the text.
class PasswordScan {
 public:
  PasswordScan(std::string_view text, bool blanksInside, std::string_view wordEnds)
      : text_(text),
        blanksInside_(blanksInside),
        authority_(EndsAuthority{wordEnds}),
        word_(EndsWord{wordEnds}) {}

  std::optional<size_t> End(size_t pw) {
    if (pw >= text_.size() || IsBlankOrControl(text_[pw])) return std::nullopt;
    const size_t run = run_.From(text_, pw);
    if (run < text_.size() && text_[run] == '@')
      return authorityAt_.In(text_, pw, authority_.From(text_, run));
    if (digits_.From(text_, pw) >= run) return std::nullopt;
    const size_t wordEnd = word_.From(text_, pw);
    if (const auto at = wordAt_.In(text_, pw, wordEnd)) return at;
    if (!blanksInside_ || wordEnd >= text_.size() || IsLineEnd(text_[wordEnd])) return std::nullopt;
    return lineAt_.In(text_, wordEnd, line_.From(text_, wordEnd));
  }

 private:
  using Stops = bool (*)(char);
  struct EndsWord {
    std::string_view wordEnds;
    bool operator()(char c) const {
      return IsBlankOrControl(c) || wordEnds.find(c) != std::string_view::npos;
    }
  };
  struct EndsAuthority {
    std::string_view wordEnds;
    bool operator()(char c) const {
      return EndsWord{wordEnds}(c) || std::string_view("/?#").find(c) != std::string_view::npos;
    }
  };

  std::string_view text_;
  bool blanksInside_;
  RunEnd<Stops> run_{[](char c) {
    return IsBlankOrControl(c) || std::string_view("@/?#").find(c) != std::string_view::npos;
  }};
  RunEnd<Stops> digits_{[](char c) { return !IsDigit(c); }};
  RunEnd<EndsAuthority> authority_;
  RunEnd<EndsWord> word_;
  RunEnd<Stops> line_{IsLineEnd};
  LastAt authorityAt_;
  LastAt wordAt_;
  LastAt lineAt_;
};

// For the "://" at pos: where the password of "user:password@host" begins
// and ends, or nothing when the URL carries none. (The scan for the colon
// stops at the next ":", so it never runs over another "://".)
std::optional<std::pair<size_t, size_t>> UrlPasswordRange(std::string_view text, size_t pos,
                                                          PasswordScan& passwords) {
  constexpr std::string_view kSeparator = "://";
  if (text.compare(pos, kSeparator.size(), kSeparator) != 0) return std::nullopt;
  size_t colon = pos + kSeparator.size();
  while (colon < text.size() && !IsBlankOrControl(text[colon]) &&
         std::string_view(":@/?#").find(text[colon]) == std::string_view::npos)
    ++colon;
  if (colon >= text.size() || text[colon] != ':') return std::nullopt;
  const auto end = passwords.End(colon + 1);
  if (!end) return std::nullopt;
  return std::make_pair(colon + 1, *end);
}

bool StartsCredentialToken(std::string_view text, size_t pos) {
  if (pos == 0) return true;
  const char before = text[pos - 1];
  return static_cast<unsigned char>(before) <= ' ' || before == ';' || before == '=' ||
         before == ',' || before == '"' || before == '\'' || before == '(' || before == '[' ||
         before == '<' || before == '/';
}

// The separators of the lists that carry scheme-less credentials: proxy
// entries are separated by ";" or blanks, so a password holds neither.
constexpr std::string_view kCredentialWordEnds = ";,\"')]>";

bool EndsCredentialUser(char c) {
  return IsBlankOrControl(c) || c == ':' || c == '@' || c == '/' ||
         kCredentialWordEnds.find(c) != std::string_view::npos;
}

// For a "user:password@host" token that starts at pos (a proxy entry, or a
// URL whose scheme was left off): where its password begins and ends. Each
// entry of a ";"-separated list is a token of its own.
std::optional<std::pair<size_t, size_t>> CredentialRange(std::string_view text, size_t pos,
                                                         RunEnd<bool (*)(char)>& users,
                                                         PasswordScan& passwords) {
  if (!StartsCredentialToken(text, pos)) return std::nullopt;
  const size_t colon = users.From(text, pos);
  if (colon == pos || colon >= text.size() || text[colon] != ':') return std::nullopt;
  const auto end = passwords.End(colon + 1);
  if (!end) return std::nullopt;
  return std::make_pair(colon + 1, *end);
}

}  // namespace

std::string RedactSecrets(std::string_view text) {
  static constexpr std::string_view kValueKeys[] = {"password=", "pwd="};
  // Header lines whose whole value is a secret; "proxy-authorization:" and
  // "set-cookie:" end in one of them.
  static constexpr std::string_view kHeaderKeys[] = {"authorization:", "cookie:"};
  std::string result;
  result.reserve(text.size());
  PasswordScan urlPasswords(text, true, "");
  PasswordScan credentialPasswords(text, false, kCredentialWordEnds);
  RunEnd<bool (*)(char)> credentialUsers(EndsCredentialUser);
  size_t pos = 0;
  while (pos < text.size()) {
    const auto headerKey =
        std::find_if(std::begin(kHeaderKeys), std::end(kHeaderKeys),
                     [&](std::string_view key) { return StartsWithNoCase(text, pos, key); });
    if (headerKey != std::end(kHeaderKeys)) {
      size_t valueStart = pos + headerKey->size();
      while (valueStart < text.size() && (text[valueStart] == ' ' || text[valueStart] == '\t')) {
        ++valueStart;
      }
      size_t lineEnd = valueStart;
      while (lineEnd < text.size() && !IsLineEnd(text[lineEnd]))
        ++lineEnd;
      result.append(text.substr(pos, valueStart - pos));
      if (lineEnd > valueStart) result += kMask;
      pos = lineEnd;
      continue;
    }
    if (const auto userPassword = UrlPasswordRange(text, pos, urlPasswords)) {
      result.append(text.substr(pos, userPassword->first - pos));
      if (userPassword->second > userPassword->first) result += kMask;
      pos = userPassword->second;
      continue;
    }
    bool masked = false;
    const bool inQuery = pos > 0 && (text[pos - 1] == '?' || text[pos - 1] == '&');
    for (std::string_view key : kValueKeys) {
      if (!StartsWithNoCase(text, pos, key)) continue;
      const size_t afterKey = pos + key.size();
      const auto [valueStart, valueEnd] =
          inQuery ? std::make_pair(afterKey, QueryValueEnd(text, afterKey))
                  : SecretValueRange(text, afterKey);
      result.append(text.substr(pos, valueStart - pos));
      if (valueEnd > valueStart) result += kMask;
      pos = valueEnd;
      masked = true;
      break;
    }
    if (masked) continue;
    if (const auto userPassword =
            CredentialRange(text, pos, credentialUsers, credentialPasswords)) {
      result.append(text.substr(pos, userPassword->first - pos));
      if (userPassword->second > userPassword->first) result += kMask;
      pos = userPassword->second;
      continue;
    }
    result += text[pos++];
  }
  return result;
}

void SetDebugNotifyHook(TDebugNotifyHook hook) {
  std::lock_guard lock(notifyHookMutex);
  NotifyHook() = std::move(hook);
}

TDebugInfo::TDebugInfo(const TDebug& owner, int32_t index, std::string fileName, uint8_t flags)
    : owner_(owner), index_(index), fileName_(std::move(fileName)), flags_(flags) {}

void TDebugInfo::SetNotification(int32_t kind, std::string name, int32_t code) {
  kind_ = kind;
  notificationName_ = std::move(name);
  notificationCode_ = code;
}

// One write per line on an append descriptor (AppendWhole): threads and
// processes sharing the file never interleave inside a line.
void TDebugInfo::AppendLine(std::string_view line) const {
  const auto start = std::chrono::steady_clock::now();
  std::string tried;
  for (;;) {
    const platform::UniqueFd fd = OpenForAppend(fileName_, tried);
    const int error = errno;
    if (fd.Valid()) {
      const std::optional<struct stat> info = platform::StatOf(fd.Get());
      if (info && S_ISREG(info->st_mode)) {
        platform::AppendWhole(fd.Get(), line);
        return;
      }
      RefuseFile(tried, platform::FileKindText(info ? info->st_mode : 0));
      return;
    }
    if (IsNotRegularError(error)) {
      RefuseFile(tried, KindAt(tried, error));
      return;
    }
    if (error != EACCES) return;
    if (std::chrono::steady_clock::now() - start >= kAccessRetryLimit) return;
    std::this_thread::sleep_for(kAccessRetryPause);
  }
}

// Said once for the target, not at every line: the program may log much.
void TDebugInfo::RefuseFile(const std::string& osPath, const std::string& kind) const {
  if (refusalShown_.exchange(true)) return;
  const std::string text =
      "Log file \"" + platform::EscapeControlBytes(osPath) + "\" is " + kind + ": not written\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void TDebugInfo::Write(std::string_view text, bool force) const {
  if (!owner_.Enabled() && !force) return;
  try {
    const std::string safe = RedactSecrets(text);
    if (kind_ == kDebugKindFile) {
      AppendLine(FormatLogLine(safe, flags_));
    } else {
      TDebugNotifyHook hook;
      {
        std::lock_guard lock(notifyHookMutex);
        hook = NotifyHook();
      }
      if (hook) hook(*this, safe);
    }
    if (onLog_) onLog_(safe, force);
  } catch (...) {
    // Logging is best effort and must never disturb the caller.
  }
}

TDebugStartup CurrentDebugStartup() {
  TDebugStartup startup;
  const std::string module =
      platform::ModulePath(reinterpret_cast<const void*>(&CurrentDebugStartup));
  startup.isLibrary = !module.empty() && module != platform::ProgramPath();
  if (startup.isLibrary) {
    startup.modulePath = module;
    startup.arguments = platform::SplitCommandLine(platform::HostCommandLine());
  } else {
    startup.arguments = platform::ProgramArguments();
  }
  return startup;
}

TDebug::TDebug(const TDebugStartup& startup) : threadIdSource_(platform::CurrentThreadId) {
  level_ = startup.isLibrary ? LibraryDebugLevel(startup.arguments)
                             : ProgramDebugLevel(startup.arguments);
  showLeaks_ = IsSwitch("SHOWLEAKS", startup.arguments);
  const bool ownFile = startup.isLibrary && !startup.modulePath.empty();
  SetLogInfo(GetLogInfo(ownFile ? WithLogExtension(startup.modulePath) : kProgramLogName));
}

std::string TDebug::ThreadPrefix() const {
  if (!ThreadIds()) return {};
  std::function<uint32_t()> source;
  {
    // Other threads log while a test swaps the source.
    std::lock_guard lock(threadIdMutex_);
    source = threadIdSource_;
  }
  const uint32_t id = source ? source() : platform::CurrentThreadId();
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "$%08X ", static_cast<unsigned>(id));
  return prefix;
}

void TDebug::Log(std::string_view msg, bool force) const {
  if (!Enabled() && !force) return;
  const TDebugInfo* target = CurrentTarget();
  if (target == nullptr) return;
  target->Write(ThreadPrefix() + std::string(msg), force);
}

void TDebug::LogTo(const TDebugInfo* info, std::string_view msg, bool force) const {
  if (!Enabled() && !force) return;
  if (info == nullptr) info = CurrentTarget();
  if (info == nullptr) return;
  try {
    const std::string safe = RedactSecrets(ThreadPrefix() + std::string(msg));
    info->AppendLine(FormatLogLine(safe, info->Flags()));
  } catch (...) {
    // Logging is best effort and must never disturb the caller.
  }
}

TDebugInfo* TDebug::GetLogInfo(std::string_view fileName, uint8_t flags) {
  try {
    std::string name =
        (flags & kDebugFlagUnresolved) != 0 ? std::string(fileName) : ResolvePath(fileName);
    std::lock_guard lock(targetsMutex_);
    for (const auto& target : targets_) {
      if (platform::AnsiSameText(target->FileName(), name)) return target.get();
    }
    const auto index = static_cast<int32_t>(targets_.size());
    targets_.push_back(std::make_unique<TDebugInfo>(*this, index, std::move(name), flags));
    return targets_.back().get();
  } catch (...) {
    return nullptr;
  }
}

void TDebug::SetLogInfo(TDebugInfo* info) {
  if (info != nullptr) current_.store(info);
}

void TDebug::SetThreadIdSource(std::function<uint32_t()> source) {
  std::lock_guard lock(threadIdMutex_);
  threadIdSource_ = std::move(source);
}

TDebug& Debug() {
  // Deliberately never freed: clean-up code that runs after every static
  // destructor may still log.
  static TDebug* const instance = std::make_unique<TDebug>(CurrentDebugStartup()).release();
  return *instance;
}

}  // namespace zelvix::common
