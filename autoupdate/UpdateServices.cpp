#include "autoupdate/UpdateServices.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>

#include "netdata/archive/ZL.h"
#include "netdata/http/SimpleWeb.h"
#include "platform/net/NetWait.h"
#include "platform/stream/Stream.h"

namespace zelvix::autoupdate {

TUpdaterDownload FetchUpdateUrl(const std::string& url, size_t maxBytes, int32_t timeOutSeconds,
                                const std::atomic<bool>* stop, int64_t deadlineMs) {
  TUpdaterDownload download;
  if (stop && *stop) return download;
  const auto pastDeadline = [deadlineMs] {
    return deadlineMs >= 0 && platform::MonotonicMs() >= deadlineMs;
  };
  if (pastDeadline()) {
    download.pastDeadline = true;
    return download;
  }
  try {
    // Every wait of the request (the name lookup, the connect, the send and
    // each wait for data) ends within one wait slice once stop is set, not
    // only the waits for data that OnProcess sees.
    const platform::TThreadStopScope stopScope(stop);
    netdata::TSimpleWeb web(true);
    // Past the cap the decoder fails, so an oversized body never counts as
    // complete and is never held whole.
    web.Limits.maxBody = int64_t(maxBytes);
    web.OnHeader = [&download](netdata::TSimpleWeb&, const std::string& name,
                               const std::string& value) {
      download.headers.emplace_back(name, value);
    };
    // The client runs this between its waits for data; an ended transfer
    // is not a complete one, nor is one closed at the deadline.
    web.OnProcess = [&](netdata::TSimpleCmd& cmd) {
      if (stop && *stop) web.EndTransfer();
      if (!download.pastDeadline && pastDeadline()) {
        download.pastDeadline = true;
        cmd.Close();
      }
    };
    // No single wait runs past the deadline either: the lookup, the connect
    // and the send take the client's default time-out, the waits for data
    // the request's.
    if (deadlineMs >= 0) {
      const int64_t left = (deadlineMs - platform::MonotonicMs() + 999) / 1000;
      if (timeOutSeconds <= 0 || left < timeOutSeconds)
        timeOutSeconds = int32_t(std::max<int64_t>(1, left));
    }
    if (timeOutSeconds > 0) web.DefaultTimeOut = timeOutSeconds;
    const bool received = web.Get(url, timeOutSeconds);
    download.pastDeadline = download.pastDeadline || pastDeadline();
    if (web.ResponseCode.size() == 3 && std::isdigit((unsigned char)web.ResponseCode[0]))
      download.status = std::stoi(web.ResponseCode);
    download.complete = received && web.Complete() && !download.pastDeadline;
    download.body = web.DataText();
  } catch (const std::exception&) {
    download.complete = false;
  }
  return download;
}

std::optional<std::string> ExtractUpdaterArchive(std::string_view archive) {
  try {
    platform::TMemoryStream stream{std::string(archive)};
    netdata::TArchiveReader reader(stream);
    if (!reader.Open() || !reader.Next()) return std::nullopt;
    const netdata::TArchiveHeader& header = reader.Header();
    // The size is checked before anything is inflated: the header comes
    // from the server.
    if (!header.IsEntry() || header.OriginalSize > kMaxUpdaterBytes) return std::nullopt;
    return reader.ExtractBytes();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

TAutoUpdateServices DefaultAutoUpdateServices() {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  return {[stop](const std::string& url, size_t maxBytes, int64_t deadlineMs) {
            return FetchUpdateUrl(url, maxBytes, kUpdateRequestTimeOutSeconds, stop.get(),
                                  deadlineMs);
          },
          ExtractUpdaterArchive, [stop] { *stop = true; }};
}

}  // namespace zelvix::autoupdate
