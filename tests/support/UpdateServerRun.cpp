#include "support/UpdateServerRun.h"

#include <openssl/evp.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace zelvix::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStartLimitMs = 10000;
constexpr int kPortPollMs = 20;

std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

UpdateServerRun::UpdateServerRun(const std::string& program, std::vector<std::string> extra) {
  std::vector<std::string> arguments = {"--port-file",  dir.path() + "port",
                                        "--journal",    dir.path() + "journal",
                                        "--expect",     dir.path() + "expect",
                                        "--upload-dir", dir.Make("uploads"),
                                        "--now",        kNow};
  // Extra options come last, after the fixed ones.
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  child_ = std::make_unique<ChildProcess>(program, arguments);
  const auto deadline = Clock::now() + std::chrono::milliseconds(kStartLimitMs);
  // The loop ends when the child did not start, at the deadline, once the port is read, or when
  // the server exits.
  while (child_->Started() && Clock::now() < deadline) {
    // The port file is written whole, its line end last.
    const std::string text = ReadText(dir.path() + "port");
    // Waiting for the line end avoids reading a half-written number, such as "80" from "8080".
    if (!text.empty() && text.back() == '\n') {
      port_ = std::stoi(text);
      break;
    }
    // A server that exits before writing its port leaves port_ at 0.
    if (child_->WaitExit(kPortPollMs)) break;
  }
}

UpdateServerRun::~UpdateServerRun() {
  child_->Kill(SIGTERM);
  if (!child_->WaitExit(kStartLimitMs)) child_->Kill(SIGKILL);
}

std::string UpdateServerRun::Host() const {
  return "127.0.0.1:" + std::to_string(port_);
}

std::string UpdateServerRun::Journal() const {
  return ReadText(dir.path() + "journal");
}

std::string UpdateServerRun::Expectation() const {
  return ReadText(dir.path() + "expect");
}

std::optional<int> UpdateServerRun::WaitExit(int ms) {
  return child_->WaitExit(ms);
}

std::vector<std::string> JournalBlocks(const std::string& journal) {
  std::vector<std::string> blocks;
  size_t start = 0;
  // "A\nEND\nB\nEND\n" gives "A\n" and "B\n"; text after the last END, such as an unfinished
  // request, is dropped.
  for (size_t end; (end = journal.find("END\n", start)) != std::string::npos; start = end + 4)
    blocks.push_back(journal.substr(start, end - start));
  return blocks;
}

std::vector<std::string> JournalLines(const std::string& block, const std::string& prefix) {
  std::vector<std::string> found;
  std::istringstream lines(block);
  // rfind at position 0 tests for a prefix: with prefix "X: " the line "X: 12" yields "12".
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
  return found;
}

std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    char pair[3];
    // Two hex digits per byte, so a 32-byte SHA-256 digest gives 64 characters.
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

}  // namespace zelvix::testing
