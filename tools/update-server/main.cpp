// update-server: the update server's stand-in for tests and the demo. It
// listens on 127.0.0.1 (a free port, written to the port file) and answers
// the client's exchanges with generated station lists and listings, keeps
// configuration uploads, serves update definitions, journals every request
// and injects the faults that the client must survive. It ends by itself.
//
// Journal: one block per request, lines in this order, ended by "END":
//   REQUEST n listener=1|2 peer=ADDR:PORT   (2: the redirect target host)
//   LINE, METHOD, TARGET, PATH, KIND (listings chlist upload config update
//   other bad), QUERY name=value per pair as sent and in order, HEADER
//   Name: value per header, BODY length= declared= trailing= complete=
//   sha256=; for uploads MULTIPART boundary= parts= closed=, PROBLEM text,
//   PART i disposition= name= filename= type= declared= length= sha256=,
//   PARTHEADER i line, PARTVALUE i value (form fields), ARCHIVE ok|bad
//   entries= [problem=], ENTRY name size= stored=, STORE id; last
//   ANSWER status kind= scenario= sound=0|1 bytes= sha256= (or ANSWER reset).
//   Control bytes in values are written as %XX.
// Expectation: a "#" header line, then per program of every channel last
// sent soundly: channel, gmt (0|1), start, end, type, flags, name, episode,
// notes, separated by tabs; times as sent ("yyyy/mm/dd hh:nn"), UTC when gmt
// is 1, else the client's local time from its bias.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Server.h"

namespace {

using zelvix::updateserver::ParseScenario;
using zelvix::updateserver::ParseStamp;
using zelvix::updateserver::TServerOptions;
using zelvix::updateserver::TUpdateServer;

constexpr const char* kUsage = R"(usage: update-server [options]
  --port-file F       write the port (one line) to F once listening on 127.0.0.1
  --journal F         append a record of every request to F
  --expect F          keep in F the programs last sent soundly for every channel
  --upload-dir D      keep each user's uploaded backup as D/<id>.zl
  --accounts L        "id:pwd,id:pwd": only these may ask (default: anyone)
  --now T             the server's clock, UTC, "yyyy/mm/dd hh:nn" (default: now)
  --channels N        stations in the channel list: CH001 to CHnnn (default 20)
  --days N            most days of listings per channel (default 2)
  --idle-seconds N    end when no request came for N seconds (default 30)
  --max-seconds N     end after N seconds whatever happens (default 900)
  --scenario L        faults, "NAME[,NAME...]", each as [KIND:]NAME[*COUNT]
  --defer-time T      TIME of the DEFER element of the defer fault (default 30)
  --defer-load L      its LOAD (default 95); --defer-maxload M its MAXLOAD (100)
  --slow-ms N         delay of the slow fault (default 3000)
  --drip-ms N         gap between the bytes of the drip fault (default 9000)
  --oversize-bytes N  body size of the oversized fault (default 67108864)
  --offer-version V   version offered by update definitions (default 9.9.9.9)
Kinds: listings, chlist, upload, config, update; without one a fault hits
every request it fits. Faults:
  stall stall-body close-early error500 redirect-loop redirect-other chunked
  gzip gzip-truncated zl-badcrc truncated oversized unclosed two-tops reset
  drip slow; listings only: hostile-channel hostile-map unrequested defer
  partial (no COMPLETE: the channels extend what the client keeps)
  hostile-warning (a WARNING with ESC, CR LF and a line of its own);
  channel list only: empty-list; listings and channel list: push-config.
Exit codes: 0 ended by its limits, 1 could not listen or write, 2 bad options.
)";

int Usage(const std::string& problem) {
  std::fprintf(stderr, "update-server: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

bool ToInt(std::string_view text, long long low, long long high, long long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const std::string copy(text);
  value = std::strtoll(copy.c_str(), &end, 10);
  return *end == '\0' && value >= low && value <= high;
}

}  // namespace

int main(int argc, char** argv) {
  TServerOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (i + 1 >= argc) return Usage("a value is missing after " + option);
    const std::string value = argv[++i];
    long long number = 0;
    auto numeric = [&](long long low, long long high) { return ToInt(value, low, high, number); };
    if (option == "--port-file") {
      options.portFile = value;
    } else if (option == "--journal") {
      options.journalFile = value;
    } else if (option == "--expect") {
      options.expectFile = value;
    } else if (option == "--upload-dir") {
      options.uploadDir = value;
    } else if (option == "--accounts") {
      size_t start = 0;
      while (start <= value.size()) {
        const size_t end = std::min(value.find(',', start), value.size());
        const std::string pair = value.substr(start, end - start);
        const size_t colon = pair.find(':');
        if (colon == std::string::npos || colon == 0) return Usage("an account is not id:pwd");
        options.accounts[pair.substr(0, colon)] = pair.substr(colon + 1);
        start = end + 1;
      }
    } else if (option == "--now") {
      options.now = ParseStamp(value);
      if (!options.now) return Usage("--now needs \"yyyy/mm/dd hh:nn\"");
    } else if (option == "--channels") {
      if (!numeric(0, 9999)) return Usage("--channels needs 0 to 9999");
      options.channels = int(number);
    } else if (option == "--days") {
      if (!numeric(1, 28)) return Usage("--days needs 1 to 28");
      options.days = int(number);
    } else if (option == "--idle-seconds") {
      if (!numeric(1, 3600)) return Usage("--idle-seconds needs 1 to 3600");
      options.idleSeconds = int(number);
    } else if (option == "--max-seconds") {
      if (!numeric(1, 86400)) return Usage("--max-seconds needs 1 to 86400");
      options.maxSeconds = int(number);
    } else if (option == "--scenario") {
      size_t start = 0;
      while (start <= value.size()) {
        const size_t end = std::min(value.find(',', start), value.size());
        const auto scenario = ParseScenario(value.substr(start, end - start));
        if (!scenario) return Usage("unknown scenario " + value.substr(start, end - start));
        options.scenarios.push_back(*scenario);
        start = end + 1;
      }
    } else if (option == "--defer-time") {
      options.deferTime = value;
    } else if (option == "--defer-load") {
      options.deferLoad = value;
    } else if (option == "--defer-maxload") {
      options.deferMaxLoad = value;
    } else if (option == "--slow-ms") {
      if (!numeric(0, 600000)) return Usage("--slow-ms needs 0 to 600000");
      options.slowMs = int(number);
    } else if (option == "--drip-ms") {
      if (!numeric(1, 600000)) return Usage("--drip-ms needs 1 to 600000");
      options.dripMs = int(number);
    } else if (option == "--oversize-bytes") {
      if (!numeric(1, 1LL << 33)) return Usage("--oversize-bytes needs 1 to 8589934592");
      options.oversizeBytes = number;
    } else if (option == "--offer-version") {
      options.offerVersion = value;
    } else {
      return Usage("unknown option " + option);
    }
  }
  TUpdateServer server(std::move(options));
  std::string problem;
  if (!server.Run(problem)) {
    std::fprintf(stderr, "update-server: %s\n", problem.c_str());
    return 1;
  }
  return 0;
}
