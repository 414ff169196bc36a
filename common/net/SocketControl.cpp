/*
 * Implements the socket controls: connecting directly or through a proxy, buffered reading and
 * sending, and an HTTP/1.0 GET. Connect opens a TCP connection to Proxy if one is set, otherwise
 * to Host, and runs Handshake when a proxy is set. ReceiveMore appends incoming bytes to buffer_.
 * ReadUntil, ReadHeaderBlock, PurgeInput, ReceiveToStream and Get all consume from that buffer and
 * call ReceiveMore only when it lacks what they need. SendCommand sends, reads one reply line into
 * LastReply and returns the virtual ReplyOK. Get sends one request, then feeds the status line,
 * the head lines and the body to THttpResponseDecoder, and always disconnects afterwards.
 */
#include "common/net/SocketControl.h"

#include <arpa/inet.h>

#include <cerrno>

#include "common/log/Debug.h"
#include "common/net/URLText.h"
#include "platform/net/Connect.h"
#include "platform/net/NetErrors.h"
#include "platform/net/NetWait.h"
#include "platform/net/Resolver.h"
#include "platform/net/Socket.h"
#include "platform/text/Ansi.h"

namespace zelvix::common {
namespace {

using platform::MonotonicMs;
using platform::SecondsToMs;
using platform::WaitForSocket;
using platform::WaitResult;

// inet_pton with AF_INET accepts only a dotted IPv4 address, so any other text, IPv6 included,
// goes to the resolver.
bool IsNumericHost(std::string_view name) {
  in_addr address{};
  return inet_pton(AF_INET, std::string(name).c_str(), &address) == 1;
}

// name and port of "name[:port]"; defaultPort when none or no number.
void SplitHostPort(std::string_view text, int32_t defaultPort, std::string& name, int32_t& port) {
  // The first ':' splits the text. "srv:8080" gives srv and 8080, while "srv:abc", "srv:" and
  // "srv:70000" keep defaultPort.
  size_t colon = text.find(':');
  name = std::string(text.substr(0, colon));
  port = defaultPort;
  if (colon == std::string_view::npos) return;
  std::string portText(text.substr(colon + 1));
  // The five-digit cap keeps std::stoi within int range, so it cannot throw out_of_range. "123456"
  // is rejected before any conversion.
  if (portText.empty() || portText.size() > 5 ||
      portText.find_first_not_of("0123456789") != std::string::npos)
    return;
  int value = std::stoi(portText);
  if (value >= 1 && value <= 65535) port = value;
}

bool HasLineBreak(std::string_view text) {
  // The explicit length 3 keeps the NUL in the set; a view built from the literal alone would stop
  // at the NUL.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != text.npos;
}

}  // namespace

// A time-out of 0 or below stores -1, and TooSlow then never reports slowness.
TBodyPace::TBodyPace(int32_t timeOutSeconds)
    : stretchMs_(timeOutSeconds > 0 ? SecondsToMs(timeOutSeconds) : -1),
      stretchStart_(MonotonicMs()) {}

bool TBodyPace::TooSlow() {
  if (stretchMs_ < 0) return false;
  const int64_t now = MonotonicMs();
  if (now - stretchStart_ < stretchMs_) return false;
  // Integer bytes-per-second check without division. With a 60 s time-out, the stretch ends after
  // 60000 ms and must have brought 1024*60000/1000 = 61440 bytes. Fewer is too slow; enough starts
  // a new stretch.
  if (stretchBytes_ * 1000 < kMinBodyBytesPerSecond * (now - stretchStart_)) return true;
  stretchStart_ = now;
  stretchBytes_ = 0;
  return false;
}

TSocketControl::TSocketControl() = default;

// Inside the destructor this call resolves to TSocketControl::Disconnect, not an override.
// Clearing OnStatus first means no status text reaches a listener during teardown.
TSocketControl::~TSocketControl() {
  OnStatus = nullptr;
  Disconnect();
}

bool TSocketControl::Connected() const {
  // Buffered bytes count, so readers can drain what arrived before the peer closed.
  return socket_ >= 0 || !buffer_.empty();
}

bool TSocketControl::ConnectTo(const std::string& HostPort) {
  Host = HostPort;
  return Connect();
}

bool TSocketControl::Connect() {
  // Unread bytes are discarded even when the socket is already open and the call returns true at
  // once.
  buffer_.clear();
  if (socket_ >= 0) return true;
  if (platform::ProgramEnding()) return false;
  std::string name;
  int32_t port;
  // Through a proxy the TCP connection goes to the proxy; Host is then named only in the handshake
  // or the request. Port is the fallback either way.
  SplitHostPort(Proxy.empty() ? Host : Proxy, Port, name, port);
  DoStatus("Connecting to: " + name + ":" + std::to_string(port));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  if (IsNumericHost(name)) {
    inet_pton(AF_INET, name.c_str(), &addr.sin_addr);
  } else if (int32_t error =
                 platform::ResolveHostName(name, addr.sin_addr, SecondsToMs(ConnectTimeOut));
             error != 0) {
    ErrorCode = error;
    DoStatus("Could not resolve " + name);
    return false;
  }
  int fd = platform::NewTcpSocket();
  // When Connect returns early here or at the connect failure, socket_ stays -1. On a failed
  // connect the new descriptor is closed first.
  if (fd < 0) {
    ErrorCode = platform::SocketErrorFromErrno(errno);
    return false;
  }
  const int32_t error = platform::ConnectWithin(fd, addr, SecondsToMs(ConnectTimeOut));
  if (error != 0) {
    platform::CloseSocket(fd);
    ErrorCode = error;
    DoStatus("Connect failed: error " + std::to_string(error));
    return false;
  }
  ErrorCode = 0;
  socket_ = fd;
  // A failed handshake closes the socket, so the result follows Connected. A program ending
  // reports false but leaves the socket open.
  if (!Proxy.empty() && !Handshake()) Disconnect();
  return Connected() && !platform::ProgramEnding();
}

void TSocketControl::Disconnect() {
  if (socket_ < 0) return;
  platform::ShutDownSocket(socket_);
  platform::CloseSocket(socket_);
  socket_ = -1;
}

void TSocketControl::CheckConnected() {
  if (!Connected()) throw ESocketError("Not Connected");
}

bool TSocketControl::ReceiveMore(int64_t timeoutMs) {
  if (socket_ < 0) return false;
  // One wait up to timeoutMs; a timeout of 0 only polls. The loop below then reads until EAGAIN or
  // EINTR, the peer's close or an error.
  if (WaitForSocket(socket_, platform::kSocketReadable, timeoutMs) != WaitResult::Ready)
    return false;
  bool got = false;
  char block[4096];
  for (;;) {
    ssize_t n = platform::ReceiveSome(socket_, block, sizeof block);
    if (n > 0) {
      buffer_.append(block, size_t(n));
      got = true;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
    // The peer closed or reset: what arrived stays readable.
    if (n < 0) ErrorCode = platform::SocketErrorFromErrno(errno);
    // Close and error both drop the socket but keep buffer_, which keeps Connected true until it
    // is read.
    Disconnect();
    break;
  }
  return got;
}

void TSocketControl::ProcessMessages() {
  platform::PumpOnce();
  ReceiveMore(0);
}

void TSocketControl::SendBuffer(const void* Data, size_t Count) {
  CheckConnected();
  // CheckConnected passes on buffered bytes alone, but sending needs a live socket.
  if (socket_ < 0) throw ESocketError("Not Connected");
  const char* bytes = static_cast<const char*>(Data);
  size_t sent = 0;
  while (sent < Count) {
    ssize_t n = platform::SendSome(socket_, bytes + sent, Count - sent);
    if (n > 0) {
      sent += size_t(n);
      continue;
    }
    // EAGAIN, EINTR or a zero-byte send falls through to a wait for writability. Other errors drop
    // the connection.
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      ErrorCode = platform::SocketErrorFromErrno(errno);
      Disconnect();
      throw ESocketError("Not Connected");
    }
    // Each partial send gets its own TimeOut, so a whole send can take longer than TimeOut.
    WaitResult waited = WaitForSocket(socket_, platform::kSocketWritable, SecondsToMs(TimeOut));
    if (waited != WaitResult::Ready) throw ESocketError("Timed Out");
  }
}

bool TSocketControl::SendCommand(const std::string& Command, bool LogIt, int32_t TimeOut_) {
  // LastReply is cleared first, so a send that throws leaves it empty. The virtual ReplyOK lets
  // THTTPControl judge its own status lines.
  LastReply.clear();
  if (LogIt) DoStatus(Command);
  SendBuffer(Command.data(), Command.size());
  ReadReply(TimeOut_);
  return ReplyOK();
}

std::string TSocketControl::ReadUntil(char Terminator, int32_t TimeOut_) {
  // Only -1 selects the member TimeOut. A negative limit means no time limit.
  const int64_t limit = SecondsToMs(TimeOut_ == -1 ? TimeOut : TimeOut_);
  int64_t clock = MonotonicMs();
  int passesWithData = 0;
  size_t searched = 0;
  size_t seen = 0;
  // A pass counts whenever the buffer is non-empty, including leftover bytes on the first pass.
  while (passesWithData < kReadPassesWithData) {
    if (!buffer_.empty()) ++passesWithData;
    // The time-out counts from the last arrival.
    if (buffer_.size() > seen) clock = MonotonicMs();
    seen = buffer_.size();
    // searched skips bytes already scanned on earlier passes.
    size_t at = buffer_.find(Terminator, searched);
    // The +2 leaves room for a full-length line plus its CR LF. With kMaxReplyLine 8192, a
    // terminator at index 8193 is accepted and one at 8194 is not.
    if (at != std::string::npos && at < kMaxReplyLine + 2) {
      std::string text = buffer_.substr(0, at + 1);
      buffer_.erase(0, at + 1);
      return text;
    }
    if (buffer_.size() > kMaxReplyLine + 2) {
      DoStatus("Reply line longer than " + std::to_string(kMaxReplyLine) + " bytes");
      buffer_.clear();
      Disconnect();
      return {};
    }
    searched = buffer_.size();
    int64_t left = limit < 0 ? -1 : limit - (MonotonicMs() - clock);
    // On close or time-out the partial bytes are returned as if they were a line. The moved-from
    // buffer is cleared to give it a defined empty state.
    if (socket_ < 0 || (limit >= 0 && left <= 0) || platform::ProgramEnding()) {
      std::string text = std::move(buffer_);
      buffer_.clear();
      return text;
    }
    // One pass waits for the next arrival rather than spinning.
    ReceiveMore(left);
  }
  // Bytes keep coming without the terminator: the line stays buffered for
  // the next read, and this one ends, so that a peer that drips its bytes
  // holds a call for a few time-outs at most.
  DoStatus("No complete line after " + std::to_string(kReadPassesWithData) + " arrivals");
  return {};
}

std::string TSocketControl::ReadReply(int32_t TimeOut_) {
  LastReply.clear();
  std::string line = ReadLine(TimeOut_);
  DoStatus(line);
  LastReply = line;
  return line;
}

bool TSocketControl::ReplyOK() const {
  // "150 Opening" and "226 Done" pass; "530 Login incorrect" and a line shorter than three
  // characters fail.
  return LastReply.size() >= 3 && (LastReply[0] == '1' || LastReply[0] == '2');
}

std::string TSocketControl::ReadHeaderBlock() {
  std::string block;
  const int64_t start = MonotonicMs();
  // The overall limit is checked before each line, e.g. TimeOut 60 gives 120 s. A single ReadLine
  // can still run past it by its own time-out.
  const int64_t limit = TimeOut > 0 ? SecondsToMs(TimeOut) * kHeadTimeOuts : -1;
  while (Connected()) {
    if (limit >= 0 && MonotonicMs() - start > limit) {
      DoStatus("Header block not complete within " + std::to_string(kHeadTimeOuts) + " time-outs");
      Disconnect();
      buffer_.clear();
      break;
    }
    std::string line = ReadLine();
    // An empty result from ReadLine also ends the block: a time-out with nothing buffered, a drip
    // give-up, or an overlong line.
    if (line.empty() || line == "\n" || line == "\r\n") break;
    block += line;
    if (block.size() > kMaxHeaderBlock) {
      DoStatus("Header block longer than " + std::to_string(kMaxHeaderBlock) + " bytes");
      Disconnect();
      buffer_.clear();
      break;
    }
  }
  HeaderBlock = block;
  return block;
}

void TSocketControl::PurgeInput() {
  // Discards arriving data for at most one second, in 50 ms waits, and stops at the first wait
  // that brings nothing.
  const int64_t start = MonotonicMs();
  buffer_.clear();
  while (socket_ >= 0 && MonotonicMs() - start < 1000 && ReceiveMore(50))
    buffer_.clear();
  buffer_.clear();
}

int64_t TSocketControl::ReceiveToStream(platform::TStream& Stream) {
  int64_t written = 0;
  int64_t lastNew = MonotonicMs();
  const int64_t limit = SecondsToMs(TimeOut);
  TBodyPace pace(TimeOut);
  // Ends once the socket is closed and the buffer drained. The pace is checked only when nothing
  // is buffered.
  while (Connected()) {
    if (!buffer_.empty()) {
      Stream.WriteBuffer(buffer_.data(), int64_t(buffer_.size()));
      written += int64_t(buffer_.size());
      pace.Arrived(int64_t(buffer_.size()));
      buffer_.clear();
      lastNew = MonotonicMs();
      continue;
    }
    if (platform::ProgramEnding() || pace.TooSlow()) throw ESocketError("Timed Out");
    int64_t left = limit < 0 ? -1 : limit - (MonotonicMs() - lastNew);
    if (limit >= 0 && left <= 0) throw ESocketError("Timed Out");
    ReceiveMore(left);
  }
  return written;
}

void TSocketControl::DoStatus(const std::string& Text) {
  if (!OnStatus) return;
  std::string text = Text;
  // Trailing CR and LF are stripped, and the text passes through RedactSecrets before the
  // callback.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  OnStatus(this, RedactSecrets(text));
}

bool TSocketControl::LocalAddress(sockaddr_in& address) const {
  return platform::LocalAddressOf(socket_, address);
}

bool TSocketControl::PeerAddress(sockaddr_in& address) const {
  return platform::PeerAddressOf(socket_, address);
}

bool THTTPControl::Handshake() {
  // Only mode 0 tunnels. The target defaults to port 80, and the proxy's header block is consumed
  // so that it does not precede the tunnelled traffic.
  if (ProxyMode != 0) return true;
  std::string target = Host.find(':') == std::string::npos ? Host + ":80" : Host;
  if (HasLineBreak(target)) return false;
  bool ok = SendCommand("CONNECT " + target + " HTTP/1.0\r\n\r\n", true);
  ReadHeaderBlock();
  return ok;
}

std::string THTTPControl::RequestURI(const std::string& Path) const {
  if (Proxy.empty() || ProxyMode != 1) return Path;
  std::string uri = "http://" + Host;
  if (Port != 80 && Host.find(':') == std::string::npos) uri += ":" + std::to_string(Port);
  return uri + Path;
}

std::string THTTPControl::HostHeader() const {
  // The port stays in the header when it is not the default one.
  std::string name;
  int32_t port;
  SplitHostPort(Host, Port, name, port);
  // "srv:8080" gives "Host: srv:8080\r\n"; "srv:80" and "srv" give "Host: srv\r\n".
  return "Host: " + name + (port != 80 ? ":" + std::to_string(port) : "") + "\r\n";
}

bool THTTPControl::ReplyOK() const {
  // "HTTP/1.1 204 No Content" passes. "HTTP/1.0 404 Not Found" and a line not starting "HTTP/"
  // fail.
  if (LastReply.compare(0, 5, "HTTP/") != 0) return false;
  size_t blank = LastReply.find(' ');
  return blank != std::string::npos && blank + 1 < LastReply.size() &&
         (LastReply[blank + 1] == '1' || LastReply[blank + 1] == '2');
}

bool THTTPControl::Get(const std::string& Path, const std::string& ExtraHeaders,
                       std::string& Headers, platform::TStream& Stream) {
  Headers.clear();
  // A CR, LF or NUL in Path or Host could add header lines or a second request, so the request is
  // refused before connecting.
  if (HasLineBreak(Path) || HasLineBreak(Host)) {
    DoStatus("Request refused: line break in the path or host");
    return false;
  }
  if (!Connect()) return false;
  try {
    DoStatus("Retrieving File " + Path);
    std::string request = "GET " + EncodeRequestTarget(RequestURI(Path)) + " HTTP/1.0\r\n" +
                          ExtraHeaders + HostHeader() + "\r\n";
    const int64_t headStart = MonotonicMs();
    // Status 3xx and above fails here, before the decoder. The refused response's headers still
    // land in HeaderBlock for the caller.
    if (!SendCommand(request, false)) {
      if (LastReply.compare(0, 5, "HTTP/") == 0) ReadHeaderBlock();
      DoStatus(LastReply.empty() ? std::string("No status line") : "Refused: " + LastReply);
      Disconnect();
      return false;
    }
    // The whole response goes through the decoder, which knows every framing
    // and refuses what contradicts itself; the head is read line by line so
    // that a dripping peer cannot hold it open.
    THttpResponseDecoder decoder(false, Limits);
    decoder.OnBody = [&](const char* data, size_t size) {
      Stream.WriteBuffer(data, int64_t(size));
    };
    // SendCommand has already consumed the status line, so the decoder gets it first.
    decoder.Feed(LastReply);
    const int64_t headLimit = TimeOut > 0 ? SecondsToMs(TimeOut) * kHeadTimeOuts : -1;
    while (!decoder.HeaderComplete() && !decoder.IsFailed()) {
      if (headLimit >= 0 && MonotonicMs() - headStart > headLimit) {
        DoStatus("Response head not complete within " + std::to_string(kHeadTimeOuts) +
                 " time-outs");
        Disconnect();
        return false;
      }
      std::string line = ReadLine();
      // An empty line means a time-out, close or drip give-up. FeedEnd leaves the decision to the
      // decoder.
      if (line.empty()) {
        decoder.FeedEnd();
        break;
      }
      decoder.Feed(line);
    }
    // Headers is rebuilt from the decoded pairs, one "name: value\r\n" each.
    for (const auto& [name, value] : decoder.Headers())
      Headers += name + ": " + value + "\r\n";
    HeaderBlock = Headers;
    int64_t lastNew = MonotonicMs();
    const int64_t limit = SecondsToMs(TimeOut);
    TBodyPace pace(TimeOut);
    while (!decoder.IsDone() && !decoder.IsFailed()) {
      // Body bytes left over from reading the head are fed before any new wait.
      if (!buffer_.empty()) {
        decoder.Feed(buffer_);
        pace.Arrived(int64_t(buffer_.size()));
        buffer_.clear();
        lastNew = MonotonicMs();
        continue;
      }
      // Closed with nothing buffered: FeedEnd reports the end of input to the decoder.
      if (socket_ < 0) {
        decoder.FeedEnd();
        break;
      }
      if (platform::ProgramEnding()) throw ESocketError("Timed Out");
      if (pace.TooSlow()) {
        DoStatus("Body slower than " + std::to_string(kMinBodyBytesPerSecond) + " bytes a second");
        throw ESocketError("Timed Out");
      }
      int64_t left = limit < 0 ? -1 : limit - (MonotonicMs() - lastNew);
      if (limit >= 0 && left <= 0) throw ESocketError("Timed Out");
      ReceiveMore(left);
    }
    // Whatever follows the response is no part of it.
    buffer_.clear();
    // Each connection carries one request, so every Get reconnects.
    Disconnect();
    if (!decoder.IsDone()) {
      DoStatus("Response refused: " + decoder.Error());
      return false;
    }
    // A fully decoded response with a final status of 300 or more still fails.
    if (decoder.StatusCode() >= 300) {
      DoStatus("Refused: " + decoder.StatusLine());
      return false;
    }
    return true;
  } catch (const ESocketError& error) {
    // Socket errors and time-outs from any step end here with the connection dropped. Other
    // exceptions propagate.
    DoStatus(std::string("Transfer failed: ") + error.what());
    Disconnect();
    return false;
  }
}

}  // namespace zelvix::common
