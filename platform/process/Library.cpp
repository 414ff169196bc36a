#include "platform/process/Library.h"

#include <dlfcn.h>

#include "platform/fs/Files.h"

namespace zelvix::platform {

namespace {

constexpr std::string_view kSharedLibrarySuffix = ".so";

}  // namespace

std::optional<std::string> FindLibraryBeside(std::string_view folder,
                                             std::string_view windowsName) {
  std::string_view stem = windowsName;
  const size_t dot = stem.rfind('.');
  if (dot != std::string_view::npos) stem = stem.substr(0, dot);
  // A name from anywhere must stay a plain name inside the folder.
  if (stem.empty() || stem.find_first_of("/\\") != std::string_view::npos || stem == "..")
    return std::nullopt;
  for (const std::string& candidate :
       {std::string(stem) + std::string(kSharedLibrarySuffix), std::string(stem)}) {
    std::optional<std::string> found = FindExistingNoCase(std::string(folder) + candidate);
    if (found && FileExists(*found)) return found;
  }
  return std::nullopt;
}

TLibrary::TLibrary(std::string_view absolutePath) {
  if (absolutePath.empty() || absolutePath.front() != '/') return;
  handle_ = dlopen(ToOsPath(absolutePath).c_str(), RTLD_NOW | RTLD_LOCAL);
}

TLibrary::~TLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

void* TLibrary::Symbol(std::string_view name) const {
  if (handle_ == nullptr) return nullptr;
  return dlsym(handle_, std::string(name).c_str());
}

}  // namespace zelvix::platform
