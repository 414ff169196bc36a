/*
 * Keeps per-user log-on entries as desktop entry files in the folder that AutostartFolder names.
 * WriteAutostartEntry checks the program path, builds a fixed set of keys with the program quoted
 * by QuotedExec, creates the folder and writes the file atomically. AutostartEntryProgram reads
 * the file back and turns the value of the first Exec= line into a program path with UnquotedExec.
 * Every public call resolves its file through EntryPath, which refuses names that could point
 * outside the folder.
 */
#include "platform/autostart/Autostart.h"

#include <cstdlib>

#include "platform/fs/Files.h"
#include "platform/text/ControlBytes.h"

namespace zelvix::platform {
namespace {

constexpr std::string_view kEntryExtension = ".desktop";
constexpr std::string_view kExecKey = "Exec=";

// Rejects empty names, names containing '/', "." and "..", so the entry stays one file directly in
// the folder. The folder ends with "/", so plain concatenation works: "clock" with HOME=/home/u
// and no XDG_CONFIG_HOME gives "/home/u/.config/autostart/clock.desktop".
std::string EntryPath(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == ".." ||
      HasControlCharacter(name))
    throw EPathError("\"" + std::string(name) + "\" cannot name an autostart entry");
  const std::string folder = AutostartFolder();
  if (folder.empty()) throw EPathError("There is no autostart folder (no $HOME)");
  return folder + std::string(name) + std::string(kEntryExtension);
}

// The program as one quoted argument of Exec: inside the quotes '"', '`',
// '$' and '\' take a backslash, and a '%' is doubled; the value's own
// escape rule then doubles every backslash once more.
std::string QuotedExec(std::string_view program) {
  // First pass: quote and backslash-escape the program. For example, /opt/a$b becomes "/opt/a\$b",
  // and 50% becomes "50%%".
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  // Second pass: every backslash is doubled, so "/opt/a\$b" is stored as "/opt/a\\$b".
  for (char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

// The inverse of QuotedExec for the first argument of an Exec value.
std::string UnquotedExec(std::string_view value) {
  // Undoes the second pass: each backslash keeps the character after it, so "/opt/a\\$b" is read
  // back as "/opt/a\$b".
  std::string text;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    text += value[i];
  }
  // An unquoted value is cut at its first space.
  if (text.empty() || text.front() != '"') return text.substr(0, text.find(' '));
  std::string program;
  // Reads up to the first unescaped quote, drops the inner backslashes and collapses "%%" to "%",
  // which turns "/opt/a\$b" back into /opt/a$b.
  for (size_t i = 1; i < text.size() && text[i] != '"'; ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
    program += text[i];
  }
  return program;
}

}  // namespace

std::string AutostartFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // Only absolute values count; an empty or relative XDG_CONFIG_HOME falls through to HOME.
  if (config != nullptr && config[0] == '/') return std::string(config) + "/autostart/";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/autostart/";
  return {};
}

void WriteAutostartEntry(std::string_view name, std::string_view programPath) {
  if (programPath.empty() || programPath.front() != '/' || HasControlCharacter(programPath))
    throw EPathError("\"" + std::string(programPath) + "\" cannot be started at log-on");
  // The name is resolved before anything is created, so a bad name leaves no folder behind.
  const std::string path = EntryPath(name);
  const std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=" +
      std::string(name) + "\n" + std::string(kExecKey) + QuotedExec(programPath) +
      "\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  if (!ForceDirectories(AutostartFolder()))
    throw EPathError("Cannot create the folder \"" + AutostartFolder() + "\"");
  AtomicWriteFile(path, text);
}

bool RemoveAutostartEntry(std::string_view name) {
  const std::string path = EntryPath(name);
  // A missing file counts as removed, so removing the same entry twice returns true both times.
  if (!FileExists(path)) return true;
  return DeleteFileAt(path);
}

// Returns nullopt for an invalid name or a file that cannot be read, and an empty string when the
// file has no Exec= line.
std::optional<std::string> AutostartEntryProgram(std::string_view name) {
  std::optional<std::string> text;
  try {
    text = ReadWholeFile(EntryPath(name));
  } catch (const EPathError&) {
    return std::nullopt;
  }
  if (!text) return std::nullopt;
  size_t start = 0;
  while (start < text->size()) {
    // When the last line has no newline, find gives npos; min clamps it to the size so that line
    // is still read.
    const size_t end = std::min(text->find('\n', start), text->size());
    const std::string_view line = std::string_view(*text).substr(start, end - start);
    // The key must start the line, and the first matching line wins.
    if (line.substr(0, kExecKey.size()) == kExecKey)
      return UnquotedExec(line.substr(kExecKey.size()));
    start = end + 1;
  }
  return std::string();
}

}  // namespace zelvix::platform
