/*
 * Tests shared-memory blocks. It covers TFileMapping's frame of header words, data and a trailing
 * guard; how TFileMapping clamps a header size written by another program; and TSharedTokens' key
 * table with its capacity, count clamping and cross-process lock. An optional part runs the
 * weather feed program. ForeignBlock writes raw headers through SharedBlock so that it can stand
 * for other writers. Forked children are sequenced through pipes so that attaching, working and
 * exiting happen in a fixed order.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/shm/FileMapping.h"
#include "common/shm/SharedTokens.h"
#include "platform/ForkedChild.h"
#include "platform/shm/SharedBlock.h"
#include "support/Elapsed.h"

namespace zelvix::common {
namespace {

using platform::SharedBlock;
using platform::WordAt;
using testing::ElapsedMs;
using testing::ForkedChild;
using testing::Pipe;
using testing::ProgramChild;
using Clock = std::chrono::steady_clock;

constexpr int32_t kWeatherSize = 1024;
constexpr int32_t kWeatherCapacity = 84;

// Reads the word atomically at a byte offset into the whole mapping, frame included, not into the
// data area.
uint32_t HeaderWord(const TFileMapping& block, size_t offset) {
  return WordAt<uint32_t>(block.Handle().Bytes(), offset).load();
}

// A block made by some other program: raw bytes with a header that says
// whatever it likes.
std::unique_ptr<SharedBlock> ForeignBlock(const char* name, size_t length, int32_t headerSize,
                                          int32_t tableCount = 0) {
  // Headers are written only when the mapping is long enough for them: the size word needs 4
  // bytes, and the table count sits at data offset 4, just past the block header.
  return SharedBlock::CreateExclusive(name, length, [&](std::span<uint8_t> bytes) {
    if (bytes.size() >= 4) WordAt<int32_t>(bytes, kBlockSizeOffset).store(headerSize);
    if (bytes.size() >= kBlockHeaderSize + 8)
      WordAt<int32_t>(bytes, kBlockHeaderSize + 4).store(tableCount);
  });
}

TEST(TFileMapping, StampsANewBlockAndCountsItsAttachers) {
  // With the last argument true the block must already exist, so attaching before anyone has
  // created it throws.
  EXPECT_THROW(TFileMapping("Framed", 100, true), EAbort);
  auto first = std::make_unique<TFileMapping>("Framed", 100, false);
  EXPECT_EQ(first->Size(), 100);
  // 116 bytes is 12 header bytes (size, attacher count, guard), then 100 data bytes, then a 4-byte
  // trailing guard at offset 12 + 100 = 112.
  EXPECT_EQ(first->Handle().Length(), 116u);
  EXPECT_EQ(first->GetData(), first->View() + 12);
  EXPECT_EQ(HeaderWord(*first, 0), 100u);
  EXPECT_EQ(HeaderWord(*first, 4), 1u);
  EXPECT_EQ(HeaderWord(*first, 8), kBlockGuard);
  EXPECT_EQ(HeaderWord(*first, 112), kBlockGuard);

  // The block's own Size wins over the one asked for.
  auto second = std::make_unique<TFileMapping>("Framed", 500, false);
  EXPECT_EQ(second->Size(), 100);
  TFileMapping third("Framed", 0, true);
  // Each attacher raises the count word, and each destruction lowers it again.
  EXPECT_EQ(HeaderWord(third, 4), 3u);
  second.reset();
  EXPECT_EQ(HeaderWord(third, 4), 2u);
  first.reset();
  // A negative size is refused with EAbort even while the block exists.
  EXPECT_THROW(TFileMapping("Framed", -1, false), EAbort);
}

TEST(TFileMapping, ClampsTheHeadersSizeToTheMappedLength) {
  struct Row {
    const char* name;
    size_t length;
    int32_t headerSize;
    int32_t expected;
    bool mapped;
  } rows[] = {
      {"as created", 1040, 1024, 1024, true}, {"smaller than mapped", 1040, 100, 100, true},
      {"huge", 1040, 0x7FFFFFFF, 1024, true}, {"one past the guard", 1040, 1025, 1024, true},
      {"negative", 1040, -5, 0, true},        {"too short for a frame", 8, 4, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto foreign = ForeignBlock("Foreign", row.length, row.headerSize);
    ASSERT_NE(foreign, nullptr);
    // The size asked for is ignored. The header's size is cut to what the mapping can hold: 1040
    // mapped bytes minus the 16-byte frame gives 1024, a negative size gives 0, and an 8-byte
    // mapping gives no data area at all.
    TFileMapping block("Foreign", 1024, true);
    EXPECT_EQ(block.Size(), row.expected);
    EXPECT_EQ(block.GetData() != nullptr, row.mapped);
    EXPECT_EQ(block.DataArea().size(), size_t(row.expected));
  }
}

TEST(TSharedTokens, AddsAbsentKeysUntilTheTableIsFull) {
  TSharedTokens tokens("Tokens", kWeatherSize, false);
  const TTokenTable table = tokens.Table();
  EXPECT_EQ(table.Capacity(), kWeatherCapacity);
  // A lookup of an absent key appends it with no value, so the second lookup finds the same entry
  // and the count stays 1.
  EXPECT_EQ(tokens.GetToken(20), kNoTokenValue);
  EXPECT_EQ(tokens.GetToken(20), kNoTokenValue);
  EXPECT_EQ(table.Count(), 1);
  EXPECT_EQ(table.Key(0), 20);

  table.SetValue(0, 29315);
  table.SetExtra(0, 7);
  int32_t extra = 0;
  EXPECT_EQ(tokens.GetToken(20, &extra), 29315);
  EXPECT_EQ(extra, 7);

  // Fills the table with fresh keys until Count reaches the capacity.
  for (int32_t key = 1; table.Count() < kWeatherCapacity; ++key)
    tokens.GetToken(1000 + key);
  // With the table full, a new key is neither added nor found, and the trailing guard after the
  // data area is still intact.
  EXPECT_EQ(tokens.GetToken(-1), kNoTokenValue);
  EXPECT_EQ(table.Count(), kWeatherCapacity);
  EXPECT_EQ(table.Find(-1), -1);
  EXPECT_EQ(HeaderWord(tokens, 12 + kWeatherSize), kBlockGuard);
}

// A table whose header and count were written by a program that got them
// wrong: lookups stay inside the mapping and change nothing they should not.
TEST(TSharedTokens, ClampsTheEntryCountToTheTable) {
  struct Row {
    const char* name;
    int32_t headerSize;
    int32_t count;
    int32_t found;  // value of the key of entry 0, which holds 5
    bool appends;
  } rows[] = {
      {"sound table", kWeatherSize, 1, 5, true},
      {"huge count", kWeatherSize, 0x7FFFFFFF, 5, false},
      {"huge count and size", 0x7FFFFFFF, 0x7FFFFFFF, 5, false},
      {"negative count", kWeatherSize, -3, kNoTokenValue, false},
      {"count exactly full", kWeatherSize, kWeatherCapacity, 5, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto foreign =
        ForeignBlock("Counted", kWeatherSize + kBlockFrameSize, row.headerSize, row.count);
    TSharedTokens tokens("Counted", kWeatherSize, true);
    const TTokenTable table = tokens.Table();
    // Entry 0's key sits at data offset 8 and its value at offset 12. Offset 4 holds the count
    // that the foreign block wrote.
    WordAt<int32_t>(tokens.DataArea(), 8).store(33);  // entry 0: key 33, value 5
    WordAt<int32_t>(tokens.DataArea(), 12).store(5);

    // A huge count, or a count equal to the capacity, still finds entry 0 but leaves no room for
    // 44. A negative count finds nothing. Only the sound table appends 44 and raises the stored
    // count to 2; in every other row the bad count is left as written.
    EXPECT_EQ(tokens.GetToken(33), row.found);
    EXPECT_EQ(tokens.GetToken(44), kNoTokenValue);
    EXPECT_EQ(table.Find(44) >= 0, row.appends);
    EXPECT_EQ(WordAt<int32_t>(tokens.DataArea(), 4).load(), row.appends ? 2 : row.count);
  }
}

// Processes that create the table at once and then use it at the same time
// lose nothing: one of them creates it, and the lock keeps their appends and
// their changes of one value apart.
TEST(TSharedTokens, ForkedProcessesCreateAndShareOneTable) {
  constexpr int kChildren = 6;
  constexpr int kKeysEach = 12;
  constexpr int kIncrements = 3000;
  constexpr int32_t kCounterKey = -1;
  Pipe start, attached, go, reports, finish;
  std::vector<std::unique_ptr<ForkedChild>> children;
  for (int child = 0; child < kChildren; ++child) {
    children.push_back(std::make_unique<ForkedChild>([&, child] {
      // Each child closes its copies of these write ends, so that the parent's CloseWrite alone
      // gives the child's Get its end of file.
      start.CloseWrite();
      go.CloseWrite();
      finish.CloseWrite();
      start.Get();
      // All children attach at the same moment with create allowed, so exactly one of them may
      // create the block, and every one of them looks up the counter key.
      TSharedTokens tokens("Shared", kWeatherSize, false);
      tokens.GetToken(kCounterKey);
      attached.Put('A');
      go.Get();
      const TTokenTable table = tokens.Table();
      for (int round = 0; round < kIncrements; ++round) {
        // The lock guards the read-modify-write of the counter's extra. Exit code 3 reports a lock
        // time-out.
        if (!tokens.Lock(testing::kPatienceMs)) return 3;
        const int32_t counter = table.Find(kCounterKey);
        table.SetExtra(counter, table.Extra(counter) + 1);
        tokens.Unlock();
        // Each child adds 12 keys of its own (child*100 to child*100+11). Nobody sets values, so
        // any value found means the table was corrupted, which is reported as exit code 2.
        if (tokens.GetToken(child * 100 + round % kKeysEach) != kNoTokenValue) return 2;
      }
      reports.Put('D');
      finish.Get();
      return 0;
    }));
  }
  start.CloseWrite();
  for (int child = 0; child < kChildren; ++child)
    ASSERT_EQ(attached.Get(), 'A');
  go.CloseWrite();
  for (int child = 0; child < kChildren; ++child)
    ASSERT_EQ(reports.Get(), 'D');

  // The children stay attached until finish closes, so the block still exists when the parent
  // attaches here without creating it.
  TSharedTokens tokens("Shared", 0, true);
  const TTokenTable table = tokens.Table();
  // The table holds the counter key plus 6 × 12 = 72 keys, 73 entries, and the counter's extra
  // must be 6 × 3000 = 18000.
  EXPECT_EQ(table.Count(), 1 + kChildren * kKeysEach);
  int32_t increments = 0;
  tokens.GetToken(kCounterKey, &increments);
  EXPECT_EQ(increments, kChildren * kIncrements);
  for (int child = 0; child < kChildren; ++child)
    for (int key = 0; key < kKeysEach; ++key)
      EXPECT_GE(table.Find(child * 100 + key), 0);
  finish.CloseWrite();
  for (auto& child : children)
    EXPECT_EQ(child->Wait(), 0);
}

TEST(TSharedTokens, ADeadLockHolderGivesNoValueQuicklyThenStaysFast) {
  constexpr uint32_t kTimeOutMs = 1000;
  TSharedTokens tokens("Weather", kWeatherSize, false);
  tokens.GetToken(20);
  tokens.Table().SetValue(0, 29315);
  tokens.SetLockTimeOut(kTimeOutMs);

  Pipe locked;
  ForkedChild holder([&] {
    TSharedTokens own("Weather", kWeatherSize, true);
    // The child takes the lock and never releases it, then is killed while still holding it.
    locked.Put(own.Lock() ? 'L' : 'X');
    pause();
    return 0;
  });
  ASSERT_EQ(locked.Get(), 'L');
  holder.Kill();

  auto start = Clock::now();
  EXPECT_EQ(tokens.GetToken(20), kNoTokenValue);
  // The first lookup waits out the whole time-out before giving no value. The 1 ms allowance
  // covers rounding of the elapsed time.
  EXPECT_GE(ElapsedMs(start), int64_t(kTimeOutMs) - 1);
  // Twenty lookups in less than one time-out: none waits it out again.
  start = Clock::now();
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(tokens.GetToken(20), kNoTokenValue);
  EXPECT_LT(ElapsedMs(start), int64_t(kTimeOutMs));
  // A caller's own time-out is still honoured.
  start = Clock::now();
  EXPECT_FALSE(tokens.Lock(50));
  EXPECT_GE(ElapsedMs(start), 49);

  // Once the lock is free again, lookups work as before.
  tokens.Unlock();
  EXPECT_EQ(tokens.GetToken(20), 29315);
}

#ifdef ZELVIX_WEATHER_FEED
TEST(WeatherFeed, FillsTheTableThatTheViewerReads) {
  // The feeder takes key=value[:extra] pairs and prints "ready" once the table is filled. A pair
  // without an extra reads back with extra 0.
  ProgramChild feeder({ZELVIX_WEATHER_FEED, "20=29315", "40=7600:3", "30=28315"});
  ASSERT_EQ(feeder.ReadLine(), "ready");

  auto tokens = std::make_unique<TSharedTokens>("QRXWeather", kWeatherSize, true);
  EXPECT_EQ(tokens->Size(), kWeatherSize);
  int32_t extra = -1;
  EXPECT_EQ(tokens->GetToken(20, &extra), 29315);
  EXPECT_EQ(extra, 0);
  EXPECT_EQ(tokens->GetToken(40, &extra), 7600);
  EXPECT_EQ(extra, 3);
  EXPECT_EQ(tokens->GetToken(30), 28315);

  feeder.Signal(SIGTERM);
  EXPECT_EQ(feeder.Wait(), 0);
  // The mapping stays readable after the feeder exits. Once the last holder is gone, attaching
  // without creating throws.
  EXPECT_EQ(tokens->GetToken(31), kNoTokenValue);
  tokens.reset();
  EXPECT_THROW(TSharedTokens("QRXWeather", kWeatherSize, true), EAbort);
}

TEST(WeatherFeed, RefusesPairsItCannotRead) {
  // Covered here: a pair without '=', a key that is not a number, an empty extra after the colon,
  // a value beyond 32 bits and a bare option. Each must make the program exit with status 2.
  for (const char* argument : {"20", "x=1", "20=1:", "20=99999999999", "--seconds"}) {
    SCOPED_TRACE(argument);
    ForkedChild feeder([&] {
      // Keeps the program's complaints out of the test output. Status 98 is returned only if execl
      // itself fails.
      dup2(open("/dev/null", O_WRONLY), STDERR_FILENO);
      execl(ZELVIX_WEATHER_FEED, ZELVIX_WEATHER_FEED, argument, static_cast<char*>(nullptr));
      return 98;
    });
    EXPECT_EQ(feeder.Wait(), 2);
  }
}
#endif

}  // namespace
}  // namespace zelvix::common
