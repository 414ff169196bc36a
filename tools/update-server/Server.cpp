/*
 * A loopback HTTP server that answers a client's listing, channel-list, upload, configuration and
 * update requests, optionally distorted by a named fault scenario, and journals each request it
 * receives. Run checks that the records can be written, opens the listeners, then polls them and
 * hands each accepted connection to a worker thread running Serve. Serve reads the head and body,
 * sorts the request into a kind, takes at most one matching scenario, builds the answer through
 * the kind's answer method, decides whether it is sound, stores uploads and records the expected
 * channels, and then Deliver sends it in the way the fault asks. Scenario counts, uploads,
 * expected channels, the first write problem and journal writes are guarded by mutex_, and stop_
 * ends every wait.
 */
#include "Server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <thread>

#include "Multipart.h"
#include "ZlBytes.h"

namespace zelvix::updateserver {
namespace {

// One path serves the listings, channel-list, config and upload kinds; Serve tells them apart by
// the method and the query.
constexpr const char* kIsapiPath = "/cgi-bin/ZelvixIsapi.dll";
constexpr const char* kUpdatesFolder = "/updates/";
// Upper bound of each single poll, so that stop_ and the idle and run limits are noticed within
// about this many milliseconds.
constexpr int kSliceMs = 100;
constexpr size_t kMaxHeaderBlock = 64 * 1024;
// 32 MiB; a larger Content-Length is handled like an unreadable one (declaredLength -2, kind
// "bad").
constexpr int64_t kMaxRequestBody = int64_t(32) << 20;
// Run closes any connection accepted while this many workers are still running.
constexpr int kMaxWorkers = 32;
constexpr int kBodyGapMs = 5000;      // a request body that pauses longer is cut
constexpr int kTrailingWaitMs = 300;  // for bytes sent beyond Content-Length
constexpr size_t kMaxTrailingBytes = 64;
constexpr int kDrainMs = 2000;          // lets the client read the answer before the close
// A 1000-byte body cut by this share keeps its first 600 bytes.
constexpr double kFaultCutShare = 0.6;  // where truncated bodies end
// Each filler write of the oversized fault is this long, its last two bytes being CR LF.
constexpr size_t kOversizePiece = 64 * 1024;
// A pause between the writes of a chunked body, so that the pieces arrive
// apart instead of in one segment; only the first writes pause, to keep big
// bodies quick.
constexpr int kChunkPauseMs = 2;
// Each chunk goes out in three writes, so the pauses cover roughly the first 13 or 14 chunks.
constexpr int kChunkPausedWrites = 40;
// Chunk sizes are taken in turn and clipped to what is left: a 20-byte body goes out as chunks of
// 1, 7, 3 and 9 bytes.
constexpr std::array<size_t, 9> kChunkSizes = {1, 7, 3, 13, 255, 2, 4097, 5, 1024};

// TakeScenario applies these only to listings requests, whatever kind the scenario names.
const std::set<std::string> kListingFaults = {"hostile-channel", "hostile-map", "unrequested",
                                              "defer",           "partial",     "hostile-warning"};
// The WARNING of the hostile-warning fault: a terminal escape and a line of
// its own that a careless log would show as the client's.
constexpr std::string_view kHostileWarning = "late\x1b[1A\r\nFAKE: Channels Updated = 99";
// TakeScenario applies these only to channel-list requests.
const std::set<std::string> kListFaults = {"empty-list"};
// Faults of the answers that may carry a configuration: listings and channel list.
const std::set<std::string> kPushFaults = {"push-config"};
// Faults that may hit a request of any kind; they change the answer's body, status or delivery.
const std::set<std::string> kAnyFaults = {
    "stall",    "stall-body", "close-early",    "error500",  "redirect-loop", "redirect-other",
    "chunked",  "gzip",       "gzip-truncated", "zl-badcrc", "truncated",     "oversized",
    "unclosed", "two-tops",   "reset",          "drip",      "slow"};
// The kinds a scenario may be tied to with a "kind:" prefix; Serve gives the same names to
// requests.
const std::set<std::string> kKinds = {"listings", "chlist", "upload", "config", "update"};
// Faults after which a careful client keeps what it had: nothing it was sent
// counts for the expectation.
const std::set<std::string> kUnsoundFaults = {
    "stall",          "stall-body", "close-early", "error500",  "redirect-loop",
    "gzip-truncated", "zl-badcrc",  "truncated",   "oversized", "unclosed",
    "two-tops",       "reset",      "drip"};

// Ids that must never become file names, or that break the attribute text
// the client writes them into.
const std::vector<std::string> kHostileIds = {"",
                                              ".",
                                              "..",
                                              "../escape",
                                              "/etc/zelvix-escape",
                                              "a\\b",
                                              "c:d",
                                              "x,y",
                                              "tab\tid",
                                              std::string("ctl\x01id"),
                                              "q\" UPD=\"0",
                                              std::string(300, 'L')};

// Steady clock, so deadlines and idle limits are unaffected by changes to the wall clock.
int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Bytes are passed to tolower as unsigned char, which keeps bytes above 0x7F out of its undefined
// negative range.
std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

// Journal values stay on one line: control bytes become %XX, everything else
// stays as received, so that encoded query texts compare as the client sent
// them.
std::string Escape(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    // A tab becomes %09 and ESC becomes %1B; bytes from 0x80 up are copied unchanged.
    if (c < 0x20 || c == 0x7F) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out += char(c);
    }
  }
  return out;
}

// The digest is written as lowercase hex, 64 characters for SHA-256.
std::string Sha256(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

// A plus becomes a space, and %XX is decoded only when two hex digits follow; "a%2" and "%zz" stay
// as they are.
std::string FormDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(uint8_t(text[i + 1])) &&
               std::isxdigit(uint8_t(text[i + 2]))) {
      out += char(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Empty pieces are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty piece.
std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// At most 18 characters, so stoll cannot overflow; one leading minus is allowed, while "-" alone,
// "+5", " 5" and "" give nothing.
std::optional<int64_t> Number(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  size_t at = text[0] == '-' ? 1 : 0;
  if (at == text.size()) return std::nullopt;
  for (size_t i = at; i < text.size(); ++i)
    if (!std::isdigit(uint8_t(text[i]))) return std::nullopt;
  return std::stoll(std::string(text));
}

std::string Gzip(std::string_view bytes) {
  z_stream z{};
  // A window-bits value of 15 + 16 makes zlib write a gzip header and trailer instead of a zlib
  // wrapper.
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // Sized from deflateBound plus a margin, so that a single Z_FINISH call can write the whole
  // stream.
  std::string out(deflateBound(&z, uLong(bytes.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = uInt(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Replaces path as a whole, so that a reader never sees half a file.
bool WriteFileAtomic(const std::string& path, std::string_view bytes) {
  // The temporary file sits next to the target so that rename stays within one file system; on
  // failure false is returned and path is not replaced.
  const std::string temporary = path + ".tmp";
  FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written) return false;
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

std::optional<std::string> ReadFile(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    bytes.append(buffer, got);
  std::fclose(file);
  return bytes;
}

// The port in socketAddress is left at zero, so the kernel picks one, and getsockname reports it
// back through port.
int Listen(const std::string& address, int& port) {
  // Non-blocking, so the accept loop in Run can poll with a timeout and never blocks in accept.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in socketAddress{};
  socketAddress.sin_family = AF_INET;
  inet_pton(AF_INET, address.c_str(), &socketAddress.sin_addr);
  socklen_t length = sizeof socketAddress;
  if (bind(fd, reinterpret_cast<sockaddr*>(&socketAddress), length) != 0 || listen(fd, 64) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&socketAddress), &length) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(socketAddress.sin_port);
  return fd;
}

const char* ReasonOf(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// The same small HTML page serves every error and redirect status; only its title changes.
std::string HtmlPage(int status) {
  const std::string title = std::to_string(status) + " " + ReasonOf(status);
  return "<html><head><title>" + title + "</title></head><body><h1>" + title +
         "</h1><p>The server could not answer.</p></body></html>\r\n";
}

}  // namespace

// Reads "[kind:]name[*count]": "listings:gzip*3" gives kind listings, fault gzip and 3 uses, while
// "slow" fits any kind and keeps the default count.
std::optional<TScenario> ParseScenario(const std::string& text) {
  TScenario scenario;
  std::string rest = text;
  const size_t star = rest.find('*');
  if (star != std::string::npos) {
    const auto count = Number(rest.substr(star + 1));
    // Counts outside 1 to 1000000, or that are not plain digits, reject the whole scenario.
    if (!count || *count < 1 || *count > 1000000) return std::nullopt;
    scenario.remaining = int(*count);
    rest = rest.substr(0, star);
  }
  const size_t colon = rest.find(':');
  if (colon != std::string::npos) {
    scenario.kind = rest.substr(0, colon);
    rest = rest.substr(colon + 1);
    if (!kKinds.count(scenario.kind)) return std::nullopt;
  }
  scenario.name = rest;
  // The name must belong to one of the fault sets; a kind prefix alone is not enough.
  if (!kListingFaults.count(rest) && !kListFaults.count(rest) && !kAnyFaults.count(rest) &&
      !kPushFaults.count(rest))
    return std::nullopt;
  return scenario;
}

struct TUpdateServer::TRequest {
  int number = 0;
  // 1 for the main listener and 2 for the one that redirects lead to.
  int listener = 1;
  std::string peer;
  std::string line;
  std::string method;
  std::string target;
  std::string path;
  // Each raw pair is journaled as sent; duplicates of a name stay here though query keeps only the
  // first.
  std::vector<std::string> queryPairs;       // raw, in order
  std::map<std::string, std::string> query;  // decoded, first of each name
  std::vector<std::pair<std::string, std::string>> headers;
  std::string kind;
  std::string body;
  // -1 when no Content-Length was sent, -2 when it was unreadable, negative or over
  // kMaxRequestBody.
  int64_t declaredLength = -1;
  // Bytes of a POST that came after the declared body, counted up to kMaxTrailingBytes.
  size_t trailing = 0;
  bool bodyComplete = true;

  std::string Query(const std::string& name) const {
    const auto found = query.find(name);
    return found == query.end() ? std::string() : found->second;
  }
  bool Has(const std::string& name) const { return query.count(name) != 0; }
  // Header names compare without case, and the first header with the name wins.
  std::string Header(const std::string& name) const {
    for (const auto& [field, value] : headers)
      if (Lower(field) == Lower(name)) return value;
    return {};
  }
};

struct TUpdateServer::TAnswer {
  int status = 200;
  std::string contentType = "text/xml";
  std::string location;
  std::string body;
  // False when the client should not keep what it got; only sound answers store uploads or update
  // the expectation.
  bool sound = true;
  std::vector<TChannelSent> channels;  // listings sent, for the expectation
  std::string storeId;                 // an upload to keep under this user id
  std::string storeBytes;
};

struct TUpdateServer::TWorker {
  std::thread thread;
  // Set by the worker's own thread when Serve returns, so that Run can join and drop it without
  // waiting.
  std::atomic<bool> done{false};
};

TUpdateServer::TUpdateServer(TServerOptions options) : options_(std::move(options)) {}

TUpdateServer::~TUpdateServer() {
  // Setting stop_ makes the waits inside Serve end within a slice, so the joins below do not hang.
  stop_ = true;
  for (auto& worker : workers_)
    if (worker->thread.joinable()) worker->thread.join();
}

void TUpdateServer::Touch() {
  lastActivityMs_ = MonotonicMs();
}

// Minutes since the epoch, unless the options fix the time so that runs can be repeated.
TMinutes TUpdateServer::Now() const {
  if (options_.now) return *options_.now;
  return std::chrono::duration_cast<std::chrono::minutes>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

namespace {

// Whether the records that the options name can be written: the journal
// is opened for appending (and so made), the expectation's folder and the
// upload folder must be folders. A test reading them must not get an empty
// record of a run that looked sound.
bool RecordsWritable(const TServerOptions& options, std::string& problem) {
  // Opening with "ab" creates a missing journal but never truncates one that exists.
  if (!options.journalFile.empty()) {
    FILE* file = std::fopen(options.journalFile.c_str(), "ab");
    if (!file) {
      problem = "cannot write " + options.journalFile + ": " + std::strerror(errno);
      return false;
    }
    std::fclose(file);
  }
  const auto isFolder = [](const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  };
  if (!options.expectFile.empty()) {
    const size_t slash = options.expectFile.rfind('/');
    // "out.txt" gives ".", "/out.txt" gives "/", and "a/b/out.txt" gives "a/b".
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : options.expectFile.substr(0, slash);
    if (!isFolder(folder)) {
      problem = "cannot write " + options.expectFile + ": its folder is missing";
      return false;
    }
  }
  if (!options.uploadDir.empty() && !isFolder(options.uploadDir)) {
    problem = "cannot write into " + options.uploadDir + ": not a folder";
    return false;
  }
  return true;
}

}  // namespace

bool TUpdateServer::Run(std::string& problem) {
  if (!RecordsWritable(options_, problem)) return false;
  // The port is chosen by the kernel and known only after listening, which is why the port file is
  // written afterwards.
  int listener = Listen("127.0.0.1", port_);
  if (listener < 0) {
    problem = "cannot listen on 127.0.0.1";
    return false;
  }
  // A second loopback host for redirects that leave the server; where only
  // 127.0.0.1 answers, another port of it stands in.
  otherHost_ = "127.0.0.2";
  int other = Listen(otherHost_, otherPort_);
  if (other < 0) {
    otherHost_ = "127.0.0.1";
    other = Listen(otherHost_, otherPort_);
  }
  // Written atomically, so a test waiting for the port file never reads a partial number.
  if (!options_.portFile.empty() &&
      !WriteFileAtomic(options_.portFile, std::to_string(port_) + "\n")) {
    problem = "cannot write " + options_.portFile;
    close(listener);
    if (other >= 0) close(other);
    return false;
  }
  const int64_t startMs = MonotonicMs();
  Touch();
  while (!stop_) {
    const int64_t nowMs = MonotonicMs();
    // The server ends after idleSeconds without a new connection or header, or after maxSeconds in
    // all.
    if (nowMs - lastActivityMs_ > int64_t(options_.idleSeconds) * 1000 ||
        nowMs - startMs > int64_t(options_.maxSeconds) * 1000)
      break;
    pollfd fds[2] = {{listener, POLLIN, 0}, {other, POLLIN, 0}};
    // When the second listener failed, only the first pollfd is watched; the unused entry keeps
    // revents 0 and is skipped below.
    if (poll(fds, other >= 0 ? 2 : 1, kSliceMs) <= 0) continue;
    for (int index = 0; index < 2; ++index) {
      if (!(fds[index].revents & POLLIN)) continue;
      sockaddr_in peer{};
      socklen_t length = sizeof peer;
      const int fd = accept4(fds[index].fd, reinterpret_cast<sockaddr*>(&peer), &length,
                             SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) continue;
      Touch();
      // Finished workers are joined and dropped before counting, so that only running ones count
      // against kMaxWorkers.
      std::erase_if(workers_, [](const std::unique_ptr<TWorker>& worker) {
        if (!worker->done) return false;
        worker->thread.join();
        return true;
      });
      if (int(workers_.size()) >= kMaxWorkers) {
        close(fd);
        continue;
      }
      char address[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
      const std::string peerText =
          std::string(address) + ":" + std::to_string(ntohs(peer.sin_port));
      auto worker = std::make_unique<TWorker>();
      TWorker* raw = worker.get();
      // raw stays valid while the thread runs because workers_ owns the worker until it has been
      // joined.
      worker->thread = std::thread([this, fd, index, peerText, raw] {
        Serve(fd, index + 1, peerText);
        raw->done = true;
      });
      workers_.push_back(std::move(worker));
    }
  }
  // Set before the joins so that workers still waiting on slow or stalled clients give up.
  stop_ = true;
  close(listener);
  if (other >= 0) close(other);
  for (auto& worker : workers_)
    worker->thread.join();
  workers_.clear();
  // The lock is taken because writeProblem_ is also set under mutex_ by worker threads.
  std::lock_guard lock(mutex_);
  if (!writeProblem_.empty()) {
    problem = writeProblem_;
    return false;
  }
  return true;
}

// True when the whole time passed, false on stop or when the client hung up; POLLRDHUP reports a
// client that half-closed its side.
bool TUpdateServer::Pause(int fd, int64_t ms) {
  const int64_t until = MonotonicMs() + ms;
  for (;;) {
    if (stop_) return false;
    const int64_t left = until - MonotonicMs();
    if (left <= 0) return true;
    pollfd watch{fd, POLLRDHUP, 0};
    if (poll(&watch, 1, int(std::min<int64_t>(left, kSliceMs))) > 0 &&
        (watch.revents & (POLLRDHUP | POLLHUP | POLLERR)))
      return false;  // the client gave up
  }
}

// Non-blocking sends: on EAGAIN it waits up to one slice for room, and MSG_NOSIGNAL turns a closed
// peer into an error return instead of SIGPIPE.
bool TUpdateServer::SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    if (stop_) return false;
    const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(size_t(sent));
      continue;
    }
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    pollfd watch{fd, POLLOUT, 0};
    poll(&watch, 1, kSliceMs);
    if (watch.revents & (POLLERR | POLLHUP)) return false;
  }
  return true;
}

namespace {

// Reads what arrives within ms (in slices, ending early on stop): the count,
// 0 when the client closed or the connection failed, -1 for nothing in time.
ssize_t ReadSome(int fd, std::string& into, int ms, const std::atomic<bool>& stop) {
  const int64_t until = MonotonicMs() + ms;
  // Only one recv that succeeds is taken per call; callers loop for more.
  while (!stop) {
    char buffer[65536];
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got > 0) {
      into.append(buffer, size_t(got));
      return got;
    }
    // got == 0 is an orderly close by the client; any other error besides a would-block or an
    // interruption counts as failure too.
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return 0;
    const int64_t left = until - MonotonicMs();
    if (left <= 0) return -1;
    pollfd watch{fd, POLLIN, 0};
    poll(&watch, 1, int(std::min<int64_t>(left, kSliceMs)));
  }
  return -1;
}

void Reset(int fd) {
  // Linger on with a zero timeout makes close send a reset instead of a normal FIN.
  const linger abort{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  close(fd);
}

}  // namespace

// The first scenario in option order that fits the kind is used and its count lowered; with
// "listings:gzip*1" and then "slow", the first listings request gets gzip and later ones get slow.
std::optional<TScenario> TUpdateServer::TakeScenario(const std::string& kind, int listener) {
  // The second listener is where redirects lead; it always answers soundly.
  if (listener != 1) return std::nullopt;
  std::lock_guard lock(mutex_);
  for (TScenario& scenario : options_.scenarios) {
    if (scenario.remaining == 0) continue;
    if (!scenario.kind.empty() && scenario.kind != kind) continue;
    if (kListingFaults.count(scenario.name) && kind != "listings") continue;
    if (kListFaults.count(scenario.name) && kind != "chlist") continue;
    if (kPushFaults.count(scenario.name) && kind != "listings" && kind != "chlist") continue;
    // A count reaching 0 retires the scenario; a negative count is never lowered here.
    if (scenario.remaining > 0) --scenario.remaining;
    return scenario;
  }
  return std::nullopt;
}

void TUpdateServer::Serve(int fd, int listener, std::string peer) {
  const int one = 1;
  // Without delay, the small writes of the drip and chunked faults go out as separate segments.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  TRequest request;
  request.listener = listener;
  request.peer = peer;
  std::string buffer;
  size_t headerEnd = std::string::npos;
  // The head as a whole must arrive within idleSeconds, however the client spaces its bytes.
  const int64_t headerDeadline = MonotonicMs() + int64_t(options_.idleSeconds) * 1000;
  while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (buffer.size() > kMaxHeaderBlock || MonotonicMs() > headerDeadline || stop_ ||
        ReadSome(fd, buffer, kSliceMs * 5, stop_) == 0) {
      if (buffer.find("\r\n\r\n") != std::string::npos) continue;
      // A partial head is journaled only by its size and hash; a connection that sent nothing
      // leaves no trace.
      if (!buffer.empty())
        Journal("REQUEST " + std::to_string(++requests_) + " listener=" + std::to_string(listener) +
                " peer=" + peer + "\nINCOMPLETE length=" + std::to_string(buffer.size()) +
                " sha256=" + Sha256(buffer) + "\nEND\n");
      close(fd);
      return;
    }
  }
  Touch();
  request.number = ++requests_;
  const std::string head = buffer.substr(0, headerEnd);
  buffer.erase(0, headerEnd + 4);
  // Lines are split on LF and a trailing CR is stripped, so bare LF line ends inside the head are
  // accepted, though the head itself must end in CR LF CR LF.
  std::vector<std::string> lines = Split(head, '\n');
  for (std::string& line : lines)
    if (!line.empty() && line.back() == '\r') line.pop_back();
  request.line = lines[0];
  const std::vector<std::string> words = Split(request.line, ' ');
  // The request line must be exactly three space-separated words ending in an HTTP/1.x version;
  // "GET /x HTTP/2" is malformed.
  bool malformed = words.size() != 3 || words[2].rfind("HTTP/1.", 0) != 0;
  if (!malformed) {
    request.method = words[0];
    request.target = words[1];
  }
  // A header line without a colon marks the request malformed, but the other headers are still
  // kept for the journal.
  for (size_t i = 1; i < lines.size(); ++i) {
    const size_t colon = lines[i].find(':');
    if (colon == std::string::npos) {
      malformed = true;
      continue;
    }
    std::string value = lines[i].substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.erase(0, 1);
    request.headers.emplace_back(lines[i].substr(0, colon), value);
  }
  const size_t question = request.target.find('?');
  request.path = request.target.substr(0, question);
  if (question != std::string::npos) {
    for (const std::string& pair : Split(request.target.substr(question + 1), '&')) {
      request.queryPairs.push_back(pair);
      const size_t equals = pair.find('=');
      // emplace keeps the first value of a name: "ch=1&ch=2" leaves ch as "1".
      request.query.emplace(FormDecode(pair.substr(0, equals)),
                            equals == std::string::npos ? "" : FormDecode(pair.substr(equals + 1)));
    }
  }
  // Order decides: a POST to the shared path is an upload whatever its query, config=1 comes
  // before ch, and "?ch=5&chlist=1" is a listings request.
  if (malformed)
    request.kind = "bad";
  else if (request.path == kIsapiPath && request.method == "POST")
    request.kind = "upload";
  else if (request.path == kIsapiPath && request.Query("config") == "1")
    request.kind = "config";
  else if (request.path == kIsapiPath && request.Has("ch"))
    request.kind = "listings";
  else if (request.path == kIsapiPath && request.Has("chlist"))
    request.kind = "chlist";
  else if (request.path.rfind(kUpdatesFolder, 0) == 0)
    request.kind = "update";
  else
    request.kind = "other";
  // The scenario is taken before the body is read because reset changes how much of it is read.
  const std::optional<TScenario> scenario = TakeScenario(request.kind, listener);
  const std::string fault = scenario ? scenario->name : "";

  const std::string lengthText = request.Header("Content-Length");
  if (!lengthText.empty()) {
    const auto declared = Number(lengthText);
    // "12a" or "-5" give -2, which below turns the request into a bad one.
    request.declaredLength = declared && *declared >= 0 ? *declared : -2;
  }
  if (request.declaredLength > kMaxRequestBody) request.declaredLength = -2;
  if (request.declaredLength == -2) request.kind = "bad";
  // A reset upload is cut in the middle of its body.
  const int64_t wanted = fault == "reset" && request.declaredLength > 0
                             ? request.declaredLength / 2
                             : std::max<int64_t>(request.declaredLength, 0);
  while (int64_t(buffer.size()) < wanted) {
    // Reading stops when the client pauses longer than kBodyGapMs or closes; the shortfall shows
    // as complete=0.
    if (ReadSome(fd, buffer, kBodyGapMs, stop_) <= 0) break;
    Touch();
  }
  request.bodyComplete = int64_t(buffer.size()) >= wanted;
  // The body is capped at what was declared; a POST's extra bytes are counted as trailing instead.
  request.body = buffer.substr(0, size_t(std::min<int64_t>(wanted, int64_t(buffer.size()))));
  if (request.method == "POST" && fault != "reset") {
    // The client counts its closing CR LF out of the length; note what came.
    std::string trailing = buffer.substr(request.body.size());
    // Waits up to kTrailingWaitMs for each further read and stops at 64 bytes, so a client that
    // keeps sending cannot hold the worker.
    while (trailing.size() < kMaxTrailingBytes &&
           ReadSome(fd, trailing, kTrailingWaitMs, stop_) > 0) {
    }
    request.trailing = trailing.size();
  }

  std::string journal = "REQUEST " + std::to_string(request.number) +
                        " listener=" + std::to_string(listener) + " peer=" + peer + "\n";
  journal += "LINE " + Escape(request.line) + "\n";
  journal += "METHOD " + Escape(request.method) + "\nTARGET " + Escape(request.target) + "\nPATH " +
             Escape(request.path) + "\nKIND " + request.kind + "\n";
  for (const std::string& pair : request.queryPairs)
    journal += "QUERY " + Escape(pair) + "\n";
  for (const auto& [field, value] : request.headers)
    journal += "HEADER " + Escape(field) + ": " + Escape(value) + "\n";
  journal += "BODY length=" + std::to_string(request.body.size()) +
             " declared=" + std::to_string(request.declaredLength) +
             " trailing=" + std::to_string(request.trailing) +
             " complete=" + (request.bodyComplete ? "1" : "0") + " sha256=" + Sha256(request.body) +
             "\n";

  TAnswer answer;
  // The journal block is finished before the reset, since no answer follows.
  if (fault == "reset") {
    journal += "ANSWER reset scenario=reset\nEND\n";
    Journal(journal);
    Reset(fd);
    return;
  }
  // A bad or incomplete request gets 400 before any kind's answer is built, though the error500
  // and redirect faults below still replace it.
  if (request.kind == "bad" || !request.bodyComplete) {
    answer.status = 400;
    answer.contentType = "text/html";
    answer.body = HtmlPage(400);
    answer.sound = false;
  } else if (request.kind == "upload") {
    answer = UploadAnswer(request, journal);
    if (fault == "error500") answer.sound = false;
  } else {
    answer = BuildAnswer(request, scenario);
  }
  // Status faults act after the answer is built: redirect-loop points back at the same server and
  // target, so it repeats while the scenario lasts, while redirect-other leads to the second
  // listener, where no scenario applies.
  if (fault == "error500") {
    answer.status = 500;
    answer.contentType = "text/html";
    answer.body = HtmlPage(500);
  } else if (fault == "redirect-loop") {
    answer.status = 302;
    answer.location = "http://127.0.0.1:" + std::to_string(port_) + request.target;
  } else if (fault == "redirect-other") {
    answer.status = 302;
    answer.location = "http://" + otherHost_ + ":" + std::to_string(otherPort_) + request.target;
  }
  // A 302 always carries this HTML page, whatever body the kind's answer had.
  if (answer.status == 302) {
    answer.contentType = "text/html";
    answer.body = HtmlPage(302);
  }
  // Any fault in kUnsoundFaults, or any status other than 200, makes the answer unsound, so it
  // neither stores uploads nor counts toward the expectation.
  if (kUnsoundFaults.count(fault) || answer.status != 200) answer.sound = false;
  // Stored before the answer goes out, so a client that saw it can find it.
  if (answer.sound && !answer.storeId.empty()) StoreUpload(answer.storeId, answer.storeBytes);
  // The expectation is updated before delivery, so it can already name channels that a stalled or
  // dripped answer has not delivered yet.
  if (!answer.channels.empty() && answer.sound) RecordExpectation(answer.channels);
  journal +=
      "ANSWER " + std::to_string(answer.status) + " kind=" + request.kind +
      " scenario=" + (fault.empty() ? "none" : fault) + " sound=" + (answer.sound ? "1" : "0") +
      " bytes=" + std::to_string(answer.body.size()) + " sha256=" + Sha256(answer.body) + "\nEND\n";
  // The journal is written before delivery, so a block appears even when the client gives up
  // during a slow answer.
  Journal(journal);
  Deliver(fd, answer, fault);
}

// Body faults are applied only to 200 answers and in this order: unclosed or two-tops, then the zl
// archive, then truncation, so a truncated zl answer cuts the archive itself.
TUpdateServer::TAnswer TUpdateServer::BuildAnswer(const TRequest& request,
                                                  const std::optional<TScenario>& scenario) {
  const std::string fault = scenario ? scenario->name : "";
  TAnswer answer;
  if (request.kind == "listings")
    answer = ListingsAnswer(request, fault);
  else if (request.kind == "chlist")
    answer = ChannelListAnswer(request, fault);
  else if (request.kind == "config")
    answer = ConfigAnswer(request);
  else if (request.kind == "update")
    answer = UpdateAnswer(request);
  else {
    answer.status = 404;
    answer.contentType = "text/html";
    answer.body = HtmlPage(404);
    return answer;
  }
  if (answer.status != 200) return answer;
  if (fault == "unclosed") {
    // Everything from the last "</" onwards is dropped, so a body ending in "</LISTINGS>\r\n"
    // loses its closing tag and line end.
    const size_t close = answer.body.rfind("</");
    if (close != std::string::npos) answer.body.resize(close);
  } else if (fault == "two-tops") {
    answer.body += "<SECOND/>\r\n";
  }
  const bool xml = request.kind == "listings" || request.kind == "chlist";
  // zl-badcrc packs the answer into an archive even when the request did not ask for zl=1.
  if (xml && (request.Query("zl") == "1" || fault == "zl-badcrc"))
    answer.body = ZlArchive("answer.xml", answer.body, FileTimeOf(Now()), fault == "zl-badcrc");
  // A 1000-byte body keeps its first 600 bytes.
  if (fault == "truncated") answer.body.resize(size_t(double(answer.body.size()) * kFaultCutShare));
  return answer;
}

bool TUpdateServer::AccountOk(const std::string& id, const std::string& password) const {
  // With no accounts configured, any id and password are accepted.
  if (options_.accounts.empty()) return true;
  const auto found = options_.accounts.find(id);
  return found != options_.accounts.end() && found->second == password;
}

TUpdateServer::TAnswer TUpdateServer::ListingsAnswer(const TRequest& request,
                                                     const std::string& fault) {
  TAnswer answer;
  // Bad credentials still get status 200, with the error carried in the XML.
  if (!AccountOk(request.Query("id"), request.Query("pwd"))) {
    answer.body = ErrorXml("Invalid user id or password");
    return answer;
  }
  TListingRequest listing;
  // Empty ids are dropped: "1,,2" asks for 1 and 2.
  for (const std::string& id : Split(request.Query("ch"), ','))
    if (!id.empty()) listing.ids.push_back(id);
  const auto forced = ParseStamp(request.Query("forcetime"));
  // A readable forcetime overrides the server's own clock for this listing.
  listing.now = forced ? *forced : Now();
  const auto days = Number(request.Query("days"));
  // Only 1 to options_.days - 1 is taken as sent; with days set to 7, "3" gives 3, while "9", "0"
  // or "x" give 7.
  listing.days = days && *days > 0 && *days < options_.days ? int(*days) : options_.days;
  const auto notes = Number(request.Query("notes"));
  // Only 1 or 2 are taken; any other value means 0.
  listing.notes = notes && (*notes == 1 || *notes == 2) ? int(*notes) : 0;
  listing.gmt = request.Query("gmt") == "1";
  const auto bias = Number(request.Query("bias"));
  // The bias must lie strictly between -1440 and 1440 minutes, otherwise it is 0.
  listing.biasMinutes = bias && *bias > -1440 && *bias < 1440 ? int(*bias) : 0;

  TListingExtras extras;
  if (fault == "defer") {
    extras.deferTime = options_.deferTime;
    extras.deferLoad = options_.deferLoad;
    extras.deferMaxLoad = options_.deferMaxLoad;
  } else if (fault == "hostile-channel") {
    extras.extraIds = kHostileIds;
  } else if (fault == "hostile-map") {
    extras.mapIds = kHostileIds;
  } else if (fault == "unrequested") {
    extras.extraIds = {"NOTASKED"};
  } else if (fault == "push-config") {
    // The stored upload of the requesting id, or the empty archive when none is kept, goes into
    // the listing as hex lines.
    extras.configHex = HexLines(StoredUpload(request.Query("id")));
  } else if (fault == "partial") {
    extras.partial = true;
  } else if (fault == "hostile-warning") {
    extras.warning = kHostileWarning;
  }
  TListingAnswer listingAnswer = ListingsXml(listing, extras);
  answer.body = std::move(listingAnswer.xml);
  answer.channels = std::move(listingAnswer.channels);
  return answer;
}

TUpdateServer::TAnswer TUpdateServer::ChannelListAnswer(const TRequest& request,
                                                        const std::string& fault) {
  TAnswer answer;
  if (!AccountOk(request.Query("id"), request.Query("pwd"))) {
    answer.body = ErrorXml("Invalid user id or password");
    return answer;
  }
  // Stations are listed only for chlist=1; any other value, or the empty-list fault, gives an
  // empty list.
  const bool wanted = request.Query("chlist") == "1" && fault != "empty-list";
  answer.body = ChannelListXml(Stations(wanted ? options_.channels : 0));
  if (fault == "push-config") {
    // The configuration goes just before the closing CHANNELS tag, so it stays inside the list
    // element.
    const size_t close = answer.body.rfind("</CHANNELS>");
    answer.body.insert(
        close, "<CONFIG>\r\n" + HexLines(StoredUpload(request.Query("id"))) + "</CONFIG>\r\n");
  }
  return answer;
}

TUpdateServer::TAnswer TUpdateServer::UploadAnswer(const TRequest& request,
                                                   std::string& journalLines) {
  TAnswer answer;
  // An upload starts unsound; only a stored upload ends sound.
  answer.sound = false;
  // An empty boundary is handed to ParseMultipart like any other.
  const std::string boundary = BoundaryOf(request.Header("Content-Type"));
  const TMultipart multipart = ParseMultipart(request.body, boundary);
  journalLines += "MULTIPART boundary=" + Escape(boundary) +
                  " parts=" + std::to_string(multipart.parts.size()) +
                  " closed=" + (multipart.closed ? "1" : "0") + "\n";
  for (const std::string& problem : multipart.problems)
    journalLines += "PROBLEM " + Escape(problem) + "\n";
  std::map<std::string, std::string> fields;
  const TPart* file = nullptr;
  size_t index = 0;
  for (const TPart& part : multipart.parts) {
    ++index;
    journalLines +=
        "PART " + std::to_string(index) + " disposition=" + Escape(part.disposition) +
        " name=" + Escape(part.name) + " filename=" + Escape(part.fileName) +
        " type=" + Escape(part.contentType) + " declared=" + std::to_string(part.declaredLength) +
        " length=" + std::to_string(part.content.size()) + " sha256=" + Sha256(part.content) + "\n";
    for (const std::string& line : part.headerLines)
      journalLines += "PARTHEADER " + std::to_string(index) + " " + Escape(line) + "\n";
    // Parts without a file name are form fields, and the first value of a name is kept; among file
    // parts, the last one named "config" wins.
    if (part.fileName.empty()) {
      journalLines += "PARTVALUE " + std::to_string(index) + " " + Escape(part.content) + "\n";
      fields.emplace(part.name, part.content);
    } else if (part.name == "config") {
      file = &part;
    }
  }
  // Any multipart problem, a missing closing delimiter or no config file part rejects the upload.
  if (!multipart.problems.empty() || !multipart.closed || !file) {
    answer.status = 400;
    answer.body = ErrorXml("Malformed upload");
    return answer;
  }
  // The archive check only feeds the journal; a bad archive is still accepted and stored.
  const TZlCheck check = CheckZlArchive(file->content);
  journalLines += "ARCHIVE " + std::string(check.ok ? "ok" : "bad") +
                  " entries=" + std::to_string(check.entries.size()) +
                  (check.ok ? "" : " problem=" + Escape(check.problem)) + "\n";
  for (const TZlEntry& entry : check.entries)
    journalLines += "ENTRY " + Escape(entry.name) + " size=" + std::to_string(entry.originalSize) +
                    " stored=" + std::to_string(entry.storedSize) + "\n";
  // A missing id or pwd field reads as empty.
  const std::string id = fields["id"];
  if (!AccountOk(id, fields["pwd"])) {
    answer.status = 403;
    answer.body = ErrorXml("Invalid user id or password");
    return answer;
  }
  // Only ids of 1 to 11 ASCII digits are stored, which keeps them safe to use as file names under
  // uploadDir.
  const bool plainId =
      !id.empty() && id.size() < 12 &&
      std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isdigit(c); });
  if (plainId) {
    journalLines += "STORE " + id + "\n";
    answer.storeId = id;
    answer.storeBytes = file->content;
  }
  // An accepted upload with any other id still gets the OK body but is not stored and is marked
  // unsound.
  answer.sound = plainId;
  answer.body = "<?xml version=\"1.0\"?>\r\n<UPLOAD STATUS=\"OK\" BYTES=\"" +
                std::to_string(file->content.size()) + "\"/>\r\n";
  return answer;
}

// Answers the bytes last stored for the id, or the empty archive of StoredUpload, as an octet
// stream.
TUpdateServer::TAnswer TUpdateServer::ConfigAnswer(const TRequest& request) {
  TAnswer answer;
  answer.contentType = "application/octet-stream";
  if (!AccountOk(request.Query("id"), request.Query("pwd"))) {
    answer.status = 403;
    answer.contentType = "text/html";
    answer.body = HtmlPage(403);
    return answer;
  }
  answer.body = StoredUpload(request.Query("id"));
  return answer;
}

TUpdateServer::TAnswer TUpdateServer::UpdateAnswer(const TRequest& request) {
  TAnswer answer;
  // "/updates/pkg-1.TXT" gives stem "pkg-1" and extension ".txt", since the extension is lowered;
  // "/updates/a.b.zl" has stem "a.b", which is not plain, and gets 404.
  const std::string name = request.path.substr(std::string_view(kUpdatesFolder).size());
  const size_t dot = name.rfind('.');
  const std::string stem = name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : Lower(name.substr(dot));
  const bool plain = !stem.empty() && std::all_of(stem.begin(), stem.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '-';
  });
  if (plain && extension == ".txt") {
    answer.contentType = "text/plain";
    // The definition names the matching .zl on the main listener's port, so a client that follows
    // it comes back here.
    answer.body =
        DefinitionText("http://127.0.0.1:" + std::to_string(port_) + kUpdatesFolder + stem + ".zl",
                       options_.offerVersion);
  } else if (plain && extension == ".zl") {
    answer.contentType = "application/octet-stream";
    // The archive holds one entry named after the stem, a shell script that exits 0.
    answer.body = ZlArchive(stem, "#!/bin/sh\nexit 0\n", FileTimeOf(Now()));
  } else {
    answer.status = 404;
    answer.contentType = "text/html";
    answer.body = HtmlPage(404);
  }
  return answer;
}

// Opened per block under the mutex, so blocks from concurrent workers never interleave.
void TUpdateServer::Journal(const std::string& block) {
  if (options_.journalFile.empty()) return;
  std::lock_guard lock(mutex_);
  FILE* file = std::fopen(options_.journalFile.c_str(), "ab");
  const bool written = file && std::fwrite(block.data(), 1, block.size(), file) == block.size();
  // A failed open, write or close is remembered and makes Run report failure at the end.
  if ((file && std::fclose(file) != 0) || !written) WriteFailed(options_.journalFile);
}

// Only the first failure is kept; callers already hold mutex_.
void TUpdateServer::WriteFailed(const std::string& path) {
  if (writeProblem_.empty()) writeProblem_ = "cannot write " + path;
}

void TUpdateServer::RecordExpectation(const std::vector<TChannelSent>& channels) {
  std::lock_guard lock(mutex_);
  for (const TChannelSent& channel : channels)
    if (channel.sound) expected_[channel.id] = channel;
  if (options_.expectFile.empty()) return;
  // The whole expectation file is rewritten from expected_ each time, with one line per program.
  std::string text = "# channel\tgmt\tstart\tend\ttype\tflags\tname\tepisode\tnotes\n";
  for (const auto& [id, channel] : expected_) {
    for (const TProgram& program : channel.programs)
      text += Escape(id) + "\t" + (channel.gmt ? "1" : "0") + "\t" + program.start + "\t" +
              program.end + "\t" + std::to_string(program.type) + "\t" +
              std::to_string(program.flags) + "\t" + Escape(program.name) + "\t" +
              Escape(program.episode) + "\t" + Escape(program.notes) + "\n";
  }
  if (!WriteFileAtomic(options_.expectFile, text)) WriteFailed(options_.expectFile);
}

void TUpdateServer::StoreUpload(const std::string& id, const std::string& bytes) {
  std::lock_guard lock(mutex_);
  // Kept in memory first, so a later request in the same run finds the upload even when no upload
  // folder is set.
  uploads_[id] = bytes;
  const std::string path = options_.uploadDir + "/" + id + ".zl";
  if (!options_.uploadDir.empty() && !WriteFileAtomic(path, bytes)) WriteFailed(path);
}

// Memory first, then a file left in uploadDir by an earlier run, but only for plain numeric ids.
std::string TUpdateServer::StoredUpload(const std::string& id) {
  std::lock_guard lock(mutex_);
  const auto found = uploads_.find(id);
  if (found != uploads_.end()) return found->second;
  const bool plainId =
      !id.empty() && id.size() < 12 &&
      std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isdigit(c); });
  if (plainId && !options_.uploadDir.empty())
    if (auto bytes = ReadFile(options_.uploadDir + "/" + id + ".zl")) return *bytes;
  // Nothing kept for this user: an archive without entries.
  return std::string("\x5A\x4C\x1A\x1A\x5A\x1A\x4C\x1A", 8);
}

// The head always asks for Connection: close, since each connection carries one request.
void TUpdateServer::Deliver(int fd, const TAnswer& answer, const std::string& fault) {
  std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + ReasonOf(answer.status) +
                     "\r\nContent-Type: " + answer.contentType + "\r\nConnection: close\r\n";
  if (!answer.location.empty()) head += "Location: " + answer.location + "\r\n";
  std::string body = answer.body;
  if (fault == "gzip" || fault == "gzip-truncated") {
    body = Gzip(body);
    // gzip-truncated cuts the compressed stream, not the XML: 1000 compressed bytes keep 600.
    if (fault == "gzip-truncated") body.resize(size_t(double(body.size()) * kFaultCutShare));
    head += "Content-Encoding: gzip\r\n";
  }
  // Stall faults wait this long, which is as long as the whole run may last.
  const int64_t forever = int64_t(options_.maxSeconds) * 1000;
  bool open = true;
  // The declared length is really sent: with oversizeBytes at 200000, the 48 bytes of prefix and
  // suffix leave 199952 filler bytes, sent as three 65536-byte pieces and one of 3344.
  if (fault == "oversized") {
    const std::string prefix = "<?xml version=\"1.0\"?>\r\n<LISTINGS>\r\n";
    const std::string suffix = "</LISTINGS>\r\n";
    const int64_t total =
        std::max<int64_t>(options_.oversizeBytes, int64_t(prefix.size() + suffix.size()));
    open = SendAll(fd, head + "Content-Length: " + std::to_string(total) + "\r\n\r\n" + prefix);
    const std::string filler(kOversizePiece - 2, ' ');
    int64_t left = total - int64_t(prefix.size() + suffix.size());
    while (open && left > 0) {
      const size_t piece = size_t(std::min<int64_t>(left, int64_t(kOversizePiece)));
      std::string bytes =
          piece > 2 ? filler.substr(0, piece - 2) + "\r\n" : std::string(piece, ' ');
      open = SendAll(fd, bytes);
      left -= int64_t(piece);
    }
    if (open) SendAll(fd, suffix);
  } else if (fault == "chunked") {
    open = SendAll(fd, head + "Transfer-Encoding: chunked\r\n\r\n");
    size_t at = 0;
    int writes = 0;
    auto write = [&](const std::string& bytes) {
      if (!open) return;
      open = SendAll(fd, bytes);
      if (open && writes++ < kChunkPausedWrites) open = Pause(fd, kChunkPauseMs);
    };
    for (size_t n = 0; open && at < body.size(); ++n) {
      const size_t size = std::min(kChunkSizes[n % kChunkSizes.size()], body.size() - at);
      char sizeLine[32];
      // Only the first size line is lowercase hex with a chunk extension; later ones are
      // uppercase, so 4097 is written as "1001".
      std::snprintf(sizeLine, sizeof sizeLine, n == 0 ? "%zx;piece=first\r\n" : "%zX\r\n", size);
      const std::string chunk = sizeLine + body.substr(at, size) + "\r\n";
      // Split inside the size line and inside the data, where a reader that
      // expects whole lines or whole chunks per read goes wrong.
      const size_t first = 1;
      // For a 13-byte chunk with the size line "D\r\n", the writes are "D", bytes 1 to 8, then the
      // rest.
      const size_t second = std::max(first + 1, std::strlen(sizeLine) + size / 2);
      write(chunk.substr(0, first));
      write(chunk.substr(first, second - first));
      write(chunk.substr(second));
      at += size;
    }
    // The last chunk carries a trailer field, which a reader must skip before the final empty
    // line.
    write("0\r\nX-Trailer: end\r\n\r\n");
  } else {
    const std::string message =
        head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    if (fault == "stall") {
      // Nothing is sent; the wait ends at maxSeconds, on stop or when the client hangs up, and the
      // connection is then closed without a drain.
      Pause(fd, forever);
      open = false;
    } else if (fault == "drip") {
      for (size_t i = 0; open && i < message.size(); ++i) {
        open = SendAll(fd, message.substr(i, 1));
        // One byte per write, with dripMs between each pair of bytes.
        if (open && i + 1 < message.size()) open = Pause(fd, options_.dripMs);
      }
    } else if (fault == "stall-body") {
      // The head and the first half of the body are sent: a 100-byte body stops after 50 of its
      // bytes.
      open = SendAll(fd, message.substr(0, message.size() - body.size() / 2));
      Pause(fd, forever);
      open = false;
    } else if (fault == "close-early") {
      // The head and 60 percent of the body are sent, and the connection then closes normally as
      // if the answer were complete.
      open = SendAll(fd, message.substr(0, message.size() - body.size() +
                                               size_t(double(body.size()) * kFaultCutShare)));
    } else {
      // The whole answer is sent, but only after slowMs, and only if the client is still there.
      if (fault == "slow") open = Pause(fd, options_.slowMs);
      if (open) open = SendAll(fd, message);
    }
  }
  if (open) {
    // Half-closed first, so that what the client still sends does not turn
    // the close into a reset that could destroy the answer in flight.
    shutdown(fd, SHUT_WR);
    std::string ignored;
    const int64_t until = MonotonicMs() + kDrainMs;
    // The drain ends when the client closes, when it fails, on stop or after kDrainMs; data and
    // empty timeouts both keep it going.
    while (MonotonicMs() < until && ReadSome(fd, ignored, kSliceMs, stop_) != 0 && !stop_)
      ignored.clear();
  }
  close(fd);
}

}  // namespace zelvix::updateserver
