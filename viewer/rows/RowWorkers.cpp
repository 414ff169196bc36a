#include "viewer/rows/RowWorkers.h"

#include <algorithm>
#include <optional>

#include "platform/process/Priority.h"

namespace zelvix::viewer {

namespace {

constexpr int kMaxThreads = 4;

}  // namespace

TRowWorkers::TRowWorkers(int threads, const std::function<void()>& work) {
  // Read before the threads start: each lowers its own level below it.
  const int startersNice = platform::CurrentThreadNice();
  for (int i = 0; i < threads; ++i) {
    threads_.emplace_back([work, startersNice] {
      // Below the thread that started it: on a busy machine the ticks come
      // first. Not far below: a frame may wait a little for a row.
      if (const std::optional<int> nice =
              platform::NiceForThreadPriority(platform::kThreadPriorityBelowNormal, startersNice))
        platform::SetCurrentThreadNice(*nice);
      work();
    });
  }
}

TRowWorkers::~TRowWorkers() {
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
}

int TRowWorkers::DefaultThreads() {
  const int cores = int(std::thread::hardware_concurrency());
  return std::clamp(cores / 2, 1, kMaxThreads);
}

}  // namespace zelvix::viewer
