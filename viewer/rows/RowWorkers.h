// The worker threads that paint the rows of the viewer's cycle builds, so
// that the GUI thread keeps ticking while rows are painted and listings read.
// They run below the priority of the thread that starts them: on a busy
// machine the ticks come first. What they paint, and when, is the row
// builds' affair (TRowBuilds); here are only the threads.
#pragma once

#include <functional>
#include <thread>
#include <vector>

namespace zelvix::viewer {

class TRowWorkers {
 public:
  // Starts threads threads (none below 1), each running work until it
  // returns.
  TRowWorkers(int threads, const std::function<void()>& work);
  // Waits for every thread's work to return: the caller has it return first.
  ~TRowWorkers();
  TRowWorkers(const TRowWorkers&) = delete;
  TRowWorkers& operator=(const TRowWorkers&) = delete;

  // Worker threads for this machine: a share of the cores, leaving the rest
  // to the GUI thread and the rest of the system.
  static int DefaultThreads();

 private:
  std::vector<std::thread> threads_;
};

}  // namespace zelvix::viewer
