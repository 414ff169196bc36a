#include "common/notify/NotifySystem.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/log/Debug.h"
#include "common/shm/FileMapping.h"
#include "common/utils/TextUtils.h"
#include "platform/fs/Files.h"
#include "platform/registry/Registry.h"
#include "platform/text/Ansi.h"
#include "support/TempDir.h"
#include "tests/platform/ForkedChild.h"

namespace zelvix::common {
namespace {

using testing::ForkedChild;
using testing::TempDir;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(30);  // reached only when something is broken
constexpr double kStamp = 1.5;                        // 1899-12-31 12:00, bytes 00..00 F8 3F

std::string Hex(std::string_view bytes) {
  return HexDump(bytes, false);
}

std::string Unhex(std::string_view hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return bytes;
}

// A record read back field by field, through a cursor that never runs past
// its end.
struct Decoded {
  uint32_t signature = 0;
  double time = 0;
  std::string message;
  uint32_t flags = 0;
  std::vector<int32_t> integers;
  std::vector<std::string> texts;
  bool complete = false;

  static Decoded From(std::string_view bytes) {
    Decoded record;
    size_t pos = 0;
    auto word = [&](uint32_t& value) {
      if (bytes.size() - pos < 4) return false;
      std::memcpy(&value, bytes.data() + pos, 4);
      pos += 4;
      return true;
    };
    auto text = [&](std::string& value) {
      uint32_t length = 0;
      if (!word(length) || bytes.size() - pos < length) return false;
      value = bytes.substr(pos, length);
      pos += length;
      return true;
    };
    uint64_t timeBits = 0;
    uint32_t low = 0, high = 0, end = 1;
    if (!word(record.signature) || !word(low) || !word(high)) return record;
    timeBits = uint64_t(high) << 32 | low;
    std::memcpy(&record.time, &timeBits, 8);
    if (!text(record.message) || !word(record.flags)) return record;
    for (uint32_t flag : {kNotifyHasValue1, kNotifyHasValue2, kNotifyHasCode, kNotifyHasValue3}) {
      uint32_t value = 0;
      if ((record.flags & flag) && !word(value)) return record;
      if (record.flags & flag) record.integers.push_back(int32_t(value));
    }
    for (uint32_t flag = kNotifyHasText1; flag <= kNotifyHasSource; flag <<= 1) {
      std::string value;
      if ((record.flags & flag) && !text(value)) return record;
      if (record.flags & flag) record.texts.push_back(value);
    }
    record.complete = word(end) && end == 0 && pos == bytes.size();
    return record;
  }
};

struct JournalEntry {
  std::string path;  // "mailbox" or "udp"
  std::string record;
};

#ifdef ZELVIX_NOTIFY_SERVICE
// The service stand-in, run as its own process; ended with SIGTERM when the
// test is done with it.
class NotifyService {
 public:
  explicit NotifyService(std::vector<std::string> options = {}, std::string shmNamespace = {},
                         std::string journal = {})
      : journal_(journal.empty() ? dir_.path() + "journal" : std::move(journal)) {
    std::vector<std::string> arguments = {
        ZELVIX_NOTIFY_SERVICE, "--journal", journal_, "--port-file", portFile_,
        "--idle-ms",           "20000"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    child_ = std::make_unique<ForkedChild>([&] {
      if (!shmNamespace.empty()) setenv("ZELVIX_SHM_NAMESPACE", shmNamespace.c_str(), 1);
      std::vector<char*> argv;
      for (std::string& argument : arguments)
        argv.push_back(argument.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      return 98;
    });
    const auto deadline = Clock::now() + kPatience;
    while (!platform::FileExists(portFile_) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    port_ = uint16_t(std::stoi(platform::ReadWholeFile(portFile_).value_or("0")));
  }
  ~NotifyService() { Stop(); }

  uint16_t Port() const { return port_; }
  int Stop() {
    if (!child_) return -1;
    child_->Signal(SIGTERM);
    const int result = child_->Wait();
    child_.reset();
    return result;
  }
  // Ends the service at once, wherever it is.
  void Kill() {
    if (child_) child_->Kill();
    child_.reset();
  }
  std::string JournalText() const { return platform::ReadWholeFile(journal_).value_or(""); }

  // The lines written whole so far; a line still being written (no LF yet)
  // is not one of them.
  std::vector<JournalEntry> Entries() const {
    std::vector<JournalEntry> entries;
    std::istringstream journal(JournalText());
    std::string line;
    while (std::getline(journal, line)) {
      if (journal.eof()) break;  // the unfinished last line
      std::istringstream fields(line);
      std::string path, hex;
      if (fields >> path >> hex) entries.push_back({path, Unhex(hex)});
    }
    return entries;
  }
  // The journal once it holds count entries, or as it stands at the time-out.
  std::vector<JournalEntry> WaitForEntries(size_t count) const {
    const auto deadline = Clock::now() + kPatience;
    std::vector<JournalEntry> entries = Entries();
    while (entries.size() < count && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      entries = Entries();
    }
    return entries;
  }

 private:
  TempDir dir_;
  std::string journal_;
  std::string portFile_ = dir_.path() + "port";
  std::unique_ptr<ForkedChild> child_;
  uint16_t port_ = 0;
};
#endif

// A loopback socket that stands where the broadcast is pointed.
class LoopbackReceiver {
 public:
  LoopbackReceiver() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      port_ = ntohs(address.sin_port);
  }
  ~LoopbackReceiver() { close(fd_); }
  uint16_t Port() const { return port_; }
  std::optional<std::string> Receive(int timeoutMs = testing::kPatienceMs) const {
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, timeoutMs) != 1) return std::nullopt;
    char buffer[65536];
    const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
    if (got < 0) return std::nullopt;
    return std::string(buffer, size_t(got));
  }

 private:
  int fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  uint16_t port_ = 0;
};

// A client whose broadcasts stay on this machine.
std::unique_ptr<TNotifySystem> LoopbackClient(uint16_t port) {
  auto system = std::make_unique<TNotifySystem>();
  EXPECT_TRUE(system->SetBroadcastAddress("127.0.0.1"));
  system->Config().Port = port;
  return system;
}

TNotify NamedNotify(std::string name, std::u16string message = {}) {
  TNotify notify;
  notify.Time = kStamp;
  notify.Name = std::move(name);
  notify.Message = std::move(message);
  return notify;
}

uint32_t MailboxState(const TFileMapping& block) {
  return platform::WordAt<uint32_t>(block.DataArea(), kMailboxStateOffset).load();
}

TEST(NotifyRecord, LaysOutItsFieldsAsTheServiceReadsThem) {
  struct Row {
    const char* name;
    TNotify notify;
    std::string expected;
  };
  TNotify byName = NamedNotify("EV");
  TNotify byCode = NamedNotify("", u"h\u00e9");
  byCode.Code = 7;
  TNotify zeroCode = NamedNotify("N");
  zeroCode.Code = 0;
  TNotify every = NamedNotify("n", u"m");
  every.Value1 = 1;
  every.Value2 = -2;
  every.Value3 = 3;
  every.Code = 4;
  every.Text1 = "a";
  every.Text2 = "bb";
  every.Text3 = "\xE9";  // as stored, not converted
  every.Text4 = "d";
  every.Source = "src";
  const Row rows[] = {
      {"by name, empty message", byName,
       "01010000"
       "000000000000F83F"
       "00000000"
       "00001000"
       "020000004556"
       "00000000"},
      {"by code", byCode,
       "01010000"
       "000000000000F83F"
       "0300000068C3A9"
       "04000000"
       "07000000"
       "00000000"},
      {"a code of 0 is absent", zeroCode,
       "01010000000000000000F83F00000000"
       "00001000"
       "010000004E"
       "00000000"},
      {"every field in order", every,
       "01010000000000000000F83F010000006D"
       "0F003F00"
       "01000000FEFFFFFF0400000003000000"
       "0100000061"
       "020000006262"
       "01000000E9"
       "0100000064"
       "010000006E"
       "03000000737263"
       "00000000"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Hex(row.notify.Serialize()), row.expected);
    EXPECT_TRUE(Decoded::From(row.notify.Serialize()).complete);
  }
}

TEST(NotifyRecord, CarriesTheUtcTimeOfCreation) {
  platform::ScopedClockOverride clock([] { return int64_t(1'700'000'000'000); });
  EXPECT_EQ(TNotify().Time, platform::UnixMillisecondsToDateTime(1'700'000'000'000));
}

class NotifyConfigTest : public ::testing::Test {
 protected:
  void TearDown() override { Store({}, {}); }

  // Puts the machine and the user key in the registry store; an empty text
  // leaves that root without keys.
  static void Store(const std::string& machine, const std::string& user) {
    const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
    std::ofstream(platform::RegistryFilePath(platform::RegRoot::LocalMachine), std::ios::binary)
        << header << Keys("HKEY_LOCAL_MACHINE", machine);
    std::ofstream(platform::RegistryFilePath(platform::RegRoot::CurrentUser), std::ios::binary)
        << header << Keys("HKEY_CURRENT_USER", user);
  }
  // "%K" in text stands for the root and the settings key.
  static std::string Keys(const std::string& root, std::string text) {
    const std::string key = root + "\\Software\\Mervanic\\Notification System";
    for (size_t at = text.find("%K"); at != std::string::npos; at = text.find("%K", at))
      text.replace(at, 2, key);
    return text;
  }
};

TEST_F(NotifyConfigTest, ReadsMachineAndUserKeysWithTheUserKeyWinning) {
  const std::string machine =
      "[%K]\r\n\"FLAGS\"=dword:00000005\r\n\"PORT\"=dword:00000fa0\r\n\"SYSTEM\"=\"Main hall\"\r\n"
      "\"ID\"=\"m1\"\r\n\"EMAILSERVER\"=\"mail.example\"\r\n\r\n"
      "[%K\\EMAIL]\r\n\"COUNT\"=dword:00000002\r\n\r\n"
      "[%K\\EMAIL\\ITEM1]\r\n\"ADDR\"=\"ops@example.com\"\r\n\"FLAGS\"=dword:00000001\r\n\r\n"
      "[%K\\EMAIL\\ITEM2]\r\n\"ADDR\"=\"desk@example.com\"\r\n\r\n"
      "[%K\\NOTIFICATIONS]\r\n\"COUNT\"=\"1\"\r\n\r\n"
      "[%K\\NOTIFICATIONS\\ITEM1]\r\n\"CLASS\"=\"TDiskNotification\"\r\n\"NAME\"=\"Disk\"\r\n\r\n"
      "[%K\\NOTIFICATIONS\\ITEM1\\BASIC]\r\n\"FROM\"=\"C:\\\\\"\r\n\"TO\"=\"10\"\r\n"
      "\"COMPARE\"=dword:00000000\r\n\r\n";
  const std::string machineLists =
      " EMAIL=(COUNT=2 ITEM1=(ADDR=ops@example.com FLAGS=1) ITEM2=(ADDR=desk@example.com FLAGS=0))"
      " NOTIFICATIONS=(COUNT=1 ITEM1=(CLASS=TDiskNotification NAME=Disk BASIC=(FROM=C:\\ TO=10 "
      "COMPARE=0 CHECK=\"1899/12/30 00:00:00.000\" FAIL=\"1899/12/30 00:00:00.000\" "
      "SUCCESS=\"1899/12/30 00:00:00.000\" FLAGS=0)))";
  const std::string empty = "SYSTEM=\"\" UPLINK=\"\" ID=\"\" UPLINKID=\"\" EMAILSERVER=\"\"";
  struct Row {
    const char* name;
    std::string machine;
    std::string user;
    std::string expected;
  };
  const Row rows[] = {
      {"no keys", "", "",
       "FLAGS=0 PORT=3452 " + empty + " EMAIL=(COUNT=0) NOTIFICATIONS=(COUNT=0)"},
      {"machine key", machine, "",
       "FLAGS=5 PORT=4000 SYSTEM=\"Main hall\" UPLINK=\"\" ID=m1 UPLINKID=\"\" "
       "EMAILSERVER=mail.example" +
           machineLists},
      {"user port resets the machine's scalars, keeps its lists", machine,
       "[%K]\r\n\"PORT\"=dword:00001388\r\n", "FLAGS=0 PORT=5000 " + empty + machineLists},
      {"user list replaces the machine's", machine,
       "[%K]\r\n\"PORT\"=\"6000\"\r\n\r\n[%K\\EMAIL]\r\n\"COUNT\"=dword:00000001\r\n\r\n"
       "[%K\\EMAIL\\ITEM1]\r\n\"ADDR\"=\"me@example.com\"\r\n",
       "FLAGS=0 PORT=6000 " + empty + " EMAIL=(COUNT=1 ITEM1=(ADDR=me@example.com FLAGS=0))" +
           machineLists.substr(machineLists.find(" NOTIFICATIONS"))},
      {"user key alone", "", "[%K]\r\n\"UPLINK\"=\"up link\"\r\n\"UPLINKID\"=\"u\"\r\n",
       "FLAGS=0 PORT=3452 SYSTEM=\"\" UPLINK=\"up link\" ID=\"\" UPLINKID=u EMAILSERVER=\"\" "
       "EMAIL=(COUNT=0) NOTIFICATIONS=(COUNT=0)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Store(row.machine, row.user);
    TNotifyConfig config;
    config.Load();
    EXPECT_EQ(config.GetAsString(), row.expected);
    // The settings text reads back to the same settings.
    TNotifyConfig again;
    again.SetAsString(config.GetAsString());
    EXPECT_EQ(again.GetAsString(), row.expected);
  }
}

// Peak resident memory of this process in kilobytes.
long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST_F(NotifyConfigTest, HugeItemNumbersKeepTheGoodRulesAtBoundedCost) {
  constexpr long kBoundKilobytes = 64 * 1024;  // one entry per number would take gigabytes
  const std::string one = "ITEM1=(CLASS=TFileNotification NAME=one)";
  const std::string registryOne =
      "[%K\\NOTIFICATIONS\\ITEM1]\r\n\"CLASS\"=\"TFileNotification\"\r\n\"NAME\"=\"one\"\r\n\r\n";
  struct Row {
    const char* name;
    std::string text;      // for SetAsString; empty: from the registry
    std::string registry;  // the machine key
  };
  const Row rows[] = {
      {"text, highest number",
       "NOTIFICATIONS=(COUNT=2147483647 " + one +
           " ITEM2147483647=(CLASS=TDiskNotification NAME=last))",
       ""},
      {"text, twenty million",
       "NOTIFICATIONS=(COUNT=20000000 " + one +
           " ITEM20000000=(CLASS=TDiskNotification NAME=last))",
       ""},
      {"registry, highest number", "",
       "[%K\\NOTIFICATIONS]\r\n\"COUNT\"=dword:7fffffff\r\n\r\n" + registryOne +
           "[%K\\NOTIFICATIONS\\ITEM2147483647]\r\n\"CLASS\"=\"TDiskNotification\"\r\n"
           "\"NAME\"=\"last\"\r\n"},
      {"registry, twenty million", "",
       "[%K\\NOTIFICATIONS]\r\n\"COUNT\"=\"20000000\"\r\n\r\n" + registryOne +
           "[%K\\NOTIFICATIONS\\ITEM20000000]\r\n\"CLASS\"=\"TDiskNotification\"\r\n"
           "\"NAME\"=\"last\"\r\n"},
  };
  const long before = PeakKilobytes();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TNotifyConfig config;
    config.Notifications.push_back(std::make_unique<TFileNotification>());
    config.Notifications.back()->Name = u"held before";
    if (row.text.empty()) {
      Store(row.registry, "");
      EXPECT_NO_THROW(config.Load());
    } else {
      EXPECT_NO_THROW(config.SetAsString(row.text));
    }
    ASSERT_EQ(config.Notifications.size(), 2u);
    EXPECT_EQ(config.Notifications[0]->Name, u"one");
    EXPECT_EQ(config.Notifications[1]->Name, u"last");
    EXPECT_EQ(config.Notifications[1]->ClassName(), "TDiskNotification");
  }
  EXPECT_LT(PeakKilobytes() - before, kBoundKilobytes);
}

TEST(NotifyDestination, IsTheBroadcastAddressOnTheConfiguredPortWhenThatIsAPort) {
  TNotifySystem system;  // nothing is sent here
  const TNotifyDestination destination = system.Destination();
  EXPECT_EQ(destination.address, htonl(INADDR_BROADCAST));
  EXPECT_EQ(destination.port, 3452);
  struct Row {
    int32_t port;
    uint16_t expected;
  };
  for (const Row row : {Row{5000, 5000}, Row{1, 1}, Row{65535, 65535}, Row{0, 3452},
                        Row{65536, 3452}, Row{-1, 3452}, Row{70000, 3452}}) {
    SCOPED_TRACE(row.port);
    system.Config().Port = row.port;
    EXPECT_EQ(system.Destination().port, row.expected);
  }
  EXPECT_FALSE(system.SetBroadcastAddress("localhost"));
  EXPECT_TRUE(system.SetBroadcastAddress("127.255.255.255"));
  EXPECT_EQ(system.Destination().address, inet_addr("127.255.255.255"));
}

TEST(NotifyMailbox, AFreeSlotTakesTheRecordAtItsOffsetsAndABusyOneIsLeftAlone) {
  LoopbackReceiver receiver;
  TFileMapping block(kNotifyBlockName, kNotifyDataSize, false);
  auto system = LoopbackClient(receiver.Port());

  TNotify first = NamedNotify("first", u"one");
  const std::string record = first.Serialize();
  ASSERT_EQ(system->Send(first), kNotifySentToMailbox);
  const std::span<uint8_t> data = block.DataArea();
  EXPECT_EQ(Hex({reinterpret_cast<const char*>(data.data()), 8}),
            "01000000" + Hex(std::string{char(record.size()), 0, 0, 0}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data()) + 8, record.size()), record);

  for (uint32_t busy : {kMailboxWaiting, kMailboxWriting}) {
    SCOPED_TRACE(busy);
    platform::WordAt<uint32_t>(data, kMailboxStateOffset).store(busy);
    TNotify second = NamedNotify("second");
    EXPECT_EQ(system->Send(second), kNotifyBroadcast);
    EXPECT_EQ(receiver.Receive(), second.Serialize());
    EXPECT_EQ(MailboxState(block), busy);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data()) + 8, record.size()), record);
  }
}

TEST(NotifyMailbox, TheRoomIsWhatTheServicesBlockHolds) {
  constexpr int32_t kSmallBlock = 64;
  LoopbackReceiver receiver;
  TFileMapping block(kNotifyBlockName, kSmallBlock, false);
  auto system = LoopbackClient(receiver.Port());
  // 28 bytes of frame and the name: 56 bytes fill the 64-byte block exactly.
  TNotify fits = NamedNotify(std::string(28, 'f'));
  ASSERT_EQ(fits.Serialize().size(), size_t(kSmallBlock - 8));
  EXPECT_EQ(system->Send(fits), kNotifySentToMailbox);
  platform::WordAt<uint32_t>(block.DataArea(), kMailboxStateOffset).store(kMailboxFree);

  TNotify tooBig = NamedNotify(std::string(29, 'g'));
  EXPECT_EQ(system->Send(tooBig), kNotifyBroadcast);
  EXPECT_EQ(receiver.Receive(), tooBig.Serialize());
  EXPECT_EQ(MailboxState(block), kMailboxFree);
  // The closing guard of the block is untouched.
  EXPECT_EQ(
      platform::WordAt<uint32_t>(block.Handle().Bytes(), kBlockHeaderSize + kSmallBlock).load(),
      kBlockGuard);
}

TEST(NotifyMailbox, ARecordAbove4088BytesIsBroadcastWhateverTheBlockHolds) {
  constexpr int32_t kLargeBlock = 8192;
  constexpr size_t kFrame = 28;  // a named record with an empty message, less its name
  LoopbackReceiver receiver;
  TFileMapping block(kNotifyBlockName, kLargeBlock, false);
  auto system = LoopbackClient(receiver.Port());
  struct Row {
    size_t size;
    int expected;
  };
  const Row rows[] = {{29, kNotifySentToMailbox},   {4087, kNotifySentToMailbox},
                      {4088, kNotifySentToMailbox}, {4089, kNotifyBroadcast},
                      {4093, kNotifyBroadcast},     {5032, kNotifyBroadcast},
                      {8184, kNotifyBroadcast}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.size);
    platform::WordAt<uint32_t>(block.DataArea(), kMailboxStateOffset).store(kMailboxFree);
    TNotify notify = NamedNotify(std::string(row.size - kFrame, 'n'));
    const std::string record = notify.Serialize();
    ASSERT_EQ(record.size(), row.size);
    EXPECT_EQ(system->Send(notify), row.expected);
    if (row.expected == kNotifyBroadcast) {
      EXPECT_EQ(receiver.Receive(), record);
      EXPECT_EQ(MailboxState(block), kMailboxFree);
    } else {
      EXPECT_EQ(MailboxState(block), kMailboxWaiting);
      EXPECT_EQ(platform::WordAt<uint32_t>(block.DataArea(), kMailboxLengthOffset).load(),
                record.size());
    }
  }
}

// A sender stopped at any moment (while it attaches to the block, writes
// the slot or detaches) holds up no other sender: their records go by
// broadcast at once instead.
TEST(NotifyMailbox, AStoppedSenderDelaysNoOtherSender) {
  constexpr int kTries = 60;
  constexpr auto kBound = std::chrono::milliseconds(50);  // stopped senders used to hold for good
  constexpr auto kGiveUp = std::chrono::seconds(3);
  TFileMapping block(kNotifyBlockName, kNotifyDataSize, false);
  testing::Pipe started;
  ForkedChild sender([&] {
    auto system = LoopbackClient(9);           // the discard port: its broadcasts go nowhere
    const std::u16string message(2000, u'm');  // a longer write to stop it in
    system->Notify(u"stopped", message);
    started.Put('s');
    for (;;)
      system->Notify(u"stopped", message);
    return 0;
  });
  // Forked first: a child of a process with other threads may find their
  // locks held.
  // The service's part: free the slot whenever a record waits.
  struct Taker {
    std::atomic<bool> stop{false};
    std::thread thread;
    ~Taker() {
      stop.store(true);
      thread.join();
    }
  } taker;
  taker.thread = std::thread([&] {
    auto state = platform::WordAt<uint32_t>(block.DataArea(), kMailboxStateOffset);
    while (!taker.stop.load()) {
      if (state.load(std::memory_order_acquire) == kMailboxWaiting)
        state.store(kMailboxFree, std::memory_order_release);
      std::this_thread::yield();
    }
  });
  ASSERT_TRUE(started.Get().has_value());

  // The block's lock file, to see whether the stopped sender holds its gate.
  const int lockFile = shm_open((platform::ShmObjectName(kNotifyBlockName) + ".lock").c_str(),
                                O_RDWR | O_CLOEXEC, 0);
  ASSERT_GE(lockFile, 0);
  const auto gateHeld = [lockFile] {
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 1;
    return fcntl(lockFile, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  };

  LoopbackReceiver receiver;
  auto other = LoopbackClient(receiver.Port());
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> moment(0, 3000);  // microseconds
  Clock::duration longest{};
  int withGate = 0, whileWriting = 0;
  for (int tryNumber = 0; tryNumber < kTries; ++tryNumber) {
    SCOPED_TRACE(tryNumber);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    sender.Signal(SIGSTOP);
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, id_t(sender.Pid()), &info, WSTOPPED), 0);
    withGate += gateHeld() ? 1 : 0;
    whileWriting += MailboxState(block) == kMailboxWriting ? 1 : 0;

    Clock::duration took{};
    auto sent = std::async(std::launch::async, [&] {
      const auto start = Clock::now();
      const int result = other->Notify(u"other", u"on time");
      took = Clock::now() - start;
      return result;
    });
    const bool done = sent.wait_for(kGiveUp) == std::future_status::ready;
    sender.Signal(SIGCONT);  // releases a sender that waits for it, too
    EXPECT_TRUE(done);
    EXPECT_NE(sent.get(), kNotifyNotSent);
    longest = std::max(longest, took);
  }
  sender.Kill();
  close(lockFile);
  EXPECT_LT(longest, kBound);
  EXPECT_GT(withGate, 0);  // some stops did fall inside an attach or detach
  RecordProperty("LongestMicroseconds",
                 int(std::chrono::duration_cast<std::chrono::microseconds>(longest).count()));
  RecordProperty("StopsHoldingTheGate", withGate);
  RecordProperty("StopsWhileWriting", whileWriting);
}

TEST(NotifyMailbox, WithoutServiceNorListenerNothingRaises) {
  auto system = LoopbackClient(9);  // the discard port: nothing listens
  TNotify notify = NamedNotify("lost");
  const int result = system->Send(notify);
  EXPECT_TRUE(result == kNotifyBroadcast || result == kNotifyNotSent) << result;
}

TEST(NotifySystem, IsMadeOnceWhateverThreadsAskForIt) {
  std::vector<TNotifySystem*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = &NeedNotifySystem(); });
  for (auto& thread : threads)
    thread.join();
  for (TNotifySystem* system : seen)
    EXPECT_EQ(system, seen[0]);
}

#ifdef ZELVIX_NOTIFY_SERVICE
TEST(NotifyService, TakesRecordsFromAFreeSlot) {
  NotifyService service;
  auto system = LoopbackClient(service.Port());
  TNotify notify = NamedNotify("boxed", u"in the mailbox");
  EXPECT_EQ(system->Send(notify), kNotifySentToMailbox);
  const auto entries = service.WaitForEntries(1);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, "mailbox");
  EXPECT_EQ(entries[0].record, notify.Serialize());
  EXPECT_EQ(service.Stop(), 0);
}

TEST(NotifyService, ReceivesTheBroadcastWhenAbsentBusyOrTooSmall) {
  struct Row {
    const char* name;
    std::vector<std::string> options;
    bool otherNamespace;
    std::optional<uint32_t> slot;  // the state the slot must keep
  };
  const Row rows[] = {
      {"service absent", {}, true, std::nullopt},
      {"slot held with a record", {"--busy", "1"}, false, kMailboxWaiting},
      {"slot held by a writer", {"--busy", "2"}, false, kMailboxWriting},
      {"record too big for the block", {"--size", "40"}, false, kMailboxFree},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    NotifyService service(
        row.options, row.otherNamespace ? "zelvix-test-other." + std::to_string(getpid()) : "");
    auto system = LoopbackClient(service.Port());
    TNotify notify = NamedNotify("broadcast", u"over UDP");
    EXPECT_EQ(system->Send(notify), kNotifyBroadcast);
    const auto entries = service.WaitForEntries(1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].path, "udp");
    EXPECT_EQ(entries[0].record, notify.Serialize());
    if (row.slot) {
      TFileMapping block(kNotifyBlockName, kNotifyDataSize, true);
      EXPECT_EQ(MailboxState(block), *row.slot);
    }
  }
}

TEST(NotifyService, TakesNoMoreThanItsBlockHoldsWhateverLengthAWriterClaims) {
  NotifyService service({"--size", "64"});
  TFileMapping block(kNotifyBlockName, kNotifyDataSize, true);
  const std::span<uint8_t> data = block.DataArea();
  ASSERT_EQ(data.size(), 64u);
  std::memset(data.data() + kMailboxRecordOffset, 'r', data.size() - kMailboxRecordOffset);
  platform::WordAt<uint32_t>(data, kMailboxLengthOffset).store(100000);
  platform::WordAt<uint32_t>(data, kMailboxStateOffset).store(kMailboxWaiting);
  const auto entries = service.WaitForEntries(1);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].record, std::string(56, 'r'));
}

TEST(NotifyService, EveryRecordOfManyWritersArrivesExactlyOnce) {
  constexpr int kProcesses = 4;
  constexpr int kThreads = 4;
  constexpr int kRecords = 500;
  NotifyService service;
  const uint16_t port = service.Port();
  std::vector<std::unique_ptr<ForkedChild>> writers;
  for (int p = 0; p < kProcesses; ++p) {
    writers.push_back(std::make_unique<ForkedChild>([p, port] {
      auto system = LoopbackClient(port);
      std::atomic<int> failures{0};
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
          for (int n = 0; n < kRecords; ++n) {
            const std::string name =
                std::to_string(p) + "-" + std::to_string(t) + "-" + std::to_string(n);
            if (system->Notify(platform::AnsiToWide(name), u"load") == kNotifyNotSent) ++failures;
          }
        });
      }
      for (auto& thread : threads)
        thread.join();
      return failures.load() == 0 ? 0 : 1;
    }));
  }
  for (auto& writer : writers)
    EXPECT_EQ(writer->Wait(), 0);

  const size_t total = kProcesses * kThreads * kRecords;
  const auto entries = service.WaitForEntries(total);
  std::map<std::string, int> seen;
  size_t fromMailbox = 0;
  for (const JournalEntry& entry : entries) {
    const Decoded record = Decoded::From(entry.record);
    ASSERT_TRUE(record.complete);
    ASSERT_EQ(record.texts.size(), 1u);
    ++seen[record.texts[0]];
    if (entry.path == "mailbox") ++fromMailbox;
  }
  EXPECT_EQ(entries.size(), total);
  EXPECT_EQ(seen.size(), total);
  for (const auto& [name, count] : seen)
    EXPECT_EQ(count, 1) << name;
  EXPECT_GT(fromMailbox, 0u);

  // The slot is free again once the service has taken the last record.
  TFileMapping block(kNotifyBlockName, kNotifyDataSize, true);
  const auto deadline = Clock::now() + kPatience;
  while (MailboxState(block) != kMailboxFree && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(MailboxState(block), kMailboxFree);
  TNotify last = NamedNotify("after");
  EXPECT_EQ(LoopbackClient(port)->Send(last), kNotifySentToMailbox);
}

// Killed at any moment, the service leaves whole records only: a line it
// could not finish is never read, and the next run on the same journal
// removes it before it appends.
TEST(NotifyService, AKilledServiceLeavesWholeRecordsAndTheNextRunANewLine) {
  constexpr size_t kRecordSize = 3000;  // 6,000 hexadecimal digits a line
  constexpr int kMaxRecords = 500;      // a round's flood, still going at the kill
  TempDir dir;
  const std::string journal = dir.path() + "journal";
  size_t whole = 0;
  for (size_t round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    NotifyService service({}, {}, journal);
    auto system = LoopbackClient(service.Port());
    std::atomic<bool> stop{false};
    std::thread flood([&] {
      const std::string record = NamedNotify(std::string(kRecordSize, 'j')).Serialize();
      for (int sent = 0; sent < kMaxRecords && !stop.load(); ++sent)
        system->Broadcast(record);
    });
    service.WaitForEntries(whole + 2);
    service.Kill();
    stop.store(true);
    flood.join();
    const std::vector<JournalEntry> entries = service.Entries();
    ASSERT_GE(entries.size(), whole + 2);
    for (const JournalEntry& entry : entries)
      EXPECT_TRUE(Decoded::From(entry.record).complete);
    whole = entries.size();
  }
  std::ofstream(journal, std::ios::app | std::ios::binary) << "udp 0101";  // cut short
  NotifyService service({}, {}, journal);
  TNotify notify = NamedNotify("after");
  EXPECT_EQ(LoopbackClient(service.Port())->Send(notify), kNotifySentToMailbox);
  const std::vector<JournalEntry> entries = service.WaitForEntries(whole + 1);
  ASSERT_EQ(entries.size(), whole + 1);
  for (const JournalEntry& entry : entries)
    EXPECT_TRUE(Decoded::From(entry.record).complete);
  EXPECT_EQ(entries.back().record, notify.Serialize());
  const std::string text = service.JournalText();
  EXPECT_EQ(size_t(std::count(text.begin(), text.end(), '\n')), whole + 1);
  EXPECT_EQ(text.back(), '\n');
}

TEST(NotifyService, LogLinesOfTheNotificationKindsArriveRedacted) {
  NotifyService service;
  TNotifySystem& system = NeedNotifySystem();
  ASSERT_TRUE(system.SetBroadcastAddress("127.0.0.1"));
  system.Config().Port = service.Port();

  TDebugStartup startup;
  startup.arguments = {"program", "/DEBUG"};
  TDebug log(startup);
  TDebugInfo* byName = log.GetLogInfo("by-name.log", kDebugFlagUnresolved);
  byName->SetNotification(kDebugKindNotifyName, "LogEvent", 0);
  TDebugInfo* byCode = log.GetLogInfo("by-code.log", kDebugFlagUnresolved);
  byCode->SetNotification(kDebugKindNotifyCode, "", 42);
  byName->Write("login as admin pwd=hunter2 failed", false);
  byCode->Write("GET http://user:s3cret@host/x", false);

  const auto entries = service.WaitForEntries(2);
  ASSERT_EQ(entries.size(), 2u);
  // The second may overtake the first: it goes by broadcast while the first
  // still waits in the slot.
  const bool inOrder = Decoded::From(entries[0].record).flags == kNotifyHasName;
  const Decoded named = Decoded::From(entries[inOrder ? 0 : 1].record);
  EXPECT_EQ(named.message, "login as admin pwd=*** failed");
  EXPECT_EQ(named.flags, kNotifyHasName);
  EXPECT_EQ(named.texts, std::vector<std::string>{"LogEvent"});
  const Decoded coded = Decoded::From(entries[inOrder ? 1 : 0].record);
  EXPECT_EQ(coded.message, "GET http://user:***@host/x");
  EXPECT_EQ(coded.flags, kNotifyHasCode);
  EXPECT_EQ(coded.integers, std::vector<int32_t>{42});
  for (const JournalEntry& entry : entries)
    EXPECT_EQ(entry.record.find("hunter2"), std::string::npos);
}
#endif

}  // namespace
}  // namespace zelvix::common
