#include "platform/process/Process.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

#include "platform/text/Ansi.h"

namespace zelvix::platform {

namespace {

constexpr const char* kCmdlinePath = "/proc/self/cmdline";
constexpr const char* kExePath = "/proc/self/exe";

std::mutex argumentsMutex;
std::optional<std::vector<std::string>> cachedArguments;

// The kernel keeps the arguments as the exec call passed them, NUL-terminated
// one after another; reading them there rather than from main() lets a shared
// library see its host's command line.
std::vector<std::string> ReadProcessArguments() {
  std::ifstream in(kCmdlinePath, std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    arguments.push_back(Utf8ToAnsi(std::string_view(raw).substr(start, end - start)));
    start = end + 1;
  }
  if (arguments.empty()) arguments.push_back(ProgramPath());
  return arguments;
}

bool IsArgumentSeparator(char c) {
  return c == ' ' || c == '\t';
}

bool NeedsQuotes(std::string_view argument) {
  if (argument.empty()) return true;
  return argument.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

std::string ReadLink(const char* path) {
  std::string buffer(PATH_MAX, '\0');
  const ssize_t length = readlink(path, buffer.data(), buffer.size());
  if (length <= 0) return {};
  buffer.resize(static_cast<size_t>(length));
  return buffer;
}

}  // namespace

std::vector<std::string> ProgramArguments() {
  std::lock_guard lock(argumentsMutex);
  if (!cachedArguments) cachedArguments = ReadProcessArguments();
  return *cachedArguments;
}

int ParamCount() {
  return static_cast<int>(ProgramArguments().size()) - 1;
}

std::string ParamStr(int index) {
  const std::vector<std::string> arguments = ProgramArguments();
  if (index < 0 || static_cast<size_t>(index) >= arguments.size()) return {};
  return arguments[static_cast<size_t>(index)];
}

void SetProgramArgumentsForTesting(std::vector<std::string> arguments) {
  std::lock_guard lock(argumentsMutex);
  if (arguments.empty()) {
    cachedArguments.reset();
  } else {
    cachedArguments = std::move(arguments);
  }
}

// Every argument, the program name included, follows the same rules, so that
// JoinCommandLine and SplitCommandLine are exact inverses. Inside quotes a
// doubled quote gives one quote and the quotes stay open, as the current C
// runtime of Windows reads it.
std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
  std::vector<std::string> arguments;
  size_t pos = 0;
  const size_t size = commandLine.size();
  while (true) {
    while (pos < size && IsArgumentSeparator(commandLine[pos]))
      ++pos;
    if (pos >= size) break;
    std::string argument;
    bool inQuotes = false;
    while (pos < size && (inQuotes || !IsArgumentSeparator(commandLine[pos]))) {
      size_t backslashes = 0;
      while (pos < size && commandLine[pos] == '\\') {
        ++backslashes;
        ++pos;
      }
      if (pos < size && commandLine[pos] == '"') {
        argument.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          argument += '"';
        } else if (inQuotes && pos + 1 < size && commandLine[pos + 1] == '"') {
          argument += '"';
          ++pos;
        } else {
          inQuotes = !inQuotes;
        }
        ++pos;
      } else {
        argument.append(backslashes, '\\');
        if (pos < size && (inQuotes || !IsArgumentSeparator(commandLine[pos]))) {
          argument += commandLine[pos];
          ++pos;
        }
      }
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

std::string JoinCommandLine(const std::vector<std::string>& arguments) {
  std::string result;
  for (const auto& argument : arguments) {
    if (!result.empty()) result += ' ';
    if (!NeedsQuotes(argument)) {
      result += argument;
      continue;
    }
    result += '"';
    size_t backslashes = 0;
    for (char c : argument) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      // Backslashes only escape when a quote follows them.
      if (c == '"') {
        result.append(backslashes * 2 + 1, '\\');
      } else {
        result.append(backslashes, '\\');
      }
      backslashes = 0;
      result += c;
    }
    // The closing quote follows, so trailing backslashes are doubled.
    result.append(backslashes * 2, '\\');
    result += '"';
  }
  return result;
}

std::string HostCommandLine() {
  return JoinCommandLine(ProgramArguments());
}

std::string ProgramPath() {
  return Utf8ToAnsi(ReadLink(kExePath));
}

std::string ModulePath(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) return {};
  // The loader names the main program by the text it was started with, which
  // may be relative to a folder the process has since left.
  if (map != nullptr && (map->l_name == nullptr || map->l_name[0] == '\0')) return ProgramPath();
  if (info.dli_fname == nullptr) return {};
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved) != nullptr) return Utf8ToAnsi(resolved);
  return Utf8ToAnsi(info.dli_fname);
}

uint32_t CurrentThreadId() {
  return static_cast<uint32_t>(gettid());
}

}  // namespace zelvix::platform
