// ZL archives made in a test: the entries named and filled as given, each
// compressed at level index 3 as a backup's are.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "netdata/archive/ZL.h"
#include "platform/stream/Stream.h"

namespace zelvix::testing {

inline std::string MakeArchive(const std::vector<std::pair<std::string, std::string>>& entries) {
  platform::TMemoryStream archive;
  netdata::TArchiveWriter writer(archive);
  for (const auto& [name, bytes] : entries)
    writer.Add(bytes, name, 3);
  writer.Finish();
  return archive.TakeBytes();
}

}  // namespace zelvix::testing
