// TSocketControl: a small line-oriented TCP client whose calls read as if
// they blocked, while every wait runs the process's pump hook (the one wait
// of platform/net). THTTPControl adds an HTTP/1.0 GET with proxy support;
// the FTP control builds on the same base.
//
// Waits count their time-out from the last byte that arrived; a line read
// gives up after a few arrivals without its end, and a body must keep a
// minimum pace (TBodyPace), so a peer that drips its bytes holds a call for
// a bounded multiple of the time-out. A time-out of 0 or below means no
// limit of its own (the wait still ends when the program ends).
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/net/HttpResponseDecoder.h"
#include "platform/stream/Stream.h"

namespace zelvix::common {

class ESocketError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using TStatusEvent = std::function<void(void* Sender, const std::string& Text)>;

// The longest line a reply may have, and the most a header block may hold.
constexpr size_t kMaxReplyLine = 8 * 1024;
constexpr size_t kMaxHeaderBlock = 64 * 1024;
// The head of an HTTP response must arrive within this many time-outs.
constexpr int kHeadTimeOuts = 2;
// A read that found bytes this many times without its terminator gives up.
constexpr int kReadPassesWithData = 5;

// A body in transit must keep moving: besides the time-out between
// arrivals, every stretch of one time-out has to bring at least
// kMinBodyBytesPerSecond for each of its seconds. A peer that drips a byte
// now and then is thus given up one stretch after it slows down, however
// long it could keep each single wait alive; a slow but working link (a few
// kilobytes a second) is never cut. Without a time-out there is no check.
constexpr int64_t kMinBodyBytesPerSecond = 1024;

class TBodyPace {
 public:
  explicit TBodyPace(int32_t timeOutSeconds);
  void Arrived(int64_t bytes) { stretchBytes_ += bytes; }
  // True when the stretch that has just ended brought too little; starts the
  // next stretch otherwise.
  bool TooSlow();

 private:
  const int64_t stretchMs_;
  int64_t stretchStart_;
  int64_t stretchBytes_ = 0;
};

class TSocketControl {
 public:
  TSocketControl();
  virtual ~TSocketControl();
  TSocketControl(const TSocketControl&) = delete;
  TSocketControl& operator=(const TSocketControl&) = delete;

  // Connected, or bytes that arrived before the peer closed wait unread.
  bool Connected() const;
  // HostPort: a name or dotted address, optionally ":" and a port.
  virtual bool ConnectTo(const std::string& HostPort);
  virtual bool Connect();
  virtual bool Handshake() { return true; }
  virtual void Disconnect();
  // Raises ESocketError "Not Connected".
  void CheckConnected();
  // Runs the pump hook once and takes what has arrived.
  void ProcessMessages();
  // Raise "Not Connected" or "Timed Out".
  void SendBuffer(const void* Data, size_t Count);
  void SendString(std::string_view Text) { SendBuffer(Text.data(), Text.size()); }
  virtual bool SendCommand(const std::string& Command, bool LogIt, int32_t TimeOut = -1);
  // Up to and including the terminator. Without it: everything buffered when
  // the connection is gone or the time-out passed; empty, the bytes kept,
  // after kReadPassesWithData arrivals without it; empty when a line grew
  // beyond kMaxReplyLine (the connection is then dropped).
  std::string ReadUntil(char Terminator, int32_t TimeOut = -1);
  std::string ReadLine(int32_t TimeOut = -1) { return ReadUntil('\n', TimeOut); }
  virtual std::string ReadReply(int32_t TimeOut = -1);
  virtual bool ReplyOK() const;
  // Header lines up to the empty line (LF or CR LF), capped at kMaxHeaderBlock.
  std::string ReadHeaderBlock();
  void PurgeInput();
  // Everything until the peer closes; raises "Timed Out" when nothing
  // arrives for longer than the time-out or the bytes fall below the body's
  // pace (TBodyPace). Returns the bytes written.
  int64_t ReceiveToStream(platform::TStream& Stream);
  void DoStatus(const std::string& Text);

  // The connection's own and its peer's address (for FTP data connections).
  bool LocalAddress(sockaddr_in& address) const;
  bool PeerAddress(sockaddr_in& address) const;
  int Handle() const { return socket_; }

  std::string Host;
  std::string Proxy;
  std::string LastReply;
  std::string HeaderBlock;
  int32_t TimeOut = 60;
  int32_t Port = 0;
  int32_t ConnectTimeOut = 30;
  int32_t ErrorCode = 0;
  TStatusEvent OnStatus;

 protected:
  // Waits up to timeoutMs for more bytes; false when none came.
  bool ReceiveMore(int64_t timeoutMs);

  std::string buffer_;
  int socket_ = -1;
};

class THTTPControl : public TSocketControl {
 public:
  THTTPControl() { Port = 80; }

  bool Handshake() override;
  // True when the final status was 1xx or 2xx and the whole body, framed
  // as the response says (length, chunks or the close), reached Stream; a
  // response that contradicts itself or exceeds Limits is false.
  bool Get(const std::string& Path, const std::string& ExtraHeaders, std::string& Headers,
           platform::TStream& Stream);
  std::string RequestURI(const std::string& Path) const;
  std::string HostHeader() const;
  bool ReplyOK() const override;

  // 0 tunnel with CONNECT, 1 absolute URI to the proxy, other: direct.
  int32_t ProxyMode = -1;
  // The decoded body may not grow beyond Limits.maxBody.
  THttpLimits Limits;
};

}  // namespace zelvix::common
