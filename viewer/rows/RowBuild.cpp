#include "viewer/rows/RowBuild.h"

#include <QElapsedTimer>

namespace zelvix::viewer {

TRowBuilds::TRowBuilds(DrawRow draw, Complete complete, Stopping stopping)
    : draw_(std::move(draw)), complete_(std::move(complete)), stopping_(std::move(stopping)) {}

TRowBuild& TRowBuilds::Begin(std::unique_ptr<TRowBuild> build) {
  std::unique_ptr<TRowBuild>& slot = builds_[build->isNext ? 1 : 0];
  slot = std::move(build);  // ends the workers of the build before
  return *slot;
}

void TRowBuilds::Reset() {
  builds_[0].reset();
  builds_[1].reset();
}

bool TRowBuilds::Pending(bool next, size_t channel) const {
  const TRowBuild* build = Build(next);
  return build != nullptr && channel < build->pending.size() && build->pending[channel] != 0;
}

size_t TRowBuilds::Remaining(bool next) const {
  const TRowBuild* build = Build(next);
  return build ? build->remaining : 0;
}

bool TRowBuilds::Paint(bool next, size_t channel, int waitMs) {
  TRowBuild* build = Build(next);
  if (build == nullptr || channel >= build->pending.size() || build->pending[channel] == 0)
    return true;
  // The next row may copy the row on screen, and the two share the channel's
  // listing: the row on screen comes first.
  if (next && !Paint(false, channel, waitMs)) return false;
  bool hasData = false;
  auto done = [&] {
    build->pending[channel] = 0;
    --build->remaining;
    if (!hasData) ++build->missing;
    if (build->remaining == 0) complete_(build->missing);
  };
  try {
    if (build->workers) {
      bool paintedHere = false;
      const std::optional<bool> taken = build->workers->TakeRow(channel, waitMs, &paintedHere);
      if (!taken) return false;
      hasData = *taken;
      if (!paintedHere) ++fromWorkers_;
    } else {
      hasData = draw_(*build, channel);
    }
  } catch (...) {
    done();
    throw;
  }
  done();
  return true;
}

bool TRowBuilds::EndWorkers(int waitMs) {
  QElapsedTimer spent;
  spent.start();
  for (const std::unique_ptr<TRowBuild>& build : builds_)
    if (build && build->workers &&
        !build->workers->CancelWithin(waitMs - int(std::min<qint64>(spent.elapsed(), waitMs))))
      return false;
  return true;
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
