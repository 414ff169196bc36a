// zelvix-update-once listings|channels [--time-out SECONDS] [--deadline SECONDS]
//
// Runs one update of the client's engines, as the client's "Now" and "Update
// Channels" buttons do, and ends: "listings" fetches the listings of every
// active channel (the station list first when there is none), "channels"
// fetches the station list. The settings folder, listing folder and request
// options are those the client finds for the application root in force
// (ZELVIX_HOME, ZELVIX_WINDIR, ZELVIX_REGISTRY); the server is the
// deployment's update host (ZELVIX_UPDATE_HOST). The client's log lines go to
// the standard output, secrets masked and control bytes written out.
//
// Exit status: 0 the update was used (listings: at least one channel written
// and none failed to be written; channels: the station list replaced), 1 it
// failed or the deadline passed, 2 bad arguments.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "client/engine/ClientSettings.h"
#include "client/engine/Listings.h"
#include "client/engine/Protocol.h"
#include "client/engine/Scheduler.h"
#include "client/engine/StationList.h"
#include "common/log/Debug.h"
#include "common/settings/IniPath.h"
#include "common/shm/FileMapping.h"
#include "common/utils/FileUtils.h"
#include "platform/fs/Files.h"
#include "platform/net/NetWait.h"
#include "platform/text/ControlBytes.h"

namespace {

using namespace zelvix;
using namespace zelvix::client;

constexpr const char* kUsage =
    "usage: zelvix-update-once listings|channels [--time-out SECONDS] [--deadline SECONDS]\n"
    "  --time-out  longest wait for data within a request (default 30)\n"
    "  --deadline  the whole run, after which every wait ends (default 120)\n";
constexpr int kDriverTimeOutSeconds = 30;
constexpr int kDriverDeadlineSeconds = 120;
constexpr int kMaxSeconds = 3600;

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int Usage(const std::string& problem) {
  std::fprintf(stderr, "zelvix-update-once: %s\n%s", problem.c_str(), kUsage);
  return kExitUsage;
}

bool ParseSeconds(const char* text, int& seconds) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > kMaxSeconds) return false;
  seconds = int(value);
  return true;
}

constexpr std::string_view kChannelFailurePrefix = "Channel Exception: ";

int channelFailures = 0;

void Print(const std::string& line) {
  // The update goes on past a channel it could not write and only logs it.
  if (line.starts_with(kChannelFailurePrefix)) ++channelFailures;
  std::printf("%s\n", platform::EscapeControlBytes(common::RedactSecrets(line)).c_str());
  std::fflush(stdout);
}

// The station list as it stands: a replaced list is a new file (the writer
// renames a new one over it), so its identity tells whether the step wrote.
std::optional<platform::FileIdentity> StationListIdentity(const std::string& folder) {
  const std::optional<std::string> found =
      platform::FindExistingNoCase(folder + std::string(kStationListName));
  struct stat info;
  if (!found || ::stat(platform::ToOsPath(*found).c_str(), &info) != 0) return std::nullopt;
  return platform::IdentityOf(info);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage("say what to update");
  const std::string what = argv[1];
  if (what != "listings" && what != "channels") return Usage("unknown update: " + what);
  int timeOutSeconds = kDriverTimeOutSeconds;
  int deadlineSeconds = kDriverDeadlineSeconds;
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return Usage("a value is missing after " + option);
    int* target = option == "--time-out"   ? &timeOutSeconds
                  : option == "--deadline" ? &deadlineSeconds
                                           : nullptr;
    if (target == nullptr) return Usage("unknown option: " + option);
    if (!ParseSeconds(argv[++i], *target)) return Usage(option + " needs 1 to 3600 seconds");
  }

  // Every network wait asks the pump between its slices; past the deadline
  // the answer is "ending", so a server that trickles bytes cannot hold the
  // run, and nothing more is written once it ends.
  const int64_t deadline = platform::MonotonicMs() + int64_t(deadlineSeconds) * 1000;
  platform::SetPumpHook([deadline] { return platform::MonotonicMs() < deadline; });

  const TClientClock clock;
  TScheduler scheduler(clock, Print);
  // The request deadline is the client's, from the registry as it reads it.
  TWebTransport transport(
      Print, clock, {timeOutSeconds, kUploadBaseMs, kUploadStallMs, LoadRequestDeadlineSeconds()});

  TUpdateContext context;
  context.iniFolder = common::GetIniPath();
  context.programFolder = common::GetAppDir();
  context.settings = ReadClientSettings(context.iniFolder, context.programFolder);
  context.server = DefaultUpdateServer();
  context.options = LoadClientOptions().value_or(TClientOptions{});
  context.transport = &transport;
  context.scheduler = &scheduler;
  context.log = Print;
  context.clock = clock;
  scheduler.SetUserId(context.settings.UserId);
  scheduler.SetFullInterval(context.settings.FullInterval);
  Print("User-ID: " + context.settings.UserIdText);
  if (context.settings.UserId <= 0) {
    Print("Cannot update without user-id");
    return kExitFailure;
  }
  // The client publishes its listing folder at every settings load; the
  // viewer finds the listings through it.
  PublishClientPath(context.iniFolder, "Path", context.settings.ListingPath);

  const std::string& folder = context.settings.ListingFolder;
  try {
    if (what == "channels") {
      const auto before = StationListIdentity(folder);
      TChannelListUpdate(context, {}).Run(true);
      const auto after = StationListIdentity(folder);
      if (!after || after == before) {
        Print("The station list was not replaced");
        return kExitFailure;
      }
      return kExitSuccess;
    }
    const auto updateChannels = [&context](bool askList) {
      TChannelListUpdate(context, {}).Run(askList);
    };
    TListingsUpdate update(context, {}, updateChannels);
    scheduler.BeginUpdate();
    update.Run();
    if (update.Counters().updated == 0 || channelFailures > 0) {
      Print("Written channels: " +
            std::to_string(std::max(0, update.Counters().updated - channelFailures)) + " of " +
            std::to_string(update.Counters().updated));
      return kExitFailure;
    }
    return kExitSuccess;
  } catch (const common::EAbort& abort) {
    Print(platform::ProgramEnding() ? std::string("The update was ended at its deadline")
                                    : std::string("Update failed: ") + abort.what());
  } catch (const std::exception& e) {
    Print(std::string("Update failed: ") + e.what());
  }
  return kExitFailure;
}
