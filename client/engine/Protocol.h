// The update server's protocol as bytes: the request URLs, the multipart
// upload, the decoding of answer bodies, and the transport that carries
// them. Builders are pure functions over plain records; the transport is an
// interface, so every rule is checked without a network and a stand-in
// transport replays answers in tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "client/engine/ClientSettings.h"
#include "client/engine/Scheduler.h"
#include "platform/time/Clock.h"
#include "platform/time/TimeZoneInfo.h"

namespace zelvix::netdata {
class TXMLParser;
}

namespace zelvix::client {

inline constexpr std::string_view kServerPath = "/cgi-bin/ZelvixIsapi.dll";
inline constexpr std::string_view kBoundary = "MultiPartTerminator";
inline constexpr int32_t kDefaultTimeOutSeconds = 600;
// An answer larger than this is not a listing: refused instead of held.
inline constexpr int64_t kMaxAnswerBytes = int64_t(64) << 20;
// Upload: a bounded connect, and an overall deadline that no slow trickle of
// answer bytes can stretch. The deadline grows with the archive (pictures of
// up to 16 MB may be in it) so that a slow uplink still gets it across: a
// base for the connect and the answer, and the archive's time at the
// slowest rate served (32 kbit/s).
inline constexpr int32_t kUploadConnectSeconds = 30;
inline constexpr int64_t kUploadBaseMs = 120000;
inline constexpr int64_t kMinUploadBytesPerSecond = 4096;
inline constexpr int64_t kUploadStallMs = 10000;
inline constexpr int64_t kUploadPieceBytes = 4096;
// Every GET ends when this passes, whatever trickles in: the time-out above
// only counts seconds without data. The registry value "RequestDeadline"
// (seconds) of the client key replaces the default.
inline constexpr int32_t kDefaultRequestDeadlineSeconds = 1800;
inline constexpr int32_t kMinRequestDeadlineSeconds = 5;
inline constexpr int32_t kMaxRequestDeadlineSeconds = 86400;

// A failed exchange: the update counts it as a failure and writes nothing.
class EUpdateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "http://" + server + the server path.
std::string BaseURL(std::string_view server);

// The fields of the listings request, in the order they are sent.
struct TListingsRequest {
  std::string server;
  std::string userIdText;
  std::string password;
  platform::TDateTime forcedTime = 0;  // 0: none
  platform::TIME_ZONE_INFORMATION zone;
  bool daylightInForce = false;
  std::string clientVersion;
  std::string mediaPlayerVersion;
  std::string viewerVersion;
  std::string qrxVersion;
  TClientOptions options;
  bool deferred = false;
  std::vector<std::string> channelIds;
};
std::string ListingsURL(const TListingsRequest& request);
std::string ChannelListURL(std::string_view server, std::string_view userIdText,
                           std::string_view password, bool askList, bool debug, bool compress);
std::string ConfigDownloadURL(std::string_view server, std::string_view userIdText,
                              std::string_view password);

// The [Channel<n>] sections of a settings file that its [Channels] Count
// covers (1 <= n <= Count), in the order of n: a Count far beyond the
// sections present (a typing slip, a hostile file) costs nothing.
std::vector<std::string> CountedChannelSections(std::string_view file);

// The ids of [Channel1..Count] ID of every "zelvix*.ini" of iniFolder, sorted
// without regard to case, duplicates and empty values dropped. A Count
// beyond the highest channel section present stops there.
std::vector<std::string> ActiveChannelIds(std::string_view iniFolder);

// The time of the switch FORCETIME: with a blank "yyyy/mm/dd hh:nn:ss", with
// "/" "yyyy/mm/dd", the flag alone now; 0 for anything else.
platform::TDateTime ParseForcedTime(std::string_view value, bool present, platform::TDateTime now);

// n bytes as "nK" up to 1 MB, else "nM", always rounded up.
std::string FormatTransferSize(int64_t n);

// The text of an answer body: the first entry of a ZL archive, or the body
// itself. An archive that does not extract whole and right (bad data, bad
// CRC, truncated, larger than the cap) raises EUpdateError.
std::string DecodeResponseText(std::string_view body);

struct TParsedAnswer {
  size_t textBytes = 0;  // of the decoded text
  std::unique_ptr<netdata::TXMLParser> parser;
};
// The answer body decoded (DecodeResponseText) and parsed, on a thread of
// its own while the caller waits through the process's pump hook: an answer
// of many megabytes never holds the window that asked for it. An exit asked
// meanwhile ends the wait at once with common::EAbort; the parse then ends
// by itself on its thread, which holds all it uses, and is dropped. probe
// (when given) runs on that thread before the work: tests hold it there.
// Raises what DecodeResponseText raises.
TParsedAnswer ParseAnswer(std::string body, const std::function<void()>& probe = {});

// ---- Upload ---------------------------------------------------------------------

struct TUploadFields {
  std::string userIdText;
  std::string password;
  bool askList = false;
  bool debug = false;
};
// The part lines between the header's empty line and the file, each without
// its CR LF. A value holding CR or LF would forge parts of its own and is
// refused with EUpdateError.
std::vector<std::string> MultipartPartLines(const TUploadFields& fields, int64_t fileSize);
// N of the Content-Length header: the part lines with their CR LF, the file,
// the CR LF after it and the closing line (not its own CR LF).
int64_t MultipartContentLength(const std::vector<std::string>& partLines, int64_t fileSize);
// The header lines, each with CR LF, through the empty line.
std::string MultipartHeader(std::string_view host, int64_t contentLength);
// Everything after the file: CR LF, the closing line, CR LF.
std::string MultipartTail();

// ---- Transport ------------------------------------------------------------------

struct THttpAnswer {
  bool received = false;  // a whole response arrived
  std::string statusCode;
  std::string statusLine;
  std::string body;
  std::string failure;  // why nothing usable arrived
};

struct TUploadRequest {
  std::string url;  // the base URL: host, port and path
  TUploadFields fields;
  // The archive as it was built, sent as it stands: a file is never opened
  // again for it. Valid for the call.
  std::string_view archive;
  std::string archivePath;  // names it in the log
  // When given, the HTTP status of the server's answer, 0 without one: the
  // backup counts an archive as stored only when the server said 200.
  int* answerStatus = nullptr;
};

class IUpdateTransport {
 public:
  virtual ~IUpdateTransport() = default;
  virtual THttpAnswer Get(const std::string& url) = 0;
  // Sends the archive as the multipart upload and reads the answer, which
  // the protocol drops; true when the archive and the closing lines went out.
  virtual bool Upload(const TUploadRequest& request) = 0;
};

// The body of an answer that may be used: a complete "200" response. Any
// other raises EUpdateError with the status line or the failure.
const std::string& UsableBody(const THttpAnswer& answer);

// How long the transport waits.
struct TTransportLimits {
  int32_t timeOutSeconds = kDefaultTimeOutSeconds;                  // a request without data
  int64_t uploadBaseMs = kUploadBaseMs;                             // a whole upload, less its file
  int64_t uploadStallMs = kUploadStallMs;                           // an upload answer without data
  int32_t requestDeadlineSeconds = kDefaultRequestDeadlineSeconds;  // a whole request
  int64_t uploadMinBytesPerSecond = kMinUploadBytesPerSecond;
};

// How long an upload of archiveBytes may take in all: the base and the
// archive's time at the slowest rate, but never longer than the operator's
// deadline for every request.
int64_t UploadDeadlineMs(int64_t archiveBytes, const TTransportLimits& limits);

// A Content-Length value: the trimmed text as a decimal number, 0 when it is
// not one ("12abc" included) or is negative.
int64_t ContentLengthValue(std::string_view text);

// The transport over the system's HTTP client and sockets, logging its
// progress lines to log and its diagnostic lines to the diagnostic log.
class TWebTransport final : public IUpdateTransport {
 public:
  explicit TWebTransport(TLogSink log, TClientClock clock = {}, TTransportLimits limits = {});
  THttpAnswer Get(const std::string& url) override;
  bool Upload(const TUploadRequest& request) override;

 private:
  TLogSink log_;
  TClientClock clock_;
  TTransportLimits limits_;
};

}  // namespace zelvix::client
