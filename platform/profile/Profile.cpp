#include "platform/profile/Profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/fs/Files.h"
#include "platform/text/Ansi.h"

namespace zelvix::platform {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr char kCommentMark = ';';
// The update-server password of the settings files. A file that holds it is
// its owner's alone, whichever route writes it.
constexpr std::string_view kPasswordSection = "ID";
constexpr std::string_view kPasswordKey = "Password";

enum class LineKind { Other, Section, Key };

struct IniLine {
  std::string text;  // as in the file, without its line end
  LineKind kind = LineKind::Other;
  std::string name;  // of the section or key, trimmed
};

// Blank lines, comments and lines without "=" are kept as they are and never
// match a key.
IniLine ClassifyLine(std::string text) {
  IniLine line{std::move(text), LineKind::Other, {}};
  std::string_view trimmed = TrimView(line.text);
  if (trimmed.empty() || trimmed.front() == kCommentMark) return line;
  if (trimmed.front() == '[') {
    const size_t close = trimmed.rfind(']');
    if (close != std::string_view::npos) {
      line.kind = LineKind::Section;
      line.name = Trim(trimmed.substr(1, close - 1));
    }
    return line;
  }
  const size_t equals = trimmed.find('=');
  if (equals == std::string_view::npos) return line;
  line.kind = LineKind::Key;
  line.name = Trim(trimmed.substr(0, equals));
  return line;
}

// The value of a key line: trimmed, then one pair of matching enclosing
// quotes (double or single) removed.
std::string_view LineValue(const IniLine& line) {
  std::string_view text = line.text;
  std::string_view value = TrimView(text.substr(text.find('=') + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value;
}

std::string CapToBuffer(std::string_view text, size_t bufferSize) {
  if (bufferSize == 0) return {};
  return std::string(text.substr(0, bufferSize - 1));
}

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// An optional sign and the decimal digits that follow; whatever comes after
// them is ignored ("12abc" is 12). Overlong numbers wrap to 32 bits as the
// system's own conversion does.
int LeadingInteger(std::string_view text, int def) {
  size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  if (pos >= text.size() || !IsDigit(text[pos])) return def;
  uint32_t number = 0;
  for (; pos < text.size() && IsDigit(text[pos]); ++pos)
    number = number * 10 + static_cast<uint32_t>(text[pos] - '0');
  if (negative) number = 0u - number;
  return static_cast<int>(number);
}

}  // namespace

struct IniDocument::Data {
  std::vector<IniLine> lines;
  // The line of every section header, in file order; sections are numbered
  // by their place in this list.
  std::vector<size_t> headers;
  // Upper-cased section name -> number of the first section of that name:
  // reads, writes and deletes see only that one.
  std::unordered_map<std::string, size_t> firstSection;

  void Reindex() {
    headers.clear();
    firstSection.clear();
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].kind != LineKind::Section) continue;
      firstSection.emplace(AnsiUpperCase(lines[i].name), headers.size());
      headers.push_back(i);
    }
  }

  size_t FindSection(std::string_view section) const {
    const auto found = firstSection.find(AnsiUpperCase(section));
    return found == firstSection.end() ? std::string::npos : found->second;
  }

  // The lines of a section's keys, comments and blanks: [begin, end).
  size_t BodyBegin(size_t number) const { return headers[number] + 1; }
  size_t BodyEnd(size_t number) const {
    return number + 1 < headers.size() ? headers[number + 1] : lines.size();
  }

  // The first line of key in the first section of that name; reads see only
  // that one.
  const IniLine* FindKey(std::string_view section, std::string_view key) const {
    const size_t number = FindSection(section);
    if (number == std::string::npos) return nullptr;
    for (size_t i = BodyBegin(number), end = BodyEnd(number); i < end; ++i)
      if (lines[i].kind == LineKind::Key && AnsiSameText(lines[i].name, key)) return &lines[i];
    return nullptr;
  }

  void Append(IniLine line) { Insert(lines.size(), std::move(line)); }

  void Insert(size_t at, IniLine line) {
    const bool header = line.kind == LineKind::Section;
    std::string name = header ? AnsiUpperCase(line.name) : std::string();
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
    const auto later = std::lower_bound(headers.begin(), headers.end(), at);
    for (auto shifted = later; shifted != headers.end(); ++shifted)
      ++*shifted;
    if (!header) return;
    if (later != headers.end()) {
      // A key written as "[name]=..." reads back as a header; one in the
      // middle of the file renumbers the sections after it.
      Reindex();
      return;
    }
    firstSection.emplace(std::move(name), headers.size());
    headers.push_back(at);
  }

  // Removes the key lines that match key from a section's body.
  bool EraseKey(size_t number, std::string_view key) {
    const auto begin = lines.begin() + static_cast<std::ptrdiff_t>(BodyBegin(number));
    const auto end = lines.begin() + static_cast<std::ptrdiff_t>(BodyEnd(number));
    const auto kept = std::remove_if(begin, end, [&](const IniLine& line) {
      return line.kind == LineKind::Key && AnsiSameText(line.name, key);
    });
    const size_t removed = static_cast<size_t>(end - kept);
    if (removed == 0) return false;
    lines.erase(kept, end);
    for (size_t later = number + 1; later < headers.size(); ++later)
      headers[later] -= removed;
    return true;
  }
};

IniDocument::IniDocument() : data_(std::make_unique<Data>()) {}
IniDocument::~IniDocument() = default;
IniDocument::IniDocument(IniDocument&&) noexcept = default;
IniDocument& IniDocument::operator=(IniDocument&&) noexcept = default;

IniDocument IniDocument::Load(std::string_view fileName) {
  try {
    const std::string path = ProfileFilePath(fileName);
    if (!FileExists(path)) return IniDocument();
    std::optional<std::string> text = ReadWholeFile(path);
    if (!text) throw EProfileError("Cannot read the settings file \"" + path + "\"");
    return Parse(*text);
  } catch (const EPathError& error) {
    throw EProfileError(error.what());
  }
}

IniDocument IniDocument::Parse(std::string_view text) {
  IniDocument document;
  // CR LF, LF and a lone CR each end a line, as the system's own reader
  // takes them.
  while (!text.empty()) {
    const size_t end = std::min(text.find_first_of("\r\n"), text.size());
    const std::string_view line = text.substr(0, end);
    size_t next = end;
    if (next < text.size()) next += text.compare(next, 2, "\r\n") == 0 ? 2 : 1;
    text.remove_prefix(next);
    document.data_->lines.push_back(ClassifyLine(std::string(line)));
  }
  document.data_->Reindex();
  return document;
}

std::string IniDocument::Text() const {
  std::string text;
  for (const IniLine& line : data_->lines) {
    text += line.text;
    text += kLineEnd;
  }
  return text;
}

void IniDocument::Save(std::string_view fileName, mode_t newFileMode) const {
  try {
    // An empty password is no secret: the file keeps its mode, so that a
    // viewer of another account still reads it.
    const bool secret = !ReadString(kPasswordSection, kPasswordKey, {}).empty();
    AtomicWriteFile(ProfileFilePath(fileName), Text(),
                    secret ? newFileMode & ~mode_t{077} : newFileMode, secret);
  } catch (const EPathError& error) {
    throw EProfileError(error.what());
  }
}

bool IniDocument::SectionExists(std::string_view section) const {
  return data_->FindSection(section) != std::string::npos;
}

bool IniDocument::ValueExists(std::string_view section, std::string_view key) const {
  return data_->FindKey(section, key) != nullptr;
}

std::vector<std::string> IniDocument::SectionNames() const {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;  // upper-cased, as AnsiSameText compares
  for (const IniLine& line : data_->lines) {
    if (line.kind == LineKind::Section && seen.insert(AnsiUpperCase(line.name)).second)
      names.push_back(line.name);
  }
  return names;
}

std::vector<std::string> IniDocument::KeyNames(std::string_view section) const {
  std::vector<std::string> names;
  const size_t number = data_->FindSection(section);
  if (number == std::string::npos) return names;
  std::unordered_set<std::string> seen;  // upper-cased, as AnsiSameText compares
  for (size_t i = data_->BodyBegin(number), end = data_->BodyEnd(number); i < end; ++i) {
    const IniLine& line = data_->lines[i];
    if (line.kind == LineKind::Key && seen.insert(AnsiUpperCase(line.name)).second)
      names.push_back(line.name);
  }
  return names;
}

std::string IniDocument::ReadString(std::string_view section, std::string_view key,
                                    std::string_view def, size_t bufferSize) const {
  if (const IniLine* line = data_->FindKey(section, key))
    return CapToBuffer(LineValue(*line), bufferSize);
  return CapToBuffer(TrimRight(def), bufferSize);
}

int IniDocument::ReadInteger(std::string_view section, std::string_view key, int def) const {
  const IniLine* line = data_->FindKey(section, key);
  return line ? LeadingInteger(LineValue(*line), def) : def;
}

void IniDocument::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value))
    throw EProfileError("A settings text holds a line break: [" + std::string(section) + "] " +
                        std::string(key));
  const size_t number = data_->FindSection(section);
  if (number == std::string::npos) {
    data_->Append(ClassifyLine(std::string("[").append(section).append("]")));
    data_->Append(ClassifyLine(std::string(key) + "=" + std::string(value)));
    return;
  }
  std::vector<IniLine>& lines = data_->lines;
  const size_t end = data_->BodyEnd(number);
  size_t insertAt = data_->BodyBegin(number);
  for (size_t i = insertAt; i < end; ++i) {
    if (lines[i].kind != LineKind::Key) continue;
    if (AnsiSameText(lines[i].name, key)) {
      // The file's own spelling of the key stays.
      lines[i] = ClassifyLine(lines[i].name + "=" + std::string(value));
      return;
    }
    insertAt = i + 1;
  }
  // After the section's last key, so that comments and blank lines that lead
  // into the next section stay with it.
  data_->Insert(insertAt, ClassifyLine(std::string(key) + "=" + std::string(value)));
}

void IniDocument::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

bool IniDocument::DeleteKey(std::string_view section, std::string_view key) {
  const size_t number = data_->FindSection(section);
  return number != std::string::npos && data_->EraseKey(number, key);
}

bool IniDocument::EraseSection(std::string_view section) {
  if (data_->FindSection(section) == std::string::npos) return false;
  std::vector<IniLine> kept;
  bool erasing = false;
  for (IniLine& line : data_->lines) {
    if (line.kind == LineKind::Section) erasing = AnsiSameText(line.name, section);
    if (!erasing) kept.push_back(std::move(line));
  }
  data_->lines = std::move(kept);
  data_->Reindex();
  return true;
}

namespace {

// The programs read one settings file at a time, and a viewer that starts
// reads thousands of keys from it through the profile functions; a few
// parsed files spare all but the first of those reads the parse.
constexpr size_t kCachedFiles = 4;
constexpr int64_t kNsPerSecond = 1'000'000'000;
// File systems round their time stamps: to the kernel's clock tick, some
// to milliseconds, some to whole seconds, FAT to two. A change within
// one such step after the last leaves every stamp as it was, so a file read
// while it was that young is read again next time.
constexpr int64_t kFineStampStepNs = 10'000'000;
constexpr int64_t kWholeSecondStampStepNs = 2 * kNsPerSecond;

// The clock that the kernel stamps files with; its fine-grained stamps are
// never earlier than it.
int64_t StampClockNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return int64_t{now.tv_sec} * kNsPerSecond + now.tv_nsec;
}

// Every change after nowNs shows in the stamps of a file that last changed
// more than a stamp step before it.
bool StampsSettled(const FileIdentity& identity, int64_t nowNs) {
  const int64_t step =
      identity.changedNs % kNsPerSecond == 0 ? kWholeSecondStampStepNs : kFineStampStepNs;
  return identity.changedNs < nowNs - step;
}

struct FileContent {
  std::string text;
  // Empty when the file changed while it was read.
  std::optional<FileIdentity> identity;
};

std::optional<FileContent> ReadFileOs(const std::string& osPath) {
  const int fd = ::open(osPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat before {};
  struct stat after {};
  FileContent content;
  const bool complete = ::fstat(fd, &before) == 0 && !S_ISDIR(before.st_mode) &&
                        ReadToEnd(fd, content.text) && ::fstat(fd, &after) == 0;
  ::close(fd);
  if (!complete) return std::nullopt;
  if (IdentityOf(before) == IdentityOf(after)) content.identity = IdentityOf(before);
  return content;
}

// The file name as a path: "/" for "\", a bare name in the Windows folder.
std::string SpelledPath(std::string_view fileName) {
  std::string path(fileName);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.find('/') == std::string::npos) path = WindowsDir() + "/" + path;
  return path;
}

// The OS path of the file that fileName stands for and its status; false when
// there is none. One stat when the name is spelt as on disk.
bool StatProfileFile(std::string_view fileName, std::string& osPath, struct stat& info) {
  osPath = ToOsPath(SpelledPath(fileName));
  if (::stat(osPath.c_str(), &info) == 0) return true;
  osPath = ToOsPath(ProfileFilePath(fileName));
  return ::stat(osPath.c_str(), &info) == 0;
}

// Parsed settings files by OS path, each with the identity of the file it was
// read from; an entry serves only while the file still has that identity.
class DocumentCache {
 public:
  std::shared_ptr<const IniDocument> Find(const std::string& osPath, const FileIdentity& identity) {
    const std::lock_guard lock(mutex_);
    const auto entry = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const Entry& e) { return e.osPath == osPath; });
    if (entry == entries_.end()) return nullptr;
    if (entry->identity != identity) {
      entries_.erase(entry);
      return nullptr;
    }
    std::rotate(entries_.begin(), entry, entry + 1);
    return entries_.front().document;
  }

  void Keep(const std::string& osPath, const FileIdentity& identity,
            std::shared_ptr<const IniDocument> document) {
    const std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.osPath == osPath; });
    entries_.insert(entries_.begin(), Entry{osPath, identity, std::move(document)});
    if (entries_.size() > kCachedFiles) entries_.pop_back();
  }

  void Forget(const std::string& osPath) {
    const std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.osPath == osPath; });
  }

 private:
  struct Entry {
    std::string osPath;
    FileIdentity identity;
    std::shared_ptr<const IniDocument> document;  // shared with readers, never changed
  };

  std::mutex mutex_;
  std::vector<Entry> entries_;  // the most recently used first
};

DocumentCache& Cache() {
  static DocumentCache cache;
  return cache;
}

// The settings file for a read: the cached parse while the file is the one it
// was read from, else the file read anew. A missing file reads as an empty
// document; one that exists but cannot be read raises EProfileError.
std::shared_ptr<const IniDocument> DocumentForReading(std::string_view fileName) {
  std::string osPath;
  struct stat info {};
  try {
    if (!StatProfileFile(fileName, osPath, info) || !S_ISREG(info.st_mode))
      return std::make_shared<const IniDocument>();
  } catch (const EPathError& error) {
    throw EProfileError(error.what());
  }
  if (std::shared_ptr<const IniDocument> cached = Cache().Find(osPath, IdentityOf(info)))
    return cached;
  const int64_t nowNs = StampClockNs();
  std::optional<FileContent> content = ReadFileOs(osPath);
  if (!content) throw EProfileError("Cannot read the settings file \"" + FromOsPath(osPath) + "\"");
  auto document = std::make_shared<const IniDocument>(IniDocument::Parse(content->text));
  if (content->identity && StampsSettled(*content->identity, nowNs))
    Cache().Keep(osPath, *content->identity, document);
  return document;
}

// A write through the profile functions: the file as it is now, one change,
// one save when the change changed something. The saved file is young, so its
// cached parse goes rather than being renewed.
template <typename Change>
bool ChangeProfileFile(std::string_view fileName, Change change) {
  try {
    const std::string path = ProfileFilePath(fileName);
    IniDocument document = IniDocument::Load(path);
    if (!change(document)) return true;
    document.Save(path);
    Cache().Forget(ToOsPath(path));
    return true;
  } catch (const EProfileError&) {
    return false;
  } catch (const EPathError&) {
    return false;
  }
}

}  // namespace

std::string GetPrivateProfileStringA(std::string_view section, std::string_view key,
                                     std::string_view def, std::string_view fileName,
                                     size_t bufferSize) {
  try {
    return DocumentForReading(fileName)->ReadString(section, key, def, bufferSize);
  } catch (const EProfileError&) {
    return CapToBuffer(TrimRight(def), bufferSize);
  }
}

int GetPrivateProfileIntA(std::string_view section, std::string_view key, int def,
                          std::string_view fileName) {
  try {
    return DocumentForReading(fileName)->ReadInteger(section, key, def);
  } catch (const EProfileError&) {
    return def;
  }
}

bool WritePrivateProfileStringA(std::string_view section, std::string_view key,
                                std::string_view value, std::string_view fileName) {
  return ChangeProfileFile(fileName, [&](IniDocument& document) {
    document.WriteString(section, key, value);
    return true;
  });
}

bool DeletePrivateProfileKey(std::string_view section, std::string_view key,
                             std::string_view fileName) {
  return ChangeProfileFile(fileName,
                           [&](IniDocument& document) { return document.DeleteKey(section, key); });
}

bool ErasePrivateProfileSection(std::string_view section, std::string_view fileName) {
  return ChangeProfileFile(fileName,
                           [&](IniDocument& document) { return document.EraseSection(section); });
}

std::vector<std::string> GetPrivateProfileSectionNames(std::string_view fileName) {
  try {
    return DocumentForReading(fileName)->SectionNames();
  } catch (const EProfileError&) {
    return {};
  }
}

std::string ProfileFilePath(std::string_view fileName) {
  const std::string path = SpelledPath(fileName);
  if (std::optional<std::string> existing = FindExistingNoCase(path)) return *existing;
  const size_t slash = path.rfind('/');
  if (slash > 0) {
    if (std::optional<std::string> folder = FindExistingNoCase(path.substr(0, slash))) {
      std::string found = *folder;
      if (found.empty() || found.back() != '/') found += '/';
      return found + path.substr(slash + 1);
    }
  }
  return path;
}

}  // namespace zelvix::platform
