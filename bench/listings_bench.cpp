// Listing loading for a guide of 200 channels, each with a week of programs in
// its ".lch" file: every file read, extracted, parsed and merged (as at start
// or after an update of every channel), and the check of a cycle in which no
// file changed. Target: the full load of all 200 under 100 ms. And one long
// listing in time order and in reverse order.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "SampleListing.h"
#include "netdata/listings/ListingFile.h"
#include "platform/profile/Profile.h"
#include "support/TempDir.h"
#include "viewer/listings/ListingLoader.h"

namespace {

using namespace zelvix;

constexpr int kChannels = 200;
constexpr int kDays = 7;

class ListingFolder {
 public:
  ListingFolder() {
    const std::string& path = folder_.path();
    std::string ini = "[Database]\r\nMethod=1\r\nPath=" + path +
                      "\r\n[Channels]\r\nCount=" + std::to_string(kChannels) + "\r\n";
    const platform::TDateTime today = std::trunc(platform::Now());
    for (int n = 1; n <= kChannels; ++n) {
      const std::string id = "CH" + std::to_string(n);
      netdata::WriteListingFile(path + id + ".lch",
                                tools::SampleListingDocument(id, today, kDays, platform::NowUtc()));
      ini += "[Channel" + std::to_string(n) + "]\r\nChannel=" + std::to_string(n) + "\r\nID=" + id +
             "\r\nAddField1=1\r\nAddField4=2\r\n";
    }
    settings_ = platform::IniDocument::Parse(ini);
  }

  const platform::IniDocument& Settings() const { return settings_; }

 private:
  testing::TempDir folder_;
  platform::IniDocument settings_;
};

viewer::TChannelList Channels(const platform::IniDocument& settings) {
  viewer::TChannelList channels;
  viewer::LoadChannels(settings, channels);
  return channels;
}

void BM_LoadEveryChannel(benchmark::State& state) {
  ListingFolder folder;
  common::TDSTInfo zone;
  int64_t programs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    viewer::TChannelList channels = Channels(folder.Settings());
    state.ResumeTiming();
    for (auto& channel : channels)
      viewer::LoadListings(*channel, {folder.Settings(), 0, zone});
    state.PauseTiming();
    programs = 0;
    for (auto& channel : channels)
      programs += int64_t(channel->programs.size());
    channels.clear();
    state.ResumeTiming();
  }
  state.counters["programs"] = double(programs);
}
BENCHMARK(BM_LoadEveryChannel)->Unit(benchmark::kMillisecond);

void BM_CycleWithoutChanges(benchmark::State& state) {
  ListingFolder folder;
  common::TDSTInfo zone;
  viewer::TChannelList channels = Channels(folder.Settings());
  for (auto& channel : channels)
    viewer::LoadListings(*channel, {folder.Settings(), 0, zone});
  for (auto _ : state)
    for (auto& channel : channels)
      viewer::LoadListings(*channel, {folder.Settings(), 0, zone});
}
BENCHMARK(BM_CycleWithoutChanges)->Unit(benchmark::kMillisecond);

// One channel's listing of 47,618 one-minute programs (a file of some 4 MB of
// text), read whole: in time order (range 0) and in reverse time order
// (range 1), as a file writer may put it. Target: reverse order within twice
// time order.
void BM_LoadLongListing(benchmark::State& state) {
  constexpr int kPrograms = 47'618;
  const testing::TempDir folder;
  const std::string& path = folder.path();
  netdata::WriteListingFile(path + "LONG.lch", tools::MinuteListingDocument(
                                                   "LONG", std::trunc(platform::Now()), kPrograms,
                                                   state.range(0) != 0, platform::NowUtc()));
  const platform::IniDocument settings = platform::IniDocument::Parse(
      "[Database]\r\nMethod=1\r\nPath=" + path +
      "\r\n[Channels]\r\nCount=1\r\n[Channel1]\r\nChannel=1\r\nID=LONG\r\n");
  common::TDSTInfo zone;
  size_t programs = 0;
  for (auto _ : state) {
    viewer::TChannelList channels = Channels(settings);
    viewer::LoadListings(*channels[0], {settings, 0, zone});
    programs = channels[0]->programs.size();
  }
  state.counters["programs"] = double(programs);
}
BENCHMARK(BM_LoadLongListing)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
