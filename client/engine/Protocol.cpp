/*
 * Builds the update server's request URLs and the bytes of its multipart upload, turns answer
 * bodies into parsed XML, and carries requests over HTTP and a raw socket. The URL and multipart
 * builders are pure string functions, and ListingsURL takes channel ids such as ActiveChannelIds
 * gathers from the settings files through CountedChannelSections. UsableBody admits only the body
 * of a complete "200" answer, and ParseAnswer decodes and parses a body on a worker thread while
 * the caller keeps pumping. Upload builds the header from MultipartPartLines,
 * MultipartContentLength and MultipartHeader, streams the archive in pieces, sends MultipartTail,
 * then reads the answer and drops it, keeping only its status.
 */
#include "client/engine/Protocol.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "common/log/Debug.h"
#include "common/net/URLText.h"
#include "common/settings/IniPath.h"
#include "common/settings/SettingsFiles.h"
#include "common/shm/FileMapping.h"
#include "common/time/DateUtils.h"
#include "netdata/archive/ZL.h"
#include "netdata/http/SimpleWeb.h"
#include "netdata/socket/SimpleSock.h"
#include "netdata/xml/XMLParser.h"
#include "platform/fs/Files.h"
#include "platform/net/NetWait.h"
#include "platform/profile/Profile.h"
#include "platform/stream/Stream.h"
#include "platform/text/Ansi.h"
#include "platform/text/ControlBytes.h"
#include "platform/time/DateTime.h"

namespace zelvix::client {

namespace {

using common::EncodeURLParam;

constexpr int64_t kKilobyte = 1024;
constexpr int64_t kMegabyte = 1048576;
constexpr int32_t kDefaultHttpPort = 80;

// Each field brings its own leading '&' and a URL-encoded value, so the builders can append fields
// after the "?id=" part in any order.
std::string Field(std::string_view name, std::string_view value) {
  return "&" + std::string(name) + "=" + EncodeURLParam(value);
}

std::string HexAddress(const void* object) {
  char text[17];
  std::snprintf(text, sizeof text, "%08X", unsigned(reinterpret_cast<uintptr_t>(object)));
  return text;
}

// Sorted without regard to case, duplicates in other case dropped.
struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return platform::AnsiCompareText(a, b) < 0;
  }
};

}  // namespace

std::string BaseURL(std::string_view server) {
  return "http://" + std::string(server) + std::string(kServerPath);
}

std::string ListingsURL(const TListingsRequest& request) {
  const platform::TIME_ZONE_INFORMATION& zone = request.zone;
  // The user id is the only parameter after '?', so every later parameter is appended with a
  // leading '&'.
  std::string url = BaseURL(request.server) + "?id=" + EncodeURLParam(request.userIdText);
  url += Field("pwd", request.password);
  // forcetime is sent only for a nonzero time, because 0 means none, which is also what
  // ParseForcedTime returns when the switch is absent or unusable.
  if (request.forcedTime != 0) {
    url += Field("forcetime", platform::FormatDateTime("yyyy/mm/dd hh:nn:ss", request.forcedTime));
  }
  // Each bias is the sum of the zone's base bias and its standard or daylight part. For example,
  // Bias -60 with StandardBias 0 sends stdbias=-60, and with DaylightBias -60 it sends
  // dstbias=-120.
  url += "&stdbias=" + std::to_string(zone.Bias + zone.StandardBias);
  url += "&dstbias=" + std::to_string(zone.Bias + zone.DaylightBias);
  url += Field("stdname", platform::WideToUtf8(platform::ZoneNameText(zone.StandardName)));
  url += Field("dstname", platform::WideToUtf8(platform::ZoneNameText(zone.DaylightName)));
  url += Field("cltver", request.clientVersion);
  url += Field("wmpver", request.mediaPlayerVersion);
  url += Field("zvver", request.viewerVersion);
  url += Field("qrxver", request.qrxVersion);
  // bias repeats one of the two sums above, and daylightInForce chooses which one.
  url += "&bias=" + std::to_string(zone.Bias + (request.daylightInForce ? zone.DaylightBias
                                                                        : zone.StandardBias));
  // ShortNotes counts only when GetNotes is set: it gives notes=2 when set and notes=1 when not.
  // Without GetNotes no notes parameter is sent.
  if (request.options.GetNotes) url += request.options.ShortNotes ? "&notes=2" : "&notes=1";
  if (request.options.GMT) url += "&gmt=1";
  if (request.options.Compress) url += "&zl=1";
  if (request.options.Days != 0) url += "&days=" + std::to_string(request.options.Days);
  url += "&automap=1";
  if (request.deferred) url += "&defer=1";
  std::string channels;
  // The ids are encoded one by one and joined with a literal comma. An empty list still ends the
  // URL with "&ch=" and nothing after it.
  for (const std::string& id : request.channelIds) {
    if (!channels.empty()) channels += ',';
    channels += EncodeURLParam(id);
  }
  return url + "&ch=" + channels;
}

std::string ChannelListURL(std::string_view server, std::string_view userIdText,
                           std::string_view password, bool askList, bool debug, bool compress) {
  // logos=1 is always sent, and chlist carries askList as 1 or 0. dbg and zl appear only when
  // their flags are set.
  std::string url = BaseURL(server) + "?id=" + EncodeURLParam(userIdText) + Field("pwd", password);
  url += std::string("&logos=1&chlist=") + (askList ? "1" : "0");
  if (debug) url += "&dbg=1";
  if (compress) url += "&zl=1";
  return url;
}

std::string ConfigDownloadURL(std::string_view server, std::string_view userIdText,
                              std::string_view password) {
  return BaseURL(server) + "?id=" + EncodeURLParam(userIdText) + Field("pwd", password) +
         "&config=1";
}

std::vector<std::string> CountedChannelSections(std::string_view file) {
  using namespace common;
  // Count is read first, so a Count of 0, a negative Count or a missing one returns an empty list
  // without listing the file's sections.
  const int count = platform::GetPrivateProfileIntA(kSectionChannels, kKeyCount, 0, file);
  // Keying by n sorts the result by number, not by where the sections stand in the file. emplace
  // keeps the first section seen for each n.
  std::map<int32_t, std::string> sections;
  if (count <= 0) return {};
  for (const std::string& section : platform::GetPrivateProfileSectionNames(file)) {
    if (!platform::AnsiStartsText(kSectionChannelPrefix, section)) continue;
    const std::string_view number = std::string_view(section).substr(kSectionChannelPrefix.size());
    const int32_t n = ParseUserId(number);  // a positive decimal number
    // "Channel01" is not the section that "Channel" + 1 names.
    if (n > 0 && n <= count && number == std::to_string(n)) sections.emplace(n, section);
  }
  // Iterating the map gives ascending n. For example, sections Channel3 and Channel1 with Count 2
  // give only Channel1.
  std::vector<std::string> names;
  for (auto& [n, section] : sections)
    names.push_back(std::move(section));
  return names;
}

std::vector<std::string> ActiveChannelIds(std::string_view iniFolder) {
  // The set compares without case, so "ABC" and "abc" from two files collapse into the one
  // inserted first. The set's order also sorts the result.
  std::set<std::string, NoCaseLess> ids;
  for (const std::string& name : platform::FindFiles(iniFolder, common::kSettingsFilePattern)) {
    // The name is appended to iniFolder as it stands, so the folder text must already end with its
    // separator.
    const std::string file = std::string(iniFolder) + name;
    for (const std::string& section : CountedChannelSections(file)) {
      const std::string id = platform::GetPrivateProfileStringA(section, common::kKeyID, "", file);
      // A missing or empty ID is skipped instead of being sent as an empty channel.
      if (!id.empty()) ids.insert(id);
    }
  }
  return {ids.begin(), ids.end()};
}

// The checks go in order. An absent switch gives 0, and a present switch with an empty value gives
// now. A blank picks the date-and-time pattern, otherwise a '/' picks the date-only pattern. A
// value with neither, such as "12:30", or one that fails its pattern gives 0.
platform::TDateTime ParseForcedTime(std::string_view value, bool present, platform::TDateTime now) {
  if (!present) return 0;
  if (value.empty()) return now;
  std::optional<platform::TDateTime> time;
  // The blank is tested first, so a date-only value with a stray trailing blank must match the
  // full pattern, fails, and gives 0.
  if (value.find(' ') != std::string_view::npos) {
    time = common::TryStrToDateTimeFmt("yyyy/mm/dd hh:nn:ss", value);
  } else if (value.find('/') != std::string_view::npos) {
    time = common::TryStrToDateTimeFmt("yyyy/mm/dd", value);
  }
  return time.value_or(0);
}

std::string FormatTransferSize(int64_t n) {
  // Both ranges round up. 1 and 1024 bytes give "1K", 1025 gives "2K", exactly 1048576 gives
  // "1024K", and 1048577 gives "2M".
  if (n <= kMegabyte) return std::to_string((n + kKilobyte - 1) / kKilobyte) + "K";
  return std::to_string((n - 1) / kMegabyte + 1) + "M";
}

std::string DecodeResponseText(std::string_view body) {
  // A body that does not start with the four-byte ZL signature is returned unchanged as plain
  // text. That includes any body of 3 bytes or fewer.
  if (body.size() <= 3 || !body.starts_with("ZL\x1A\x1A")) return std::string(body);
  platform::TMemoryStream stream{std::string(body)};
  netdata::TArchiveReader reader(stream);
  try {
    // Only the first entry is read. An archive without one is an error, not an empty answer.
    if (!reader.Open() || !reader.Next()) throw EUpdateError("Empty archive in answer");
    // The size the header declares is checked before extraction, so an oversized entry is refused
    // without inflating it.
    if (int64_t(reader.Header().OriginalSize) > kMaxAnswerBytes)
      throw EUpdateError("Archive in answer too large");
    std::optional<std::string> text = reader.ExtractBytes();
    if (!text) throw EUpdateError("Damaged archive in answer");
    return *text;
  } catch (const EUpdateError&) {
    throw;
  } catch (const std::exception& e) {
    throw EUpdateError(std::string("Damaged archive in answer: ") + e.what());
  }
}

TParsedAnswer ParseAnswer(std::string body, const std::function<void()>& probe) {
  // This state is shared by the waiting caller and the worker. The shared_ptr lets whichever side
  // finishes last free it, and done, answer and error are written only under the mutex.
  struct Shared {
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;
    TParsedAnswer answer;
    std::exception_ptr error;
  };
  const auto shared = std::make_shared<Shared>();
  // Detached: after an exit the caller goes and the parse ends on its own.
  std::thread([shared, body = std::move(body), probe] {
    // The results are built in locals and moved in under the lock in one step, so the waiter never
    // sees a half-filled answer.
    TParsedAnswer answer;
    std::exception_ptr error;
    try {
      if (probe) probe();
      const std::string text = DecodeResponseText(body);
      // textBytes counts the decoded text, so a compressed body reports its inflated size.
      answer.textBytes = text.size();
      answer.parser = std::make_unique<netdata::TXMLParser>();
      answer.parser->LoadFromString(text);
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(shared->mutex);
    shared->answer = std::move(answer);
    shared->error = std::move(error);
    shared->done = true;
    shared->doneChanged.notify_all();
  }).detach();

  std::unique_lock lock(shared->mutex);
  // The lock is released around PumpOnce so the worker can publish its result meanwhile. If
  // PumpOnce returns false, EAbort is thrown at once and the detached worker finishes on its own.
  while (!shared->done) {
    lock.unlock();
    const bool going = platform::PumpOnce();
    lock.lock();
    if (!going) throw common::EAbort();
    // With the predicate, the wait returns as soon as done turns true, otherwise after
    // kWaitSliceMs, which gives the pump another turn.
    shared->doneChanged.wait_for(lock, std::chrono::milliseconds(platform::kWaitSliceMs),
                                 [&] { return shared->done; });
  }
  // Taken out of the shared state: the error is let go on this thread, not
  // by the parse's thread when it ends after the caller has caught it.
  if (shared->error) std::rethrow_exception(std::exchange(shared->error, nullptr));
  return std::move(shared->answer);
}

std::vector<std::string> MultipartPartLines(const TUploadFields& fields, int64_t fileSize) {
  const std::string separator = "--" + std::string(kBoundary);
  std::vector<std::pair<std::string, std::string>> values = {
      {"id", fields.userIdText},
      {"pwd", fields.password},
      {"logos", "1"},
      {"chlist", fields.askList ? "1" : "0"},
  };
  // dbg is added as a fourth field only when debug is set.
  if (fields.debug) values.emplace_back("dbg", "1");
  std::vector<std::string> lines;
  for (const auto& [name, value] : values) {
    // Each value is checked before its lines are added, and the throw discards every line built so
    // far.
    if (value.find_first_of("\r\n") != std::string::npos) {
      throw EUpdateError("Line break in the upload field " + name);
    }
    lines.push_back(separator);
    lines.push_back("content-disposition: form-data; name=\"" + name + "\"");
    // In each part, the empty line separates the part's headers from its value.
    lines.emplace_back();
    lines.push_back(value);
  }
  lines.push_back(separator);
  lines.push_back("content-disposition: attachment; name=\"config\"; filename=\"config.zl\"");
  lines.push_back("Content-Type: application/octet-stream");
  lines.push_back("Content-Length: " + std::to_string(fileSize));
  // This empty line ends the file part's headers, and the archive bytes follow it directly on the
  // wire.
  lines.emplace_back();
  return lines;
}

int64_t MultipartContentLength(const std::vector<std::string>& partLines, int64_t fileSize) {
  int64_t total = 0;
  for (const std::string& line : partLines)
    total += int64_t(line.size()) + 2;
  // Each line counts its length plus 2 for CR LF. The tail counts CR LF, "--", the boundary and
  // "--", which is 6 plus the boundary, without its last CR LF. With the 19-character boundary
  // that adds 25.
  return total + fileSize + 6 + int64_t(kBoundary.size());
}

std::string MultipartHeader(std::string_view host, int64_t contentLength) {
  return "POST " + std::string(kServerPath) + " HTTP/1.1\r\nHost: " + std::string(host) +
         "\r\nContent-Type: multipart/form-data; boundary=" + std::string(kBoundary) +
         "\r\nContent-Length: " + std::to_string(contentLength) + "\r\n\r\n";
}

std::string MultipartTail() {
  return "\r\n--" + std::string(kBoundary) + "--\r\n";
}

const std::string& UsableBody(const THttpAnswer& answer) {
  if (!answer.received) {
    // When nothing whole arrived, the transport's failure text is used, or a fixed message if that
    // text is empty.
    throw EUpdateError(answer.failure.empty() ? "No answer from the server" : answer.failure);
  }
  // The status is compared as text, so any code other than exactly "200" raises an error with the
  // full status line.
  if (answer.statusCode != "200") throw EUpdateError("Server answered: " + answer.statusLine);
  return answer.body;
}

// ---- The transport over the network ---------------------------------------------

int64_t ContentLengthValue(std::string_view text) {
  // Only digits are accepted after trimming, and at most 18 of them, so value * 10 cannot overflow
  // int64 (18 nines is below 2^63). Empty text, a sign, an inner blank or "12abc" all give 0.
  const std::string_view trimmed = platform::TrimView(text);
  if (trimmed.empty() || trimmed.size() > 18) return 0;
  int64_t value = 0;
  for (char c : trimmed) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

TWebTransport::TWebTransport(TLogSink log, TClientClock clock, TTransportLimits limits)
    : log_(std::move(log)), clock_(std::move(clock)), limits_(limits) {}

// web and every callback that captures locals by reference exist only inside this call, so those
// captures stay valid for as long as web can call them.
THttpAnswer TWebTransport::Get(const std::string& url) {
  common::TDebug& debug = common::Debug();
  const auto stamp = [this] { return platform::FormatDateTime("hh:nn", clock_.now()); };
  netdata::TSimpleWeb web(true);
  web.DefaultTimeOut = limits_.timeOutSeconds;
  web.Limits.maxBody = kMaxAnswerBytes;
  // The transfer's own bookkeeping, reset for every request: a length left
  // over from an earlier answer must never cut this one short.
  int64_t expected = 0;
  uint32_t connectTick = 0;
  web.OnConnect = [&](netdata::TSimpleCmd&) {
    // connectTick is cleared on each connection, so a redirected connection reports no rate until
    // its own Content-Length arrives.
    connectTick = 0;
    log_(stamp() + " Connected");
  };
  web.OnHeader = [&](netdata::TSimpleWeb&, const std::string& field, const std::string& value) {
    debug.Log(platform::EscapeControlBytes("Header: " + field + ": " + value));
    if (platform::AnsiSameText(field, "Content-Length")) {
      // expected is only logged. A value that is not a number becomes 0 and is logged as "0K".
      expected = ContentLengthValue(value);
      log_(stamp() + " Expecting " + FormatTransferSize(expected));
      // The rate is measured from the Content-Length header, not from the connect.
      connectTick = clock_.tick();
    }
  };
  web.OnDisconnect = [&](netdata::TSimpleCmd&) {
    const int64_t received = int64_t(web.DataText().size());
    std::string line = stamp() + " Disconnected";
    if (connectTick != 0) {
      // The ticks are subtracted as uint32_t, so the elapsed ms stay right across a wrap. Whole
      // seconds with a floor of 1 avoid dividing by zero: for example, 3 MB in 1500 ms counts as 1
      // s and logs "3M/sec".
      const int64_t seconds =
          std::max<int64_t>(1, int64_t(uint32_t(clock_.tick() - connectTick)) / 1000);
      line += " (" + FormatTransferSize(received) + " in " +
              FormatTransferSize(received / seconds) + "/sec)";
    }
    log_(line);
  };
  web.OnTransfer = [&](netdata::TSimpleWeb&, int64_t xferLen, const char*, int32_t buffLen) {
    debug.Log("Received " + std::to_string(buffLen) + " bytes (" + std::to_string(xferLen) +
              " total)");
  };
  // The whole request, redirects included, ends at its deadline: the
  // connection is closed from the receive loop, and what arrived is dropped.
  const int64_t deadlineMs = int64_t(limits_.requestDeadlineSeconds) * 1000;
  const int64_t deadline = platform::MonotonicMs() + deadlineMs;
  bool deadlinePassed = false;
  web.OnProcess = [&](netdata::TSimpleCmd& cmd) {
    // This runs on each receive-loop step and closes the connection only on the first step past
    // the deadline.
    if (deadlinePassed || platform::MonotonicMs() < deadline) return;
    deadlinePassed = true;
    cmd.Close();
  };
  // The no-data time-out may not exceed the deadline. For example, a 5-second deadline shortens
  // the 600-second time-out to 5 seconds.
  if (limits_.requestDeadlineSeconds < web.DefaultTimeOut)
    web.DefaultTimeOut = limits_.requestDeadlineSeconds;
  debug.Log("Getting web: " + HexAddress(&web));
  THttpAnswer answer;
  const bool ok = web.Get(url, -1);
  // The deadline is checked again after Get returns, because no later OnProcess call may have seen
  // it pass.
  deadlinePassed = deadlinePassed || platform::MonotonicMs() >= deadline;
  // An answer counts as received only when Get succeeded, the response is complete, the program is
  // not ending and the deadline did not pass.
  answer.received = ok && web.Complete() && !platform::ProgramEnding() && !deadlinePassed;
  answer.statusCode = web.ResponseCode;
  answer.statusLine = web.ResponseLine;
  answer.failure = web.FailureText();
  // A passed deadline replaces the client's failure text as the reason given.
  if (deadlinePassed) {
    answer.failure = "The request passed its deadline of " +
                     std::to_string(limits_.requestDeadlineSeconds) + " seconds";
    log_(answer.failure);
  }
  // The body is copied only for a received answer, so a partial body is never handed on.
  if (answer.received) answer.body = web.DataText();
  debug.Log("Freeing web: " + HexAddress(&web));
  return answer;
}

int64_t UploadDeadlineMs(int64_t archiveBytes, const TTransportLimits& limits) {
  // The rate is clamped to at least 1 and the size to at least 0. With the defaults, 1 MB takes
  // 256000 ms plus 120000, which is 376000. A 16 MB archive would take 4216000 ms and is capped at
  // 1800000.
  const int64_t rate = std::max<int64_t>(1, limits.uploadMinBytesPerSecond);
  const int64_t fileMs = std::max<int64_t>(0, archiveBytes) * 1000 / rate;
  return std::min(limits.uploadBaseMs + fileMs, int64_t(limits.requestDeadlineSeconds) * 1000);
}

bool TWebTransport::Upload(const TUploadRequest& request) {
  common::TDebug& debug = common::Debug();
  const std::string host = common::ExtractURLHost(request.url);
  const int32_t port = common::ExtractURLPort(request.url, kDefaultHttpPort);

  debug.Log("IP-Post: " + request.url);
  netdata::TSimpleSock sock;
  debug.Log("Getting sock: " + HexAddress(&sock));
  debug.Log("Connecting to: " + host + ":" + std::to_string(port));
  const int64_t start = platform::MonotonicMs();
  // deadline starts at the base alone so that secondsLeft always has a value. It is replaced
  // inside the try once the archive size is known.
  int64_t deadline = start + limits_.uploadBaseMs;
  const auto secondsLeft = [&deadline] {
    // The seconds left are rounded up with a floor of 1. For example, 1500 ms left gives 2, and a
    // deadline already passed still gives 1.
    return int32_t(std::max<int64_t>(1, (deadline - platform::MonotonicMs() + 999) / 1000));
  };
  bool sent = false;
  // The status is set to 0 first, so any failure before a status line is read leaves it at 0.
  if (request.answerStatus != nullptr) *request.answerStatus = 0;
  try {
    const int64_t fileSize = int64_t(request.archive.size());
    deadline = start + UploadDeadlineMs(fileSize, limits_);
    // The part lines are built before connecting, so a field with a line break throws without
    // opening a connection.
    const std::vector<std::string> lines = MultipartPartLines(request.fields, fileSize);
    if (!sock.ConnectHost(host, port, kUploadConnectSeconds))
      throw EUpdateError("Could not connect to " + host);
    std::string head = MultipartHeader(host, MultipartContentLength(lines, fileSize));
    for (const std::string& line : lines)
      head += line + "\r\n";
    const auto sendAll = [&](const char* data, int64_t size) {
      // Each send checks the deadline first and then requires every byte to go out. Either failure
      // throws and leaves sent false.
      if (platform::MonotonicMs() > deadline || sock.SendAll(data, size, secondsLeft()) != size) {
        throw EUpdateError("Upload interrupted");
      }
    };
    sendAll(head.data(), int64_t(head.size()));
    int64_t transmitted = 0;
    while (transmitted < fileSize) {
      // Sending in kUploadPieceBytes pieces repeats the deadline check between pieces. For
      // example, 10000 bytes go out as 4096, 4096 and 1808.
      const int64_t piece = std::min(kUploadPieceBytes, fileSize - transmitted);
      sendAll(request.archive.data() + transmitted, piece);
      transmitted += piece;
    }
    debug.Log("Transmitted " + std::to_string(transmitted) + " bytes of file " +
              request.archivePath);
    const std::string tail = MultipartTail();
    sendAll(tail.data(), int64_t(tail.size()));
    // sent turns true once the tail is out. Reading the answer can still fail without changing the
    // result.
    sent = true;

    // The answer is read and dropped; it ends with its length, a close, a
    // stall or the overall deadline, whichever comes first.
    std::string buffer;
    // expected stays -1 when no Content-Length is seen. Then only a close, a stall, the deadline
    // or the header cap ends the reading.
    int64_t expected = -1;
    int64_t bodyBytes = 0;
    bool inBody = false;
    char chunk[4096];
    while (sock.IsOpen()) {
      const int64_t left = deadline - platform::MonotonicMs();
      // Each wait is the smaller of the time left and the stall limit.
      if (left <= 0 || !sock.WaitReadable(std::min(left, limits_.uploadStallMs))) {
        log_("Time-Out during transfer (" + std::to_string(bodyBytes) + " bytes received)");
        break;
      }
      const int32_t got = sock.Receive(chunk, sizeof chunk);
      if (got <= 0) break;
      if (inBody) {
        bodyBytes += got;
      } else {
        buffer.append(chunk, size_t(got));
        // Header lines are cut at each CR LF, and the loop stops at the empty line, so bytes
        // already past it stay in buffer and are counted as body.
        for (size_t end; !inBody && (end = buffer.find("\r\n")) != std::string::npos;) {
          const std::string line = buffer.substr(0, end);
          buffer.erase(0, end + 2);
          // Only the first "HTTP/" line sets the status, read with atoi after its first blank.
          // "HTTP/1.1 200 OK" gives 200.
          if (request.answerStatus != nullptr && *request.answerStatus == 0 &&
              line.rfind("HTTP/", 0) == 0) {
            const size_t blank = line.find(' ');
            if (blank != std::string::npos)
              *request.answerStatus = std::atoi(line.c_str() + blank + 1);
          }
          if (line.empty()) {
            inBody = true;
            bodyBytes = int64_t(buffer.size());
          } else if (line.size() >= 15 &&
                     platform::AnsiSameText(line.substr(0, 15), "Content-Length:")) {
            expected = ContentLengthValue(line.substr(15));
            log_("Expecting " + FormatTransferSize(expected));
          }
        }
        // A header that grows past 64 KiB with no empty line ends the reading.
        if (!inBody && buffer.size() > 65536) break;
      }
      if (inBody && expected >= 0 && bodyBytes >= expected) break;
    }
  } catch (const std::exception& e) {
    // Exceptions are logged and not rethrown. The result is whatever sent had reached.
    debug.Log(platform::EscapeControlBytes(std::string("Exception: ") + e.what()));
  }
  // The socket is closed on every path, including after an exception.
  sock.Close();
  debug.Log("Freeing sock: " + HexAddress(&sock));
  return sent;
}

}  // namespace zelvix::client
