// A private X server (Xvfb) for the tests that run the viewer program with a
// real window, on a display number of its own.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace zelvix::testing {

class XServer {
 public:
  static constexpr int kWidth = 1280;
  static constexpr int kHeight = 720;

  // A running server that takes connections, or null (no Xvfb, or no display
  // found free); its one screen is width x height pixels.
  static std::unique_ptr<XServer> Start(int width = kWidth, int height = kHeight);
  ~XServer();

  // ":n", for DISPLAY.
  const std::string& Display() const { return display_; }

 private:
  static std::unique_ptr<XServer> StartOnce(int width, int height);
  bool Answers() const;

  pid_t pid_ = -1;
  std::string display_;
};

// A window manager (openbox) on a server, from the moment it manages windows:
// a window mapped before that would never be framed. Ended with the object.
class WindowManager {
 public:
  // Null when there is none or it did not come up within timeoutMs.
  static std::unique_ptr<WindowManager> Start(const XServer& server, int timeoutMs);
  ~WindowManager();

 private:
  pid_t pid_ = -1;
};

// Runs the tests of this program that filter names (a gtest filter) again in
// a child on server's display with the X11 platform, with variable=value set
// so that the child knows it is one, and waits for it up to timeoutMs. A
// failing or hung child is a failure of the calling test.
void RunTestsOnXServer(const XServer& server, const std::string& variable, const std::string& value,
                       const std::string& filter, int timeoutMs);

}  // namespace zelvix::testing
