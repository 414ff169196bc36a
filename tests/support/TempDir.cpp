/*
 * A temporary folder made with mkdtemp and removed with all its contents by the destructor. Every
 * helper appends a relative path to path_, which ends in "/". ScopedEnv saves a variable's old
 * value and restores or unsets it at scope end. FolderEntries lists a folder's names in sorted
 * order.
 */
#include "support/TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zelvix::testing {

namespace fs = std::filesystem;

TempDir::TempDir(std::string_view baseFolder) {
  const fs::path base = baseFolder.empty() ? fs::temp_directory_path() : fs::path(baseFolder);
  std::string pattern = (base / "zelvix-XXXXXX").string();
  // mkdtemp replaces the six X's in the buffer itself, so pattern then holds the real folder name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern + "/";
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing when removal fails.
  fs::remove_all(path_, ignored);
}

std::string TempDir::Make(std::string_view relative) const {
  std::string full = path_ + std::string(relative);
  // Throws when a folder cannot be made.
  fs::create_directories(full);
  return full;
}

std::string TempDir::Write(std::string_view relative, std::string_view content) const {
  std::string full = path_ + std::string(relative);
  fs::create_directories(fs::path(full).parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Checked after the write, so a file that never opened fails here as well.
  if (!out) throw std::runtime_error("cannot write " + full);
  return full;
}

std::string TempDir::Read(std::string_view relative) const {
  // A missing file gives an empty string, not an error.
  std::ifstream in(path_ + std::string(relative), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void TempDir::Clear() const {
  for (const auto& entry : fs::directory_iterator(path_))
    fs::remove_all(entry.path());
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    had_ = true;
    // Copied at once, because setenv may invalidate the pointer getenv returned.
    old_ = old;
  }
  setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // The iterator's order is unspecified; sorting makes the list comparable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace zelvix::testing
