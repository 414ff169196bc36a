// 100 MB loopback downloads through the HTTP client (plain, chunked and gzip
// bodies), all from the same in-process server, each next to the least work
// that body needs and next to curl in the same run. The plain body is compared
// with a plain recv() loop of its bytes and with curl; the gzip body with a
// recv() loop of the same compressed bytes that inflates them as they arrive
// (a decoded body cannot come faster than that) and with curl --compressed.
// Every rate counts the 100 MB of decoded body. The client should reach 0.9
// of curl's rate and stay within 1.5 times the plain read of its body, also
// when it keeps the body in memory.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "netdata/http/SimpleWeb.h"
#include "support/HttpBodies.h"
#include "support/LoopbackListener.h"

extern char** environ;

namespace {

// 100 MB unless ZELVIX_HTTP_BENCH_MB names another size (200 for the larger
// kept bodies, where the cost of growing memory shows).
const size_t kBodySize = [] {
  const char* megabytes = getenv("ZELVIX_HTTP_BENCH_MB");
  const long value = megabytes ? strtol(megabytes, nullptr, 10) : 0;
  return size_t(value > 0 && value <= 1024 ? value : 100) * 1024 * 1024;
}();
constexpr size_t kChunkSize = 64 * 1024;

std::string MakeBody() {
  // Text-like bytes, so that gzip shrinks them as it would a listing.
  std::string body(kBodySize, '\0');
  uint32_t state = 12345;
  for (size_t i = 0; i < body.size(); ++i) {
    state = state * 1103515245 + 12345;
    body[i] = "abcdefghij klmnop\n<>"[(state >> 16) % 20];
  }
  return body;
}

// Answers /plain, /chunked and /gzip with prepared responses until stopped.
class Server {
 public:
  Server() {
    std::string body = MakeBody();
    plain_ =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    chunked_ = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
               zelvix::testing::Chunked(body, kChunkSize);
    std::string gz = zelvix::testing::Deflate(body, 31, 1);
    gzip_ = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
            std::to_string(gz.size()) + "\r\n\r\n" + gz;
    listener_ = zelvix::testing::ListenLoopback(8, port_);
    thread_ = std::thread([this] { Run(); });
  }
  ~Server() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  int Port() const { return port_; }
  std::string Url(const char* path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  void Run() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, size_t(n));
      }
      const std::string& response = request.find(" /chunked ") != std::string::npos ? chunked_
                                    : request.find(" /gzip ") != std::string::npos  ? gzip_
                                                                                    : plain_;
      size_t sent = 0;
      while (sent < response.size()) {
        ssize_t n = send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
      }
      shutdown(fd, SHUT_WR);
      while (recv(fd, buffer, sizeof buffer, 0) > 0) {
      }
      close(fd);
    }
  }

  std::string plain_, chunked_, gzip_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

Server& TheServer() {
  static Server server;
  return server;
}

int ConnectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  return fd;
}

void SendRequest(int fd, const char* path) {
  std::string request = std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
}

void BM_PlainRecv(benchmark::State& state) {
  Server& server = TheServer();
  std::vector<char> buffer(64 * 1024);
  for (auto _ : state) {
    int fd = ConnectTo(server.Port());
    SendRequest(fd, "/plain");
    size_t total = 0;
    for (;;) {
      ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      total += size_t(n);
    }
    close(fd);
    if (total < kBodySize) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBodySize));
}

// The gzip response read by a plain recv() loop, its body inflated block by
// block as it arrives into one reused buffer: the header is only looked for,
// never parsed.
void BM_RecvInflate(benchmark::State& state) {
  Server& server = TheServer();
  std::vector<char> buffer(64 * 1024);
  std::vector<char> output(64 * 1024);
  for (auto _ : state) {
    int fd = ConnectTo(server.Port());
    SendRequest(fd, "/gzip");
    z_stream z{};
    inflateInit2(&z, 31);
    std::string head;
    bool inBody = false, failed = false;
    size_t decoded = 0;
    for (;;) {
      ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      const char* data = buffer.data();
      size_t size = size_t(n);
      if (!inBody) {
        head.append(data, size);
        size_t end = head.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        inBody = true;
        data = head.data() + end + 4;
        size = head.size() - end - 4;
      }
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
      z.avail_in = uInt(size);
      // A block may leave output behind in the decoder when the buffer fills.
      bool more = true;
      while (more && !failed) {
        z.next_out = reinterpret_cast<Bytef*>(output.data());
        z.avail_out = uInt(output.size());
        int rc = inflate(&z, Z_NO_FLUSH);
        decoded += output.size() - z.avail_out;
        failed = rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR;
        more = rc == Z_OK && (z.avail_in > 0 || z.avail_out == 0);
      }
    }
    inflateEnd(&z);
    close(fd);
    if (failed || decoded != kBodySize) state.SkipWithError("inflate failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBodySize));
}

void BM_SimpleWeb(benchmark::State& state, const char* path) {
  Server& server = TheServer();
  for (auto _ : state) {
    zelvix::netdata::TSimpleWeb web(false);
    web.Limits.maxBody = int64_t(kBodySize);
    int64_t received = 0;
    web.OnTransfer = [&](zelvix::netdata::TSimpleWeb&, int64_t, const char*, int32_t length) {
      received += length;
    };
    if (!web.Get(server.Url(path), 30) || received != int64_t(kBodySize))
      state.SkipWithError("download failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBodySize));
}

// The body kept in memory, as the update client keeps its answers.
void BM_SimpleWebKept(benchmark::State& state, const char* path) {
  Server& server = TheServer();
  for (auto _ : state) {
    zelvix::netdata::TSimpleWeb web(true);
    web.Limits.maxBody = int64_t(kBodySize);
    if (!web.Get(server.Url(path), 30) || web.BodyStream()->Size() != int64_t(kBodySize))
      state.SkipWithError("download failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBodySize));
}

// compressed: curl asks for and inflates an encoded body, as the client does.
// output: where curl writes the body; a file in /dev/shm is memory, as the
// kept body is.
void BM_Curl(benchmark::State& state, const char* path, bool compressed, const char* output) {
  Server& server = TheServer();
  std::string url = server.Url(path);
  for (auto _ : state) {
    const char* argv[] = {"curl", "-s", "-o", output, url.c_str(), nullptr, nullptr};
    if (compressed) argv[5] = "--compressed";
    pid_t pid;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      state.SkipWithError("curl is not installed");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("curl failed");
  }
  if (std::string(output) != "/dev/null") unlink(output);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBodySize));
}

BENCHMARK(BM_PlainRecv)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Curl, plain, "/plain", false, "/dev/null")
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SimpleWeb, plain, "/plain")
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Curl, to_memory, "/plain", false, "/dev/shm/zelvix-http-bench.body")
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SimpleWebKept, plain, "/plain")
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SimpleWebKept, chunked, "/chunked")
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SimpleWeb, chunked, "/chunked")
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecvInflate)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Curl, gzip, "/gzip", true, "/dev/null")
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SimpleWeb, gzip, "/gzip")
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
