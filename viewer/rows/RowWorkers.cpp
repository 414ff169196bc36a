#include "viewer/rows/RowWorkers.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <utility>

#include "common/log/Debug.h"
#include "platform/process/Priority.h"

namespace zelvix::viewer {

namespace {

constexpr int kMaxThreads = 4;

}  // namespace

TRowWorkers::TRowWorkers(size_t count, int threads, Paint paint, Stopping stopping, size_t first)
    : paint_(std::move(paint)),
      stopping_(std::move(stopping)),
      rows_(count),
      first_(count > 0 ? first % count : 0) {
  threads = int(std::min<size_t>(size_t(std::max(threads, 0)), count));
  working_ = threads;
  threads_.reserve(size_t(threads));
  for (int i = 0; i < threads; ++i)
    threads_.emplace_back([this] { Work(); });
}

TRowWorkers::~TRowWorkers() {
  Cancel();
}

int TRowWorkers::DefaultThreads() {
  const int cores = int(std::thread::hardware_concurrency());
  return std::clamp(cores / 2, 1, kMaxThreads);
}

void TRowWorkers::Work() {
  // Below the thread that started it: on a busy machine the ticks come first.
  // Not far below: that thread may have to wait for a row a worker paints.
  if (const std::optional<int> nice = platform::NiceForThreadPriority(
          platform::kThreadPriorityBelowNormal, platform::CurrentThreadNice()))
    platform::SetCurrentThreadNice(*nice);
  std::unique_lock lock(mutex_);
  for (;;) {
    auto at = [&](size_t n) { return (first_ + n) % rows_.size(); };
    while (next_ < rows_.size() && rows_[at(next_)].state != TState::Waiting)
      ++next_;
    if (cancelled_ || next_ >= rows_.size() || (stopping_ && stopping_())) break;
    const size_t row = at(next_++);
    rows_[row].state = TState::Painting;
    lock.unlock();
    bool hasData = false;
    try {
      hasData = paint_(row);
    } catch (const std::exception& e) {
      // The row stays as far as it got; the guide keeps running.
      common::Debug().Log(std::string("Exception: ") + e.what());
    } catch (...) {
      common::Debug().Log("Exception while painting a row");
    }
    byWorkers_.fetch_add(1);
    lock.lock();
    rows_[row] = {TState::Done, hasData};
    finished_.push_back(row);
    changed_.notify_all();
  }
  --working_;
  changed_.notify_all();
}

bool TRowWorkers::Take(size_t row, bool* paintedHere) {
  return TakeRow(row, -1, paintedHere).value_or(false);
}

std::optional<bool> TRowWorkers::TakeRow(size_t row, int waitMs, bool* paintedHere) {
  std::unique_lock lock(mutex_);
  if (paintedHere != nullptr) *paintedHere = false;
  if (row >= rows_.size()) return false;
  if (rows_[row].state == TState::Waiting) {
    if (paintedHere != nullptr) *paintedHere = true;
    rows_[row].state = TState::Painting;
    lock.unlock();
    bool hasData = false;
    try {
      hasData = paint_(row);
    } catch (...) {
      lock.lock();
      rows_[row] = {TState::Done, false};
      changed_.notify_all();
      throw;
    }
    lock.lock();
    rows_[row] = {TState::Done, hasData};
    changed_.notify_all();
    return hasData;
  }
  // A stop is looked for now and then: a row can take long (a listing slow
  // to read), and nothing wakes this wait at a stop.
  constexpr auto kStopCheck = std::chrono::milliseconds(10);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (rows_[row].state != TState::Done) {
    if ((stopping_ && stopping_()) || (waitMs >= 0 && std::chrono::steady_clock::now() >= deadline))
      return std::nullopt;
    changed_.wait_for(lock, kStopCheck);
  }
  return rows_[row].hasData;
}

bool TRowWorkers::Done(size_t row) const {
  std::lock_guard lock(mutex_);
  return row < rows_.size() && rows_[row].state == TState::Done;
}

bool TRowWorkers::Begun(size_t row) const {
  std::lock_guard lock(mutex_);
  return row < rows_.size() && rows_[row].state != TState::Waiting;
}

std::vector<size_t> TRowWorkers::TakeFinished() {
  std::lock_guard lock(mutex_);
  return std::exchange(finished_, {});
}

bool TRowWorkers::Active() const {
  std::lock_guard lock(mutex_);
  return working_ > 0;
}

void TRowWorkers::Cancel() {
  {
    std::unique_lock lock(mutex_);
    cancelled_ = true;
    changed_.wait(lock, [&] { return working_ == 0; });
  }
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
  threads_.clear();
}

bool TRowWorkers::CancelWithin(int waitMs) {
  {
    std::unique_lock lock(mutex_);
    cancelled_ = true;
    if (!changed_.wait_for(lock, std::chrono::milliseconds(std::max(waitMs, 0)),
                           [&] { return working_ == 0; }))
      return false;
  }
  Cancel();
  return true;
}

}  // namespace zelvix::viewer
