// How long a step of a test took, for the checks that a wait ended in time.
#pragma once

#include <time.h>

#include <chrono>
#include <cstdint>

namespace zelvix::testing {

inline int64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               since)
      .count();
}

// The processor time the test program has used so far, in ms: the work a
// step did, which unlike its wall time does not grow with the machine's load.
inline int64_t ProcessCpuMs() {
  timespec used{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
  return int64_t(used.tv_sec) * 1000 + used.tv_nsec / 1000000;
}

// A bound on time that holds in a release build, stretched for this build:
// the sanitizers slow every memory access several times over (the thread
// sanitizer the most), and their suites run eight test programs at once on
// a machine that may be busy besides.
constexpr int64_t ScaledMs(int64_t releaseMs) {
#if defined(__SANITIZE_THREAD__)
  return releaseMs * 8;
#elif defined(__SANITIZE_ADDRESS__)
  return releaseMs * 4;
#else
  return releaseMs;
#endif
}

}  // namespace zelvix::testing
