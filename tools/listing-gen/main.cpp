// Writes sample listing files for the demo with the system's own listing
// writer: one "<id>.lch" (or "<id>.xml" with --xml) per channel id. With
// --minutes N each holds N bare programs of one minute instead, latest first
// with --reverse: the long listings a guide must take in any order.
//
//   listing-gen [--days N] [--from yyyy/mm/dd] [--xml] [--minutes N [--reverse]] FOLDER ID...

#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "SampleListing.h"
#include "common/time/DateUtils.h"
#include "netdata/listings/ListingFile.h"
#include "platform/fs/Files.h"

namespace {

constexpr int kDefaultDays = 3;

int Usage() {
  std::fprintf(stderr,
               "usage: listing-gen [--days N] [--from yyyy/mm/dd] [--xml] [--minutes N "
               "[--reverse]] FOLDER ID...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zelvix;
  int days = kDefaultDays;
  // From yesterday, so that the guide starts full whatever the hour.
  platform::TDateTime from = std::trunc(platform::Now()) - 1;
  std::string extension(netdata::kListingArchiveExtension);
  int minutes = 0;
  bool reverse = false;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--days" && i + 1 < argc) {
      days = std::atoi(argv[++i]);
    } else if (arg == "--from" && i + 1 < argc) {
      const auto day = common::TryStrToDateTimeFmt("yyyy/mm/dd", argv[++i]);
      if (!day) return Usage();
      from = *day;
    } else if (arg == "--xml") {
      extension = netdata::kListingTextExtension;
    } else if (arg == "--minutes" && i + 1 < argc) {
      minutes = std::atoi(argv[++i]);
      if (minutes < 1) return Usage();
    } else if (arg == "--reverse") {
      reverse = true;
    } else {
      rest.push_back(arg);
    }
  }
  if (rest.size() < 2 || days < 1) return Usage();
  const std::string& folder = rest[0];
  try {
    if (!platform::ForceDirectories(folder)) throw std::runtime_error("cannot make " + folder);
    for (size_t i = 1; i < rest.size(); ++i) {
      const std::string path = platform::ConfinedPath(folder, rest[i] + extension);
      netdata::WriteListingFile(
          path,
          minutes > 0
              ? tools::MinuteListingDocument(rest[i], from, minutes, reverse, platform::NowUtc())
              : tools::SampleListingDocument(rest[i], from, days, platform::NowUtc()));
      std::printf("%s\n", path.c_str());
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "listing-gen: %s\n", error.what());
    return 1;
  }
  return 0;
}
