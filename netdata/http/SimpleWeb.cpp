/*
 * Runs HTTP requests for TSimpleWeb. Request parses the URL and loops over redirects; RequestOnce
 * connects directly, through a plain proxy or through a CONNECT tunnel opened by OpenTunnel, then
 * sends one request; ReadResponse feeds received bytes to THttpResponseDecoder until the response
 * is done, fails, times out or the caller ends it. Request headers last for one Request call and
 * its redirects and are cleared when it ends. A weak_ptr taken from life_ is checked after every
 * callback, wait and pump, because handlers may destroy the object, and once it has expired no
 * member is touched. A thread-local counter refuses a request started from inside the pump of a
 * running one, and the process-wide proxy lookup is guarded by a mutex.
 */
#include "netdata/http/SimpleWeb.h"

#include <arpa/inet.h>
#include <sys/mman.h>
#include <unistd.h>

#include <mutex>

#include "common/log/Debug.h"
#include "common/net/InternetConnection.h"
#include "common/net/URLText.h"
#include "platform/net/NetErrors.h"
#include "platform/net/NetWait.h"
#include "platform/text/ControlBytes.h"

namespace zelvix::netdata {
namespace {

// The most asked of the socket per receive; the decoder takes whatever arrived, up to this many
// bytes.
constexpr int32_t kReceiveBlock = 64 * 1024;
// How long one receive wait lasts before the loop runs OnProcess again.
constexpr int64_t kReceiveSliceMs = 50;

// Guards proxyLookup, which SetProxyLookup may replace from any thread while GetProxy copies it.
std::mutex proxyMutex;
TProxyLookup proxyLookup;

// A request started from inside OnProcess of another would run its own
// loop inside the outer one's and leave the outer socket unserved.
thread_local int insideProcess = 0;

// ASCII only and independent of the locale, so header names and schemes compare the same on every
// system.
char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Case-insensitive equality for header names and schemes; texts of different sizes are unequal at
// once.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

bool HasLineBreak(std::string_view text) {
  // The explicit length of 3 keeps the NUL byte in the set. A CR, LF or NUL in a method or header
  // could end a line early or split the request.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != text.npos;
}

}  // namespace

void SetProxyLookup(TProxyLookup lookup) {
  std::lock_guard lock(proxyMutex);
  // Replaced under the lock; GetProxy works on its own copy, so a request already running keeps
  // the lookup it took.
  proxyLookup = std::move(lookup);
}

TSimpleWeb::TSimpleWeb(bool KeepData) : keepData_(KeepData) {
  // Without KeepData there is no body stream, and body bytes reach only OnTransfer.
  if (KeepData) body_ = std::make_unique<platform::TMemoryStream>();
}

TSimpleWeb::~TSimpleWeb() = default;

bool TSimpleWeb::Get(const std::string& URL, int32_t TimeOut) {
  common::Debug().Log("Request URL: " + URL + ", Timeout: " + std::to_string(TimeOut));
  return Request("GET", URL, HTTPVersion, {}, {}, TimeOut);
}

bool TSimpleWeb::Post(const std::string& URL, const std::string& Body, int32_t TimeOut) {
  return Request("POST", URL, HTTPVersion, Body, {}, TimeOut);
}

std::string TSimpleWeb::DataText() const {
  // Empty when the object was built without KeepData.
  return body_ ? body_->Bytes() : std::string();
}

void TSimpleWeb::EndTransfer() {
  DoDebug("EndTransfer");
  // The ReadResponse loop checks the flag before each round; AfterConnect clears it for the next
  // connection.
  endOfTransfer_ = true;
}

void TSimpleWeb::SetRequestHeader(const std::string& Name, const std::string& Value) {
  // Names match case-insensitively. The first match is replaced, or erased when Value is empty,
  // and the function returns at once, so the erased iterator is never advanced.
  for (auto it = requestHeaders_.begin(); it != requestHeaders_.end(); ++it) {
    if (SameText(it->first, Name)) {
      if (Value.empty())
        requestHeaders_.erase(it);
      else
        it->second = Value;
      return;
    }
  }
  // A new name goes at the end, which keeps the order in which headers are sent.
  if (!Value.empty()) requestHeaders_.emplace_back(Name, Value);
}

void TSimpleWeb::ClearRequestHeaders() {
  requestHeaders_.clear();
}

void TSimpleWeb::ResetResponse() {
  ResponseCode.clear();
  ResponseLine.clear();
  responseHeaders_.clear();
  complete_ = false;
  // The stream object stays and is only emptied, so a pointer from BodyStream still refers to a
  // live stream.
  if (body_) body_->Clear();
}

std::string TSimpleWeb::ResponseHeader(const std::string& Name) const {
  // When a name repeats, the first header with it wins.
  for (const auto& [name, value] : responseHeaders_)
    if (SameText(name, Name)) return value;
  return {};
}

bool TSimpleWeb::GetProxy(const std::string& TargetHost, std::string& Host, int32_t& Port) {
  // Targets that the connection settings exempt never use a proxy, whatever a lookup would say.
  if (common::TInternetConnection::BypassesProxy(TargetHost)) return false;
  TProxyLookup lookup;
  {
    std::lock_guard lock(proxyMutex);
    // Copied under the lock and called outside it, so a slow lookup never holds up other threads'
    // requests.
    lookup = proxyLookup;
  }
  std::string proxyHost;
  int32_t proxyPort = 0;
  if (lookup) {
    if (!lookup(TargetHost, proxyHost, proxyPort)) return false;
  } else {
    const common::TInternetConnection& settings = common::InternetConnection();
    if (settings.HTTPProxyKind() == common::kProxyNone) return false;
    proxyHost = settings.GetHTTPProxyHost();
    proxyPort = settings.HTTPProxyPort();
  }
  // A proxy with an empty host counts as no proxy.
  if (proxyHost.empty()) return false;
  Host = proxyHost;
  Port = proxyPort;
  DoDebug("Auto proxy server <" + Host + "> on port <" + std::to_string(Port) + ">");
  return true;
}

std::string TSimpleWeb::BuildHeaderLines() const {
  std::string lines;
  // Headers with an empty name are left out.
  for (const auto& [name, value] : requestHeaders_)
    if (!name.empty()) lines += name + ": " + value + "\r\n";
  return lines;
}

void TSimpleWeb::LogRequest(const std::string& Text) {
  size_t pos = 0;
  while (pos < Text.size()) {
    size_t end = Text.find("\r\n", pos);
    if (end == std::string::npos) end = Text.size();
    // Lines are logged one at a time with a prefix, and the first empty line marks the end of the
    // head.
    if (end == pos) break;  // the body is not logged
    DoDebug("Request: " + Text.substr(pos, end - pos));
    // Steps past the CRLF; a last line without one ends at the end of the text.
    pos = end + 2;
  }
}

namespace {

// The kept body grows by doubling, or to its Content-Length at once. Its
// pages are made present in one call rather than one fault at a time as the
// body fills them. No huge-page hint: where huge pages come only on request,
// the kernel compacts memory to find them, which cost far more than the
// faults it saved (a 200 MB body at 0.4 of curl's rate).
constexpr size_t kPrefaultFrom = size_t(4) << 20;

// Builds a new string with capacity room, prefaults it when it is large, then copies the kept
// bytes in and swaps, so the old buffer is freed on return.
void GrowKeptBody(std::string& kept, size_t room) {
  std::string grown;
  grown.reserve(room);
  if (room >= kPrefaultFrom) {
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    // Only whole pages inside the new buffer are populated, with the start rounded up and the end
    // rounded down. With 4096-byte pages, data at 0x1010 and room of 8 MiB, the range runs from
    // 0x2000 to 0x801000.
    const uintptr_t start = (uintptr_t(grown.data()) + page - 1) & ~(page - 1);
    const uintptr_t end = (uintptr_t(grown.data()) + room) & ~(page - 1);
    // Older kernels refuse the request; the pages then fault in as before.
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
  }
  // The old bytes are copied into pages that are already present.
  grown.append(kept);
  kept.swap(grown);
}

}  // namespace

void TSimpleWeb::SetFailure(const std::string& Text) {
  // The text stored for FailureText passes through RedactSecrets first.
  failure_ = common::RedactSecrets(Text);
  DoDebug(Text);
}

bool TSimpleWeb::AfterConnect() {
  // Clears an EndTransfer left over from the previous request, so it cannot end this request's
  // read at once.
  endOfTransfer_ = false;
  return TSimpleCmd::AfterConnect();
}

bool TSimpleWeb::Request(const std::string& Method, const std::string& URL,
                         const std::string& VersionText, const std::string& Body,
                         const std::string& ContentType, int32_t TimeOut) {
  DoDebug("Custom Request: " + Method + ", URL: " + URL + ", Method: " + VersionText);
  failure_.clear();
  // The counter is thread-local, so only a request nested in this thread's pump is refused.
  if (insideProcess > 0) {
    SetFailure("Request refused: another request is running");
    return false;
  }
  // Holds the object's life. After any step that might destroy the object, the code checks this
  // rather than reading a member.
  std::weak_ptr<int> alive = life_;
  // Kept as copies because a redirect may turn the method into GET and drop the body and its type.
  std::string method = Method;
  std::string body = Body;
  std::string contentType = ContentType;
  bool received = false;
  TBasicURL url;
  try {
    url.SetURL(URL);
  } catch (const EURLError& error) {
    // An unparsable URL still resets the response and clears the headers, the same way a finished
    // request does.
    ResetResponse();
    SetFailure(std::string("Invalid URL: ") + error.what());
    ClearRequestHeaders();
    return false;
  }
  // budget counts down from kMaxRedirects, and the request made at budget 0 is not redirected
  // again. With 3, that means at most four requests and three redirects.
  for (int budget = kMaxRedirects;; --budget) {
    received = RequestOnce(method, url, body, contentType, TimeOut, alive);
    // Handlers may have destroyed the object, so nothing of it may be touched past this point.
    if (alive.expired()) return false;
    finalURL_ = url.GetURL();
    static const char* kRedirects[] = {"301", "302", "303", "307", "308"};
    bool redirect = false;
    for (const char* code : kRedirects)
      redirect = redirect || ResponseCode == code;
    std::string location = ResponseHeader("Location");
    // A redirect is followed only when the response arrived, carries one of the redirect codes and
    // a Location, and the body is kept. Otherwise the redirect response itself is the result.
    if (!received || !redirect || !keepData_ || location.empty()) break;
    if (budget == 0) {
      DoDebug("Redirect limit of " + std::to_string(kMaxRedirects) + " reached at " + url.GetURL());
      common::Debug().Log("Redirect limit reached at " + url.GetURL());
      break;
    }
    TBasicURL next = url;
    try {
      // Location may be relative, so it is resolved against the current URL.
      next.Resolve(location);
    } catch (const EURLError& error) {
      DoDebug(std::string("Redirect refused: ") + error.what());
      break;
    }
    bool secureBefore = SameText(url.Scheme(), "https");
    bool http = SameText(next.Scheme(), "http"), https = SameText(next.Scheme(), "https");
    // Only http and https targets are followed, and never from https down to http.
    if (!(http || https) || (secureBefore && http)) {
      DoDebug("Redirect refused: " + next.GetURL());
      break;
    }
    bool sameOrigin = SameText(next.Scheme(), url.Scheme()) &&
                      SameText(next.HostName(), url.HostName()) &&
                      next.EffectivePort() == url.EffectivePort();
    if (!sameOrigin) {
      // What proves who the caller is goes to the origin it was meant for only.
      for (const char* name : {"Authorization", "Cookie", "Proxy-Authorization"})
        SetRequestHeader(name, "");
    }
    // A 303 always, and a 301 or 302 after a POST, continue as a GET with no body or content type.
    // A 307 or 308 repeats the method and the body.
    if (ResponseCode == "303" ||
        ((ResponseCode == "301" || ResponseCode == "302") && method == "POST")) {
      method = "GET";
      body.clear();
      contentType.clear();
    }
    url = next;
    DoDebug("Redirecting to: " + url.GetURL());
  }
  // Headers set for this request and its redirects do not carry over to the next Request.
  if (!alive.expired()) ClearRequestHeaders();
  return received;
}

bool TSimpleWeb::RequestOnce(const std::string& Method, TBasicURL& url, const std::string& Body,
                             const std::string& ContentType, int32_t TimeOut,
                             const std::weak_ptr<int>& alive) {
  // Each hop starts from an empty response, so a redirect's headers never mix with those of the
  // next response.
  ResetResponse();
  const std::string host = url.HostName();
  const bool secure = SameText(url.Scheme(), "https");
  // An explicit port wins; otherwise 443 for https and 80 for http.
  const int32_t port = url.Port() != 0 ? url.Port() : (secure ? 443 : 80);
  const int32_t defaultPort = secure ? 443 : 80;
  const std::string user = url.UserName(), password = url.Password();
  const std::string pathX = url.RequestTarget();
  DoDebug("Server: " + host + ", Path: " + pathX + ", Port: " + std::to_string(port));
  // All checks here run before any connection is made.
  if (host.empty()) {
    SetFailure("Invalid connection parameters");
    return false;
  }
  if (!SameText(url.Scheme(), "http") && !secure) {
    SetFailure("Unsupported scheme: " + url.Scheme());
    return false;
  }
  // A space in the method would shift the fields of the request line.
  bool unsafe =
      HasLineBreak(Method) || Method.find(' ') != std::string::npos || HasLineBreak(ContentType);
  for (const auto& [name, value] : requestHeaders_)
    unsafe = unsafe || HasLineBreak(name) || HasLineBreak(value);
  if (unsafe) {
    SetFailure("Request refused: line break in the method or a header");
    return false;
  }
  std::string connHost = host;
  int32_t connPort = port;
  // When GetProxy answers true, connHost and connPort become the proxy's; otherwise they stay the
  // target's.
  bool viaProxy = GetProxy(host, connHost, connPort);
  if (!Connect(connHost, connPort, -1)) {
    SetFailure("Connection Failed: error " + std::to_string(Socket().LastError()));
    return false;
  }
  // -1 means DefaultTimeOut. The same value bounds both the tunnel's answer and the TLS handshake.
  int32_t handshakeTimeOut = TimeOut == -1 ? DefaultTimeOut : TimeOut;
  if (secure) {
    // Through a proxy, https is a tunnel: the proxy never sees the request.
    if (viaProxy && !OpenTunnel(host, port, handshakeTimeOut, alive)) return false;
    if (!Socket().StartTLS(host, handshakeTimeOut)) {
      SetFailure("TLS handshake failed with " + host + ": " + Socket().TLSFailure());
      return false;
    }
  }
  std::string text = Method + " ";
  if (viaProxy && !secure)
    text += "http://" + host + (port != defaultPort ? ":" + std::to_string(port) : "");
  // A target taken from a Location header may hold blanks and other bytes a
  // request line cannot carry.
  text += common::EncodeRequestTarget(pathX) + " HTTP/" + HTTPVersion + "\r\n";
  // Set as a request header so that each hop replaces it rather than repeating it.
  SetRequestHeader("Host", host + (port != defaultPort ? ":" + std::to_string(port) : ""));
  // User info in the URL becomes Basic authorization, set again on each hop from that hop's URL.
  if (!user.empty() || !password.empty())
    SetRequestHeader("Authorization", "Basic " + EncodeBase64(user + ":" + password));
  // Content-Type and Content-Length are sent only with a non-empty body, and an empty type means a
  // form-encoded body.
  if (!Body.empty()) {
    text += "Content-Type: " +
            (ContentType.empty() ? std::string("application/x-www-form-urlencoded") : ContentType) +
            "\r\n";
    text += "Content-Length: " + std::to_string(Body.size()) + "\r\n";
  }
  text += BuildHeaderLines();
  // Every request closes its connection, so the server may say so too.
  bool hasConnection = false;
  for (const auto& header : requestHeaders_)
    hasConnection = hasConnection || SameText(header.first, "Connection");
  // A Connection header the caller set, in any letter case, takes the place of the default.
  if (!hasConnection) text += "Connection: close\r\n";
  text += "\r\n";
  // Logged before the body is appended to the text.
  LogRequest(text);
  text += Body;
  // A short send counts as a failure, and the socket is closed so the next hop connects afresh.
  if (SendLine(text, false) != int64_t(text.size())) {
    SetFailure("Request could not be sent");
    Close();
    return false;
  }
  // A response to HEAD has no body even when it announces a length, so the decoder is told.
  return ReadResponse(TimeOut, Method == "HEAD", alive);
}

bool TSimpleWeb::OpenTunnel(const std::string& Host, int32_t Port, int32_t TimeOut,
                            const std::weak_ptr<int>& alive) {
  // The host:port authority serves both as the CONNECT target and as its Host header.
  std::string authority = Host + ":" + std::to_string(Port);
  std::string text = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
  LogRequest(text);
  if (SendLine(text, false) != int64_t(text.size())) {
    SetFailure("Proxy tunnel request could not be sent");
    return false;
  }
  // The tunnel's answer ends at its header; read it byte by byte so that
  // nothing of the TLS handshake that follows is taken.
  THttpResponseDecoder decoder(true, Limits);
  // TimeOut is in seconds. A TimeOut of 0 or below gives a deadline of -1, which means no limit.
  const int64_t deadline = TimeOut > 0 ? platform::MonotonicMs() + int64_t(TimeOut) * 1000 : -1;
  while (!decoder.IsDone() && !decoder.IsFailed()) {
    char byte;
    int32_t n = Socket().Receive(&byte, 1);
    if (n == 1) {
      decoder.Feed(std::string_view(&byte, 1));
      continue;
    }
    // Would-block means nothing has arrived yet. End of stream, a closed socket or any other error
    // ends the answer.
    if (n == 0 || !Socket().IsOpen() || Socket().LastError() != platform::kWSAEWOULDBLOCK) {
      decoder.FeedEnd();
      break;
    }
    // The deadline counts from the start of the tunnel request, unlike the idle time that
    // ReadResponse measures.
    if (deadline >= 0 && platform::MonotonicMs() >= deadline) break;
    Socket().WaitReadable(kReceiveSliceMs);
    // The wait may run code that frees this object.
    if (alive.expired() || platform::ProgramEnding()) return false;
  }
  // An answer that is incomplete, or complete without a 2xx status, refuses the tunnel; a 407 from
  // the proxy, for example, ends here.
  if (!decoder.IsDone() || decoder.StatusCode() / 100 != 2) {
    std::string reason = decoder.StatusLine();
    if (decoder.IsDone() && reason.empty()) reason = "status " + decoder.ResponseCode();
    // The reason falls back in order: the status line, then the status code, the decoder's error,
    // a time-out note, and finally "no answer".
    if (reason.empty())
      reason = decoder.IsFailed() ? decoder.Error()
               : deadline >= 0 && platform::MonotonicMs() >= deadline
                   ? "no answer within " + std::to_string(TimeOut) + " seconds"
                   : "no answer";
    SetFailure("Proxy refused the tunnel: " + reason);
    // The proxy's status is exposed as the response so that callers can read it.
    ResponseCode = decoder.ResponseCode();
    ResponseLine = decoder.StatusLine();
    Close();
    return false;
  }
  return true;
}

bool TSimpleWeb::ReadResponse(int32_t TimeOut, bool HeadRequest, const std::weak_ptr<int>& alive) {
  if (TimeOut == -1) TimeOut = DefaultTimeOut;
  THttpResponseDecoder decoder(HeadRequest, Limits);
  // The first header fills ResponseLine and ResponseCode, so an OnHeader handler can already read
  // them.
  decoder.OnHeader = [&](const std::string& name, const std::string& value) {
    if (ResponseLine.empty()) {
      ResponseLine = decoder.StatusLine();
      ResponseCode = decoder.ResponseCode();
      DoDebug("Response Code: " + ResponseCode);
      DoDebug("Response Line: " + ResponseLine);
    }
    responseHeaders_.emplace_back(name, value);
    if (OnHeader) OnHeader(*this, name, value);
  };
  // A kept body grows in one string: reserved from Content-Length when the
  // body is not encoded (within the cap), else grown geometrically, and
  // handed to the body stream without a copy at the end.
  std::string kept;
  decoder.OnBody = [&](const char* data, size_t size) {
    // before is this piece's offset in the body, because BodyBytes already counts the piece: 100
    // bytes delivered including a 40-byte piece gives 60.
    int64_t before = decoder.BodyBytes() - int64_t(size);
    if (OnTransfer) OnTransfer(*this, before, data, int32_t(size));
    // OnTransfer runs even without KeepData, and its handler may free the object.
    if (alive.expired() || !body_) return;
    if (kept.size() + size > kept.capacity()) {
      // The buffer at least doubles. On the first piece of an unencoded body with a known length,
      // room jumps to that length, capped at Limits.maxBody. For example, a 10 MB Content-Length
      // with a 64 KiB first piece reserves 10 MB once, which is also above kPrefaultFrom.
      size_t room = std::max(kept.size() + size, 2 * kept.capacity());
      if (before == 0 && decoder.ContentLength() > 0 && decoder.ContentEncoding().empty())
        room = std::max(room, size_t(std::min(decoder.ContentLength(), Limits.maxBody)));
      GrowKeptBody(kept, room);
    }
    kept.append(data, size);
  };
  // The diagnostic log follows the framing when it is on: the head's
  // promises, each chunk, and how the body ended.
  common::TDebug& diagnostics = common::Debug();
  if (diagnostics.Enabled()) {
    // Set only while logging is on, so the decoder formats nothing otherwise.
    decoder.OnChunkSize = [&](int64_t size, const std::string& line) {
      diagnostics.Log(
          platform::EscapeControlBytes("Chunk length " + std::to_string(size) + " <" + line + ">"));
    };
  }
  bool headLogged = false;
  // Runs once, after the first feed that completes the header.
  const auto logHead = [&] {
    headLogged = true;
    if (!diagnostics.Enabled()) return;
    if (decoder.ContentEncoding() == "gzip" || decoder.ContentEncoding() == "x-gzip")
      diagnostics.Log("Creating gzip decompression stream");
    if (decoder.ContentLength() >= 0)
      diagnostics.Log("Expected Bytes: " + std::to_string(decoder.ContentLength()));
  };
  std::vector<char> buffer(kReceiveBlock);
  int64_t lastData = platform::MonotonicMs();
  bool timedOut = false, ending = false, ended = false;
  while (!endOfTransfer_ && !decoder.IsDone() && !decoder.IsFailed()) {
    // While the pump runs, the counter is raised, so a Request started from inside it refuses
    // itself.
    ++insideProcess;
    Process();
    --insideProcess;
    if (alive.expired()) return false;
    // A closed socket reads as 0, which ends the stream below.
    int32_t n = Socket().IsOpen() ? Socket().Receive(buffer.data(), kReceiveBlock) : 0;
    if (alive.expired()) return false;
    if (n > 0) {
      lastData = platform::MonotonicMs();
      decoder.Feed(std::string_view(buffer.data(), size_t(n)));
      if (alive.expired()) return false;
      if (!headLogged && decoder.HeaderComplete()) logHead();
      continue;
    }
    if (n == 0 || !Socket().IsOpen() || Socket().LastError() != platform::kWSAEWOULDBLOCK) {
      // Telling the decoder whether the close was clean lets it tell a body ended by a close apart
      // from one cut short.
      decoder.FeedEnd(!Socket().ClosedUncleanly());
      ended = true;
      break;
    }
    // Whole milliseconds on both ends: only an idle count above the time-out
    // is sure to span all of it.
    int64_t idle = platform::MonotonicMs() - lastData;
    // TimeOut counts seconds without new data, and lastData resets on every received piece.
    if (TimeOut > 0 && idle > int64_t(TimeOut) * 1000) {
      timedOut = true;
      break;
    }
    int64_t slice = kReceiveSliceMs;
    // The slice is capped so the wait ends just past the time-out. With TimeOut 2 and 1980 ms
    // idle, the wait is min(50, 21) = 21 ms, after which idle is above 2000.
    if (TimeOut > 0) slice = std::min<int64_t>(slice, int64_t(TimeOut) * 1000 - idle + 1);
    Socket().WaitReadable(slice);
    // The pump hook runs inside the wait and may have freed this object.
    if (alive.expired()) return false;
    if (platform::ProgramEnding()) {
      ending = true;
      break;
    }
  }
  // The kept string moves in as the body stream's storage. Without KeepData body_ is null and
  // stays so.
  if (body_) body_ = std::make_unique<platform::TMemoryStream>(std::move(kept));
  // A response whose head completed without a single header line still gets its status here.
  if (ResponseLine.empty() && decoder.HeaderComplete()) {
    ResponseLine = decoder.StatusLine();
    ResponseCode = decoder.ResponseCode();
  }
  complete_ = decoder.IsDone();
  // An EndTransfer from the caller counts as success unless the decoder failed.
  bool result = complete_ || (endOfTransfer_ && !decoder.IsFailed());
  if (result) {
    diagnostics.Log("Setting end of transfer");
    if (decoder.ContentEncoding() == "gzip" || decoder.ContentEncoding() == "x-gzip")
      diagnostics.Log("Success for " + std::to_string(decoder.BodyBytes()) + " decompressed bytes");
  }
  // Only the first reason that applies is recorded, in this order: time-out, program end, decode
  // failure, then a connection that ended before the response was whole.
  if (timedOut)
    SetFailure("Time-out: no data for " + std::to_string(TimeOut) + " seconds");
  else if (ending)
    SetFailure("Request ended: the program is ending");
  else if (decoder.IsFailed()) {
    SetFailure("Response failed: " + decoder.Error());
    if (!decoder.ContentEncoding().empty())
      common::Debug().Log(platform::EscapeControlBytes("Transfer Exception: " + decoder.Error()));
  } else if (!result && ended)
    SetFailure("Response incomplete");
  // Every request closes its connection, whether it succeeded or not.
  Close();
  return result;
}

}  // namespace zelvix::netdata
