// The configuration restore's walk of an archive from the server: reading and
// checking every entry and planning where each goes, before anything is
// written. Every file it accepts goes below the installation, and the plan
// of the writing leads there too, through the links of a small installation
// made once in a temporary folder: some stay inside, some lead out, one is a
// loop. The writing is stopped at its first step, so nothing is ever written,
// and the installation is checked to be as it was.
//
// An input that starts with the archive magic is the archive; any other is
// made into one, a line per entry: its name, then after a tab its bytes.

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/engine/backup/ConfigArchive.h"
#include "fuzz/FuzzSupport.h"
#include "netdata/archive/ZL.h"
#include "platform/stream/Stream.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace zelvix::client::backup;

constexpr size_t kMaxTextEntries = 16;
// Entries planned one by one besides all together.
constexpr size_t kMaxPlannedAlone = 8;

std::string Real(const std::string& path) {
  char real[PATH_MAX];
  FUZZ_CHECK(::realpath(path.c_str(), real) != nullptr);
  return std::string(real) + "/";
}

bool IsBelow(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0;
}

// Every entry below root: a file with its bytes, a link with where it leads.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string& what = tree[entry.path().string()];
    if (entry.is_symlink())
      what = "-> " + fs::read_symlink(entry.path()).string();
    else if (entry.is_regular_file())
      what = std::to_string(entry.file_size());
    else
      what = "<dir>";
  }
  return tree;
}

struct Installation {
  Installation() {
    root = Real(folder.path());
    place = {root + "prog/", root + "prog/IniFiles/"};
    outside = root + "outside/";
    for (const std::string& folder :
         {place.settingsFolder, outside, place.programFolder + "logos/"})
      fs::create_directories(folder);
    for (const std::string& file :
         {place.settingsFolder + "zelvix.ini", place.programFolder + "CONFIG.DAT",
          place.programFolder + "logos/a.png", outside + "victim.png"})
      Write(file);
    fs::create_symlink(outside, place.programFolder + "pics");
    fs::create_symlink(outside, place.programFolder + "_C_");
    fs::create_symlink(outside + "new.png", place.programFolder + "gone.png");
    fs::create_symlink(outside + "victim.png", place.settingsFolder + "zelvix2.ini");
    fs::create_symlink(place.programFolder + "logos", place.programFolder + "inside");
    fs::create_symlink("loop", place.programFolder + "loop");
    realInside = {Real(place.programFolder)};
    before = Tree(root);
  }
  static Installation& Get() {
    static Installation installation;
    return installation;
  }

  static void Write(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    std::fputs("old", file);
    std::fclose(file);
  }

  zelvix::testing::TempDir folder;
  std::string root;
  TBackupPlace place;
  std::string outside;
  std::vector<std::string> realInside;
  std::map<std::string, std::string> before;
};

std::string ArchiveOf(std::string_view input) {
  static const std::string magic("ZL\x1a\x1a", 4);
  if (input.substr(0, 4) == magic) return std::string(input);
  zelvix::platform::TMemoryStream archive;
  zelvix::netdata::TArchiveWriter writer(archive);
  zelvix::fuzz::InputParts lines(input);
  for (size_t i = 0; i < kMaxTextEntries && !lines.AtEnd(); ++i) {
    zelvix::fuzz::InputParts line(lines.Line());
    const std::string_view name = line.Until('\t');
    writer.Add(line.Rest(), name, 0);
  }
  writer.Finish();
  return archive.TakeBytes();
}

// What the reader accepted lies below the installation's folders, each
// settings file and the stamp in their own folder.
void CheckAccepted(const std::vector<TRestoreFile>& files, const TBackupPlace& place) {
  for (const TRestoreFile& file : files) {
    if (file.target.empty()) {
      FUZZ_CHECK(file.entryName.size() >= 2 && file.entryName[1] == ':');
      continue;
    }
    for (const fs::path& part : fs::path(file.target))
      FUZZ_CHECK(part != "..");
    FUZZ_CHECK(IsBelow(file.target, place.programFolder));
    if (file.ownerOnly)
      FUZZ_CHECK(fs::path(file.target).parent_path().string() + "/" == place.settingsFolder ||
                 file.target == place.programFolder + std::string(kStampFileName));
  }
}

struct Stopped : std::exception {};

// Plans the writing of files and stops it where it would write first: the
// plan is refused, or that place lies inside the installation, its links
// followed.
void CheckPlan(const std::vector<TRestoreFile>& files, const Installation& installation) {
  std::optional<std::string> first;
  try {
    WriteRestoreFiles(
        files, installation.place, [](std::string_view) {},
        [&](TRestoreStep, const std::string& path) {
          first = path;
          throw Stopped();
        });
    FUZZ_CHECK(!"the writing went past its first step");
  } catch (const ERestoreError&) {
  }
  if (!first) return;
  bool inside = false;
  for (const std::string& folder : installation.realInside)
    inside = inside || IsBelow(*first, folder);
  FUZZ_CHECK(inside);
  FUZZ_CHECK(!IsBelow(*first, installation.outside));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Installation& installation = Installation::Get();
  std::vector<TRestoreFile> files;
  try {
    files = ReadRestoreArchive(ArchiveOf(zelvix::fuzz::AsText(data, size)), installation.place);
  } catch (const ERestoreError&) {
    return 0;
  } catch (const zelvix::netdata::EDecompressionError&) {
    return 0;
  } catch (const zelvix::platform::EStreamError&) {
    return 0;
  }
  CheckAccepted(files, installation.place);
  if (files.empty()) return 0;
  CheckPlan(files, installation);
  for (size_t i = 0; files.size() > 1 && i < files.size() && i < kMaxPlannedAlone; ++i)
    CheckPlan({files[i]}, installation);
  FUZZ_CHECK(Tree(installation.root) == installation.before);
  return 0;
}
