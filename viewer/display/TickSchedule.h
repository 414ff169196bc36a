// The viewer's ticks: they run on the GUI thread from a single-shot timer
// that each tick starts again, so a stop only has to stop the timer: no tick
// can be pending in another thread, and none runs after the stop.
#pragma once

#include <QTimer>
#include <functional>

namespace zelvix::viewer {

class TTickSchedule {
 public:
  // tick runs at each tick; delay gives the milliseconds from now to the
  // next one; while stopping says the component is going, no tick is
  // scheduled.
  TTickSchedule(std::function<void()> tick, std::function<int()> delay,
                std::function<bool()> stopping);

  // Ticks run from now on: the next one is scheduled.
  void Start();
  // No tick runs until the next Start.
  void Stop();
  // Whether a tick is waiting on the timer.
  bool Pending() const { return timer_.isActive(); }

 private:
  void Schedule();
  // A failed tick costs one frame, never the ticks after it.
  void OnTimeout();

  std::function<void()> tick_;
  std::function<int()> delay_;
  std::function<bool()> stopping_;
  QTimer timer_;
  bool running_ = false;
};

}  // namespace zelvix::viewer
