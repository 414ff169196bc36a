// The scroll state of the guide and the arithmetic of a tick: how far the
// pages have moved, where a screen pause stands, and how long to wait for
// the next tick. Tick counts are 32-bit milliseconds that wrap; every
// difference is taken modulo 2^32, so a wrap between two ticks costs nothing.
#pragma once

#include <climits>
#include <cstdint>

namespace zelvix::viewer {

class TGridData;

inline constexpr int kNoEntry = INT_MAX;

class TGridDisplay {
 public:
  explicit TGridDisplay(uint32_t now) : lastTick(now), pauseStart(now) {}

  void Reset(uint32_t now) {
    page = 0;
    offset = 0;
    lastTick = pauseStart = now;
  }
  void NextPage(uint32_t now) {
    lastTick = now;
    ++page;
  }
  void NextEntry() {
    if (entry != kNoEntry) ++entry;
  }
  void SwitchToNewGrid(uint32_t now) {
    newGrid = 1;
    lastTick = pauseStart = now;
    page = 0;
    offset = 0;
  }
  void StampTick(uint32_t now) { lastTick = now; }
  void BeginPause(uint32_t now) {
    paused = 1;
    pauseStart = now;
  }
  void EndPause() { paused = 0; }

  uint32_t lastTick = 0;
  uint32_t pauseStart = 0;
  int page = 0;
  int position = 0;
  int entry = kNoEntry;
  int firstEntry = kNoEntry;
  int lastEntry = kNoEntry;
  int offset = 0;
  uint8_t paused = 0;
  uint8_t newGrid = 0;
  uint8_t firstFrame = 1;
  TGridData* grid = nullptr;  // the cursor's grid
};

// Milliseconds from then to now across the wrap of the tick count.
inline uint32_t TicksSince(uint32_t now, uint32_t then) {
  return now - then;
}

// Pixels to scroll after elapsed milliseconds: one per speed milliseconds,
// at most maxScroll; maxScroll every tick when speed is 0.
int ScrollPixels(uint32_t elapsed, int speed, int maxScroll);

// One tick's scroll: the pixels due since lastTick and the stamp the next
// tick measures from. Ticks land late by parts of a millisecond and more, so
// the stamp moves on only by the time of the pixels taken and the rest is
// carried to the next tick: the guide keeps speed milliseconds a pixel
// however its ticks fall. A step held to maxScroll keeps one more step's
// time, and at least a tenth of a second: ticks late by some milliseconds
// at a fast speed are made up by the ticks after them, a longer stall is not
// (no long run of catch-up steps follows it).
struct TScrollStep {
  int pixels = 0;
  uint32_t stamp = 0;
};
TScrollStep ScrollStep(uint32_t now, uint32_t lastTick, int speed, int maxScroll);

// Whether a screen pause begun at pauseStart is over at now: screenPause
// seconds, or tenths of a second with pause type 1.
bool PauseOver(uint32_t now, uint32_t pauseStart, int screenPause, int pauseType);

// Milliseconds between ticks: speed - 1, at most 100 and at least 1. A guide
// that cannot move (maxScroll 0 or below) ticks at the slowest rate: only
// the header's clock changes.
int TickInterval(int speed, int maxScroll = 1);

// Milliseconds from now until the next tick: the tick interval, or longer
// when that would bring the next tick before speed milliseconds have passed
// since the last one, which would move nothing and drop the time waited: a
// tick that takes less than a millisecond must not slow the guide down. It
// waits a second at most, for the header's clock, and not at all while the
// guide is a whole step behind. In a screen pause nothing moves and no time
// is owed (the pause does not count as scroll time): the ticks, which only
// see whether it is over and take the rows that come, come at the interval.
int NextTickDelay(uint32_t now, uint32_t lastTick, int speed, int maxScroll, bool paused = false);

}  // namespace zelvix::viewer
