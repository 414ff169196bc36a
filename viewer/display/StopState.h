// The stop request: whether the display is going away, because the component
// is being destroyed or because the program is asked to end. The scroll code
// reads it between frames, the row workers between rows and picture decoding
// between its steps.
#pragma once

#include <atomic>

namespace zelvix::viewer {

// The program is asked to end (from any thread): every display stops its
// work at the next test, so that the GUI thread soon serves the request.
void RequestProgramStop();
void ClearProgramStopRequest();
// The program is asked to end, or the application is closing down.
bool ProgramStopRequested();

// One display's stop state: the program's, and its own destruction.
class TStopState {
 public:
  void SetDestroying() { destroying_ = true; }
  bool IsStopping() const { return destroying_ || ProgramStopRequested(); }

 private:
  std::atomic<bool> destroying_{false};
};

}  // namespace zelvix::viewer
