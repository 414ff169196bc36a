/*
 * Tests InstallUpdater, which takes a download, the updater's path, an optional expected SHA-256,
 * an optional archive extractor and loggers, and returns whether it put the new updater in place.
 * Each row of the main test starts from the old updater. Afterwards it checks that the file holds
 * the new or the old text and still has all execute bits. It also checks that the file stands
 * alone in the folder and that the log ends in the activation line exactly when the updater was
 * installed.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "autoupdate/UpdaterInstall.h"
#include "support/TempDir.h"

namespace zelvix::autoupdate {
namespace {

const std::string kOldUpdater = "#!/bin/sh\necho old updater\n";
const std::string kNewUpdater = "#!/bin/sh\necho new updater\n";
// The two archives differ only in the last two of their eight leading bytes, which the extractor
// below never looks at, so refusing the foreign one is InstallUpdater's own check.
const std::string kArchive = std::string("ZL\x1a\x1aZLLZ", 8) + "compressed entry";
const std::string kForeignArchive = std::string("ZL\x1a\x1aZLXX", 8) + "compressed entry";

// A program folder with an updater already in it.
class UpdaterInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.Write("qrx_auto", kOldUpdater);
    std::filesystem::permissions(path, std::filesystem::perms(0755));
  }

  std::vector<std::string> FolderListing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      names.push_back(entry.path().filename().string());
    return names;
  }
  // Requires the execute bit for owner, group and others alike.
  static bool Executable(const std::string& file) {
    struct stat info {};
    return stat(file.c_str(), &info) == 0 && (info.st_mode & 0111) == 0111;
  }

  testing::TempDir dir;
  std::string path;
};

TEST_F(UpdaterInstallTest, InstallsOnlyASoundDownload) {
  // Gives the new updater when the part after the eight leading bytes matches the shared tail;
  // fails and throws stand for extractors that give nothing or raise.
  const TArchiveExtract unpacks = [](std::string_view archive) -> std::optional<std::string> {
    if (archive.substr(8) == "compressed entry") return kNewUpdater;
    return std::nullopt;
  };
  const TArchiveExtract fails = [](std::string_view) { return std::nullopt; };
  const TArchiveExtract throws = [](std::string_view) -> std::optional<std::string> {
    throw std::runtime_error("bad entry header");
  };
  struct Row {
    const char* name;
    TUpdaterDownload download;
    std::optional<std::string> sha256;
    TArchiveExtract extract;
    bool installed;
  } rows[] = {
      {"plain file", {200, true, kNewUpdater}, std::nullopt, {}, true},
      {"matching checksum in capitals",
       {200, true, kNewUpdater},
       "  " +
           [] {
             std::string hex = Sha256Hex(kNewUpdater);
             for (char& ch : hex)
               ch = char(std::toupper(static_cast<unsigned char>(ch)));
             return hex;
           }(),
       {},
       true},
      {"archive", {200, true, kArchive}, std::nullopt, unpacks, true},
      {"archive checked after unpacking",
       {200, true, kArchive},
       Sha256Hex(kNewUpdater),
       unpacks,
       true},
      {"error page", {404, true, "<html>Not Found</html>"}, std::nullopt, {}, false},
      {"truncated body", {200, false, kNewUpdater.substr(0, 10)}, std::nullopt, {}, false},
      {"empty body", {200, true, ""}, std::nullopt, {}, false},
      {"wrong checksum", {200, true, kNewUpdater}, Sha256Hex("something else"), {}, false},
      {"archive checksum is not the updater's",
       {200, true, kArchive},
       Sha256Hex(kArchive),
       unpacks,
       false},
      {"bad archive", {200, true, kArchive}, std::nullopt, fails, false},
      {"foreign entry signature", {200, true, kForeignArchive}, std::nullopt, unpacks, false},
      {"archive that throws", {200, true, kArchive}, std::nullopt, throws, false},
      {"oversized", {200, true, std::string(kMaxUpdaterBytes + 1, 'x')}, std::nullopt, {}, false},
  };
  // Where an extractor is given, the checksum is checked against the unpacked updater, not the
  // archive. A 404, an incomplete, empty or oversized body, or an extractor that fails or throws,
  // each leaves the old updater in place.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from the old updater again, since the installing rows replaced it.
    dir.Write("qrx_auto", kOldUpdater);
    std::vector<std::string> log;
    EXPECT_EQ(InstallUpdater(row.download, path, row.sha256, row.extract,
                             [&](std::string_view text) { log.emplace_back(text); }),
              row.installed);
    EXPECT_EQ(dir.Read("qrx_auto"), row.installed ? kNewUpdater : kOldUpdater);
    EXPECT_TRUE(Executable(path));
    EXPECT_EQ(FolderListing(), std::vector<std::string>{"qrx_auto"}) << "no file left behind";
    EXPECT_EQ(log.back() == "Activated new version of auto updater", row.installed) << log.back();
    if (row.download.body == kForeignArchive) {
      EXPECT_EQ(log.back(), "File signature not found in archive");
    }
  }
}

// The new updater is told of whether logging is on or not.
TEST_F(UpdaterInstallTest, NewUpdaterIsToldInTheForcedLog) {
  std::vector<std::string> log;
  std::vector<std::string> forced;
  EXPECT_TRUE(InstallUpdater(
      {200, true, kNewUpdater}, path, std::nullopt, {},
      [&](std::string_view text) { log.emplace_back(text); },
      [&](std::string_view text) { forced.emplace_back(text); }));
  // When a forced logger is given, the activation line goes there only.
  EXPECT_EQ(forced, std::vector<std::string>{"Activated new version of auto updater"});
  EXPECT_EQ(std::count(log.begin(), log.end(), "Activated new version of auto updater"), 0);
}

TEST_F(UpdaterInstallTest, FirstUpdaterIsMadeExecutable) {
  // With no updater at all, the new one is written and made executable.
  std::filesystem::remove(path);
  EXPECT_TRUE(InstallUpdater({200, true, kNewUpdater}, path, std::nullopt, {}, {}));
  EXPECT_EQ(dir.Read("qrx_auto"), kNewUpdater);
  EXPECT_TRUE(Executable(path));

  // One that had lost its execute bits gets them back with the new version.
  std::filesystem::permissions(path, std::filesystem::perms(0644));
  EXPECT_TRUE(InstallUpdater({200, true, kOldUpdater}, path, std::nullopt, {}, {}));
  EXPECT_TRUE(Executable(path));
}

TEST(UpdaterChecksum, IsSha256) {
  // The well-known digest of "abc", written as lowercase hex.
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace zelvix::autoupdate
