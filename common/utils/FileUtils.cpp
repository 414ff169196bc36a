#include "common/utils/FileUtils.h"

#include <algorithm>
#include <vector>

#include "platform/fs/Files.h"
#include "platform/text/Ansi.h"

namespace zelvix::common {

namespace {

constexpr std::string_view kRenameSection = "rename";
constexpr std::string_view kRenameListName = "WININIT.INI";
// A "NUL" target deletes its source; one list may hold many of them.
constexpr std::string_view kDeleteTarget = "NUL";
constexpr std::string_view kLineEnd = "\r\n";
// The mode of a copy whose original's mode cannot be read.
constexpr mode_t kCopyMode = 0644;

std::string Slashed(std::string_view path) {
  std::string result(path);
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

bool StartsWithDotSlash(std::string_view name) {
  return name.size() >= 2 && name[0] == '.' && IsSeparator(name[1]);
}

// No drive letter is a drive of this system, so a drive-letter name lives in
// a mirror of its drive below base: "D:\x\y" is base + "_D_/x/y", the letter
// upper-cased so that "d:" and "D:" share one folder. As on a real drive, ".."
// stops at the drive's root: names read from settings files come here, and
// none of them may reach above the mirror.
std::string MirroredDrivePath(std::string_view fileName, const std::string& base) {
  const char drive = static_cast<char>(platform::AsciiUpperCase(fileName.substr(0, 1))[0]);
  const std::string rest = Slashed(fileName.substr(2));
  std::vector<std::string_view> parts;
  std::string_view text = rest;
  while (!text.empty()) {
    const size_t slash = std::min(text.find('/'), text.size());
    const std::string_view part = text.substr(0, slash);
    text.remove_prefix(std::min(slash + 1, text.size()));
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
  }
  std::string path = IncludeTrailingDelimiter(base) + "_" + drive + "_/";
  for (size_t i = 0; i < parts.size(); ++i) {
    path += parts[i];
    if (i + 1 < parts.size()) path += '/';
  }
  if (!parts.empty() && IsSeparator(rest.back())) path += '/';
  return path;
}

// A rename-list name that would break the list apart: a line break writes
// lines of its own, a target that begins with "[" reads as a section header.
void CheckRenameName(std::string_view name, std::string_view what, bool isTarget) {
  if (name.find_first_of("\r\n") != std::string_view::npos)
    throw platform::EPathError("Refused the rename " + std::string(what) +
                               ": it holds a line break");
  if (isTarget && !platform::TrimView(name).empty() && platform::TrimView(name).front() == '[')
    throw platform::EPathError("Refused the rename target \"" + std::string(name) +
                               "\": it would read as a section header");
}

// Whether line is a section header, and which section it opens.
std::optional<std::string_view> SectionName(std::string_view line) {
  std::string_view text = platform::TrimView(line);
  if (text.empty() || text.front() != '[') return std::nullopt;
  size_t close = text.find(']');
  std::string_view name = text.substr(1, close == std::string_view::npos ? text.npos : close - 1);
  return platform::TrimView(name);
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  // CR LF, LF and a lone CR each end a line, as in every settings file.
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

// Whether an existing line of the rename section gives way to the new entry.
bool Superseded(std::string_view line, std::string_view target, std::string_view newLine) {
  if (line == newLine) return true;
  if (platform::AnsiSameText(target, kDeleteTarget)) return false;
  size_t equals = line.find('=');
  return equals != std::string_view::npos &&
         platform::AnsiSameText(platform::TrimView(line.substr(0, equals)), target);
}

// A full path against the current folder, with "." and ".." folded away.
std::string FullPath(std::string_view name) {
  std::string path = Slashed(name);
  if (path.empty() || path.front() != '/') path = platform::GetCurrentDir() + path;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    start = end + 1;
  }
  std::string full;
  for (const std::string& part : parts)
    full += "/" + part;
  if (full.empty() || path.back() == '/') full += "/";
  return full;
}

}  // namespace

std::string GetAppDir() {
  return platform::AppRoot();
}

std::string GetWindowsDir() {
  return platform::WindowsDir();
}

std::string ResolvedPathOf(std::string_view fileName, std::string_view baseDir) {
  if (fileName.empty()) return {};
  const bool dotRelative = StartsWithDotSlash(fileName);
  const bool absolute = !dotRelative && (IsSeparator(fileName.front()) ||
                                         fileName.find(':') != std::string_view::npos);
  if (!absolute) {
    if (dotRelative) fileName.remove_prefix(2);
    std::string base = baseDir.empty() ? GetAppDir() : std::string(baseDir);
    return Slashed(base + std::string(fileName));
  }
  if (!platform::IsDriveLetterName(fileName)) return Slashed(fileName);
  return MirroredDrivePath(fileName, baseDir.empty() ? GetAppDir() : Slashed(baseDir));
}

std::string ResolvePath(std::string_view fileName, std::string_view baseDir) {
  std::string path = ResolvedPathOf(fileName, baseDir);
  if (!platform::IsDriveLetterName(fileName)) return path;

  const std::string base = baseDir.empty() ? GetAppDir() : Slashed(baseDir);
  if (!platform::FindExistingNoCase(path) && platform::DirectoryExists(base)) {
    size_t lastSlash = path.rfind('/');
    if (lastSlash != std::string::npos && lastSlash >= base.size())
      platform::ForceDirectories(path.substr(0, lastSlash + 1));
  }
  return path;
}

void ForceFolders(std::string_view path) {
  if (path.empty()) return;
  if (platform::IsDriveLetterName(path)) {
    platform::ForceDirectories(MirroredDrivePath(path, GetAppDir()));
    return;
  }
  platform::ForceDirectories(path);
}

std::string IncludeTrailingDelimiter(std::string_view s, char ch) {
  if (s.empty() || IsSeparator(s.back())) return std::string(s);
  return std::string(s) + ch;
}

std::string GetShortPath(std::string_view fileName) {
  if (fileName.empty()) return {};
  return platform::FindExistingNoCase(fileName).value_or(std::string{});
}

bool CopyFileKeepTime(std::string_view source, std::string_view dest) {
  if (!platform::FileExists(source)) return false;
  std::optional<platform::FileTimes> times = platform::GetFileTimes(source);
  std::optional<std::string> content = platform::ReadWholeFile(source);
  if (!content) throw platform::EPathError("Cannot read \"" + std::string(source) + "\"");
  // A new copy is as private as its original: settings files that hold a
  // password are readable by their owner only, and must stay so when copied.
  platform::AtomicWriteFile(dest, *content, platform::GetFileMode(source).value_or(kCopyMode));
  if (times) platform::SetFileTimes(dest, *times);
  return true;
}

void ScheduleFileReplace(std::string_view source, std::string_view target,
                         std::string_view iniFile) {
  if (source.empty()) return;
  CheckRenameName(source, "source", false);
  CheckRenameName(target, "target", true);
  const std::string listFile =
      iniFile.empty() ? GetWindowsDir() + "/" + std::string(kRenameListName) : ResolvePath(iniFile);
  const std::string newLine = std::string(target) + "=" + std::string(source);
  // A list that is there but cannot be read would be replaced by one holding
  // only the new entry, and other programs' pending entries would be lost.
  std::string oldText;
  if (platform::FileExists(listFile)) {
    std::optional<std::string> read = platform::ReadWholeFile(listFile);
    if (!read) throw platform::EPathError("Cannot read the rename list \"" + listFile + "\"");
    oldText = std::move(*read);
  }

  std::string text;
  auto add = [&text](std::string_view line) {
    text += line;
    text += kLineEnd;
  };
  bool inRename = false;
  bool added = false;
  for (std::string_view line : SplitLines(oldText)) {
    if (line.empty()) continue;
    if (std::optional<std::string_view> section = SectionName(line)) {
      // The new entry closes the first rename section, before the next header.
      if (inRename && !added) {
        add(newLine);
        added = true;
      }
      inRename = platform::AnsiSameText(*section, kRenameSection);
      add(line);
      continue;
    }
    if (inRename && Superseded(line, target, newLine)) continue;
    add(line);
  }
  if (!added) {
    if (!inRename) add("[" + std::string(kRenameSection) + "]");
    add(newLine);
  }
  platform::AtomicWriteFile(listFile, text);
}

void ReplaceFileOnReboot(std::string_view source, std::string_view target,
                         std::string_view iniFile) {
  if (source.empty()) return;
  const std::string fullTarget = target == kDeleteTarget ? std::string(target) : FullPath(target);
  ScheduleFileReplace(FullPath(source), fullTarget, iniFile);
}

}  // namespace zelvix::common
