// The system's TCP client. TSimpleSock wraps one socket: name lookup, a
// connect with a time-out, sending, receiving and polling under one lock,
// open and close notifications and a debug-text sink. TSimpleCmd puts a
// line-oriented connection on top of it; the HTTP client derives from that.
//
// Sockets are non-blocking from creation to close; every wait is the one
// sliced wait of platform/net (pump hook between slices, ends when the
// program ends). HTTPS runs on the same socket: StartTLS puts OpenSSL between
// the socket and Send/Receive, with the peer verified against the system's
// trust store (plus an extra CA file for tests) and the host name checked.
//
// Only the plain mode exists: the overlapped mode with its poll thread is
// used by no program and was left out.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/threads/Semaphore.h"

typedef struct ssl_st SSL;

namespace zelvix::netdata {

class TSimpleSock;
using TSockEvent = std::function<void(TSimpleSock& Sender)>;
using TOnDebug = std::function<void(void* Sender, const std::string& Message)>;

// A CA file trusted in addition to the system's store; empty for none. For
// tests, whose certificates no public authority signs.
void SetExtraCAFile(std::string path);

class TSimpleSock {
 public:
  TSimpleSock();
  virtual ~TSimpleSock();
  TSimpleSock(const TSimpleSock&) = delete;
  TSimpleSock& operator=(const TSimpleSock&) = delete;

  // TimeOut in seconds; 0 or below: no limit of its own (the wait still ends
  // when the program ends). A refused port fails at once with 10061, a peer
  // that does not answer with 10060 at the time-out. ConnectHost's name
  // lookup ends at the time-out too (11002), and after 15 s without one.
  bool ConnectAddr(const std::string& Address, int32_t Port, int32_t TimeOut);
  bool ConnectHost(const std::string& Host, int32_t Port, int32_t TimeOut);
  bool ConnectSockAddr(sockaddr_in Addr, int32_t Port, int32_t TimeOut);
  bool ResolveAddr(sockaddr_in& Addr, const std::string& Text);
  // TimeOutMs below 0: the lookup's own limit alone.
  bool ResolveHost(sockaddr_in& Addr, const std::string& Name, int64_t TimeOutMs = -1);

  // TLS over the open connection: TLS 1.2 or later, SNI, peer and host name
  // verified. False (and the socket closed) when the handshake fails.
  bool StartTLS(const std::string& HostName, int32_t TimeOut);
  bool IsSecure() const { return ssl_ != nullptr; }

  // Bytes sent, or -1 (not open, would block: LastError 10035, or failed).
  int32_t Send(const void* Buffer, int32_t Length);
  int32_t SendText(std::string_view Text, bool AddCRLF);
  // Sends everything, waiting for room; stops at the time-out (seconds, 0 or
  // below: none) since the last progress, at a reset or broken pipe, or when
  // the program ends. Returns the bytes sent.
  int64_t SendAll(const void* Buffer, int64_t Length, int32_t TimeOut);
  // Bytes read; 0 when the peer has closed (the socket is then closed); -1
  // when nothing can be read now (LastError 10035) or on an error.
  int32_t Receive(void* Buffer, int32_t Length);
  // What can be read without waiting; -1 when nothing (a peer's close is
  // noticed here and closes the socket).
  int32_t BytesAvailable();
  bool CanRead();
  bool CanWrite();
  std::string ReceiveText();
  int32_t Poll() { return BytesAvailable(); }
  virtual void Process() { Poll(); }
  // Waits until data can be read (true) or the time-out in ms passes or the
  // program ends (false).
  bool WaitReadable(int64_t TimeOutMs);
  // Nothing is ever queued in the plain mode.
  bool WaitForWrites(uint32_t) { return true; }

  // Raises the receive buffer to Bytes; never lowers it, since a value set
  // below the kernel's own turns its autotuning off.
  void SetReceiveBufferSize(int32_t Bytes);

  void Close();
  virtual void DoClose();

  bool IsOpen() const { return open_; }
  int32_t LastError() const { return lastError_; }
  // Why the last StartTLS failed ("hostname mismatch", "certificate has
  // expired", "time-out"), empty after a success.
  const std::string& TLSFailure() const { return tlsFailure_; }
  void SocketError(int32_t Code) { lastError_ = Code; }
  int Handle() const { return socket_; }
  // The connection ended without a TLS close_notify: a body that only the
  // close ends may be cut short.
  bool ClosedUncleanly() const { return uncleanClose_; }

  TSockEvent OnOpen;
  TSockEvent OnClose;
  TOnDebug OnDebug;

  // Every text goes through RedactSecrets before it reaches OnDebug.
  void DoDebug(const std::string& Text);

 protected:
  virtual void Setup() {}
  virtual void Teardown() {}
  virtual void DoOpen();
  virtual void Opened();
  virtual void Closed();

 private:
  class Guard;
  // Closes the descriptor; true when it was open (the caller then fires
  // Closed outside the lock).
  bool CloseSocketLocked();
  int32_t Fail(int err);

  bool open_ = false;
  int32_t lastError_ = 0;
  std::string tlsFailure_;
  int socket_ = -1;
  SSL* ssl_ = nullptr;
  bool uncleanClose_ = false;
  common::TSemaphore lock_{1};
};

class TSimpleCmd {
 public:
  TSimpleCmd();
  TSimpleCmd(std::unique_ptr<TSimpleSock> Socket);
  virtual ~TSimpleCmd();
  TSimpleCmd(const TSimpleCmd&) = delete;
  TSimpleCmd& operator=(const TSimpleCmd&) = delete;

  // TimeOut in seconds, -1 meaning DefaultTimeOut.
  bool Connect(const std::string& Host, int32_t Port, int32_t TimeOut = -1);
  virtual bool AfterConnect();
  int64_t SendLine(std::string_view Text, bool AddEOL = true);
  void Close();
  // Fires OnProcess, then polls the socket.
  virtual void Process();

  TSimpleSock& Socket() { return *socket_; }
  void SetOnDebug(TOnDebug handler);
  void DoDebug(const std::string& Text);

  std::function<void(TSimpleCmd& Sender)> OnConnect;
  std::function<void(TSimpleCmd& Sender)> OnDisconnect;
  std::function<void(TSimpleCmd& Sender)> OnProcess;
  std::string EOL = "\r\n";
  int32_t DefaultTimeOut = 30;

 protected:
  virtual void SockOpened();
  virtual void SockClosed();
  virtual void DoConnect();
  virtual void DoDisconnect();

  TOnDebug onDebug_;
  // Expires when this object is freed, so that a loop whose handler freed
  // its owner stops without touching it.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);

 private:
  std::unique_ptr<TSimpleSock> socket_;
};

}  // namespace zelvix::netdata
