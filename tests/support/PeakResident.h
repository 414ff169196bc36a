// How much the peak resident size of this process grows while some work
// runs: for tests and benchmarks that bound the memory a step takes. The
// sanitizers keep freed memory and shadow memory of their own, so the figure
// means nothing under them.
#pragma once

#include <malloc.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

namespace zelvix::testing {

// In KB; -1 where the peak cannot be reset. What was freed before goes back
// to the system first, so that the growth is the work's own.
inline int64_t PeakGrowthKb(const std::function<void()>& work) {
  const auto peakKb = [] {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmHWM:", 0) == 0) return int64_t(std::stoll(line.substr(6)));
    return int64_t(-1);
  };
  ::malloc_trim(0);
  {
    std::ofstream reset("/proc/self/clear_refs");
    if (!(reset << "5" << std::flush)) return -1;
  }
  const int64_t before = peakKb();
  work();
  return before < 0 ? -1 : peakKb() - before;
}

}  // namespace zelvix::testing
