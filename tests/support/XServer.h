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

}  // namespace zelvix::testing
