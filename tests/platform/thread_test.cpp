/*
 * Tests TThread through LambdaThread, whose Execute runs a supplied function. Synchronize hands a
 * call to the main thread, which runs it only when it serves the queue through CheckSynchronize;
 * an exception from the call reaches the worker. QueuedCallTest installs a wake hook that sets an
 * Event whenever a worker queues a call, so a test can act while a call is known to be pending.
 * Those tests never serve the queue, so they check that stopping the thread drops the pending call
 * instead of waiting for it or running it.
 */
#include "platform/thread/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "platform/thread/Event.h"

namespace zelvix::platform {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr uint32_t kPatienceMs = 5000;  // only reached when something is broken

// The using-declaration makes Synchronize callable from outside the class, including by a test on
// the main thread.
class LambdaThread : public TThread {
 public:
  using Body = std::function<void(LambdaThread&)>;
  explicit LambdaThread(Body body, bool CreateSuspended = false)
      : TThread(CreateSuspended), body_(std::move(body)) {}
  using TThread::Synchronize;

 protected:
  void Execute() override { body_(*this); }

 private:
  Body body_;
};

// Serves the main-thread queue until the thread has ended.
bool ServeUntilFinished(const TThread& thread) {
  // The deadline bounds the serving loop, so a thread that never ends fails the assertion instead
  // of hanging the test.
  const auto deadline = Clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (!thread.Finished() && Clock::now() < deadline)
    CheckSynchronize(10);
  return thread.Finished();
}

// Tells the test when a worker has queued a call for the main thread.
class QueuedCallTest : public ::testing::Test {
 protected:
  QueuedCallTest() {
    // The hook runs when a worker queues a call, and it signals queued_.
    SetWakeMainThread([this] { queued_.Set(); });
  }
  // Clearing the hook keeps a later worker from calling into this destroyed fixture.
  ~QueuedCallTest() override { SetWakeMainThread(nullptr); }

  Event queued_;
};

TEST(Thread, SynchronizeRunsTheCallOnTheMainThreadWhenServed) {
  const std::thread::id mainThread = std::this_thread::get_id();
  std::thread::id ranOn;
  bool synced = false;
  auto thread = MakeThread<LambdaThread>([&](LambdaThread& self) {
    synced = self.Synchronize([&] { ranOn = std::this_thread::get_id(); });
  });
  ASSERT_TRUE(ServeUntilFinished(*thread));
  EXPECT_TRUE(synced);
  EXPECT_EQ(ranOn, mainThread);
}

TEST(Thread, SynchronizeOnTheMainThreadRunsAtOnce) {
  // Created suspended and never started, the thread is used only for Synchronize from the main
  // thread, which runs the call at once and returns true.
  auto thread = MakeThread<LambdaThread>([](LambdaThread&) {}, true);
  int runs = 0;
  EXPECT_TRUE(thread->Synchronize([&] { ++runs; }));
  EXPECT_EQ(runs, 1);
}

TEST(Thread, ExceptionOfTheCallReachesTheWorker) {
  std::string message;
  auto thread = MakeThread<LambdaThread>([&](LambdaThread& self) {
    try {
      self.Synchronize([] { throw std::runtime_error("tick failed"); });
    } catch (const std::runtime_error& error) {
      message = error.what();
    }
  });
  ASSERT_TRUE(ServeUntilFinished(*thread));
  EXPECT_EQ(message, "tick failed");
}

TEST(Thread, ExceptionLeavingExecuteIsKeptNotFatal) {
  auto thread =
      MakeThread<LambdaThread>([](LambdaThread&) { throw std::runtime_error("worker failed"); });
  // The exception leaving Execute is kept in FatalException for the owner instead of ending the
  // program.
  thread->WaitFor();
  ASSERT_TRUE(thread->FatalException());
  EXPECT_THROW(std::rethrow_exception(thread->FatalException()), std::runtime_error);
}

TEST(Thread, SuspendedThreadRunsOnlyOnceStarted) {
  std::atomic<int> runs = 0;
  auto thread = MakeThread<LambdaThread>([&](LambdaThread&) { ++runs; }, true);
  EXPECT_TRUE(thread->WaitFor(0));  // nothing to wait for yet
  EXPECT_EQ(runs.load(), 0);
  thread->Start();
  // The second Start is ignored, so the body still runs only once.
  thread->Start();
  thread->WaitFor();
  EXPECT_EQ(runs.load(), 1);
}

// The owner stops a worker that waits for a main thread which is busy with
// that very stop: the hand-over must be dropped, not run, and not wait.
TEST_F(QueuedCallTest, StoppingCancelsAPendingCall) {
  struct Row {
    const char* name;
    std::function<void(ThreadPtr<LambdaThread>&)> stop;
  };
  const Row rows[] = {
      {"free", [](ThreadPtr<LambdaThread>& thread) { thread.reset(); }},
      {"terminate and wait",
       [](ThreadPtr<LambdaThread>& thread) {
         thread->Terminate();
         EXPECT_TRUE(thread->WaitFor(kPatienceMs));
         thread.reset();
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    queued_.Reset();
    std::atomic<int> runs = 0;
    // synced starts true, so reading false afterwards shows that Synchronize itself returned
    // false.
    bool synced = true;
    bool sawTerminated = false;
    auto thread = MakeThread<LambdaThread>([&](LambdaThread& self) {
      synced = self.Synchronize([&] { ++runs; });
      sawTerminated = self.Terminated();
    });
    // Nothing serves the queue, so once the call is queued the worker stays blocked inside
    // Synchronize until it is stopped.
    ASSERT_TRUE(queued_.WaitFor(kPatienceMs));

    const auto start = Clock::now();
    row.stop(thread);
    // Under one second shows that the stop did not wait for the call to be served or time out.
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_FALSE(synced);
    EXPECT_TRUE(sawTerminated);
    // The dropped call is no longer in the queue, so serving it now finds nothing to run.
    EXPECT_FALSE(CheckSynchronize(0));
    EXPECT_EQ(runs.load(), 0);
  }
}

TEST_F(QueuedCallTest, SynchronizeAfterTerminateQueuesNothing) {
  Event running;
  Event go;
  int runs = 0;
  bool synced = true;
  auto thread = MakeThread<LambdaThread>([&](LambdaThread& self) {
    running.Set();
    go.Wait();
    synced = self.Synchronize([&] { ++runs; });
  });
  ASSERT_TRUE(running.WaitFor(kPatienceMs));
  // Terminate comes before the worker's Synchronize, so that call must return false without
  // queuing or waking anyone.
  thread->Terminate();
  go.Set();
  ASSERT_TRUE(thread->WaitFor(kPatienceMs));
  EXPECT_FALSE(synced);
  EXPECT_FALSE(queued_.IsSet());
  EXPECT_FALSE(CheckSynchronize(0));
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace zelvix::platform
