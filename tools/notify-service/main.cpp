// notify-service: takes event notifications as the outside notification
// service does: it creates the mailbox block, takes each record waiting
// there, and receives the broadcast datagrams on a loopback port. Every
// record goes to the journal as one line, "mailbox " or "udp " followed by
// its bytes in hexadecimal, written in one piece at once.
//
//   notify-service --journal PATH --port-file PATH [--size N] [--busy STATE]
//                  [--idle-ms N]
//
// --size gives the mailbox's data area (4096 unless given); --busy puts
// STATE (1 or 2) in the state word and then never takes a record, as a
// service that holds the slot. The port (bound on 127.0.0.1, chosen by the
// system) is written to the port file once everything is ready. The
// program ends on SIGTERM, SIGINT or SIGHUP, or after --idle-ms (5000 unless
// given) without a record. Exit codes: 0 done, 1 it could not start, 2 bad
// arguments.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/notify/NotifySystem.h"
#include "common/shm/FileMapping.h"
#include "common/utils/TextUtils.h"
#include "platform/fs/Files.h"

namespace {

using namespace zelvix::common;
using Clock = std::chrono::steady_clock;

constexpr int32_t kDefaultIdleMs = 5000;
constexpr int kWatchMs = 50;  // how often the idle limit is looked at
constexpr auto kMailboxPause = std::chrono::microseconds(50);
constexpr int kReceiveBufferBytes = 4 << 20;  // many writers broadcast at once
constexpr size_t kMaxDatagram = 65536;

std::optional<int32_t> ParseInt(std::string_view text) {
  int32_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return number;
}

int Usage(const char* problem) {
  std::fprintf(stderr,
               "notify-service: %s\nusage: notify-service --journal PATH --port-file PATH "
               "[--size N] [--busy STATE] [--idle-ms N]\n",
               problem);
  return 2;
}

// Each line goes to the file in one write to a descriptor opened for
// appending, so no other line comes between its parts and a service killed
// between two records leaves whole lines only. A kill during one large write
// may still cut it inside the kernel: readers take only lines that end with
// LF, and the next run removes the unfinished one before it appends.
class Journal {
 public:
  explicit Journal(int fd) : fd_(fd) {}
  void Record(const char* path, std::string_view bytes) {
    const std::string line = std::string(path) + " " + HexDump(bytes, false) + "\n";
    std::lock_guard lock(mutex_);
    if (::write(fd_, line.data(), line.size()) != ssize_t(line.size()))
      std::fprintf(stderr, "notify-service: a journal line was not written whole\n");
    last_.store(Clock::now().time_since_epoch().count());
  }
  Clock::time_point LastRecord() const { return Clock::time_point(Clock::duration(last_.load())); }

 private:
  std::mutex mutex_;
  int fd_;
  std::atomic<Clock::rep> last_{Clock::now().time_since_epoch().count()};
};

// A service killed while it wrote a line may have left it unfinished (a
// kill can cut even one write inside the kernel): that record was never
// journaled whole, so the line is removed before this run appends.
bool DropUnfinishedLine(int fd) {
  constexpr off_t kChunk = 65536;
  off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0) return false;
  std::vector<char> chunk(static_cast<size_t>(kChunk));
  for (off_t keep = end; keep > 0;) {
    const off_t start = std::max<off_t>(0, keep - kChunk);
    const ssize_t got = ::pread(fd, chunk.data(), size_t(keep - start), start);
    if (got != keep - start) return false;
    for (off_t at = keep - 1; at >= start; --at) {
      if (chunk[size_t(at - start)] == '\n') return at + 1 == end || ::ftruncate(fd, at + 1) == 0;
    }
    keep = start;
  }
  return end == 0 || ::ftruncate(fd, 0) == 0;
}

// Takes every record that a writer hands over: reads the state with
// acquire, copies the record, frees the slot with a release store.
void TakeRecords(const TFileMapping& mapping, Journal& journal, const std::atomic<bool>& stop) {
  const std::span<uint8_t> mailbox = mapping.DataArea();
  auto state = zelvix::platform::WordAt<uint32_t>(mailbox, kMailboxStateOffset);
  auto length = zelvix::platform::WordAt<uint32_t>(mailbox, kMailboxLengthOffset);
  const size_t room = mailbox.size() - kMailboxRecordOffset;
  while (!stop.load()) {
    if (state.load(std::memory_order_acquire) != kMailboxWaiting) {
      std::this_thread::sleep_for(kMailboxPause);
      continue;
    }
    // A writer outside the protocol may claim more than the block holds.
    const size_t size = std::min<size_t>(length.load(std::memory_order_relaxed), room);
    const std::string record(reinterpret_cast<const char*>(mailbox.data()) + kMailboxRecordOffset,
                             size);
    state.store(kMailboxFree, std::memory_order_release);
    journal.Record("mailbox", record);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string journalPath, portFile;
  int32_t size = kNotifyDataSize;
  int32_t idleMs = kDefaultIdleMs;
  std::optional<int32_t> busy;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (i + 1 >= argc) return Usage("a value is missing");
    const std::string_view value = argv[++i];
    if (argument == "--journal") {
      journalPath = value;
    } else if (argument == "--port-file") {
      portFile = value;
    } else if (argument == "--size" || argument == "--busy" || argument == "--idle-ms") {
      const auto number = ParseInt(value);
      if (!number || *number < 0) return Usage("a number is wrong");
      if (argument == "--size") size = *number;
      if (argument == "--busy") busy = *number;
      if (argument == "--idle-ms") idleMs = *number;
    } else {
      return Usage(("unknown argument: " + std::string(argument)).c_str());
    }
  }
  if (journalPath.empty() || portFile.empty()) return Usage("--journal and --port-file are needed");
  if (size < int32_t(kMailboxRecordOffset)) return Usage("--size is too small for a mailbox");
  if (busy && *busy != int32_t(kMailboxWaiting) && *busy != int32_t(kMailboxWriting))
    return Usage("--busy takes 1 or 2");

  sigset_t ending;
  sigemptyset(&ending);
  for (int signal : {SIGTERM, SIGINT, SIGHUP})
    sigaddset(&ending, signal);
  sigprocmask(SIG_BLOCK, &ending, nullptr);
  const int signals = signalfd(-1, &ending, SFD_CLOEXEC);

  const int journalFile =
      ::open(journalPath.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (journalFile < 0 || signals < 0) {
    std::fprintf(stderr, "notify-service: cannot open %s\n", journalPath.c_str());
    return 1;
  }
  if (!DropUnfinishedLine(journalFile)) {
    std::fprintf(stderr, "notify-service: cannot repair %s\n", journalPath.c_str());
    return 1;
  }
  Journal journal(journalFile);

  const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t addressLength = sizeof address;
  ::setsockopt(udp, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
  if (udp < 0 || ::bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(udp, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0) {
    std::fprintf(stderr, "notify-service: cannot listen: %s\n", std::strerror(errno));
    return 1;
  }

  try {
    TFileMapping mapping(kNotifyBlockName, size, false);
    if (mapping.DataArea().size() < kMailboxRecordOffset) {
      std::fprintf(stderr, "notify-service: the mailbox block is unusable\n");
      return 1;
    }
    if (busy) {
      zelvix::platform::WordAt<uint32_t>(mapping.DataArea(), kMailboxStateOffset)
          .store(uint32_t(*busy));
    }
    // Ready once the port is known; a record put in the slot before the
    // taker runs simply waits there.
    zelvix::platform::AtomicWriteFile(portFile, std::to_string(ntohs(address.sin_port)));
    std::atomic<bool> stop{false};
    std::thread taker;
    if (!busy) taker = std::thread([&] { TakeRecords(mapping, journal, stop); });

    std::vector<char> datagram(kMaxDatagram);
    for (;;) {
      pollfd ready[2] = {{udp, POLLIN, 0}, {signals, POLLIN, 0}};
      ::poll(ready, 2, kWatchMs);
      if (ready[1].revents & POLLIN) break;
      if (ready[0].revents & POLLIN) {
        const ssize_t got = ::recv(udp, datagram.data(), datagram.size(), MSG_DONTWAIT);
        if (got >= 0) journal.Record("udp", std::string_view(datagram.data(), size_t(got)));
        continue;
      }
      if (Clock::now() - journal.LastRecord() > std::chrono::milliseconds(idleMs)) break;
    }
    stop.store(true);
    if (taker.joinable()) taker.join();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "notify-service: cannot make the mailbox: %s\n", error.what());
    return 1;
  }
  ::close(journalFile);
  ::close(udp);
  return 0;
}
