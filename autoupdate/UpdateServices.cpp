#include "autoupdate/UpdateServices.h"

#include <cctype>
#include <exception>
#include <memory>

#include "netdata/archive/ZL.h"
#include "netdata/http/SimpleWeb.h"
#include "platform/stream/Stream.h"

namespace zelvix::autoupdate {

TUpdaterDownload FetchUpdateUrl(const std::string& url, size_t maxBytes, int32_t timeOutSeconds,
                                const std::atomic<bool>* stop) {
  TUpdaterDownload download;
  if (stop && *stop) return download;
  try {
    netdata::TSimpleWeb web(true);
    // Past the cap the decoder fails, so an oversized body never counts as
    // complete and is never held whole.
    web.Limits.maxBody = int64_t(maxBytes);
    // The client runs this between its waits for data; an ended transfer
    // is not a complete one.
    if (stop)
      web.OnProcess = [stop, &web](netdata::TSimpleCmd&) {
        if (*stop) web.EndTransfer();
      };
    const bool received = web.Get(url, timeOutSeconds);
    if (web.ResponseCode.size() == 3 && std::isdigit((unsigned char)web.ResponseCode[0]))
      download.status = std::stoi(web.ResponseCode);
    download.complete = received && web.Complete();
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
  return {[stop](const std::string& url, size_t maxBytes) {
            return FetchUpdateUrl(url, maxBytes, kUpdateRequestTimeOutSeconds, stop.get());
          },
          ExtractUpdaterArchive, [stop] { *stop = true; }};
}

}  // namespace zelvix::autoupdate
