#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/threads/Semaphore.h"
#include "common/threads/SmartThread.h"
#include "platform/thread/Event.h"

namespace zelvix::common {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using platform::Event;
using platform::MakeThread;
using platform::ThreadPtr;

constexpr uint32_t kPatienceMs = 5000;  // only reached when something is broken
constexpr uint32_t kLongSleepMs = 60000;

class Worker : public TSmartThread {
 public:
  using Body = std::function<void(Worker&)>;
  explicit Worker(Body body) : TSmartThread(false), body_(std::move(body)) {}
  using TSmartThread::Sleep;
  using TSmartThread::Synchronize;

 protected:
  void Execute() override { body_(*this); }

 private:
  Body body_;
};

TEST(SmartThread, SleepingWorkerStopsSoonAfterBeingTold) {
  struct Row {
    const char* name;
    std::function<void(ThreadPtr<Worker>&)> stop;
    Clock::duration bound;
  };
  const Row rows[] = {
      {"terminate from another thread",
       [](ThreadPtr<Worker>& worker) {
         std::thread([&] { worker->Terminate(); }).join();
         worker->WaitFor();
       },
       100ms},
      {"free", [](ThreadPtr<Worker>& worker) { worker.reset(); }, 1s},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Event sleeping;
    auto worker = MakeThread<Worker>([&](Worker& self) {
      sleeping.Set();
      self.Sleep(kLongSleepMs);
    });
    ASSERT_TRUE(sleeping.WaitFor(kPatienceMs));
    const auto start = Clock::now();
    row.stop(worker);
    EXPECT_LT(Clock::now() - start, row.bound);
  }
}

TEST(SmartThread, SleepAfterTerminateReturnsAtOnceEveryTime) {
  Event running;
  Event go;
  auto worker = MakeThread<Worker>([&](Worker& self) {
    running.Set();
    go.Wait();
    for (int i = 0; i < 100; ++i)
      self.Sleep(kLongSleepMs);
  });
  ASSERT_TRUE(running.WaitFor(kPatienceMs));
  worker->Terminate();
  go.Set();
  EXPECT_TRUE(worker->WaitFor(kPatienceMs));
}

TEST(SmartThread, TerminateAndWaitOnEndedWorkReturnsAtOnce) {
  auto worker = MakeThread<Worker>([](Worker&) {});
  worker->WaitFor();
  EXPECT_TRUE(worker->TerminateAndWait(kLongSleepMs));
  EXPECT_FALSE(worker->Terminated());
}

TEST(SmartThread, TerminateAndWaitGivesUpOnAWorkerThatDoesNotStop) {
  Event running;
  Event release;
  auto worker = MakeThread<Worker>([&](Worker&) {
    running.Set();
    release.Wait();
  });
  ASSERT_TRUE(running.WaitFor(kPatienceMs));
  EXPECT_FALSE(worker->TerminateAndWait(20));
  EXPECT_TRUE(worker->Terminated());
  release.Set();
  worker.reset();  // joins
}

// The viewer's scroll loop: hand a tick to the main thread, then sleep. Its
// stop runs on the main thread, so a tick waiting for it must be dropped, and
// no tick may run once the stop has returned.
class TickerTest : public ::testing::Test {
 protected:
  TickerTest() {
    platform::SetWakeMainThread([this] { queued_.Set(); });
  }
  ~TickerTest() override { platform::SetWakeMainThread(nullptr); }

  ThreadPtr<Worker> StartTicker() {
    return MakeThread<Worker>([this](Worker& self) {
      while (!self.Terminated()) {
        self.Synchronize([this] { ++ticks_; });
        self.Sleep(49);
      }
    });
  }

  Event queued_;
  int ticks_ = 0;  // main thread only
};

TEST_F(TickerTest, StopWithTerminateAndWaitRunsNoFurtherTick) {
  struct Row {
    const char* name;
    int servedTicks;
  };
  const Row rows[] = {{"never served", 0}, {"served", 3}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ticks_ = 0;
    queued_.Reset();
    auto ticker = StartTicker();
    if (row.servedTicks == 0) {
      ASSERT_TRUE(queued_.WaitFor(kPatienceMs));
    } else {
      const auto deadline = Clock::now() + std::chrono::milliseconds(kPatienceMs);
      while (ticks_ < row.servedTicks && Clock::now() < deadline)
        platform::CheckSynchronize(10);
      ASSERT_EQ(ticks_, row.servedTicks);
    }

    const auto start = Clock::now();
    EXPECT_TRUE(ticker->TerminateAndWait(1000));
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_FALSE(platform::CheckSynchronize(0));
    ticker.reset();
    EXPECT_EQ(ticks_, row.servedTicks);
  }
}

// Runs fn on a thread of its own and returns its result.
bool OnOtherThread(const std::function<bool()>& fn) {
  bool result = false;
  std::thread([&] { result = fn(); }).join();
  return result;
}

bool TryLockElsewhere(TSemaphore& semaphore) {
  return OnOtherThread([&] { return semaphore.Lock(0, false) && semaphore.Unlock(); });
}

TEST(Semaphore, OwnerNestsNonExclusiveLocksAndNeedsAsManyUnlocks) {
  TSemaphore semaphore(1);
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(semaphore.Lock(0, false));
  EXPECT_FALSE(TryLockElsewhere(semaphore));
  EXPECT_TRUE(semaphore.Unlock());
  EXPECT_TRUE(semaphore.Unlock());
  EXPECT_FALSE(TryLockElsewhere(semaphore));
  EXPECT_TRUE(semaphore.Unlock());
  EXPECT_TRUE(TryLockElsewhere(semaphore));
}

TEST(Semaphore, OwnersSecondLockNestsOnlyWhenNeitherIsExclusive) {
  struct Row {
    const char* name;
    bool firstExclusive;
    bool secondExclusive;
    bool nests;
  };
  const Row rows[] = {
      {"shared then shared", false, false, true},
      {"shared then exclusive", false, true, false},
      {"exclusive then shared", true, false, false},
      {"exclusive then exclusive", true, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TSemaphore semaphore(1);
    ASSERT_TRUE(semaphore.Lock(0, row.firstExclusive));
    EXPECT_EQ(semaphore.Lock(0, row.secondExclusive), row.nests);
    if (row.nests) {
      EXPECT_TRUE(semaphore.Unlock());
    }
    EXPECT_TRUE(semaphore.Unlock());
    EXPECT_TRUE(TryLockElsewhere(semaphore));
  }
}

TEST(Semaphore, WaiterGetsTheLockOnRelease) {
  TSemaphore semaphore(1);
  ASSERT_TRUE(semaphore.Lock(-1, true));
  EXPECT_FALSE(OnOtherThread([&] { return semaphore.Lock(20, true); }));
  std::atomic<bool> waiterLocked = false;
  std::thread waiter([&] {
    waiterLocked = semaphore.Lock(-1, true);
    semaphore.Unlock();
  });
  EXPECT_TRUE(semaphore.Unlock());
  waiter.join();
  EXPECT_TRUE(waiterLocked.load());
}

TEST(Semaphore, OwnerHoldingTwoSlotsGivesBothBack) {
  TSemaphore semaphore(2);
  ASSERT_TRUE(semaphore.Lock(0, true));
  ASSERT_TRUE(semaphore.Lock(0, true));
  EXPECT_FALSE(TryLockElsewhere(semaphore));
  EXPECT_TRUE(semaphore.Unlock());
  EXPECT_TRUE(semaphore.Unlock());
  EXPECT_TRUE(OnOtherThread([&] {
    const bool both = semaphore.Lock(0, true) && semaphore.Lock(0, true);
    semaphore.Unlock();
    semaphore.Unlock();
    return both;
  }));
}

// A thread of its own that runs one step at a time for the test, so that a
// sequence can switch between named holders.
class Holder {
 public:
  Holder() : thread_([this] { Loop(); }) {}
  ~Holder() {
    Run([this] { stop_ = true; });
    thread_.join();
  }

  bool Run(std::function<bool()> step) {
    std::unique_lock lock(mutex_);
    step_ = std::move(step);
    changed_.notify_all();
    changed_.wait(lock, [this] { return !step_; });
    return result_;
  }
  void Run(std::function<void()> step) {
    Run(std::function<bool()>([&step] {
      step();
      return true;
    }));
  }

 private:
  void Loop() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      changed_.wait(lock, [this] { return bool(step_); });
      result_ = step_();
      step_ = nullptr;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<bool()> step_;
  bool result_ = false;
  bool stop_ = false;
  std::thread thread_;
};

TEST(Semaphore, NeverMoreHoldersThanItsCount) {
  struct Row {
    const char* name;
    int32_t count;
    const char* steps;     // holder letter, then "+" for Lock(0, false) or "-" for Unlock
    const char* expected;  // the result of each step
  };
  const Row rows[] = {
      {"owner comes back while another holds", 2, "A+ B+ A- A+ C+", "11110"},
      {"owner nests while another holds", 2, "A+ A+ B+ C+", "1110"},
      {"owner gives back its nested and its own slot", 2, "A+ B+ A+ A- A- C+ D+", "1111110"},
      {"new owner after everyone left", 2, "A+ B+ A- B- C+ C+ D+ E+", "11111110"},
      {"plain lock of one slot", 1, "A+ B+ A- B+ A+", "10110"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TSemaphore semaphore(row.count);
    std::map<char, std::unique_ptr<Holder>> holders;
    std::string results;
    for (const char* step = row.steps; *step; ++step) {
      if (*step == ' ') continue;
      auto& holder = holders[*step];
      if (!holder) holder = std::make_unique<Holder>();
      const bool lock = *++step == '+';
      const bool done = holder->Run(std::function<bool()>(
          [&semaphore, lock] { return lock ? semaphore.Lock(0, false) : semaphore.Unlock(); }));
      results += done ? '1' : '0';
    }
    EXPECT_EQ(results, row.expected);
  }
}

TEST(Semaphore, ObserverGetsNamedTexts) {
  std::vector<std::string> texts;
  TSemaphore semaphore(1);
  semaphore.Name = "Sock";
  semaphore.OnLog = [&](const std::string& text) { texts.push_back(text); };
  semaphore.Lock(0, true);
  semaphore.Lock(0, true);
  semaphore.Unlock();
  EXPECT_FALSE(semaphore.Unlock());  // nothing held: the count is at its maximum
  const std::vector<std::string> expected = {
      "Sock:Semaphore Lock Okay",
      "Sock:Semaphore Lock Failed",
      "Sock:Semaphore Unlock Okay",
      "Sock:Semaphore Unlock Failed",
  };
  EXPECT_EQ(texts, expected);
}

TEST(Semaphore, MissingSemaphoreAlwaysLocksAndUnlocks) {
  EXPECT_TRUE(Lock(nullptr, 0, true));
  EXPECT_TRUE(Unlock(nullptr));
}

TEST(Semaphore, CreateRefusesACountBelowOne) {
  for (const int32_t count : {0, -1}) {
    SCOPED_TRACE(count);
    EXPECT_THROW(TSemaphore{count}, std::system_error);
  }
}

}  // namespace
}  // namespace zelvix::common
