// A scripted loopback peer for the network tests: it listens on a loopback
// address, hands every accepted connection to the test's handler on its own
// thread, and keeps a raw journal of what each connection sent it. Handlers
// send bytes in chunks with delays, end with FIN or RST, speak TLS with
// certificates the test makes, or act as an HTTP proxy. Everything it does
// is bounded in time and stops with the object.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zelvix::testing {

// Certificates made with the libssl API for one test run: a CA, and server
// certificates signed by it (or by nobody) for given names and validity.
class TTestCertificates {
 public:
  TTestCertificates();
  ~TTestCertificates();
  TTestCertificates(const TTestCertificates&) = delete;
  TTestCertificates& operator=(const TTestCertificates&) = delete;

  // The CA certificate as a PEM file, for SetExtraCAFile.
  const std::string& CAFile() const { return caFile_; }
  // A server context for name; expired: valid only in the past; selfSigned:
  // signed by its own key, which no one trusts.
  SSL_CTX* ServerContext(const std::string& name, bool expired = false, bool selfSigned = false);

 private:
  EVP_PKEY* caKey_ = nullptr;
  X509* caCert_ = nullptr;
  std::string caFile_;
  std::vector<SSL_CTX*> contexts_;
};

class TPeerConnection {
 public:
  TPeerConnection(int fd, SSL* ssl, std::string& journal, std::mutex& journalMutex,
                  const std::atomic<bool>& stop);
  ~TPeerConnection();

  // Reads one HTTP request (header and a Content-Length body); empty when
  // the client sent none within timeoutMs.
  std::string ReadRequest(int timeoutMs = 5000);
  // The next line (through its LF) not yet taken by ReadLine; empty at the
  // time-out or the close.
  std::string ReadLine(int timeoutMs = 5000);
  // Reads until data holding needle arrived; false at the time-out.
  bool ReadUntil(const std::string& needle, int timeoutMs = 5000);
  void Send(const std::string& bytes);
  // bytes in pieces of chunk bytes with delayMs between them.
  void SendChunks(const std::string& bytes, size_t chunk, int delayMs);
  // Ends with FIN (TLS: close_notify first unless dirty).
  void Fin(bool dirty = false);
  // Ends with RST.
  void Rst();
  // Waits until the client closes or the time-out; true when it closed.
  bool WaitClosed(int timeoutMs);
  int Fd() const { return fd_; }
  const std::string& Received() const { return received_; }

 private:
  int ReadSome(char* buffer, int size, int timeoutMs);

  int fd_;
  SSL* ssl_;
  std::string received_;
  size_t lineCursor_ = 0;
  std::string& journal_;
  std::mutex& journalMutex_;
  const std::atomic<bool>& stop_;
};

class TLoopbackPeer {
 public:
  using THandler = std::function<void(TPeerConnection& connection)>;

  // address: any loopback address; tls: a server context (not owned) or null.
  explicit TLoopbackPeer(THandler handler, std::string address = "127.0.0.1",
                         SSL_CTX* tls = nullptr);
  ~TLoopbackPeer();

  int Port() const { return port_; }
  const std::string& Address() const { return address_; }
  std::string Url(const std::string& path = "/") const;
  // The raw bytes of each connection so far, in order.
  std::vector<std::string> Journal() const;
  std::string JournalText() const;
  int Connections() const { return connections_; }

 private:
  void Run();

  THandler handler_;
  std::string address_;
  SSL_CTX* tls_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex journalMutex_;
  std::vector<std::unique_ptr<std::string>> journal_;
  std::thread thread_;
};

// An HTTP response with a Content-Length.
std::string HttpResponse(int status, const std::string& body, const std::string& headers = "");
// A handler that answers every request with response.
TLoopbackPeer::THandler AnswerWith(std::string response);
// A proxy: a request with an absolute http URL is passed to that loopback
// host and port and the answer relayed; CONNECT opens a tunnel.
TLoopbackPeer::THandler ProxyHandler();

// A scripted FTP server for one control connection at a time.
struct TFtpScript {
  std::string greeting = "220 ready\r\n";
  std::string user = "user";
  std::string password = "secret";
  std::string path = "/pub/file.bin";
  std::string file;
  bool refusePasv = false;
  // The address a PASV reply names ("h1,h2,h3,h4"), and its port when >= 0;
  // by default the server's own data listener on 127.0.0.1.
  std::string pasvAddress = "127,0,0,1";
  int pasvPort = -1;
  bool silentAfterGreeting = false;
  bool neverOpenData = false;
  // QUIT gets no answer; the server holds the connection until the client
  // closes it or ten seconds pass.
  bool silentAtQuit = false;
  // The data connection sends the file one byte every dataDripMs, again and
  // again, or (endlessData) the file over and over at full speed: each until
  // the client closes it, or for a minute at most.
  int dataDripMs = 0;
  bool endlessData = false;
};
TLoopbackPeer::THandler FtpHandler(TFtpScript script);

// Points name lookups at the peer: "peer.test" resolves to 127.0.0.1 and
// every other name is not found. platform::SetResolver(nullptr) undoes it.
void ResolvePeerTestToLoopback();

// Counts this process's open descriptors.
int OpenDescriptorCount();

}  // namespace zelvix::testing
