/*
 * Connects a non-blocking IPv4 TCP socket, either by address or by a resolved name, and can put
 * OpenSSL on the same descriptor. It then sends and receives under the object's one-count
 * semaphore. Send and Receive go through SSL_write/SSL_read when ssl_ is set, and those reach the
 * descriptor through the custom BIO; otherwise they go straight to SendSome/ReceiveSome. Every
 * close runs through CloseSocketLocked under the lock, and it reports whether the socket was open,
 * so that the caller fires Closed after releasing the lock. TSimpleCmd owns one socket, turns its
 * open and close notifications into its own connect and disconnect events, and adds line sending
 * with a default time-out.
 */
#include "netdata/socket/SimpleSock.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <mutex>

#include "common/log/Debug.h"
#include "netdata/url/BasicURL.h"
#include "platform/net/Connect.h"
#include "platform/net/NetErrors.h"
#include "platform/net/NetWait.h"
#include "platform/net/Resolver.h"
#include "platform/net/Socket.h"

namespace zelvix::netdata {
namespace {

using platform::SecondsToMs;
using platform::WaitForSocket;
using platform::WaitResult;

// Guards extraCAFile, which SetExtraCAFile writes and each StartTLS reads, possibly on different
// threads.
std::mutex caMutex;
std::string extraCAFile;

// The IPv4 address alone, for debug text; callers append the port themselves.
std::string DottedAddress(const sockaddr_in& addr) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
  return text;
}

// Pops every entry from OpenSSL's error queue and joins them with "; ", so a second call right
// after gives an empty string.
std::string OpenSSLErrorText() {
  unsigned long code = ERR_get_error();
  std::string text;
  while (code != 0) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
    code = ERR_get_error();
  }
  return text;
}

// OpenSSL's own socket BIO writes with write(), which raises SIGPIPE on a
// connection the peer has closed; this one sends with MSG_NOSIGNAL.
int BioWrite(BIO* bio, const char* data, int size) {
  // Clearing first keeps an earlier retry flag from making a real failure look like would-block;
  // EAGAIN or EINTR sets retry-write, which SSL_get_error reports as SSL_ERROR_WANT_WRITE to
  // StartTLS and Send.
  BIO_clear_retry_flags(bio);
  ssize_t n = platform::SendSome(BIO_get_fd(bio, nullptr), data, size_t(size));
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) BIO_set_retry_write(bio);
  return int(n);
}

// The read twin of BioWrite; a 0 from ReceiveSome passes up as end of stream.
int BioRead(BIO* bio, char* data, int size) {
  BIO_clear_retry_flags(bio);
  ssize_t n = platform::ReceiveSome(BIO_get_fd(bio, nullptr), data, size_t(size));
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) BIO_set_retry_read(bio);
  return int(n);
}

// Built once by a thread-safe static initializer and never freed. Only read and write are
// replaced; ctrl, create and destroy come from the standard socket BIO, so BIO_set_fd and
// BIO_get_fd keep working.
BIO_METHOD* NoSignalSocketMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                                 "zelvix socket");
    const BIO_METHOD* base = BIO_s_socket();
    BIO_meth_set_write(m, BioWrite);
    BIO_meth_set_read(m, BioRead);
    BIO_meth_set_ctrl(m, BIO_meth_get_ctrl(base));
    BIO_meth_set_create(m, BIO_meth_get_create(base));
    BIO_meth_set_destroy(m, BIO_meth_get_destroy(base));
    return m;
  }();
  return method;
}

}  // namespace

// Read afresh by every StartTLS, since each handshake builds a new context; handshakes already
// done are unaffected.
void SetExtraCAFile(std::string path) {
  std::lock_guard lock(caMutex);
  extraCAFile = std::move(path);
}

// Holds lock_ for one scope. Code holding it calls CloseSocketLocked rather than DoClose, which
// would take the lock again.
class TSimpleSock::Guard {
 public:
  explicit Guard(common::TSemaphore& lock) : lock_(lock) { lock_.Lock(-1, true); }
  ~Guard() { lock_.Unlock(); }

 private:
  common::TSemaphore& lock_;
};

TSimpleSock::TSimpleSock() {
  Setup();
}

TSimpleSock::~TSimpleSock() {
  Teardown();
  // No handlers from a destructor: the owner may be half gone.
  OnClose = nullptr;
  OnOpen = nullptr;
  OnDebug = nullptr;
  // The handlers are already cleared, so this close fires no callback even when the socket was
  // open.
  if (open_ || socket_ >= 0) {
    Guard guard(lock_);
    CloseSocketLocked();
  }
}

void TSimpleSock::DoDebug(const std::string& Text) {
  if (OnDebug) OnDebug(this, common::RedactSecrets(Text));
}

// Stores errno as the code LastError reports and returns -1, so that callers can write return
// Fail(...).
int32_t TSimpleSock::Fail(int err) {
  lastError_ = platform::SocketErrorFromErrno(err);
  return -1;
}

// Accepts only a numeric dotted address and does no lookup; a failure leaves lastError_ untouched,
// and ConnectAddr sets host-not-found itself.
bool TSimpleSock::ResolveAddr(sockaddr_in& Addr, const std::string& Text) {
  DoDebug("Resolve Addr: " + Text);
  Addr = {};
  Addr.sin_family = AF_INET;
  if (inet_pton(AF_INET, Text.c_str(), &Addr.sin_addr) != 1) {
    DoDebug("Could not resolve address");
    return false;
  }
  return true;
}

bool TSimpleSock::ResolveHost(sockaddr_in& Addr, const std::string& Name, int64_t TimeOutMs) {
  DoDebug("Resolve Host: " + Name);
  Addr = {};
  Addr.sin_family = AF_INET;
  // The resolver's code becomes lastError_ when the lookup fails.
  int32_t error = platform::ResolveHostName(Name, Addr.sin_addr, TimeOutMs);
  if (error != 0) {
    DoDebug("Could not resolve host");
    lastError_ = error;
    return false;
  }
  DoDebug("Resolved to: " + DottedAddress(Addr));
  return true;
}

bool TSimpleSock::ConnectAddr(const std::string& Address, int32_t Port, int32_t TimeOut) {
  DoDebug("Connect Addr: " + Address);
  sockaddr_in addr;
  if (!ResolveAddr(addr, Address)) {
    lastError_ = platform::kWSAHOST_NOT_FOUND;
    return false;
  }
  return ConnectSockAddr(addr, Port, TimeOut);
}

bool TSimpleSock::ConnectHost(const std::string& Host, int32_t Port, int32_t TimeOut) {
  DoDebug("Connect Host: " + Host);
  sockaddr_in addr;
  // The caller's time-out is for reaching the host: a lookup that hangs
  // (name servers that never answer) does not get longer.
  if (!ResolveHost(addr, Host, SecondsToMs(TimeOut))) {
    if (lastError_ == 0) lastError_ = platform::kWSAHOST_NOT_FOUND;
    return false;
  }
  return ConnectSockAddr(addr, Port, TimeOut);
}

bool TSimpleSock::ConnectSockAddr(sockaddr_in Addr, int32_t Port, int32_t TimeOut) {
  // Any earlier connection is closed, with its OnClose fired, before the new descriptor exists.
  DoClose();
  DoDebug("Creating TCP Socket");
  int fd = platform::NewTcpSocket();
  if (fd < 0) {
    Fail(errno);
    DoDebug("Error Code: " + std::to_string(lastError_));
    return false;
  }
  // A port of -1 keeps the port already in Addr; any other value is truncated to 16 bits, so 443
  // becomes htons(443).
  if (Port != -1) Addr.sin_port = htons(uint16_t(Port));
  DoDebug("Connecting to: " + DottedAddress(Addr) + ":" + std::to_string(ntohs(Addr.sin_port)));
  bool immediate = false;
  const int32_t error = platform::ConnectWithin(fd, Addr, SecondsToMs(TimeOut), &immediate);
  if (error != 0) {
    DoDebug("Error Code: " + std::to_string(error));
    platform::CloseSocket(fd);
    lastError_ = error;
    return false;
  }
  {
    // The descriptor is published under the lock before DoOpen, so that an OnOpen handler can
    // already send.
    Guard guard(lock_);
    socket_ = fd;
    uncleanClose_ = false;
  }
  DoDebug(immediate ? "Connected" : "Connected non-blocking socket");
  DoOpen();
  return true;
}

// lastError_ is cleared and open_ set before Opened, so handlers see IsOpen true and no stale
// error.
void TSimpleSock::DoOpen() {
  DoDebug("Sock: DoOpen");
  lastError_ = 0;
  open_ = true;
  Opened();
}

void TSimpleSock::Opened() {
  if (OnOpen) OnOpen(*this);
}

void TSimpleSock::Closed() {
  if (OnClose) OnClose(*this);
}

bool TSimpleSock::StartTLS(const std::string& HostName, int32_t TimeOut) {
  // tlsFailure_ is preset to the reason for each early return and cleared only once the handshake
  // starts.
  tlsFailure_ = "not connected";
  if (!open_) return false;
  tlsFailure_ = "no TLS context";
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) return false;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_default_verify_paths(ctx);
  {
    std::lock_guard lock(caMutex);
    if (!extraCAFile.empty()) SSL_CTX_load_verify_locations(ctx, extraCAFile.c_str(), nullptr);
  }
  SSL* ssl = SSL_new(ctx);
  SSL_CTX_free(ctx);  // the connection keeps its own reference
  // Partial writes let SSL_write return a byte count, as Send promises; a moving buffer lets a
  // retry pass the same data at a different address.
  SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  BIO* bio = BIO_new(NoSignalSocketMethod());
  // BIO_NOCLOSE leaves the descriptor to CloseSocketLocked, which closes it after SSL_free.
  BIO_set_fd(bio, socket_, BIO_NOCLOSE);
  SSL_set_bio(ssl, bio, bio);
  // An IP literal is checked against the certificate's IP entries and sends no SNI; a name gets
  // both SNI and host name verification.
  if (IsIPAddress(HostName)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), HostName.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl, HostName.c_str());
    SSL_set1_host(ssl, HostName.c_str());
  }
  DoDebug("TLS handshake with " + HostName);
  tlsFailure_.clear();
  // -1 means the loop waits without its own limit.
  const int64_t deadline = TimeOut > 0 ? platform::MonotonicMs() + SecondsToMs(TimeOut) : -1;
  std::string failure;
  for (;;) {
    // Clearing first makes OpenSSLErrorText report only this attempt's errors.
    ERR_clear_error();
    int rc = SSL_connect(ssl);
    if (rc == 1) break;
    int error = SSL_get_error(ssl, rc);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
      long verify = SSL_get_verify_result(ssl);
      // A certificate verification failure gives a clearer reason than the raw error queue, so it
      // takes precedence.
      failure = verify != X509_V_OK ? X509_verify_cert_error_string(verify) : OpenSSLErrorText();
      break;
    }
    // The remaining time is clamped at 0 once the deadline has passed.
    int64_t left = deadline < 0 ? -1 : std::max<int64_t>(0, deadline - platform::MonotonicMs());
    WaitResult waited = WaitForSocket(
        socket_,
        error == SSL_ERROR_WANT_READ ? platform::kSocketReadable : platform::kSocketWritable, left);
    if (waited != WaitResult::Ready) {
      failure = waited == WaitResult::Ending ? "program is ending" : "time-out";
      break;
    }
  }
  // The SSL object is freed here because ssl_ is still null, so CloseSocketLocked inside DoClose
  // will not touch it.
  if (!failure.empty()) {
    DoDebug("TLS handshake failed: " + failure);
    tlsFailure_ = failure;
    SSL_free(ssl);
    lastError_ = platform::kWSAECONNABORTED;
    DoClose();
    return false;
  }
  {
    Guard guard(lock_);
    // ssl_ is set only after a completed handshake, so Send and Receive stay plain until then.
    ssl_ = ssl;
  }
  DoDebug(std::string("TLS established: ") + SSL_get_version(ssl));
  return true;
}

namespace {

// Every send goes to the communication log beside the program, which the
// diagnostic log keeps apart from its main file.
void LogWrite(int64_t count) {
  common::TDebug& log = common::Debug();
  if (!log.Enabled()) return;
  log.LogTo(log.GetLogInfo(".\\COMM.LOG"), "Write of " + std::to_string(count) + " bytes");
}

}  // namespace

int32_t TSimpleSock::Send(const void* Buffer, int32_t Length) {
  if (!open_) return -1;
  Guard guard(lock_);
  if (socket_ < 0) return -1;
  // A non-positive length sends nothing and is not an error.
  if (Length <= 0) return 0;
  if (ssl_) {
    ERR_clear_error();
    int rc = SSL_write(ssl_, Buffer, Length);
    if (rc > 0) {
      LogWrite(rc);
      return rc;
    }
    int error = SSL_get_error(ssl_, rc);
    // TLS would-block is reported like plain would-block, which SendAll recognises and waits on.
    if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) return Fail(EAGAIN);
    // Falls back to ECONNRESET so that a TLS failure always leaves a non-zero error code.
    return Fail(errno != 0 ? errno : ECONNRESET);
  }
  ssize_t n = platform::SendSome(socket_, Buffer, size_t(Length));
  if (n < 0) return Fail(errno);
  LogWrite(n);
  return int32_t(n);
}

int32_t TSimpleSock::SendText(std::string_view Text, bool AddCRLF) {
  std::string data(Text);
  if (AddCRLF) data += "\r\n";
  // Empty text without CRLF returns 0 and never reaches Send.
  if (data.empty()) return 0;
  return Send(data.data(), int32_t(data.size()));
}

int64_t TSimpleSock::SendAll(const void* Buffer, int64_t Length, int32_t TimeOut) {
  const char* bytes = static_cast<const char*>(Buffer);
  int64_t sent = 0;
  while (open_ && sent < Length) {
    // Pieces of at most 1 MiB keep each length within int32; 2.5 MiB goes out as 1 MiB, 1 MiB and
    // 0.5 MiB, or as more pieces when Send takes less.
    int32_t piece = int32_t(std::min<int64_t>(Length - sent, 1 << 20));
    int32_t n = Send(bytes + sent, piece);
    if (n > 0) {
      sent += n;
      continue;
    }
    if (lastError_ != platform::kWSAEWOULDBLOCK) {
      // A reset or broken pipe ends the connection; nothing more goes out.
      if (lastError_ == platform::kWSAECONNRESET || lastError_ == platform::kWSAESHUTDOWN)
        DoClose();
      break;
    }
    // Each wait gets the full time-out afresh, so the limit counts from the last progress.
    if (WaitForSocket(socket_, platform::kSocketWritable, SecondsToMs(TimeOut)) !=
        WaitResult::Ready)
      break;
  }
  return sent;
}

int32_t TSimpleSock::Receive(void* Buffer, int32_t Length) {
  if (!open_) return -1;
  bool closed = false;
  int32_t result = -1;
  {
    Guard guard(lock_);
    if (socket_ < 0) return -1;
    if (ssl_) {
      ERR_clear_error();
      // errno is zeroed so that SSL_ERROR_SYSCALL with errno still 0 can be told apart as a bare
      // TCP end of stream.
      errno = 0;
      int rc = SSL_read(ssl_, Buffer, Length);
      if (rc > 0) return rc;
      int error = SSL_get_error(ssl_, rc);
      if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return Fail(EAGAIN);
      // A close_notify is a clean end: 0 is returned and the close will send its own close_notify.
      if (error == SSL_ERROR_ZERO_RETURN) {
        result = 0;
      } else if (error == SSL_ERROR_SYSCALL && errno == 0) {
        uncleanClose_ = true;  // TCP ended without close_notify
        result = 0;
      } else {
        Fail(errno != 0 ? errno : ECONNRESET);
        uncleanClose_ = true;
      }
      // Any TLS result other than data or would-block closes the socket here; Closed fires after
      // the lock is released.
      closed = CloseSocketLocked();
    } else {
      ssize_t n = platform::ReceiveSome(socket_, Buffer, size_t(Length));
      if (n > 0) return int32_t(n);
      // EINTR is reported like would-block, so the caller simply retries.
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return Fail(EAGAIN);
      if (n < 0) Fail(errno);
      result = n == 0 ? 0 : -1;
      // For plain sockets only an error, not an orderly end, marks the close unclean.
      if (n < 0) uncleanClose_ = true;
      closed = CloseSocketLocked();
    }
  }
  if (closed) Closed();
  return result;
}

int32_t TSimpleSock::BytesAvailable() {
  if (!open_) return -1;
  bool closed = false;
  {
    Guard guard(lock_);
    if (socket_ < 0) return -1;
    // Decrypted bytes held inside OpenSSL never show on the descriptor, so they are checked first.
    if (ssl_ && SSL_pending(ssl_) > 0) return SSL_pending(ssl_);
    if (!platform::ReadableNow(socket_)) return -1;
    // With TLS this counts raw record bytes, so a following Receive may return fewer.
    const int count = platform::BytesWaiting(socket_);
    if (count > 0) return count;
    // Readable with nothing to read: the peer has closed.
    if (ssl_) uncleanClose_ = true;
    closed = CloseSocketLocked();
  }
  // The owner's handler runs without the lock, so that it may use the socket.
  if (closed) Closed();
  return -1;
}

bool TSimpleSock::CanRead() {
  if (!open_) return false;
  Guard guard(lock_);
  if (ssl_ && SSL_pending(ssl_) > 0) return true;
  return platform::ReadableNow(socket_);
}

bool TSimpleSock::CanWrite() {
  if (!open_) return false;
  Guard guard(lock_);
  return platform::WritableNow(socket_);
}

std::string TSimpleSock::ReceiveText() {
  int32_t n = BytesAvailable();
  if (n <= 0) return {};
  std::string text(size_t(n), '\0');
  int32_t got = Receive(text.data(), n);
  // Receive may return fewer bytes than counted, or -1; the text is shortened to what actually
  // arrived, and is empty on failure.
  text.resize(got > 0 ? size_t(got) : 0);
  return text;
}

bool TSimpleSock::WaitReadable(int64_t TimeOutMs) {
  if (!open_) return false;
  {
    Guard guard(lock_);
    // Only the SSL_pending check takes the lock; the wait runs without it, so other threads can
    // use the socket meanwhile.
    if (ssl_ && SSL_pending(ssl_) > 0) return true;
  }
  return WaitForSocket(socket_, platform::kSocketReadable, TimeOutMs) == WaitResult::Ready;
}

void TSimpleSock::SetReceiveBufferSize(int32_t Bytes) {
  Guard guard(lock_);
  if (socket_ < 0) return;
  // Linux reports twice the value it was given.
  if (Bytes > platform::ReceiveBufferBytes(socket_) / 2)
    platform::SetReceiveBufferBytes(socket_, Bytes);
}

bool TSimpleSock::CloseSocketLocked() {
  // With the descriptor already gone, only open_ is cleared; the return value still tells whether
  // Closed is owed.
  if (socket_ < 0) {
    bool wasOpen = open_;
    open_ = false;
    return wasOpen;
  }
  DoDebug("Closing socket " + std::to_string(socket_));
  if (ssl_) {
    // An unclean end skips SSL_shutdown, since there is no peer left to notify.
    if (!uncleanClose_) SSL_shutdown(ssl_);  // one close_notify; no wait for the peer's
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  // ENOTCONN is expected when the peer has already gone and is not logged.
  if (platform::ShutDownSocket(socket_) != 0 && errno != ENOTCONN)
    DoDebug("shutdown Result: " + std::to_string(platform::SocketErrorFromErrno(errno)));
  if (platform::CloseSocket(socket_) != 0)
    DoDebug("closesocket Result: " + std::to_string(platform::SocketErrorFromErrno(errno)));
  socket_ = -1;
  bool wasOpen = open_;
  open_ = false;
  return wasOpen;
}

void TSimpleSock::DoClose() {
  DoDebug("Sock: DoClose");
  bool closed;
  {
    Guard guard(lock_);
    closed = CloseSocketLocked();
  }
  if (closed) Closed();
}

void TSimpleSock::Close() {
  // DoClose always runs the close; Close skips it once the socket is no longer open.
  if (open_) DoClose();
}

TSimpleCmd::TSimpleCmd() : TSimpleCmd(std::make_unique<TSimpleSock>()) {}

TSimpleCmd::TSimpleCmd(std::unique_ptr<TSimpleSock> Socket) : socket_(std::move(Socket)) {
  // The lambdas capture this, so the destructor clears them before the socket, destroyed after the
  // destructor body, could call back.
  socket_->OnOpen = [this](TSimpleSock&) { SockOpened(); };
  socket_->OnClose = [this](TSimpleSock&) { SockClosed(); };
}

TSimpleCmd::~TSimpleCmd() {
  socket_->OnOpen = nullptr;
  socket_->OnClose = nullptr;
}

void TSimpleCmd::SetOnDebug(TOnDebug handler) {
  onDebug_ = handler;
  // A copy is kept here and the original moved into the socket, so both layers report to the same
  // handler.
  socket_->OnDebug = std::move(handler);
}

void TSimpleCmd::DoDebug(const std::string& Text) {
  if (onDebug_) onDebug_(this, common::RedactSecrets(Text));
}

bool TSimpleCmd::Connect(const std::string& Host, int32_t Port, int32_t TimeOut) {
  if (TimeOut == -1) TimeOut = DefaultTimeOut;
  DoDebug("Connecting to: " + Host + " on port " + std::to_string(Port) + " with time-out of " +
          std::to_string(TimeOut) + " seconds");
  // An IP literal skips name lookup; a failed connect or a false from AfterConnect both report
  // failure.
  bool connected = IsIPAddress(Host) ? socket_->ConnectAddr(Host, Port, TimeOut)
                                     : socket_->ConnectHost(Host, Port, TimeOut);
  if (!connected || !AfterConnect()) {
    DoDebug("Connection Failed");
    return false;
  }
  return true;
}

bool TSimpleCmd::AfterConnect() {
  DoDebug("Setting socket parameters");
  // Only raises the buffer, as SetReceiveBufferSize never lowers it.
  socket_->SetReceiveBufferSize(32768);
  return true;
}

int64_t TSimpleCmd::SendLine(std::string_view Text, bool AddEOL) {
  std::string data(Text);
  if (AddEOL) data += EOL;
  // Returns the bytes sent, fewer than the line's length when SendAll stopped early.
  return socket_->SendAll(data.data(), int64_t(data.size()), DefaultTimeOut);
}

void TSimpleCmd::Close() {
  DoDebug("Close");
  socket_->DoClose();
}

void TSimpleCmd::Process() {
  // The weak copy is taken before the handler runs, so that a handler freeing this object makes it
  // expire and no member is touched afterwards.
  std::weak_ptr<int> alive = life_;
  if (OnProcess) OnProcess(*this);
  if (alive.expired()) return;
  socket_->Poll();
}

void TSimpleCmd::SockOpened() {
  DoDebug("Connect");
  DoConnect();
}

void TSimpleCmd::SockClosed() {
  DoDebug("Disconnect");
  DoDisconnect();
}

void TSimpleCmd::DoConnect() {
  if (OnConnect) OnConnect(*this);
}

void TSimpleCmd::DoDisconnect() {
  if (OnDisconnect) OnDisconnect(*this);
}

}  // namespace zelvix::netdata
