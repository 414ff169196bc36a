// Optional libraries that sit beside the program. A library named the Windows
// way ("BDEINST.DLL") is the file of that name without its extension, with
// ".so" or without any, found without regard to case. Libraries are always
// loaded by absolute path, so that no search path can slip in another file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelvix::platform {

// The file that windowsName stands for in folder (ending with "/"): tried as
// "<stem>.so" and then "<stem>"; nullopt when neither exists.
std::optional<std::string> FindLibraryBeside(std::string_view folder, std::string_view windowsName);

// A loaded library, unloaded with the object.
class TLibrary {
 public:
  // Loads the library at the absolute path; Loaded() tells whether it worked.
  explicit TLibrary(std::string_view absolutePath);
  ~TLibrary();
  TLibrary(const TLibrary&) = delete;
  TLibrary& operator=(const TLibrary&) = delete;

  bool Loaded() const { return handle_ != nullptr; }
  // The address of an export; null when there is none.
  void* Symbol(std::string_view name) const;

 private:
  void* handle_ = nullptr;
};

}  // namespace zelvix::platform
