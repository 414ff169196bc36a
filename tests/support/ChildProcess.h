// A program that a test starts as a child process. It is started with
// posix_spawn: its child runs only inside the C library until the new program
// takes over. Qt's process class starts children with clone(CLONE_VM |
// CLONE_VFORK) and runs its own code in them, in the parent's memory, which
// the thread sanitizer cannot follow: it then reports races that are none.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace zelvix::testing {

class ChildProcess {
 public:
  struct Options {
    // "NAME=value" set over the test's own environment.
    std::vector<std::string> environment;
    // Names taken out of it.
    std::vector<std::string> unset;
    // Where the child's standard output and error go; empty: the test's own.
    std::string outputPath;
  };

  // Starts program (looked up on PATH when it holds no "/") with arguments.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const Options& options);
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments)
      : ChildProcess(program, arguments, Options{}) {}
  // Kills the child and its process group if it still runs, and reaps it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // The exit status (as waitpid gives it) once the child ended within ms.
  std::optional<int> WaitExit(int ms);
  bool Running() { return Started() && !WaitExit(0); }
  // The exit code once the child ended normally within ms.
  std::optional<int> WaitExitCode(int ms);
  // Sends signal to the child; SIGKILL goes to its whole process group (it
  // is started in one of its own) and reaps the child.
  void Kill(int signal);
  // The child's resource use once it was reaped.
  const rusage& Usage() const { return usage_; }

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  std::optional<int> exitStatus_;
  rusage usage_{};
};

// "NAME=" + the test's own value of name with addition after a ":" (or
// alone when name is unset): for sanitizer option lists.
std::string WithOption(const char* name, const std::string& addition);

}  // namespace zelvix::testing
