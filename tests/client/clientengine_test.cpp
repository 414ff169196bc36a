// The client's settings, single instance and operation gate.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "client/engine/ClientSettings.h"
#include "client/engine/Operations.h"
#include "client/engine/SingleInstance.h"
#include "platform/ForkedChild.h"
#include "platform/profile/Profile.h"
#include "platform/shm/NamedEvent.h"
#include "support/TempDir.h"

namespace zelvix::client {
namespace {

using testing::TempDir;

// Only plain decimal digits from 1 up to 2147483647 count; anything else gives 0, including one
// past the limit, a sign, a $ prefix, trailing text or an empty string.
TEST(ParseUserId, TakesOnlyPositive32BitIntegers) {
  struct Row {
    const char* name;
    const char* text;
    int32_t id;
  } rows[] = {
      {"plain", "12", 12},
      {"largest", "2147483647", 2147483647},
      {"one past the largest", "2147483648", 0},
      {"zero", "0", 0},
      {"negative", "-12", 0},
      {"plus sign", "+12", 0},
      {"trailing text", "12a", 0},
      {"hexadecimal", "$0C", 0},
      {"empty", "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ParseUserId(row.text), row.id);
  }
}

// Each row rewrites ini/zelvix.ini and reads it again, so no row sees another's values.
TEST(ReadClientSettings, ReadsIdPasswordFolderAndInterval) {
  TempDir dir;
  const std::string ini = dir.Make("ini/");
  const std::string program = dir.Make("program/");
  struct Row {
    const char* name;
    const char* content;
    int32_t userId;
    const char* listingPath;
    std::string listingFolder;
    double fullInterval;
  } rows[] = {
      {"full set",
       "[ID]\r\nID=42\r\nPassword=se "
       "cret\r\nFull=12\r\nDivide=4\r\n[Database]\r\nPath=/data/lst\r\n",
       42, "/data/lst\\", "/data/lst/", 3},
      {"empty path is the program folder", "[ID]\r\nID=7\r\n", 7, "", program, 11},
      {"relative path below the program folder", "[Database]\r\nPath=.\\Listings\\\r\n", 0,
       ".\\Listings\\", program + "Listings/", 11},
      {"divide 0", "[ID]\r\nDivide=0\r\nFull=8\r\n", 0, "", program, 8},
      {"negative id and divide", "[ID]\r\nID=-5\r\nDivide=-1\r\n", 0, "", program, 11},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    dir.Write("ini/zelvix.ini", row.content);
    // FullInterval is Full divided by Divide (12 / 4 = 3), and Full defaults to 11. A Divide of 0
    // or below leaves Full undivided, so 8 stays 8. ListingPath keeps the text as written, while
    // ListingFolder takes slashes and a trailing slash, is made relative to the program folder,
    // and is the program folder when the path is empty.
    const TClientSettings settings = ReadClientSettings(ini, program);
    EXPECT_EQ(settings.UserId, row.userId);
    // UserIdText follows UserId even when the id was missing or negative and came out as 0.
    EXPECT_EQ(settings.UserIdText, std::to_string(row.userId));
    EXPECT_EQ(settings.ListingPath, row.listingPath);
    EXPECT_EQ(settings.ListingFolder, row.listingFolder);
    EXPECT_DOUBLE_EQ(settings.FullInterval, row.fullInterval);
  }
  // The last row's file has no Password key, so the password is empty; a password with a space is
  // kept whole.
  EXPECT_EQ(ReadClientSettings(ini, program).Password, "");
  dir.Write("ini/zelvix.ini", "[ID]\r\nPassword=se cret\r\n");
  EXPECT_EQ(ReadClientSettings(ini, program).Password, "se cret");
}

// Two files are written: ZELVIXhall.INI, whose value differs only in case, and zelvix2.ini, which
// lacks the key. zelvix.ini already matches, and other.ini keeps its empty [Client] section.
TEST(PublishClientPath, WritesOnlyTheFilesThatDiffer) {
  TempDir dir;
  const std::string same = "[Client]\r\nPath=D:\\Lst\\\r\n";
  dir.Write("zelvix.ini", same);
  dir.Write("ZELVIXhall.INI", "[Client]\r\nPath=d:\\lst\\\r\n");  // differs in case
  dir.Write("zelvix2.ini", "[Display]\r\nSpeed=3\r\n");
  dir.Write("other.ini", "[Client]\r\n");
  struct stat before {};
  ASSERT_EQ(stat((dir.path() + "zelvix.ini").c_str(), &before), 0);

  EXPECT_EQ(PublishClientPath(dir.path(), "Path", "D:\\Lst\\"), 2);
  EXPECT_EQ(dir.Read("zelvix.ini"), same);
  struct stat after {};
  ASSERT_EQ(stat((dir.path() + "zelvix.ini").c_str(), &after), 0);
  // Replacing the file would give it a new inode, so an unchanged inode shows the equal file was
  // left alone.
  EXPECT_EQ(after.st_ino, before.st_ino) << "an equal file was replaced";
  for (const char* name : {"ZELVIXhall.INI", "zelvix2.ini"}) {
    EXPECT_EQ(platform::GetPrivateProfileStringA("Client", "Path", "", dir.path() + name),
              "D:\\Lst\\")
        << name;
  }
  EXPECT_EQ(dir.Read("other.ini"), "[Client]\r\n");
}

TEST(ClientOptions, RoundTripThroughTheRegistry) {
  // This needs a store where no options have been saved yet.
  EXPECT_EQ(LoadClientOptions(), std::nullopt) << "nothing without the key";
  const TClientOptions rows[] = {
      {true, true, false, true, 14},
      {true, false, true, false, 2},
      {false, true, true, true, 7},  // short notes alone are not kept
  };
  for (const TClientOptions& options : rows) {
    SaveClientOptions(options);
    TClientOptions expected = options;
    // ShortNotes is kept only together with GetNotes, so the expected value clears it whenever
    // GetNotes is off.
    if (!expected.GetNotes) expected.ShortNotes = false;
    EXPECT_EQ(LoadClientOptions(), expected);
  }
  SetAutoLoad(true, "/opt/zelvix/ZelvixClt");
  EXPECT_TRUE(AutoLoadRegistered());
  SetAutoLoad(false, "");
  EXPECT_FALSE(AutoLoadRegistered());
}

TEST(InstanceBlock, SecondStartAsksTheFirstAndEnds) {
  // A claim made while a holder exists fails and leaves a bring-to-front request, which the holder
  // takes exactly once.
  auto first = TInstanceBlock::Claim();
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(first->TakeBringToFront());
  EXPECT_EQ(TInstanceBlock::Claim(), nullptr);
  EXPECT_TRUE(first->TakeBringToFront());
  EXPECT_FALSE(first->TakeBringToFront()) << "the request is taken once";
  first.reset();
  EXPECT_NE(TInstanceBlock::Claim(), nullptr) << "the block went with its holder";
}

TEST(InstanceBlock, FirstInstanceKilledOutrightBlocksNoLaterStart) {
  testing::Pipe ready;
  testing::Pipe asked;
  testing::ForkedChild first([&] {
    auto block = TInstanceBlock::Claim();
    // Without the block the child ends with 1 and never writes to ready, so the parent's wait
    // fails.
    if (!block) return 1;
    ready.Put('r');
    for (;;) {
      if (block->TakeBringToFront()) asked.Put('a');
      usleep(1000);
    }
  });
  ASSERT_EQ(ready.Get(), 'r');
  EXPECT_EQ(TInstanceBlock::Claim(), nullptr);
  EXPECT_EQ(asked.Get(), 'a') << "the running instance was not asked to the front";

  // The block must not rest on its holder's cleanup, since a killed process runs none.
  first.Kill();  // SIGKILL: nothing of the first instance cleans up
  EXPECT_NE(TInstanceBlock::Claim(), nullptr);
}

TEST(DisplayErrorEvent, SeesTheViewersSignalUntilReset) {
  TDisplayErrorEvent client;
  EXPECT_FALSE(client.Signalled());
  {
    // The viewer opens, sets and closes the event.
    auto viewer = platform::NamedEvent::Create(kDisplayErrorEventName, true, false);
    // The client's event already exists, so the viewer opens that event instead of making a new
    // one.
    ASSERT_TRUE(viewer->AlreadyExisted());
    viewer->Set();
  }
  EXPECT_TRUE(client.Signalled());
  EXPECT_TRUE(client.Signalled()) << "manual reset: seeing it does not clear it";
  client.Reset();
  EXPECT_FALSE(client.Signalled());
}

class OperationGateTest : public ::testing::Test {
 protected:
  std::vector<std::string> log_;
  std::vector<bool> timer_;
  // The gate reports refused operations through the first callback and switches the timer through
  // the second, and the fixture records both in order.
  TOperationGate gate_{[this](const std::string& line) { log_.push_back(line); },
                       [this](bool on) { timer_.push_back(on); }};
};

TEST_F(OperationGateTest, OneOperationAtATimeWithTheTimerHeldByACount) {
  bool innerRan = false;
  EXPECT_TRUE(gate_.Run("Update", [&] {
    EXPECT_TRUE(gate_.Busy());
    // A click on "Now" inside the update's network wait.
    EXPECT_FALSE(gate_.Run("Update Now", [&] { innerRan = true; }));
    TOperationGate::TimerHold nested(gate_);
    // Run holds the timer once, and the nested hold makes 2. The timer goes off at the first hold
    // and on only when the count is back to 0, which gives exactly false then true.
    EXPECT_EQ(gate_.TimerHolds(), 2);
  }));
  EXPECT_FALSE(innerRan);
  EXPECT_EQ(log_, std::vector<std::string>{"Update Now ignored: another operation is running"});
  EXPECT_EQ(timer_, (std::vector<bool>{false, true}))
      << "the nested hold switched the timer on early";
  EXPECT_FALSE(gate_.Busy());

  // An operation that fails still frees the gate and the timer.
  EXPECT_THROW(gate_.Run("Update", [] { throw std::runtime_error("x"); }), std::runtime_error);
  EXPECT_FALSE(gate_.Busy());
  EXPECT_EQ(gate_.TimerHolds(), 0);
}

TEST_F(OperationGateTest, ExitDuringAWaitEndsItAndRunsNothingMore) {
  int waitsLeft = 0;
  EXPECT_THROW(gate_.Run("Update",
                         [&] {
                           for (waitsLeft = 3; waitsLeft > 0; --waitsLeft) {
                             if (waitsLeft == 2) gate_.Close();  // Exit from the tray menu
                             gate_.CheckClosing();
                           }
                         }),
               common::EAbort);
  // The loop passes once at 3 and counts down to 2. Close at 2 makes the next CheckClosing throw
  // EAbort before the count goes lower.
  EXPECT_EQ(waitsLeft, 2);
  EXPECT_FALSE(gate_.Run("Update", [] { FAIL() << "ran after exit"; }));
  // A closed gate refuses new runs and leaves the timer off.
  EXPECT_EQ(timer_, std::vector<bool>{false}) << "the timer came back on while closing";
}

}  // namespace
}  // namespace zelvix::client
