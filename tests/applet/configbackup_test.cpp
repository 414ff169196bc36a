#include "applet/backup/ConfigBackup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "netdata/archive/ZL.h"
#include "platform/stream/Stream.h"
#include "support/TempDir.h"

namespace zelvix::applet {
namespace {

using testing::TempDir;

struct Entry {
  std::string name;
  std::string bytes;
};

// Every entry, each extracted with its CRC checked; fails the test on a
// missing end marker.
std::vector<Entry> ReadBack(const std::string& path) {
  platform::TMemoryStream stream;
  stream.LoadFromFile(path);
  netdata::TArchiveReader reader(stream);
  EXPECT_TRUE(reader.Open());
  std::vector<Entry> entries;
  while (reader.Next()) {
    std::optional<std::string> bytes = reader.ExtractBytes();
    EXPECT_TRUE(bytes) << reader.Header().FileName;
    entries.push_back({reader.Header().FileName, bytes.value_or("")});
  }
  EXPECT_TRUE(reader.Header().IsEnd());
  return entries;
}

TChnlData Channel(std::string graphic) {
  TChnlData channel;
  channel.id = "X";
  channel.graphic = std::move(graphic);
  return channel;
}

// Pictures inside and outside the settings folder and the listings folder, by
// full path and by relative name: every readable one is in, each under the
// full name it was opened by, so that two pictures of one relative name stay
// apart; the others are named to the caller.
TEST(AppletBackup, HoldsTheSettingsFileAndEveryReadablePictureByFullName) {
  TempDir dir;
  const std::string settings = dir.Write("ini/zelvix.ini", "[ID]\r\nPassword=secret\r\n");
  const std::string base = dir.Make("qrx/");
  dir.Write("qrx/logos/a.bmp", "picture a");
  dir.Write("ini/logos/a.bmp", "other a");
  dir.Write("outside.bmp", "outside");
  dir.Write("qrx/_D_/x.bmp", "on drive d");
  ASSERT_EQ(::mkfifo((base + "logos/fifo.bmp").c_str(), 0644), 0);
  const std::vector<TChnlData> channels = {
      Channel(" logos\\a.bmp "),    Channel(""),
      Channel("logos/a.bmp"),       Channel(dir.path() + "ini/logos/a.bmp"),
      Channel("..\\outside.bmp"),   Channel(dir.path() + "outside.bmp"),
      Channel("D:\\x.bmp"),         Channel("\\\\server\\share\\logo.bmp"),
      Channel("logos/missing.bmp"), Channel("logos/fifo.bmp"),
  };
  const std::string target = dir.path() + "backup.zl";
  const TBackupResult result = WriteConfigBackup(target, settings, channels, base);
  const std::vector<Entry> entries = ReadBack(target);
  struct Expected {
    std::string name;
    std::string bytes;
  };
  const std::vector<Expected> expected = {
      {settings, "[ID]\r\nPassword=secret\r\n"},   {base + "logos/a.bmp", "picture a"},
      {base + "logos/a.bmp", "picture a"},  // the same picture twice
      {dir.path() + "ini/logos/a.bmp", "other a"}, {base + "../outside.bmp", "outside"},
      {dir.path() + "outside.bmp", "outside"},     {base + "_D_/x.bmp", "on drive d"},
  };
  ASSERT_EQ(entries.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(entries[i].name, expected[i].name);
    EXPECT_EQ(entries[i].bytes, expected[i].bytes);
  }
  EXPECT_EQ(result.skipped, (std::vector<std::string>{"\\\\server\\share\\logo.bmp",
                                                      "logos/missing.bmp", "logos/fifo.bmp"}));
  struct stat status {};
  ASSERT_EQ(::stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// A relative name with [Client] Path empty is looked for below the default
// listings folder.
TEST(AppletBackup, RelativeNamesWithoutAListingsFolderUseTheDefault) {
  TempDir dir;
  const testing::ScopedEnv home("ZELVIX_HOME", dir.path());
  const std::string settings = dir.Write("zelvix.ini", "[Display]\r\n");
  dir.Write("_C_/QRX/logos/a.bmp", "a");
  const TBackupResult result =
      WriteConfigBackup(dir.path() + "b.zl", settings, {Channel("logos\\a.bmp")}, "");
  EXPECT_EQ(result.entries,
            (std::vector<std::string>{settings, dir.path() + "_C_/QRX/logos/a.bmp"}));
}

TEST(AppletBackup, WithoutPicturesHoldsOneEntryAndReplacesTheTarget) {
  TempDir dir;
  const std::string settings = dir.Write("zelvix.ini", "[Display]\r\n");
  const std::string target = dir.Write("old.zl", "old bytes");
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  WriteConfigBackup(target, settings, {}, dir.path());
  const std::vector<Entry> entries = ReadBack(target);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, settings);
  struct stat status {};
  ASSERT_EQ(::stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// A picture named by every channel is stored once for each, as long as the
// archive stays within its size: the rest are left out and named, and the
// archive is whole.
TEST(AppletBackup, PicturesPastTheArchiveSizeAreLeftOut) {
  TempDir dir;
  const std::string settings = dir.Write("zelvix.ini", "[Display]\r\n");
  // Bytes that do not pack smaller.
  std::string noise(100'000, '\0');
  uint32_t state = 12345;
  for (char& byte : noise) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  const std::string picture = dir.Write("logo.png", noise);
  const std::vector<TChnlData> channels(20, Channel(picture));
  const std::string target = dir.path() + "b.zl";
  const int64_t limit = 350'000;
  const TBackupResult result = WriteConfigBackup(target, settings, channels, dir.path(), limit);
  EXPECT_EQ(result.entries.size(), 4u);  // the settings file and three pictures
  EXPECT_EQ(result.skipped, std::vector<std::string>(17, picture));
  EXPECT_LE(dir.Read("b.zl").size(), static_cast<size_t>(limit));
  const std::vector<Entry> entries = ReadBack(target);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[3].bytes, noise);
}

// Gives some bytes, then fails as a disk read error would.
class FailingStream : public platform::TMemoryStream {
 public:
  using TMemoryStream::TMemoryStream;
  int64_t Read(void* buffer, int64_t count) override {
    if (Position() >= 100) throw platform::EStreamError("read error");
    return TMemoryStream::Read(buffer, std::min<int64_t>(count, 100 - Position()));
  }
};

TEST(AppletBackup, EntryFailingPartWayIsCutOffAndTheArchiveStaysValid) {
  platform::TMemoryStream archive;
  const uint32_t magic = netdata::kArchiveMagic;
  archive.Write(&magic, sizeof magic);
  platform::TMemoryStream good(std::string("first"));
  ASSERT_TRUE(AddBackupEntry(archive, good, "first.bmp", nullptr));
  const int64_t before = archive.Size();
  FailingStream failing(std::string(100000, 'x'));
  EXPECT_FALSE(AddBackupEntry(archive, failing, "broken.bmp", nullptr));
  EXPECT_EQ(archive.Size(), before);
  platform::TMemoryStream after(std::string("after"));
  ASSERT_TRUE(AddBackupEntry(archive, after, "after.bmp", nullptr));
  const uint32_t end = netdata::kEndMarker;
  archive.Write(&end, sizeof end);
  TempDir dir;
  archive.SaveToFile(dir.path() + "b.zl");
  const std::vector<Entry> entries = ReadBack(dir.path() + "b.zl");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].name, "after.bmp");
  EXPECT_EQ(entries[1].bytes, "after");
}

// A target that is one of the files the archive holds is refused before
// anything is written: the settings file (also through a link to it, or
// named in another case, as the write would find it) and a channel picture
// keep their bytes, inode and mode.
TEST(AppletBackup, TargetThatIsAnArchivedFileIsRefused) {
  TempDir dir;
  const std::string settings =
      dir.Write("zelvix.ini", "[Database]\r\nPath=/srv/listings\r\n[Client]\r\nChannels=c.xml\r\n");
  const std::string logo = dir.Write("logo.bmp", "logo bytes");
  ASSERT_EQ(::chmod(settings.c_str(), 0644), 0);
  const std::string link = dir.path() + "link.zl";
  ASSERT_EQ(::symlink(settings.c_str(), link.c_str()), 0);
  const std::string otherCase = dir.path() + "Zelvix.INI";
  const std::pair<std::string, std::string> rows[] = {
      {settings, settings}, {link, settings}, {otherCase, settings}, {logo, logo}};
  for (const auto& [target, kept] : rows) {
    SCOPED_TRACE(target);
    struct stat before {
    }, after{};
    ASSERT_EQ(::stat(kept.c_str(), &before), 0);
    const std::string bytes = dir.Read(kept.substr(dir.path().size()));
    try {
      WriteConfigBackup(target, settings, {Channel(logo)}, dir.path());
      ADD_FAILURE() << "the backup replaced a file it holds";
    } catch (const EBackupError& error) {
      EXPECT_NE(std::string(error.what()).find("one of the files being backed up"),
                std::string::npos)
          << error.what();
    }
    ASSERT_EQ(::stat(kept.c_str(), &after), 0);
    EXPECT_EQ(dir.Read(kept.substr(dir.path().size())), bytes);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
}

TEST(AppletBackup, UnwritableTargetRaises) {
  TempDir dir;
  const std::string settings = dir.Write("zelvix.ini", "[Display]\r\n");
  EXPECT_THROW(WriteConfigBackup(dir.path() + "missing/folder/b.zl", settings, {}, dir.path()),
               EBackupError);
}

}  // namespace
}  // namespace zelvix::applet
