// Listing loading for a guide of 200 channels, each with a week of programs in
// its ".lch" file: every file read, extracted, parsed and merged (as at start
// or after an update of every channel), and the check of a cycle in which no
// file changed. Target: the full load of all 200 under 100 ms.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "SampleListing.h"
#include "netdata/listings/ListingFile.h"
#include "platform/profile/Profile.h"
#include "viewer/listings/ListingLoader.h"

namespace {

using namespace zelvix;

constexpr int kChannels = 200;
constexpr int kDays = 7;

class ListingFolder {
 public:
  ListingFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelvix-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern + "/";
    std::string ini = "[Database]\r\nMethod=1\r\nPath=" + path_ +
                      "\r\n[Channels]\r\nCount=" + std::to_string(kChannels) + "\r\n";
    const platform::TDateTime today = std::trunc(platform::Now());
    for (int n = 1; n <= kChannels; ++n) {
      const std::string id = "CH" + std::to_string(n);
      netdata::WriteListingFile(path_ + id + ".lch",
                                tools::SampleListingDocument(id, today, kDays, platform::NowUtc()));
      ini += "[Channel" + std::to_string(n) + "]\r\nChannel=" + std::to_string(n) + "\r\nID=" + id +
             "\r\nAddField1=1\r\nAddField4=2\r\n";
    }
    settings_ = platform::IniDocument::Parse(ini);
  }
  ~ListingFolder() { std::filesystem::remove_all(path_); }

  const platform::IniDocument& Settings() const { return settings_; }

 private:
  std::string path_;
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

}  // namespace
