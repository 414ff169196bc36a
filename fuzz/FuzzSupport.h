// What the fuzz targets share: the input as text, cut into the parts a target
// needs, and a check that stops the run where a property does not hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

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

// Where a target's private folder for the whole run (a testing::TempDir,
// removed when the process ends normally) is made: $TMPDIR when set, else
// memory where there is such a folder: the code under test syncs every file
// it replaces, which on a disk costs more than all the rest of an input. A
// target that writes files lays out its fixed contents again for every
// input, so that each input runs alone.
inline std::string ScratchBase() {
  const char* folder = std::getenv("TMPDIR");
  std::error_code ignored;
  if (folder == nullptr && std::filesystem::is_directory("/dev/shm", ignored)) return "/dev/shm";
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

}  // namespace zelvix::fuzz
