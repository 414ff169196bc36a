// Appending whole records (the log's lines) to a file that threads and
// processes share, and only to a regular file of the name given: what the
// log must never do is write through a link or wait on a FIFO.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/process/Handles.h"

namespace zelvix::platform {

// Opens osPath (an OS path) to append to it, creating it with mode when
// create is set and it is missing. Never through a link at osPath (ELOOP)
// and never waiting for a FIFO's reader (ENXIO): StatOf on the result tells
// a regular file from anything else that opened. Invalid, with errno set,
// when it cannot be opened; an interrupted open is tried again.
UniqueFd OpenToAppend(const std::string& osPath, bool create, mode_t mode);

// Writes bytes with one write() at the end of the regular file fd is open
// on, so that records of threads and processes sharing the file never
// interleave inside one.
void AppendWhole(int fd, std::string_view bytes);

// What osPath names itself (a link is not followed); nullopt when it cannot
// be asked.
std::optional<struct stat> StatNoFollow(const std::string& osPath);

}  // namespace zelvix::platform
