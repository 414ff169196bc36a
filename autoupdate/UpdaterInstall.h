// Renewing the outside updater program from a download. The download runs
// as a program, so nothing of it is installed unless all of it arrived
// intact: status 200, the whole body, the definition's SHA-256 when it gives
// one. The new file is written beside the old one under a temporary name and
// renamed over it; the old updater is never deleted first, so every failure
// leaves it exactly as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "autoupdate/UpdateDefinition.h"

namespace zelvix::autoupdate {

// An updater download may come as a ZL archive; its first four bytes are then
// this number, little-endian.
inline constexpr uint32_t kUpdaterArchiveMagic = 0x1A1A4C5A;
// The signature of a stored entry, the first four bytes of its header.
inline constexpr uint32_t kUpdaterEntrySignature = 0x5A4C4C5A;
// Far above any updater; a larger download is not one.
inline constexpr size_t kMaxUpdaterBytes = 64 * 1024 * 1024;
inline constexpr int kHttpOk = 200;

// A finished download as the HTTP client hands it over.
struct TUpdaterDownload {
  int status = 0;
  // The body ended where the response said it would (its length, its last
  // chunk); a body that merely stopped is not complete.
  bool complete = false;
  std::string body;
  // Every header of the responses, redirects included, as they came.
  std::vector<std::pair<std::string, std::string>> headers{};
  // The check's deadline passed while this transfer ran; it was cut off.
  bool pastDeadline = false;
};

// The updater held in an archive download: the first entry, which must be a
// compressed one without a key; nullopt when it is not there or cannot be
// read.
using TArchiveExtract = std::function<std::optional<std::string>(std::string_view archive)>;

// Installs the download as the updater at updaterPath (made executable) and
// returns true, or leaves the old updater and returns false. Never throws.
// The line that tells of a new updater goes to forcedLog when there is one,
// which writes it whether logging is on or not.
bool InstallUpdater(const TUpdaterDownload& download, const std::string& updaterPath,
                    const std::optional<std::string>& sha256, const TArchiveExtract& extract,
                    const TUpdateLog& log, const TUpdateLog& forcedLog = {});

// The SHA-256 of data in lower-case hexadecimal.
std::string Sha256Hex(std::string_view data);

}  // namespace zelvix::autoupdate
