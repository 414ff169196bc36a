// A temporary folder that is removed with everything in it when the fixture
// goes out of scope: the one the tests, the benchmarks and the fuzz targets
// make their files in. It needs nothing but the standard library, so that
// programs without the test framework build it too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelvix::testing {

class TempDir {
 public:
  // A new folder in baseFolder; empty: the system's temporary folder
  // ($TMPDIR, else /tmp).
  explicit TempDir(std::string_view baseFolder = {});
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, ending with "/".
  const std::string& path() const { return path_; }
  // path() + relative, after creating the folders on the way.
  std::string Make(std::string_view relative) const;
  // Writes content to path() + relative and returns the full path.
  std::string Write(std::string_view relative, std::string_view content) const;
  std::string Read(std::string_view relative) const;
  // Removes everything in the folder, which stays.
  void Clear() const;

 private:
  std::string path_;
};

// Sets an environment variable for one scope and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

// The names of every entry of a folder, hidden ones included, sorted: what a
// test sees a failed or finished write leave behind.
std::vector<std::string> FolderEntries(const std::string& folder);

}  // namespace zelvix::testing
