// Process and thread priorities in the Windows terms the settings use, mapped
// to nice values. Nothing here ever selects real-time scheduling: a guide that
// spins at real-time priority would starve the rest of the machine, so the
// real-time class and the time-critical level only come out as the strongest
// nice values.
#pragma once

#include <optional>

namespace zelvix::platform {

// [Display] ThreadClass values.
inline constexpr int kIdlePriorityClass = 0;
inline constexpr int kNormalPriorityClass = 1;
inline constexpr int kHighPriorityClass = 2;
inline constexpr int kRealtimePriorityClass = 3;

// [Display] ThreadPriority values.
inline constexpr int kThreadPriorityIdle = 0;
inline constexpr int kThreadPriorityLowest = 1;
inline constexpr int kThreadPriorityBelowNormal = 2;
inline constexpr int kThreadPriorityNormal = 3;
inline constexpr int kThreadPriorityAboveNormal = 4;
inline constexpr int kThreadPriorityHighest = 5;
inline constexpr int kThreadPriorityTimeCritical = 6;

inline constexpr int kNiceMin = -20;
inline constexpr int kNiceMax = 19;

// The nice value of a priority class; nullopt for a value that leaves the
// priority unchanged.
std::optional<int> NiceForPriorityClass(int priorityClass);
// The nice value of a thread priority level on top of the process's nice
// value (a thread level is relative to its class, as on Windows); idle is
// always the weakest. nullopt for a value that leaves it unchanged.
std::optional<int> NiceForThreadPriority(int threadPriority, int processNice);

// Applies a nice value to every thread of the process (threads made later
// inherit it from their creator) or to the calling thread. False when the
// system refused (raising priority needs privileges); the priority then stays.
bool SetProcessNice(int nice);
bool SetCurrentThreadNice(int nice);
// The calling thread's nice value.
int CurrentThreadNice();

}  // namespace zelvix::platform
