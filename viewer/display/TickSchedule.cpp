/*
 * Drives ticks with one single-shot timer: Start arms it with the delay callback's value, each
 * timeout runs the tick and then rearms it, and Stop clears running_ and the timer, so rearming
 * ends until the next Start.
 */
#include "viewer/display/TickSchedule.h"

#include <exception>
#include <string>

#include "common/log/Debug.h"

namespace zelvix::viewer {

TTickSchedule::TTickSchedule(std::function<void()> tick, std::function<int()> delay,
                             std::function<bool()> stopping)
    : tick_(std::move(tick)), delay_(std::move(delay)), stopping_(std::move(stopping)) {
  timer_.setSingleShot(true);
  // Ticks a few milliseconds apart: a coarse timer could bring one early.
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { OnTimeout(); });
}

void TTickSchedule::Start() {
  running_ = true;
  Schedule();
}

void TTickSchedule::Stop() {
  running_ = false;
  timer_.stop();
}

void TTickSchedule::Schedule() {
  // This is checked before every rearm, so a stop request, or Stop called inside the tick, ends
  // the chain.
  if (!running_ || stopping_()) return;
  timer_.start(delay_());
}

void TTickSchedule::OnTimeout() {
  try {
    tick_();
  } catch (const std::exception& e) {
    common::Debug().Log(std::string("Tick Exception: ") + e.what());
  } catch (...) {
    common::Debug().Log("Tick Exception: unknown");
  }
  Schedule();
}

}  // namespace zelvix::viewer
