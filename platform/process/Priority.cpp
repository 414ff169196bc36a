/*
 * Maps the settings' Windows priority classes and thread levels to nice values and applies them
 * with setpriority, clamping each to -20..19. A thread level is an offset from the process's nice
 * value, except idle, which always gives the weakest value. Applying a class walks /proc/self/task
 * so every existing thread gets it.
 */
#include "platform/process/Priority.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace zelvix::platform {

namespace {

constexpr int kIdleNice = kNiceMax;
constexpr int kHighClassNice = -10;
constexpr int kRealtimeClassNice = -15;
// Offsets of the thread levels from their class; the time-critical level is
// as strong as a nice value goes, never a real-time policy.
constexpr int kLowestOffset = 10;
constexpr int kBelowNormalOffset = 5;
constexpr int kAboveNormalOffset = -5;
constexpr int kHighestOffset = -10;
constexpr int kTimeCriticalOffset = -20;

bool SetNiceOf(id_t thread, int nice) {
  // On Linux, PRIO_PROCESS with a thread id changes only that thread, and id 0 means the caller.
  return setpriority(PRIO_PROCESS, thread, std::clamp(nice, kNiceMin, kNiceMax)) == 0;
}

}  // namespace

std::optional<int> NiceForPriorityClass(int priorityClass) {
  switch (priorityClass) {
    case kIdlePriorityClass:
      return kIdleNice;
    case kNormalPriorityClass:
      return 0;
    case kHighPriorityClass:
      return kHighClassNice;
    case kRealtimePriorityClass:
      return kRealtimeClassNice;
    default:
      return std::nullopt;
  }
}

std::optional<int> NiceForThreadPriority(int threadPriority, int processNice) {
  int offset = 0;
  switch (threadPriority) {
    case kThreadPriorityIdle:
      return kIdleNice;
    case kThreadPriorityLowest:
      offset = kLowestOffset;
      break;
    case kThreadPriorityBelowNormal:
      offset = kBelowNormalOffset;
      break;
    case kThreadPriorityNormal:
      offset = 0;
      break;
    case kThreadPriorityAboveNormal:
      offset = kAboveNormalOffset;
      break;
    case kThreadPriorityHighest:
      offset = kHighestOffset;
      break;
    case kThreadPriorityTimeCritical:
      offset = kTimeCriticalOffset;
      break;
    default:
      return std::nullopt;
  }
  // Example: the high class (nice -10) at the highest level (offset -10) gives -20; at
  // time-critical (offset -20) the sum is -30, which is clamped to -20.
  return std::clamp(processNice + offset, kNiceMin, kNiceMax);
}

// Linux keeps a nice value per thread, so the class goes to each of them.
bool SetProcessNice(int nice) {
  DIR* tasks = opendir("/proc/self/task");
  // Without /proc only the calling thread is changed.
  if (tasks == nullptr) return SetNiceOf(0, nice);
  bool allSet = true;
  while (dirent* entry = readdir(tasks)) {
    // Skips "." and ".."; every other entry name is a thread id.
    if (entry->d_name[0] == '.') continue;
    allSet = SetNiceOf(static_cast<id_t>(std::atoi(entry->d_name)), nice) && allSet;
  }
  closedir(tasks);
  return allSet;
}

bool SetCurrentThreadNice(int nice) {
  return SetNiceOf(static_cast<id_t>(gettid()), nice);
}

int CurrentThreadNice() {
  // getpriority can legitimately return -1, so errno is cleared first to let a caller tell that
  // value apart from an error.
  errno = 0;
  return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}

}  // namespace zelvix::platform
