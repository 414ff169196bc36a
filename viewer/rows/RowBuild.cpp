#include "viewer/rows/RowBuild.h"

#include <QElapsedTimer>
#include <algorithm>
#include <utility>

namespace zelvix::viewer {

TRowBuilds::TRowBuilds(DrawRow draw, Complete complete, Stopping stopping, ChangeSides changeSides)
    : draw_(std::move(draw)),
      complete_(std::move(complete)),
      stopping_(std::move(stopping)),
      changeSides_(std::move(changeSides)) {}

TRowBuild& TRowBuilds::Begin(std::unique_ptr<TRowBuild> build) {
  std::unique_ptr<TRowBuild>& slot = builds_[build->isNext ? 1 : 0];
  Retire(std::exchange(slot, std::move(build)));
  return *slot;
}

void TRowBuilds::Swap() {
  Finish(true, 0);
  Retire(std::move(builds_[0]));
  builds_[0] = std::move(builds_[1]);
  // Its workers go on painting into the back bitmaps: isNext stays as they
  // read it.
  if (builds_[0]) builds_[0]->changesSides = true;
}

void TRowBuilds::Retire(std::unique_ptr<TRowBuild> build) {
  if (build == nullptr || build->workers == nullptr || build->remaining == 0) return;
  // Returns at once: the rows under way are not waited for.
  build->workers->CancelWithin(0);
  for (size_t channel = 0; channel < build->pending.size(); ++channel) {
    if (build->pending[channel] != 0 && !build->workers->Begun(channel)) {
      build->pending[channel] = 0;
      --build->remaining;
    }
  }
  if (build->remaining == 0) return;  // no worker paints: its end is quick
  build->retired = true;
  retired_.push_back(std::move(build));
}

void TRowBuilds::Reset() {
  builds_[0].reset();
  builds_[1].reset();
  retired_.clear();
}

bool TRowBuilds::Pending(bool next, size_t channel) const {
  const TRowBuild* build = Build(next);
  return build != nullptr && channel < build->pending.size() && build->pending[channel] != 0;
}

size_t TRowBuilds::Remaining(bool next) const {
  const TRowBuild* build = Build(next);
  return build ? build->remaining : 0;
}

bool TRowBuilds::Owing() const {
  return Remaining(false) + Remaining(true) > 0 || !retired_.empty();
}

bool TRowBuilds::Paint(bool next, size_t channel, int waitMs) {
  TRowBuild* build = Build(next);
  if (build == nullptr || channel >= build->pending.size() || build->pending[channel] == 0)
    return true;
  // The next row may copy the row on screen, and the two share the channel's
  // listing: the row on screen comes first.
  if (next && !Paint(false, channel, waitMs)) return false;
  return PaintRow(*build, channel, waitMs);
}

bool TRowBuilds::PaintRow(TRowBuild& build, size_t channel, int waitMs) {
  if (!build.retired && !TakeRetired(channel, waitMs)) return false;
  bool hasData = false;
  auto done = [&] {
    build.pending[channel] = 0;
    --build.remaining;
    if (!hasData) ++build.missing;
    if (build.changesSides && changeSides_) changeSides_(channel);
    if (build.remaining == 0 && !build.retired) complete_(build.missing);
  };
  try {
    if (build.workers) {
      bool paintedHere = false;
      const std::optional<bool> taken = build.workers->TakeRow(channel, waitMs, &paintedHere);
      if (!taken) return false;
      hasData = *taken;
      if (!paintedHere) ++fromWorkers_;
    } else {
      hasData = draw_(build, channel);
    }
  } catch (...) {
    done();
    throw;
  }
  done();
  return true;
}

bool TRowBuilds::TakeRetired(size_t channel, int waitMs) {
  if (retired_.empty()) return true;
  // Oldest first: a later build's row of the channel began after it.
  bool taken = true;
  for (const std::unique_ptr<TRowBuild>& build : retired_) {
    if (channel < build->pending.size() && build->pending[channel] != 0 &&
        !PaintRow(*build, channel, waitMs)) {
      taken = false;
      break;
    }
  }
  std::erase_if(retired_,
                [](const std::unique_ptr<TRowBuild>& build) { return build->remaining == 0; });
  return taken;
}

void TRowBuilds::TakeRetiredFinished() {
  if (retired_.empty()) return;
  for (const std::unique_ptr<TRowBuild>& build : retired_)
    for (const size_t channel : build->workers->TakeFinished())
      if (channel < build->pending.size() && build->pending[channel] != 0)
        PaintRow(*build, channel, 0);
  std::erase_if(retired_,
                [](const std::unique_ptr<TRowBuild>& build) { return build->remaining == 0; });
}

bool TRowBuilds::EndWorkers(int waitMs) {
  QElapsedTimer spent;
  spent.start();
  auto end = [&](const std::unique_ptr<TRowBuild>& build) {
    return !build || !build->workers ||
           build->workers->CancelWithin(waitMs - int(std::min<qint64>(spent.elapsed(), waitMs)));
  };
  return std::all_of(std::begin(builds_), std::end(builds_), end) &&
         std::all_of(retired_.begin(), retired_.end(), end);
}

void TRowBuilds::Finish(bool next, int waitMs) {
  TRowBuild* build = Build(next);
  if (build == nullptr) return;
  for (size_t channel = 0; channel < build->pending.size() && build->remaining > 0; ++channel) {
    // A stop does not wait for the rest of the rows.
    if (stopping_()) return;
    Paint(next, channel, waitMs);
  }
}

void TRowBuilds::Continue(int budgetMs) {
  QElapsedTimer spent;
  spent.start();
  bool first = true;
  TakeRetiredFinished();
  // The grid on screen first: the next grid's rows may copy its rows.
  for (const bool next : {false, true}) {
    TRowBuild* build = Build(next);
    if (build != nullptr && build->workers && build->workers->Active()) {
      // The workers paint; the tick only takes the rows they finished.
      for (const size_t channel : build->workers->TakeFinished())
        if (Pending(next, channel)) Paint(next, channel);
      while (build->cursor < build->pending.size() && build->pending[build->cursor] == 0)
        ++build->cursor;
      continue;
    }
    while (build != nullptr && build->remaining > 0 && !stopping_()) {
      if (!first && spent.elapsed() >= budgetMs) return;
      while (build->cursor < build->pending.size() && build->pending[build->cursor] == 0)
        ++build->cursor;
      if (build->cursor >= build->pending.size()) break;
      // A row waiting for a slow row of the grid on screen is taken up again
      // at a later tick.
      if (!Paint(next, build->cursor, 0)) return;
      first = false;
    }
  }
}

}  // namespace zelvix::viewer
