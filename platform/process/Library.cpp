/*
 * Locates an optional library beside the program and keeps it loaded while its TLibrary lives;
 * Symbol resolves exports through dlsym and answers null when loading failed.
 */
#include "platform/process/Library.h"

#include <dlfcn.h>

#include "platform/fs/Files.h"
#include "platform/process/Beside.h"

namespace zelvix::platform {

namespace {

constexpr std::string_view kSharedLibrarySuffix = ".so";

}  // namespace

std::optional<std::string> FindLibraryBeside(std::string_view folder,
                                             std::string_view windowsName) {
  return FindFileBeside(folder, windowsName, {kSharedLibrarySuffix, ""});
}

TLibrary::TLibrary(std::string_view absolutePath) {
  // An empty or relative path leaves handle_ null, so the loader's search path is never consulted.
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
