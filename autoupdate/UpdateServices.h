// The auto-updater's services as the programs use them: requests go through
// the system's HTTP client, an archive download of the updater through the
// ZL archive reader.
//
// A form that wants the process's auto-updater writes
//   ProcessAutoUpdate(id, kUpdaterName, DefaultAutoUpdateServices())
//       .Start(UpdateDefinitionUrl(kAppletDefinitionFile), "");
// and the update host comes from the deployment setting (GetUpdateHost).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "autoupdate/AutoUpdate.h"

namespace zelvix::autoupdate {

// Seconds without new data after which a request to the update server is
// given up; the check runs on its worker, so this only bounds how late a
// dead server is noticed.
inline constexpr int32_t kUpdateRequestTimeOutSeconds = 30;

// GETs url. Only a status 200 whose whole body arrived counts as complete;
// a body above maxBytes, a cut connection, a time-out, a malformed answer,
// stop set before or during the transfer (every wait of the request ends
// within one wait slice of it, the name lookup and the connect included;
// stop must outlive the call), or the monotonic clock
// (platform::MonotonicMs) reaching deadlineMs (below 0: none) leaves it
// incomplete. The connection is closed at the deadline, however slowly the
// server keeps sending. Never throws.
TUpdaterDownload FetchUpdateUrl(const std::string& url, size_t maxBytes,
                                int32_t timeOutSeconds = kUpdateRequestTimeOutSeconds,
                                const std::atomic<bool>* stop = nullptr, int64_t deadlineMs = -1);

// The updater held in an archive: the first entry, which must be a "ZLLZ"
// entry without a key, no larger than kMaxUpdaterBytes, that extracts with a
// good CRC. nullopt for anything else. Never throws.
std::optional<std::string> ExtractUpdaterArchive(std::string_view archive);

// FetchUpdateUrl and ExtractUpdaterArchive, with a stop of their own.
TAutoUpdateServices DefaultAutoUpdateServices();

}  // namespace zelvix::autoupdate
