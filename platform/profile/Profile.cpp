#include "platform/profile/Profile.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "platform/fs/Files.h"
#include "platform/text/Ansi.h"

namespace zelvix::platform {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr char kCommentMark = ';';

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

  size_t FindSection(std::string_view section, size_t from = 0) const {
    for (size_t i = from; i < lines.size(); ++i)
      if (lines[i].kind == LineKind::Section && AnsiSameText(lines[i].name, section)) return i;
    return std::string::npos;
  }

  size_t SectionEnd(size_t header) const {
    size_t i = header + 1;
    while (i < lines.size() && lines[i].kind != LineKind::Section)
      ++i;
    return i;
  }

  // The first line of key in the first section of that name; reads see only
  // that one.
  const IniLine* FindKey(std::string_view section, std::string_view key) const {
    const size_t header = FindSection(section);
    if (header == std::string::npos) return nullptr;
    const size_t end = SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i)
      if (lines[i].kind == LineKind::Key && AnsiSameText(lines[i].name, key)) return &lines[i];
    return nullptr;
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
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    document.data_->lines.push_back(ClassifyLine(std::string(line)));
  }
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
    AtomicWriteFile(ProfileFilePath(fileName), Text(), newFileMode);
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
  const size_t header = data_->FindSection(section);
  if (header == std::string::npos) return names;
  const size_t end = data_->SectionEnd(header);
  std::unordered_set<std::string> seen;  // upper-cased, as AnsiSameText compares
  for (size_t i = header + 1; i < end; ++i) {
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
  std::vector<IniLine>& lines = data_->lines;
  const size_t header = data_->FindSection(section);
  if (header == std::string::npos) {
    lines.push_back(ClassifyLine("[" + std::string(section) + "]"));
    lines.push_back(ClassifyLine(std::string(key) + "=" + std::string(value)));
    return;
  }
  const size_t end = data_->SectionEnd(header);
  size_t insertAt = header + 1;
  for (size_t i = header + 1; i < end; ++i) {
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
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt),
               ClassifyLine(std::string(key) + "=" + std::string(value)));
}

void IniDocument::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

bool IniDocument::DeleteKey(std::string_view section, std::string_view key) {
  const size_t header = data_->FindSection(section);
  if (header == std::string::npos) return false;
  std::vector<IniLine>& lines = data_->lines;
  const auto begin = lines.begin() + static_cast<std::ptrdiff_t>(header + 1);
  const auto end = lines.begin() + static_cast<std::ptrdiff_t>(data_->SectionEnd(header));
  const auto kept = std::remove_if(begin, end, [&](const IniLine& line) {
    return line.kind == LineKind::Key && AnsiSameText(line.name, key);
  });
  if (kept == end) return false;
  lines.erase(kept, end);
  return true;
}

bool IniDocument::EraseSection(std::string_view section) {
  bool erased = false;
  std::vector<IniLine>& lines = data_->lines;
  for (size_t header = data_->FindSection(section); header != std::string::npos;
       header = data_->FindSection(section, header)) {
    const size_t end = data_->SectionEnd(header);
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(header),
                lines.begin() + static_cast<std::ptrdiff_t>(end));
    erased = true;
  }
  return erased;
}

std::string GetPrivateProfileStringA(std::string_view section, std::string_view key,
                                     std::string_view def, std::string_view fileName,
                                     size_t bufferSize) {
  try {
    return IniDocument::Load(fileName).ReadString(section, key, def, bufferSize);
  } catch (const EProfileError&) {
    return CapToBuffer(TrimRight(def), bufferSize);
  }
}

int GetPrivateProfileIntA(std::string_view section, std::string_view key, int def,
                          std::string_view fileName) {
  try {
    return IniDocument::Load(fileName).ReadInteger(section, key, def);
  } catch (const EProfileError&) {
    return def;
  }
}

bool WritePrivateProfileStringA(std::string_view section, std::string_view key,
                                std::string_view value, std::string_view fileName) {
  try {
    IniDocument document = IniDocument::Load(fileName);
    document.WriteString(section, key, value);
    document.Save(fileName);
    return true;
  } catch (const EProfileError&) {
    return false;
  }
}

bool DeletePrivateProfileKey(std::string_view section, std::string_view key,
                             std::string_view fileName) {
  try {
    IniDocument document = IniDocument::Load(fileName);
    if (document.DeleteKey(section, key)) document.Save(fileName);
    return true;
  } catch (const EProfileError&) {
    return false;
  }
}

bool ErasePrivateProfileSection(std::string_view section, std::string_view fileName) {
  try {
    IniDocument document = IniDocument::Load(fileName);
    if (document.EraseSection(section)) document.Save(fileName);
    return true;
  } catch (const EProfileError&) {
    return false;
  }
}

std::vector<std::string> GetPrivateProfileSectionNames(std::string_view fileName) {
  try {
    return IniDocument::Load(fileName).SectionNames();
  } catch (const EProfileError&) {
    return {};
  }
}

std::string ProfileFilePath(std::string_view fileName) {
  std::string path(fileName);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.find('/') == std::string::npos) path = WindowsDir() + "/" + path;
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
