// Forked children for the tests of cross-process objects: a child runs a
// body and ends with its result as exit code; pipes carry single bytes
// between parent and children, every read bounded by a time-out.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace zelvix::testing {

inline constexpr int kPatienceMs = 10000;  // only reached when something is broken

class Pipe {
 public:
  Pipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) == 0) {
      read_ = ends[0];
      write_ = ends[1];
    }
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  bool Put(char byte) const { return write(write_, &byte, 1) == 1; }
  // The next byte; nullopt at the end or when none came within timeoutMs.
  std::optional<char> Get(int timeoutMs = kPatienceMs) const {
    pollfd ready{read_, POLLIN, 0};
    if (poll(&ready, 1, timeoutMs) != 1) return std::nullopt;
    char byte = 0;
    if (read(read_, &byte, 1) != 1) return std::nullopt;
    return byte;
  }
  int WriteEnd() const { return write_; }
  // Closing the write end in every process releases every reader at once.
  void CloseWrite() {
    if (write_ >= 0) close(write_);
    write_ = -1;
  }
  void CloseRead() {
    if (read_ >= 0) close(read_);
    read_ = -1;
  }

 private:
  int read_ = -1;
  int write_ = -1;
};

class ForkedChild {
 public:
  // Runs body in a child that ends with _exit(result): no exit handlers or
  // destructors of objects inherited from the parent run there.
  explicit ForkedChild(const std::function<int()>& body) : pid_(fork()) {
    if (pid_ == 0) {
      alarm(kPatienceMs / 1000 * 3);
      int result = 99;  // an escaping exception fails the check
      try {
        result = body();
      } catch (...) {
      }
      _exit(result);
    }
  }
  ~ForkedChild() {
    if (pid_ > 0 && !reaped_) Kill();
  }
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;

  pid_t Pid() const { return pid_; }
  void Signal(int number) const { kill(pid_, number); }
  void Kill() {
    kill(pid_, SIGKILL);
    Reap(-1);
  }
  // The exit code; -1 when the child died by a signal or did not end
  // within timeoutMs (it is killed then).
  int Wait(int timeoutMs = kPatienceMs) {
    const int result = Reap(timeoutMs);
    if (!reaped_) Kill();
    return result;
  }

 private:
  int Reap(int timeoutMs) {
    if (pid_ <= 0 || reaped_) return -1;
    if (timeoutMs >= 0) {
      const int handle = int(syscall(SYS_pidfd_open, pid_, 0));
      if (handle >= 0) {
        pollfd ended{handle, POLLIN, 0};
        const int ready = poll(&ended, 1, timeoutMs);
        close(handle);
        if (ready != 1) return -1;
      }
    }
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) return -1;
    }
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  pid_t pid_;
  bool reaped_ = false;
};

// A program run in a forked child with the given arguments (the first is
// the program's path), its standard output read back line by line.
class ProgramChild {
 public:
  explicit ProgramChild(std::initializer_list<const char*> arguments)
      : argv_(Terminated(arguments)), child_([this] {
          dup2(output_.WriteEnd(), STDOUT_FILENO);
          execv(argv_[0], const_cast<char* const*>(argv_.data()));
          return 98;
        }) {
    output_.CloseWrite();
  }

  // The next line without its LF; what came before the end or the time-out.
  std::string ReadLine() {
    std::string line;
    while (auto byte = output_.Get()) {
      if (*byte == '\n') break;
      line += *byte;
    }
    return line;
  }
  void Signal(int number) const { child_.Signal(number); }
  int Wait(int timeoutMs = kPatienceMs) { return child_.Wait(timeoutMs); }

 private:
  static std::vector<const char*> Terminated(std::initializer_list<const char*> arguments) {
    std::vector<const char*> argv(arguments);
    argv.push_back(nullptr);
    return argv;
  }

  Pipe output_;
  // Built before the fork: the child only calls execv.
  std::vector<const char*> argv_;
  ForkedChild child_;
};

}  // namespace zelvix::testing
