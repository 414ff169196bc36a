// Files that sit beside the program under the name a Windows program gave
// them ("ZELVIXCLT.EXE", "BDEINST.DLL"): the name without its extension, with
// a suffix of the caller's choice, found without regard to case. Programs and
// libraries are looked up this one way so that both refuse the same names.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace zelvix::platform {

// The first plain file of folder (ending with "/") named the stem of
// windowsName plus one of suffixes, tried in order; nullopt when none exists
// or windowsName is no plain name (empty, "..", or holding a separator), so
// that a name from anywhere stays inside the folder.
std::optional<std::string> FindFileBeside(std::string_view folder, std::string_view windowsName,
                                          std::initializer_list<std::string_view> suffixes);

}  // namespace zelvix::platform
