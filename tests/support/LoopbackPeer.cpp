/*
 * Runs scripted TCP or TLS servers on loopback for the network tests. TLoopbackPeer's constructor
 * binds a listener and starts one thread. That thread accepts connections one after another,
 * optionally completes a TLS handshake, adds a fresh journal string under the shared mutex, and
 * hands a TPeerConnection to the handler. TPeerConnection keeps every byte it reads in received_
 * and mirrors it into that journal; all of its reads go through ReadSome, which checks the peer's
 * stop flag and a deadline. TTestCertificates mints an EC CA and leaf certificates and owns the
 * server contexts it returns. The free functions build ready-made handlers: a fixed HTTP answer, a
 * proxy that only reaches loopback, and a scripted FTP server.
 */
#include "support/LoopbackPeer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "platform/net/NetErrors.h"
#include "platform/net/Resolver.h"
#include "support/LoopbackListener.h"

namespace zelvix::testing {
namespace {

// Milliseconds on the monotonic clock, so deadlines do not move when the wall clock changes.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Adds one X.509v3 extension from its text form, such as "critical,CA:TRUE", built in a context
// that knows both the issuer and the subject certificate.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* MakeCertificate(EVP_PKEY* key, const std::string& name, X509* issuer, EVP_PKEY* issuerKey,
                      long fromSeconds, long toSeconds, bool ca) {
  // Serials count up across every certificate made in the process, so certificates from one CA get
  // distinct serial numbers.
  static int serial = 1;
  X509* cert = X509_new();
  // The version field value 2 means an X.509 v3 certificate, which the extensions added below
  // require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
  // Validity is given in seconds relative to now: -3600 and 86400 give a window from one hour ago
  // to one day ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert), fromSeconds);
  X509_gmtime_adj(X509_getm_notAfter(cert), toSeconds);
  X509_set_pubkey(cert, key);
  X509_NAME* subject = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
  // With no issuer the certificate is self-issued: its issuer name is its own subject, and it also
  // serves as the issuer in the extension context.
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : subject);
  if (ca) {
    AddExtension(cert, issuer ? issuer : cert, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert, issuer ? issuer : cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    in_addr ip{};
    bool isIp = inet_pton(AF_INET, name.c_str(), &ip) == 1;
    AddExtension(cert, issuer ? issuer : cert, NID_subject_alt_name,
                 (isIp ? "IP:" : "DNS:") + name);
  }
  // Callers pass the certificate's own key as issuerKey when issuer is null, so a self-issued
  // certificate is also self-signed.
  X509_sign(cert, issuerKey, EVP_sha256());
  return cert;
}

}  // namespace

TTestCertificates::TTestCertificates() {
  caKey_ = EVP_EC_gen("prime256v1");
  caCert_ = MakeCertificate(caKey_, "Zelvix Test CA", nullptr, caKey_, -3600, 86400, true);
  // mkstemp replaces XXXXXX in place with a unique suffix, so afterwards path holds the name of
  // the file it created.
  char path[] = "/tmp/zelvix-ca-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) throw std::runtime_error("cannot make the CA file");
  FILE* file = fdopen(fd, "w");
  PEM_write_X509(file, caCert_);
  fclose(file);
  caFile_ = path;
}

// Releases every context returned by ServerContext, then the CA, and removes the temporary PEM
// file.
TTestCertificates::~TTestCertificates() {
  for (SSL_CTX* ctx : contexts_)
    SSL_CTX_free(ctx);
  X509_free(caCert_);
  EVP_PKEY_free(caKey_);
  unlink(caFile_.c_str());
}

SSL_CTX* TTestCertificates::ServerContext(const std::string& name, bool expired, bool selfSigned) {
  EVP_PKEY* key = EVP_EC_gen("prime256v1");
  // An expired certificate runs from three days ago to one day ago; a normal one runs from an hour
  // ago to a day ahead.
  long from = expired ? -3 * 86400 : -3600;
  long to = expired ? -86400 : 86400;
  X509* cert = selfSigned ? MakeCertificate(key, name, nullptr, key, from, to, false)
                          : MakeCertificate(key, name, caCert_, caKey_, from, to, false);
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(ctx, cert);
  SSL_CTX_use_PrivateKey(ctx, key);
  // The local references are dropped once the context has been given the certificate and key; the
  // context itself stays in contexts_ until destruction.
  X509_free(cert);
  EVP_PKEY_free(key);
  contexts_.push_back(ctx);
  return ctx;
}

TPeerConnection::TPeerConnection(int fd, SSL* ssl, std::string& journal, std::mutex& journalMutex,
                                 const std::atomic<bool>& stop)
    : fd_(fd), ssl_(ssl), journal_(journal), journalMutex_(journalMutex), stop_(stop) {}

TPeerConnection::~TPeerConnection() {
  if (ssl_) SSL_free(ssl_);
  if (fd_ >= 0) close(fd_);
}

// Returns the number of bytes read, 0 when the client closed or the read failed, and -1 at the
// deadline or once the peer stops. It polls in slices of at most 50 ms so that a stop is noticed
// quickly. Every byte read is appended to received_ and, under the shared mutex, to this
// connection's journal.
int TPeerConnection::ReadSome(char* buffer, int size, int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  while (!stop_ && fd_ >= 0) {
    // TLS may already hold decrypted bytes that a poll on the socket cannot see, so the poll is
    // skipped while SSL_pending reports some.
    if (!(ssl_ && SSL_pending(ssl_) > 0)) {
      pollfd p{fd_, POLLIN, 0};
      int left = int(deadline - NowMs());
      if (left <= 0) return -1;
      // A poll time-out or error just loops back to check stop and the deadline again.
      if (poll(&p, 1, std::min(left, 50)) <= 0) continue;
    }
    int n;
    if (ssl_) {
      n = SSL_read(ssl_, buffer, size);
      if (n <= 0) {
        int error = SSL_get_error(ssl_, n);
        // WANT_READ means only part of a TLS record has arrived, so the loop waits for more
        // instead of treating it as a close.
        if (error == SSL_ERROR_WANT_READ) continue;
        return 0;
      }
    } else {
      n = int(recv(fd_, buffer, size_t(size), 0));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return 0;
    }
    received_.append(buffer, size_t(n));
    std::lock_guard lock(journalMutex_);
    journal_.append(buffer, size_t(n));
    return n;
  }
  return -1;
}

// Searches all of received_, so a needle that arrived in an earlier read, even one ReadLine
// already returned, satisfies the wait at once.
bool TPeerConnection::ReadUntil(const std::string& needle, int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  char buffer[16384];
  while (received_.find(needle) == std::string::npos) {
    int left = int(deadline - NowMs());
    if (left <= 0 || ReadSome(buffer, sizeof buffer, left) <= 0) return false;
  }
  return true;
}

std::string TPeerConnection::ReadLine(int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  char buffer[4096];
  for (;;) {
    // lineCursor_ marks where the previous line ended, so each call returns the next line exactly
    // once; received_ itself is never trimmed.
    size_t lf = received_.find('\n', lineCursor_);
    if (lf != std::string::npos) {
      std::string line = received_.substr(lineCursor_, lf + 1 - lineCursor_);
      lineCursor_ = lf + 1;
      return line;
    }
    int left = int(deadline - NowMs());
    if (left <= 0 || ReadSome(buffer, sizeof buffer, left) <= 0) return {};
  }
}

std::string TPeerConnection::ReadRequest(int timeoutMs) {
  size_t start = received_.size();
  if (!ReadUntil("\r\n\r\n", timeoutMs)) return {};
  // The header end is searched from start so that an earlier request's blank line is not taken; +4
  // steps past the CRLFCRLF.
  size_t end = received_.find("\r\n\r\n", start) + 4;
  std::string header = received_.substr(start, end - start);
  size_t body = 0;
  std::string lower = header;
  for (char& c : lower)
    c = char(tolower(static_cast<unsigned char>(c)));
  // Header names are matched in a lowered copy, but the number is read from the original text. 17
  // is the length of "\r\ncontent-length:", and stoul skips the spaces before the digits.
  size_t at = lower.find("\r\ncontent-length:");
  if (at != std::string::npos) body = std::stoul(header.substr(at + 17));
  const int64_t deadline = NowMs() + timeoutMs;
  char buffer[16384];
  // The body gets a fresh deadline; on a time-out or close the result is just shorter than the
  // header plus Content-Length.
  while (received_.size() < end + body) {
    int left = int(deadline - NowMs());
    if (left <= 0 || ReadSome(buffer, sizeof buffer, left) <= 0) break;
  }
  return received_.substr(start, end + body - start);
}

// Writes until every byte is out, the peer stops, or a write fails; a failure ends quietly and the
// rest stays unsent. MSG_NOSIGNAL keeps a closed client from raising SIGPIPE.
void TPeerConnection::Send(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size() && !stop_ && fd_ >= 0) {
    int n;
    if (ssl_) {
      n = SSL_write(ssl_, bytes.data() + sent, int(bytes.size() - sent));
    } else {
      n = int(send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL));
    }
    if (n <= 0) {
      if (!ssl_ && (errno == EINTR || errno == EAGAIN)) continue;
      return;
    }
    sent += size_t(n);
  }
}

// No delay follows the last piece: 10 bytes in chunks of 4 go out as 4, 4 and 2, with two pauses
// between them.
void TPeerConnection::SendChunks(const std::string& bytes, size_t chunk, int delayMs) {
  for (size_t pos = 0; pos < bytes.size() && !stop_; pos += chunk) {
    Send(bytes.substr(pos, chunk));
    if (delayMs > 0 && pos + chunk < bytes.size())
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  }
}

// Half-closes the write side, then keeps reading for up to two seconds so the client sees the FIN
// and can close first.
void TPeerConnection::Fin(bool dirty) {
  if (ssl_ && !dirty) SSL_shutdown(ssl_);
  shutdown(fd_, SHUT_WR);
  WaitClosed(2000);
}

void TPeerConnection::Rst() {
  // Lingering with a zero time-out makes close drop unsent data and send RST instead of FIN.
  // Setting fd_ to -1 makes ReadSome, Send and the destructor skip the descriptor.
  linger l{1, 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close(fd_);
  fd_ = -1;
}

// True only when ReadSome reports a close (0); anything the client still sends meanwhile is read
// and journalled.
bool TPeerConnection::WaitClosed(int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  char buffer[4096];
  for (;;) {
    int left = int(deadline - NowMs());
    if (left <= 0) return false;
    int n = ReadSome(buffer, sizeof buffer, left);
    if (n == 0) return true;
    if (n < 0) return false;
  }
}

TLoopbackPeer::TLoopbackPeer(THandler handler, std::string address, SSL_CTX* tls)
    : handler_(std::move(handler)), address_(std::move(address)), tls_(tls) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  // SO_REUSEADDR lets a fixed loopback address be bound again right after an earlier test's socket
  // has closed.
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  inet_pton(AF_INET, address_.c_str(), &addr.sin_addr);
  // sin_port stays 0, so the system chooses the port, which getsockname then reports.
  if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener_, 16) != 0)
    throw std::runtime_error("loopback peer cannot listen on " + address_);
  socklen_t len = sizeof addr;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // The accept thread starts only after the listener and port_ are ready.
  thread_ = std::thread([this] { Run(); });
}

// Setting stop_ ends Run's accept loop and makes ReadSome and Send give up; join waits for the
// current handler to return before the listener closes.
TLoopbackPeer::~TLoopbackPeer() {
  stop_ = true;
  thread_.join();
  close(listener_);
}

std::string TLoopbackPeer::Url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://" + address_ + ":" + std::to_string(port_) +
         path;
}

// Copies under the lock because Run appends entries from its own thread. Each entry is a
// unique_ptr, so the string a live connection writes into stays put while the vector grows.
std::vector<std::string> TLoopbackPeer::Journal() const {
  std::lock_guard lock(journalMutex_);
  std::vector<std::string> out;
  for (const auto& entry : journal_)
    out.push_back(*entry);
  return out;
}

std::string TLoopbackPeer::JournalText() const {
  std::string all;
  for (const std::string& entry : Journal())
    all += entry;
  return all;
}

void TLoopbackPeer::Run() {
  // A client that hangs up while the peer writes must not end the test run:
  // SIGPIPE stays pending on this thread instead.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  // The peer stops by itself after a minute without a connection.
  int64_t idleSince = NowMs();
  while (!stop_ && NowMs() - idleSince < 60000) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    // Connections are served one at a time on this thread: the next accept comes only after the
    // handler returns.
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    std::string* journal;
    {
      std::lock_guard lock(journalMutex_);
      // The journal entry is created before the handshake, so a failed TLS accept still counts as
      // a connection and leaves an empty entry.
      journal_.push_back(std::make_unique<std::string>());
      journal = journal_.back().get();
    }
    SSL* ssl = nullptr;
    if (tls_) {
      ssl = SSL_new(tls_);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        close(fd);
        continue;
      }
    }
    // The connection object closes fd and frees ssl when the handler returns.
    TPeerConnection connection(fd, ssl, *journal, journalMutex_, stop_);
    handler_(connection);
    // The idle clock restarts after each handler, so time spent in a handler never counts toward
    // the 60-second limit.
    idleSince = NowMs();
  }
}

// The reason phrase is always "Status", and each given header must end in CRLF. For example,
// HttpResponse(404, "no") gives "HTTP/1.1 404 Status\r\nContent-Length: 2\r\n\r\nno".
std::string HttpResponse(int status, const std::string& body, const std::string& headers) {
  return "HTTP/1.1 " + std::to_string(status) + " Status\r\n" + headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Each connection reads one request, gets the captured response, and ends with FIN; a connection
// that sends no request gets no answer.
TLoopbackPeer::THandler AnswerWith(std::string response) {
  return [response](TPeerConnection& connection) {
    if (connection.ReadRequest().empty()) return;
    connection.Send(response);
    connection.Fin();
  };
}

namespace {

int ConnectLoopback(const std::string& host, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  // Only loopback destinations: a test proxy never reaches outside. Names
  // (the tests' "*.test" hosts) stand for 127.0.0.1.
  if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1)
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if ((ntohl(addr.sin_addr.s_addr) >> 24) != 127) return -1;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Copies bytes both ways for up to ten seconds and stops as soon as either side closes or a read
// fails.
void Relay(int a, int b, const std::atomic<bool>&) {
  char buffer[16384];
  const int64_t deadline = NowMs() + 10000;
  while (NowMs() < deadline) {
    pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    if (poll(p, 2, 50) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR count as readable so that the recv below sees the close and ends the
      // relay.
      if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = recv(p[i].fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      send(p[1 - i].fd, buffer, size_t(n), MSG_NOSIGNAL);
    }
  }
}

}  // namespace

TLoopbackPeer::THandler ProxyHandler() {
  return [](TPeerConnection& connection) {
    std::string request = connection.ReadRequest();
    if (request.empty()) return;
    std::string line = request.substr(0, request.find("\r\n"));
    std::string method = line.substr(0, line.find(' '));
    std::string target = line.substr(method.size() + 1, line.rfind(' ') - method.size() - 1);
    std::string authority;
    if (method == "CONNECT") {
      authority = target;
    } else if (target.compare(0, 7, "http://") == 0) {
      authority = target.substr(7, target.find('/', 7) - 7);
    }
    size_t colon = authority.rfind(':');
    std::string host = authority.substr(0, colon);
    // Without a colon the port defaults to 80; the host part is what ConnectLoopback maps to
    // loopback or rejects.
    int port = colon == std::string::npos ? 80 : std::stoi(authority.substr(colon + 1));
    int upstream = ConnectLoopback(host, port);
    if (upstream < 0) {
      connection.Send(HttpResponse(502, "no upstream"));
      connection.Fin();
      return;
    }
    if (method == "CONNECT") {
      connection.Send("HTTP/1.1 200 Connection established\r\n\r\n");
    } else {
      // A plain proxied request is forwarded exactly as received, absolute URL included.
      send(upstream, request.data(), request.size(), MSG_NOSIGNAL);
    }
    std::atomic<bool> stop{false};
    // Relay works on the raw descriptor, so the proxy only tunnels plain TCP.
    Relay(connection.Fd(), upstream, stop);
    close(upstream);
  };
}

namespace {

// Like Send, but on a bare descriptor, and it gives up at the first failed send.
void SendAllTo(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += size_t(n);
  }
}

}  // namespace

// Commands are read line by line until a time-out, a close or QUIT; any data listener is closed
// before the final FIN.
TLoopbackPeer::THandler FtpHandler(TFtpScript script) {
  return [script](TPeerConnection& c) {
    c.Send(script.greeting);
    if (script.silentAfterGreeting) {
      c.WaitClosed(10000);
      return;
    }
    int dataListener = -1;
    std::string activeAddress;
    int activePort = 0;
    bool passive = false;
    for (;;) {
      std::string line = c.ReadLine(10000);
      // An empty result from ReadLine means a time-out or a close, never a blank command, because
      // real lines keep their LF.
      if (line.empty()) break;
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
      std::string verb = line.substr(0, line.find(' '));
      // "RETR /pub/file.bin" splits into verb RETR and argument /pub/file.bin, and a bare verb
      // gets an empty argument.
      std::string argument = line.size() > verb.size() ? line.substr(verb.size() + 1) : "";
      if (verb == "USER") {
        // Any user name is accepted; only the password is checked against the script.
        c.Send("331 password please\r\n");
      } else if (verb == "PASS") {
        c.Send(argument == script.password ? "230 logged in\r\n" : "530 wrong\r\n");
      } else if (verb == "SITE" || verb == "OPEN" || verb == "ACCT") {
        c.Send("230 ok\r\n");
      } else if (verb == "TYPE") {
        c.Send("200 type set\r\n");
      } else if (verb == "PASV") {
        if (script.refusePasv) {
          c.Send("502 no passive here\r\n");
          continue;
        }
        int port = 0;
        // Each PASV replaces any earlier data listener; a backlog of 1 is enough for the single
        // data connection.
        if (dataListener >= 0) close(dataListener);
        dataListener = ListenLoopback(1, port);
        // pasvPort can announce a port other than the listener's real one.
        if (script.pasvPort >= 0) port = script.pasvPort;
        passive = true;
        // The port is announced as its high and low bytes: 50000 becomes 195,80.
        c.Send("227 Entering Passive Mode (" + script.pasvAddress + "," +
               std::to_string(port >> 8) + "," + std::to_string(port & 255) + ")\r\n");
      } else if (verb == "PORT") {
        int n[6] = {};
        sscanf(argument.c_str(), "%d,%d,%d,%d,%d,%d", &n[0], &n[1], &n[2], &n[3], &n[4], &n[5]);
        activeAddress = std::to_string(n[0]) + "." + std::to_string(n[1]) + "." +
                        std::to_string(n[2]) + "." + std::to_string(n[3]);
        activePort = n[4] * 256 + n[5];
        passive = false;
        c.Send("200 port ok\r\n");
      } else if (verb == "RETR") {
        if (argument != script.path) {
          c.Send("550 no such file\r\n");
          continue;
        }
        c.Send("150 opening data connection\r\n");
        // With neverOpenData the 150 reply goes out, but no data connection and no 226 follow.
        if (script.neverOpenData) continue;
        int data = -1;
        if (passive) {
          pollfd p{dataListener, POLLIN, 0};
          // Waits up to five seconds for the client to connect to the passive listener.
          if (poll(&p, 1, 5000) > 0) data = accept4(dataListener, nullptr, nullptr, SOCK_CLOEXEC);
        } else {
          // Active mode dials the client's announced address, which ConnectLoopback allows only on
          // loopback.
          data = ConnectLoopback(activeAddress, activePort);
        }
        if (data < 0) {
          c.Send("425 no data connection\r\n");
          continue;
        }
        if (script.dataDripMs > 0 || script.endlessData) {
          const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
          // The cursor wraps to the file's start, and the loop runs until a send fails or a minute
          // passes; an empty file sends nothing.
          for (size_t at = 0; std::chrono::steady_clock::now() < until && !script.file.empty();
               at = (at + 1) % script.file.size()) {
            // Drip mode sends the single byte at the cursor, while endless mode sends the whole
            // file on each pass.
            const std::string piece = script.endlessData ? script.file : script.file.substr(at, 1);
            if (send(data, piece.data(), piece.size(), MSG_NOSIGNAL) <= 0) break;
            if (script.dataDripMs > 0)
              std::this_thread::sleep_for(std::chrono::milliseconds(script.dataDripMs));
          }
        } else {
          SendAllTo(data, script.file);
        }
        close(data);
        c.Send("226 transfer complete\r\n");
      } else if (verb == "ABOR") {
        c.Send("226 aborted\r\n");
      } else if (verb == "QUIT") {
        if (script.silentAtQuit)
          c.WaitClosed(10000);
        else
          c.Send("221 bye\r\n");
        break;
      } else {
        c.Send("502 not implemented\r\n");
      }
    }
    if (dataListener >= 0) close(dataListener);
    c.Fin();
  };
}

// The installed resolver knows only "peer.test"; every other name gets the host-not-found code.
void ResolvePeerTestToLoopback() {
  platform::SetResolver([](const std::string& host, in_addr& address) -> int32_t {
    if (host != "peer.test") return platform::kWSAHOST_NOT_FOUND;
    address.s_addr = htonl(INADDR_LOOPBACK);
    return 0;
  });
}

// Counts the entries of /proc/self/fd, skipping "." and "..".
int OpenDescriptorCount() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  closedir(dir);
  return count - 1;  // the folder's own descriptor
}

}  // namespace zelvix::testing
