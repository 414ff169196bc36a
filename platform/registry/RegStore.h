// The registry files on disk: each root's keys are read under a shared file
// lock and changed under an exclusive one, always from the file's latest
// content, so that writers in several processes never undo each other.
#pragma once

#include <functional>
#include <string_view>

#include "platform/registry/RegDocument.h"
#include "platform/registry/Registry.h"

namespace zelvix::platform::regfile {

// The header name of a root's keys, e.g. "HKEY_CURRENT_USER".
std::string_view RootName(RegRoot root);

// Runs read on the root's latest keys. Throws ERegistryException when the
// file exists but cannot be read.
void ReadStore(RegRoot root, const std::function<void(const RegDocument&)>& read);
// Runs change on the root's latest keys and saves them when it returns true.
// Throws ERegistryException when the file cannot be read, holds lines that
// could not be understood (it is left as it is), or cannot be written.
void WriteStore(RegRoot root, const std::function<bool(RegDocument&)>& change);

}  // namespace zelvix::platform::regfile
