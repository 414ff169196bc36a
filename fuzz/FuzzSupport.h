// What the fuzz targets share: the input as text, cut into the parts a target
// needs, and a check that stops the run where a property does not hold.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace zelvix::fuzz {

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Takes an input apart front to back; every read stops at the end, so a short
// input gives short or empty parts rather than failing.
class InputParts {
 public:
  explicit InputParts(std::string_view text) : text_(text) {}

  bool AtEnd() const { return text_.empty(); }
  // The text up to the next separator, which is consumed; all that is left
  // when there is none.
  std::string_view Until(char separator) {
    const size_t end = text_.find(separator);
    const std::string_view part = text_.substr(0, end);
    text_.remove_prefix(end == std::string_view::npos ? text_.size() : end + 1);
    return part;
  }
  std::string_view Line() { return Until('\n'); }
  std::string_view Rest() {
    const std::string_view rest = text_;
    text_ = {};
    return rest;
  }

 private:
  std::string_view text_;
};

// A private folder for the whole run, removed when the process ends normally;
// a target that writes files lays out its fixed contents again for every
// input, so that each input runs alone.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  // The folder with a trailing "/".
  const std::string& Path() const { return path_; }
  // Empties the folder.
  void Clear() const {
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      std::filesystem::remove_all(entry.path());
  }
  // Writes content to the relative path, making its folders.
  std::string Write(std::string_view relative, std::string_view content) const;
  // The names in a relative folder, sorted.
  std::vector<std::string> Names(std::string_view relative) const;

 private:
  std::string path_;
};

[[noreturn]] inline void Fail(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace zelvix::fuzz

// A property of the code under test; abort() makes the run stop and the input
// be kept, with and without the sanitizers.
#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::zelvix::fuzz::Fail(#condition, __FILE__, __LINE__))

namespace zelvix::fuzz {

// $TMPDIR when set, else memory where there is such a folder: the code under
// test syncs every file it replaces, which on a disk costs more than all the
// rest of an input.
inline ScratchFolder::ScratchFolder() {
  const char* folder = std::getenv("TMPDIR");
  std::string base = folder != nullptr && *folder != '\0' ? folder : "/tmp";
  std::error_code ignored;
  if (folder == nullptr && std::filesystem::is_directory("/dev/shm", ignored)) base = "/dev/shm";
  std::string pattern = base + "/zelvix-fuzz-XXXXXX";
  FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
  path_ = pattern + "/";
}

inline std::string ScratchFolder::Write(std::string_view relative, std::string_view content) const {
  const std::string path = path_ + std::string(relative);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  FUZZ_CHECK(out.good());
  return path;
}

inline std::vector<std::string> ScratchFolder::Names(std::string_view relative) const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_ + std::string(relative)))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace zelvix::fuzz
