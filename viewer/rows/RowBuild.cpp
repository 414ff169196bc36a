#include "viewer/rows/RowBuild.h"

#include <QElapsedTimer>
#include <chrono>
#include <exception>
#include <string>
#include <utility>

#include "common/log/Debug.h"

namespace zelvix::viewer {

namespace {

// Nothing wakes a wait at a stop: it is looked for this often.
constexpr auto kStopCheck = std::chrono::milliseconds(10);
// Idle workers look for a stop that ended (the tests clear it) this often.
constexpr auto kIdleCheck = std::chrono::milliseconds(100);

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

TRowBuilds::TRowBuilds(DrawRow draw, Complete complete, Stopping stopping, ChangeSides changeSides)
    : draw_(std::move(draw)),
      complete_(std::move(complete)),
      stopping_(std::move(stopping)),
      changeSides_(std::move(changeSides)) {}

TRowBuilds::~TRowBuilds() {
  Reset();
}

void TRowBuilds::SetThreads(int threads) {
  TLock lock(mutex_);
  threads_ = std::max(threads, 0);
}

void TRowBuilds::Begin(std::unique_ptr<TRowBuild> build, size_t channels) {
  TLock lock(mutex_);
  auto owed = std::make_unique<TOwed>();
  const TWhichGrid grid =
      build->bitmaps == TRowBitmaps::Back ? TWhichGrid::Next : TWhichGrid::OnScreen;
  owed->build = std::move(build);
  owed->state.assign(channels, TRowState::Waiting);
  owed->hasData.assign(channels, 0);
  owed->remaining = channels;
  owed->byWorkers = threads_ > 0;
  Retire(std::exchange(builds_[Slot(grid)], std::move(owed)));
  const bool start = threads_ > 0 && workers_ == nullptr;
  changed_.notify_all();
  lock.unlock();
  if (start) {
    // The workers stay until the builds are reset, idle between builds.
    workers_ = std::make_unique<TRowWorkers>(threads_, [this] { Work(); });
  }
}

void TRowBuilds::Swap() {
  TLock lock(mutex_);
  std::unique_ptr<TOwed>& onScreen = builds_[Slot(TWhichGrid::OnScreen)];
  Retire(std::move(onScreen));
  onScreen = std::move(builds_[Slot(TWhichGrid::Next)]);
  // Its rows go on into the back bitmaps, as the build says and the workers
  // read it; each changes sides when it is taken.
  if (onScreen) onScreen->changesSides = true;
  changed_.notify_all();
}

void TRowBuilds::Retire(std::unique_ptr<TOwed> owed) {
  if (owed == nullptr) return;
  for (size_t channel = 0; channel < owed->state.size(); ++channel) {
    if (owed->state[channel] == TRowState::Waiting) {
      owed->state[channel] = TRowState::NotOwed;
      --owed->remaining;
    }
  }
  if (owed->remaining == 0) return;  // no row under way: it goes now
  owed->retired = true;
  retired_.push_back(std::move(owed));
}

void TRowBuilds::Reset() {
  TLock lock(mutex_);
  ending_ = quit_ = true;
  changed_.notify_all();
  lock.unlock();
  // A row under way is waited for: it reads the build and its channel.
  workers_.reset();
  lock.lock();
  for (std::unique_ptr<TOwed>& build : builds_)
    build.reset();
  retired_.clear();
  painting_ = 0;
  ending_ = quit_ = false;
}

bool TRowBuilds::Pending(TWhichGrid grid, size_t channel) const {
  TLock lock(mutex_);
  const TOwed* owed = Owed(grid);
  return owed != nullptr && channel < owed->state.size() &&
         owed->state[channel] != TRowState::NotOwed;
}

size_t TRowBuilds::Remaining(TWhichGrid grid) const {
  TLock lock(mutex_);
  const TOwed* owed = Owed(grid);
  return owed ? owed->remaining : 0;
}

bool TRowBuilds::Owing() const {
  TLock lock(mutex_);
  for (const std::unique_ptr<TOwed>& build : builds_)
    if (build && build->remaining > 0) return true;
  return !retired_.empty();
}

size_t TRowBuilds::FromWorkers() const {
  TLock lock(mutex_);
  return fromWorkers_;
}

bool TRowBuilds::MayBegin(const TOwed& owed, size_t channel) const {
  const TOwed* onScreen = Owed(TWhichGrid::OnScreen);
  const bool ofNextGrid = &owed == Owed(TWhichGrid::Next);
  auto blocks = [&](const TOwed* other) {
    if (other == nullptr || other == &owed || channel >= other->state.size()) return false;
    const TRowState state = other->state[channel];
    // A row under way or done and not taken yet holds its channel (taking
    // it may still change the channel's sides); the row on screen comes
    // before the next grid's.
    return state == TRowState::Painting || state == TRowState::Done ||
           (ofNextGrid && other == onScreen && state == TRowState::Waiting);
  };
  for (const std::unique_ptr<TOwed>& build : builds_)
    if (blocks(build.get())) return false;
  for (const auto& retired : retired_)
    if (blocks(retired.get())) return false;
  return true;
}

bool TRowBuilds::NextRow(TOwed*& owed, size_t& channel) {
  // The rows on screen first, in channel order: the top of the guide is
  // needed first.
  for (const TWhichGrid grid : {TWhichGrid::OnScreen, TWhichGrid::Next}) {
    TOwed* build = Owed(grid);
    if (build == nullptr || !build->byWorkers) continue;
    while (build->cursor < build->state.size() && build->state[build->cursor] != TRowState::Waiting)
      ++build->cursor;
    for (size_t row = build->cursor; row < build->state.size(); ++row) {
      if (build->state[row] == TRowState::Waiting && MayBegin(*build, row)) {
        owed = build;
        channel = row;
        return true;
      }
    }
  }
  return false;
}

void TRowBuilds::Work() {
  TLock lock(mutex_);
  while (!quit_) {
    TOwed* owed = nullptr;
    size_t channel = 0;
    if (ending_ || (stopping_ && stopping_()) || !NextRow(owed, channel)) {
      changed_.wait_for(lock, kIdleCheck);
      continue;
    }
    owed->state[channel] = TRowState::Painting;
    ++painting_;
    lock.unlock();
    bool hasData = false;
    try {
      hasData = draw_(*owed->build, channel);
    } catch (const std::exception& e) {
      // The row stays as far as it got; the guide keeps running.
      common::Debug().Log(std::string("Exception: ") + e.what());
    } catch (...) {
      common::Debug().Log("Exception while painting a row");
    }
    lock.lock();
    owed->state[channel] = TRowState::Done;
    owed->hasData[channel] = hasData;
    owed->finished.push_back(channel);
    --painting_;
    changed_.notify_all();
  }
}

void TRowBuilds::TakeDone(TOwed& owed, size_t channel) {
  // While the row is done and not taken no worker begins another row of
  // its channel: the bitmaps may change sides.
  if (owed.changesSides && changeSides_) changeSides_(channel);
  owed.state[channel] = TRowState::NotOwed;
  --owed.remaining;
  if (!owed.hasData[channel]) ++owed.missing;
  if (owed.byWorkers) ++fromWorkers_;
  if (owed.remaining == 0 && !owed.retired && complete_) complete_(owed.missing);
  // That channel's other rows may begin now.
  changed_.notify_all();
}

void TRowBuilds::TakeFinished() {
  auto take = [&](TOwed* owed) {
    if (owed == nullptr) return;
    for (const size_t channel : std::exchange(owed->finished, {}))
      if (owed->state[channel] == TRowState::Done) TakeDone(*owed, channel);
  };
  for (const std::unique_ptr<TOwed>& build : builds_)
    take(build.get());
  for (const auto& retired : retired_)
    take(retired.get());
  std::erase_if(retired_, [](const std::unique_ptr<TOwed>& owed) { return owed->remaining == 0; });
}

bool TRowBuilds::WaitForChange(TLock& lock, int64_t deadlineMs) {
  if (stopping_ && stopping_()) return false;
  if (deadlineMs < 0) {
    changed_.wait_for(lock, kStopCheck);
    return true;
  }
  const int64_t left = deadlineMs - NowMs();
  if (left <= 0) return false;
  changed_.wait_for(
      lock, std::min(std::chrono::milliseconds(left), std::chrono::milliseconds(kStopCheck)));
  return true;
}

bool TRowBuilds::PaintHere(TLock& lock, TOwed& owed, size_t channel, int waitMs) {
  const int64_t deadline = waitMs < 0 ? -1 : NowMs() + waitMs;
  // The row on screen first, and rows of replaced builds under way.
  while (!MayBegin(owed, channel)) {
    TakeFinished();
    TOwed* onScreen = Owed(TWhichGrid::OnScreen);
    if (&owed == Owed(TWhichGrid::Next) && onScreen && channel < onScreen->state.size() &&
        onScreen->state[channel] == TRowState::Waiting && !onScreen->byWorkers &&
        !PaintHere(lock, *onScreen, channel, waitMs))
      return false;
    if (MayBegin(owed, channel)) break;
    if (!WaitForChange(lock, deadline)) return false;
  }
  owed.state[channel] = TRowState::Painting;
  lock.unlock();
  bool hasData = false;
  try {
    hasData = draw_(*owed.build, channel);
  } catch (...) {
    lock.lock();
    owed.state[channel] = TRowState::Done;
    TakeDone(owed, channel);
    throw;
  }
  lock.lock();
  owed.state[channel] = TRowState::Done;
  owed.hasData[channel] = hasData;
  TakeDone(owed, channel);
  return true;
}

bool TRowBuilds::Take(TWhichGrid grid, size_t channel, int waitMs) {
  TLock lock(mutex_);
  TOwed* owed = Owed(grid);
  if (owed == nullptr || channel >= owed->state.size() ||
      owed->state[channel] == TRowState::NotOwed)
    return true;
  if (!owed->byWorkers) {
    if (owed->state[channel] == TRowState::Waiting) return PaintHere(lock, *owed, channel, waitMs);
  }
  const int64_t deadline = waitMs < 0 ? -1 : NowMs() + waitMs;
  for (;;) {
    // Takes the row once done, and the channel's row on screen that it may
    // wait for, done but not taken.
    TakeFinished();
    if (owed->state[channel] == TRowState::NotOwed) return true;
    // Ended workers begin no row: one not begun is not waited for.
    if (ending_ && owed->state[channel] == TRowState::Waiting) return false;
    if (!WaitForChange(lock, deadline)) return false;
  }
}

void TRowBuilds::Finish(TWhichGrid grid, int waitMs) {
  for (size_t channel = 0;; ++channel) {
    {
      TLock lock(mutex_);
      const TOwed* owed = Owed(grid);
      if (owed == nullptr || channel >= owed->state.size() || owed->remaining == 0) return;
    }
    // A stop does not wait for the rest of the rows.
    if (stopping_ && stopping_()) return;
    Take(grid, channel, waitMs);
  }
}

void TRowBuilds::Continue(int budgetMs) {
  QElapsedTimer spent;
  spent.start();
  TLock lock(mutex_);
  TakeFinished();
  // Without workers the GUI thread paints, the rows on screen first.
  bool first = true;
  for (const TWhichGrid grid : {TWhichGrid::OnScreen, TWhichGrid::Next}) {
    TOwed* owed = Owed(grid);
    while (owed != nullptr && !owed->byWorkers && owed->remaining > 0 &&
           !(stopping_ && stopping_())) {
      if (!first && spent.elapsed() >= budgetMs) return;
      while (owed->cursor < owed->state.size() && owed->state[owed->cursor] != TRowState::Waiting)
        ++owed->cursor;
      if (owed->cursor >= owed->state.size()) break;
      if (!PaintHere(lock, *owed, owed->cursor, 0)) return;
      first = false;
      owed = Owed(grid);
    }
  }
}

bool TRowBuilds::EndWorkers(int waitMs) {
  TLock lock(mutex_);
  ending_ = true;
  changed_.notify_all();
  return changed_.wait_for(lock, std::chrono::milliseconds(std::max(waitMs, 0)),
                           [&] { return painting_ == 0; });
}

}  // namespace zelvix::viewer
