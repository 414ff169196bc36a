// Settings files: the parse of a whole file, the reads that the programs make
// through the profile functions (each one checks the file and reuses its
// cached parse while it is unchanged), and the name lists of a very large file.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/profile/Profile.h"
#include "support/TempDir.h"

namespace {

using namespace zelvix::platform;

constexpr int kAddFields = 7;
constexpr int kManyNames = 50000;

// A settings file shaped like the system's own: a few general sections, the
// channel count in [Channels] and one [Channel<n>] section of 14 keys per
// channel.
std::string ChannelSettings(int channels) {
  std::string text = "[Display]\r\nFont=Arial\r\nRows=12\r\nSpeed=3\r\n\r\n";
  text += "[Time]\r\nFormat=h:nn AMPM\r\nZone=Eastern Standard Time\r\n\r\n";
  text += "[Channels]\r\nCount=" + std::to_string(channels) + "\r\n\r\n";
  for (int n = 1; n <= channels; ++n) {
    const std::string number = std::to_string(n);
    text += "[Channel" + number + "]\r\n";
    text += "ID=CH" + number + "\r\n";
    text += "Name=Channel " + number + " Network\r\n";
    text += "Channel=" + number + "\r\n";
    text += "Display=\"CH " + number + "\"\r\n";
    text += "Graphic=.\\Logos\\ch" + number + ".bmp\r\n";
    text += "Flags=3\r\nShift=-60\r\n";
    for (int field = 1; field <= kAddFields; ++field)
      text += "AddField" + std::to_string(field) + "=" + std::to_string(field * 10) + "\r\n";
    text += "\r\n";
  }
  return text;
}

// The settings file in a folder of its own, removed afterwards.
class SettingsFile {
 public:
  explicit SettingsFile(std::string_view text) : path_(folder_.Write("zelvix.ini", text)) {}

  const std::string& path() const { return path_; }

 private:
  zelvix::testing::TempDir folder_;
  std::string path_;
};

void BM_ParseChannelSettings(benchmark::State& state) {
  const std::string text = ChannelSettings(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(IniDocument::Parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseChannelSettings)->Arg(50)->Arg(300)->Arg(1000)->Unit(benchmark::kMicrosecond);

// One read of the last channel's section: check the file, look up the key.
void BM_ProfileReadOneKey(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const SettingsFile file(ChannelSettings(channels));
  const std::string section = "channel" + std::to_string(channels);
  for (auto _ : state)
    benchmark::DoNotOptimize(GetPrivateProfileStringA(section, "id", "", file.path()));
}
BENCHMARK(BM_ProfileReadOneKey)->Arg(50)->Arg(300)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The channel list as the viewer reads it when it starts: the count, then the
// channel number and the id of every section, one profile read each.
void BM_ProfileReadChannelList(benchmark::State& state) {
  const SettingsFile file(ChannelSettings(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    const int count = GetPrivateProfileIntA("Channels", "Count", 0, file.path());
    for (int n = 1; n <= count; ++n) {
      const std::string section = "Channel" + std::to_string(n);
      benchmark::DoNotOptimize(GetPrivateProfileStringA(section, "Channel", "", file.path()));
      benchmark::DoNotOptimize(GetPrivateProfileStringA(section, "ID", "", file.path()));
    }
  }
}
BENCHMARK(BM_ProfileReadChannelList)->Arg(50)->Arg(300)->Unit(benchmark::kMillisecond);

// The same keys read from one loaded document, as the forms that read many
// keys at once do.
void BM_DocumentReadChannelList(benchmark::State& state) {
  const SettingsFile file(ChannelSettings(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    const IniDocument document = IniDocument::Load(file.path());
    const int count = document.ReadInteger("Channels", "Count", 0);
    for (int n = 1; n <= count; ++n) {
      const std::string section = "Channel" + std::to_string(n);
      benchmark::DoNotOptimize(document.ReadString(section, "Channel", ""));
      benchmark::DoNotOptimize(document.ReadString(section, "ID", ""));
    }
  }
}
BENCHMARK(BM_DocumentReadChannelList)->Arg(50)->Arg(300)->Arg(1000)->Unit(benchmark::kMicrosecond);

// 50000 keys in one section and 50000 sections: each name listed once.
void BM_ListManyNames(benchmark::State& state) {
  std::string text = "[S]\r\n";
  for (int i = 0; i < kManyNames; ++i)
    text.append("k").append(std::to_string(i)).append("=v\r\n");
  for (int i = 0; i < kManyNames; ++i)
    text.append("[T").append(std::to_string(i)).append("]\r\n");
  const IniDocument document = IniDocument::Parse(text);
  for (auto _ : state) {
    benchmark::DoNotOptimize(document.SectionNames());
    benchmark::DoNotOptimize(document.KeyNames("s"));
  }
}
BENCHMARK(BM_ListManyNames)->Unit(benchmark::kMillisecond);

}  // namespace
