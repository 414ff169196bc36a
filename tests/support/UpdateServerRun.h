// One run of the update-server stand-in in a folder of its own, listening on
// 127.0.0.1; it is ended with its owner when it has not ended by itself.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace zelvix::testing {

class UpdateServerRun {
 public:
  // program: the stand-in's path; extra: options after the journal, port,
  // expectation and upload folder options and the server's clock.
  UpdateServerRun(const std::string& program, std::vector<std::string> extra);
  ~UpdateServerRun();
  UpdateServerRun(const UpdateServerRun&) = delete;
  UpdateServerRun& operator=(const UpdateServerRun&) = delete;

  // 0 when the server did not start listening.
  int Port() const { return port_; }
  // "127.0.0.1:port", as the update host setting takes it.
  std::string Host() const;
  std::string Journal() const;
  std::string Expectation() const;
  // The exit status once the server ended within ms.
  std::optional<int> WaitExit(int ms);

  // The clock the server runs on unless the options set another.
  static constexpr const char* kNow = "2026/12/12 20:30";
  TempDir dir;

 private:
  std::unique_ptr<ChildProcess> child_;
  int port_ = 0;
};

// The stand-in's journal: one block per request, in order, each ending with
// "END"; the lines of a block that start with prefix, without it; and the
// lower-case SHA-256 that it writes of bodies and answers.
std::vector<std::string> JournalBlocks(const std::string& journal);
std::vector<std::string> JournalLines(const std::string& block, const std::string& prefix);
std::string Sha256Hex(std::string_view bytes);

}  // namespace zelvix::testing
