#include "viewer/cycle/GridDisplay.h"

#include <algorithm>

namespace zelvix::viewer {

namespace {
constexpr int kSlowestTick = 100;
// The most time a step held to max scroll carries on to the ticks after it
// when that is more than one step: ticks that come late now and then (a
// busy machine) are made up, a longer stall is not.
constexpr uint32_t kCarriedMs = 100;
}  // namespace

int ScrollPixels(uint32_t elapsed, int speed, int maxScroll) {
  if (speed <= 0) return maxScroll;
  return int(std::min<uint32_t>(uint32_t(std::max(maxScroll, 0)), elapsed / uint32_t(speed)));
}

TScrollStep ScrollStep(uint32_t now, uint32_t lastTick, int speed, int maxScroll) {
  if (speed <= 0) return {std::max(maxScroll, 0), now};
  const uint32_t bound = uint32_t(std::max(maxScroll, 0));
  const uint32_t elapsed = TicksSince(now, lastTick);
  const uint32_t due = elapsed / uint32_t(speed);
  if (due <= bound) return {int(due), lastTick + due * uint32_t(speed)};
  // Held to maxScroll: some time is kept, so that ticks a little late at a
  // fast speed lose nothing while a stall is not made up.
  const uint32_t behind = elapsed - bound * uint32_t(speed);
  const uint32_t kept = bound == 0 ? 0 : std::max(bound * uint32_t(speed), kCarriedMs);
  return {int(bound), now - std::min(behind, kept)};
}

bool PauseOver(uint32_t now, uint32_t pauseStart, int screenPause, int pauseType) {
  const int64_t length = int64_t(screenPause) * (pauseType == 1 ? 100 : 1000);
  return int64_t(TicksSince(now, pauseStart)) >= length;
}

int TickInterval(int speed, int maxScroll) {
  if (maxScroll <= 0) return kSlowestTick;
  return std::clamp(speed - 1, 1, kSlowestTick);
}

int NextTickDelay(uint32_t now, uint32_t lastTick, int speed, int maxScroll, bool paused) {
  const int interval = TickInterval(speed, maxScroll);
  // The last tick's stamp stands still through a pause: measured from it,
  // a pause would soon look a whole step behind, and tick without a break.
  if (paused || speed <= 0 || maxScroll <= 0) return interval;
  const uint32_t since = TicksSince(now, lastTick);
  // Behind by a whole step (late ticks carried on): the next one at once.
  if (since >= uint32_t(speed) * uint32_t(maxScroll)) return 0;
  if (since >= uint32_t(speed)) return interval;
  // The header's clock changes at least once a second.
  constexpr int kLongestWait = 1000;
  return std::max(interval, std::min(int(uint32_t(speed) - since), kLongestWait));
}

}  // namespace zelvix::viewer
