// How long a step of a test took, for the checks that a wait ended in time.
#pragma once

#include <chrono>
#include <cstdint>

namespace zelvix::testing {

inline int64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               since)
      .count();
}

}  // namespace zelvix::testing
