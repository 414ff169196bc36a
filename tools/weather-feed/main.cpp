// weather-feed: puts weather readings into the shared token table that the
// viewer reads, as the outside weather feeder does, and holds the block so
// that it lives on.
//
//   weather-feed [--name NAME] [--seconds N] KEY=VALUE[:EXTRA]...
//
// Each pair sets the value (and the extra, else 0) of token KEY, adding the
// key when the table lacks it; all are written under one hold of the
// table's lock. Then "ready" goes to standard output and the program holds
// the block until SIGTERM, SIGINT or SIGHUP, or for N seconds. Exit codes:
// 0 done, 1 the table could not be filled, 2 bad arguments.
#include <signal.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/shm/SharedTokens.h"

namespace {

using zelvix::common::TSharedTokens;
using zelvix::common::TTokenTable;

constexpr const char* kDefaultName = "QRXWeather";
constexpr int32_t kWeatherDataSize = 1024;  // the size the viewer creates it with

struct Reading {
  int32_t key = 0;
  int32_t value = 0;
  int32_t extra = 0;
};

std::optional<int32_t> ParseInt(std::string_view text) {
  int32_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return number;
}

// KEY=VALUE or KEY=VALUE:EXTRA, all signed 32-bit decimal.
std::optional<Reading> ParseReading(std::string_view text) {
  const size_t equals = text.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(equals + 1);
  const size_t colon = rest.find(':');
  const auto key = ParseInt(text.substr(0, equals));
  const auto value = ParseInt(rest.substr(0, colon));
  const auto extra = colon == std::string_view::npos ? std::optional<int32_t>(0)
                                                     : ParseInt(rest.substr(colon + 1));
  if (!key || !value || !extra) return std::nullopt;
  return Reading{*key, *value, *extra};
}

int Usage(const char* problem) {
  std::fprintf(
      stderr,
      "weather-feed: %s\nusage: weather-feed [--name NAME] [--seconds N] KEY=VALUE[:EXTRA]...\n",
      problem);
  return 2;
}

// Waits for a signal that ends the program, or for seconds when given.
void HoldUntilEnded(std::optional<int32_t> seconds, const sigset_t& ending) {
  if (!seconds) {
    while (sigwaitinfo(&ending, nullptr) < 0) {
    }
    return;
  }
  timespec left{*seconds, 0};
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    if (sigtimedwait(&ending, nullptr, &left) >= 0 || errno == EAGAIN) return;
    timespec now{};  // interrupted: wait for what is left
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t elapsedNs =
        (now.tv_sec - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec);
    const int64_t leftNs = int64_t(*seconds) * 1000000000LL - elapsedNs;
    if (leftNs <= 0) return;
    left = {time_t(leftNs / 1000000000), long(leftNs % 1000000000)};
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string name = kDefaultName;
  std::optional<int32_t> seconds;
  std::vector<Reading> readings;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--name" || argument == "--seconds") {
      if (i + 1 >= argc) return Usage("a value is missing");
      const std::string_view value = argv[++i];
      if (argument == "--name") {
        name = value;
      } else {
        seconds = ParseInt(value);
        if (!seconds || *seconds < 0) return Usage("--seconds needs a number of seconds");
      }
    } else if (const auto reading = ParseReading(argument)) {
      readings.push_back(*reading);
    } else {
      return Usage(("not a KEY=VALUE[:EXTRA] pair: " + std::string(argument)).c_str());
    }
  }

  // Blocked before anything is held, so that an ending signal never kills
  // the program past its clean-up.
  sigset_t ending;
  sigemptyset(&ending);
  for (int signal : {SIGTERM, SIGINT, SIGHUP})
    sigaddset(&ending, signal);
  sigprocmask(SIG_BLOCK, &ending, nullptr);

  try {
    TSharedTokens table(name, kWeatherDataSize, false);
    if (!table.Lock()) {
      std::fprintf(stderr, "weather-feed: the table's lock is held\n");
      return 1;
    }
    const TTokenTable tokens = table.Table();
    bool full = false;
    for (const Reading& reading : readings) {
      int32_t index = tokens.Find(reading.key);
      if (index < 0) index = tokens.Append(reading.key);
      if (index < 0) {
        full = true;
        continue;
      }
      tokens.SetValue(index, reading.value);
      tokens.SetExtra(index, reading.extra);
    }
    table.Unlock();
    if (full) {
      std::fprintf(stderr, "weather-feed: the table is full\n");
      return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    HoldUntilEnded(seconds, ending);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "weather-feed: cannot attach to %s: %s\n", name.c_str(), error.what());
    return 1;
  }
  return 0;
}
