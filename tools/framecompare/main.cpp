// framecompare render <folder>: renders the guide's frames for a fixed set of
// layouts (settings, listings, pictures and clock all fixed) into
// <folder>/<case>-<frame>.png, with a list of the frames' hashes.
// framecompare compare <folder> <folder>: compares two renderings pixel for
// pixel and prints the frames compared and the pixels that differ; exit
// status 0 only when every frame is present in both and no pixel differs.

#include <stdlib.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "SampleListing.h"
#include "netdata/listings/ListingFile.h"
#include "platform/process/Process.h"
#include "platform/time/Clock.h"
#include "viewer/display/Zelvix.h"
#include "viewer/display/ZelvixProbe.h"

namespace {

namespace fs = std::filesystem;
using zelvix::viewer::TZelvix;

// 2026-03-14 18:45 UTC, a Saturday evening.
constexpr int64_t kStartMs = 1773513900000;
// Each frame moves the tick on by 20 ms and the clock on by 1000 ms. So one case of 600 frames
// covers 12 s of tick and 10 minutes of clock, and the seven cases give 4200 frames.
constexpr int kTickMs = 20;
constexpr int kFramesPerCase = 600;

// One layout to render: the guide size, the extra [Display] keys and one Flags value per channel.
// The number of channels is the size of channelFlags.
struct Case {
  const char* name;
  int width;
  int height;
  // [Display] keys beyond the common ones.
  std::string display;
  // [Channel<n>] Flags of each channel: label layout in bits 8..15.
  std::vector<int> channelFlags;
};

// Ten channels per case: channels 1 to 8 take layouts 0 to 7 in bits 8..15, and channel 8 also
// sets bit 0. Channels 9 and 10 have layout 0 with values 2 and 4 in the low bits. Every case
// shares this list and differs only in size and [Display] keys.
std::vector<Case> Cases() {
  const std::vector<int> layouts = {0 << 8, 1 << 8, 2 << 8,     3 << 8, 4 << 8,
                                    5 << 8, 6 << 8, 7 << 8 | 1, 2,      4};
  return {
      {"lineandnotes", 640, 360, "Blocks=3\r\nProgramMethod=1\r\n", layouts},
      {"oneline", 800, 300, "Blocks=4\r\nProgramMethod=0\r\nAntiAlias=0\r\nBevel=1\r\n", layouts},
      {"twolines", 640, 360, "Blocks=2\r\nProgramMethod=2\r\nBevel=6\r\nGMTMode=1\r\n", layouts},
      {"namelist", 640, 400, "Blocks=1\r\nProgramMethod=3\r\n", layouts},
      {"namenoteslist", 640, 400, "Blocks=1\r\nProgramMethod=4\r\nNotesLines=3\r\n", layouts},
      {"namenotesgrid", 720, 360, "Blocks=3\r\nProgramMethod=4\r\nPreTime=30\r\n", layouts},
      {"shorttext", 640, 360,
       "Blocks=2\r\nProgramMethod=1\r\nShortTextOption=0\r\nMinProgram=45\r\nAlwaysTimeBar=0\r\n",
       layouts},
  };
}

// A diagonal gradient from `from` at the top left towards `to`. t = (x + y) / (width + height)
// never reaches 1; for 48 by 24 the bottom-right pixel has t = 70 / 72.
void WritePicture(const std::string& path, int width, int height, QColor from, QColor to) {
  QImage image(width, height, QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double t = double(x + y) / double(width + height);
      image.setPixel(x, y,
                     qRgb(int(from.red() * (1 - t) + to.red() * t),
                          int(from.green() * (1 - t) + to.green() * t),
                          int(from.blue() * (1 - t) + to.blue() * t)));
    }
  image.save(QString::fromStdString(path));
}

// The settings file of a case, with its listings and pictures, in folder.
std::string WriteCase(const Case& c, const fs::path& folder) {
  // Everything goes under the case folder, which Render removes before and after each case.
  fs::create_directories(folder / "listings");
  const std::string logo = (folder / "logo.png").string();
  const std::string wide = (folder / "wide.png").string();
  WritePicture(logo, 48, 24, QColor(200, 40, 40), QColor(40, 40, 200));
  WritePicture(wide, 300, 60, QColor(250, 200, 0), QColor(0, 120, 60));
  // The listings start at midnight before today and cover three days, so the rendered hours have
  // programs.
  const double today = std::trunc(zelvix::platform::Now());
  const int channels = int(c.channelFlags.size());
  for (int i = 1; i <= channels; ++i) {
    // Channel 4 keeps its [Channel4] section but has no listing file, so each case writes nine
    // listing files for ten channels.
    if (i == 4) continue;  // one channel without listings
    const std::string id = "C" + std::to_string(i);
    zelvix::netdata::WriteListingFile(
        (folder / "listings" / (id + ".lch")).string(),
        zelvix::tools::SampleListingDocument(id, today - 1, 3, zelvix::platform::NowUtc()));
  }
  const std::string path = (folder / "zelvix.ini").string();
  std::ofstream ini(path, std::ios::trunc);
  // Lines end in CRLF, and the common [Display] keys come first, so c.display can only add keys to
  // the section.
  ini << "[Display]\r\nWidth=" << c.width << "\r\nHeight=" << c.height
      << "\r\nFont=DejaVu Sans\r\nSize=14\r\nChannel=12\r\nMessage=16\r\nNotes=11\r\n"
      << "Speed=1\r\nMaxScroll=6\r\nBanner=Frame comparison guide\r\n"
      << c.display;
  ini << "[Time]\r\nShift=0\r\n"
      << "[Colors]\r\nClock=0,0,64,255,255,255\r\nTime=32,32,96,255,255,160\r\n"
      << "Channel=128,224,224,0,0,0\r\nNoListings=96,0,96,255,255,255\r\n"
      << "Program1=0,0,128,255,255,255\r\nProgram2=128,0,0,255,255,0\r\n"
      << "Program3=0,96,0,255,255,255\r\n";
  ini << "[Database]\r\nMethod=1\r\nPath=" << (folder / "listings").string() << "\r\n";
  ini << "[Channels]\r\nCount=" << channels << "\r\n";
  // Each channel has channel number i * 3 and ID C<i>, matching the listing file names. Logos go
  // on channels 1, 4, 7 and 10, the own colour on 2, 6 and 10, and added fields on 5 only.
  for (int i = 1; i <= channels; ++i) {
    ini << "[Channel" << i << "]\r\nChannel=" << (i * 3) << "\r\nID=C" << i
        << "\r\nName=Channel number " << i << "\r\nDisplay=CH" << i
        << "\r\nFlags=" << c.channelFlags[size_t(i - 1)] << "\r\n";
    if (i % 3 == 1) ini << "Graphic=" << logo << "\r\n";
    if (i % 4 == 2) ini << "Color=40,40,40,250,250,250\r\n";
    if (i == 5) ini << "AddField1=1\r\nAddField2=2\r\n";
  }
  // Message 2 carries the path of the wide picture with Flags=1. Message 3 is long so that it
  // wraps at the narrower widths.
  ini << "[Messages]\r\nCount=3\r\nMax=3\r\nRandom=0\r\n"
      << "[Message1]\r\nText=Welcome to the guide. Enjoy the evening's programs!\r\n"
      << "Color=0,96,0,255,255,255\r\n"
      << "[Message2]\r\nText=" << wide << "\r\nFlags=1\r\n"
      << "[Message3]\r\nText=A second message, long enough to wrap onto a further line of "
         "the message area at the narrower widths.\r\n";
  return path;
}

// Frames must come out the same on every run. The time zone is fixed to UTC and the offscreen
// platform is set before QApplication is made. Row threads are turned off and every random choice
// is fixed.
int Render(const fs::path& out) {
  setenv("TZ", "UTC", 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int argc = 1;
  char name[] = "framecompare";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  fs::create_directories(out);
  std::ofstream hashes(out / "hashes.txt", std::ios::trunc);
  int64_t clockMs = kStartMs;
  uint32_t tick = 1000;
  // The override reads clockMs and tick by reference, so the loops below move the clock just by
  // changing them.
  zelvix::platform::ScopedClockOverride clock([&] { return clockMs; }, [&] { return tick; });
  int frames = 0;
  for (const Case& c : Cases()) {
    // Reset for each case, so a case's frames do not depend on how many cases ran before it.
    clockMs = kStartMs;
    tick = 1000;
    const fs::path folder = out / "work" / c.name;
    fs::remove_all(folder);
    // Each case gets its own home folder and settings file, so no state carries over between
    // cases.
    setenv("ZELVIX_HOME", folder.string().c_str(), 1);
    const std::string ini = WriteCase(c, folder);
    zelvix::platform::SetProgramArgumentsForTesting({"Zelvix", "/INI=" + ini});
    QWidget form;
    form.setGeometry(0, 0, c.width, c.height);
    auto zelvix = std::make_unique<TZelvix>(nullptr, &form);
    zelvix->setGeometry(0, 0, c.width, c.height);
    zelvix::viewer::TZelvixProbe(*zelvix).SetRowThreads(0);
    zelvix::viewer::TZelvixProbe(*zelvix).SetRandomSource(
        [](int bound) { return bound > 1 ? 1 : 0; });
    zelvix->StartDisplay();
    // The rows are finished and the display paused before the frame loop, so only FastUpdate
    // produces frames and each one follows one step of the clock.
    zelvix::viewer::TZelvixProbe(*zelvix).FinishRows();
    zelvix->Pause();
    for (int i = 0; i < kFramesPerCase; ++i) {
      tick += kTickMs;
      clockMs += 1000;  // the clock in the header moves on a second a frame
      zelvix->FastUpdate();
      const QImage* frame = zelvix::viewer::TZelvixProbe(*zelvix).BackBuffer();
      if (frame == nullptr) {
        std::fprintf(stderr, "%s: no frame at %d\n", c.name, i);
        return 2;
      }
      // Converted before saving and hashing, so the PNG and the hash come from the same pixel
      // bytes whatever the back buffer's format.
      const QImage image = frame->convertToFormat(QImage::Format_RGB32);
      char file[128];
      // Four-digit frame numbers (0000 to 0599) make name order the same as frame order.
      std::snprintf(file, sizeof file, "%s-%04d.png", c.name, i);
      image.save(QString::fromStdString((out / file).string()));
      QCryptographicHash hash(QCryptographicHash::Sha256);
      hash.addData(QByteArrayView(reinterpret_cast<const char*>(image.constBits()),
                                  qsizetype(image.sizeInBytes())));
      // One line per frame: the file name and the SHA-256 of its pixel bytes in hexadecimal.
      hashes << file << ' ' << hash.result().toHex().toStdString() << '\n';
      ++frames;
    }
    zelvix->StopDisplay();
    fs::remove_all(folder);
  }
  zelvix::platform::SetProgramArgumentsForTesting({});
  fs::remove_all(out / "work");
  std::printf("frames rendered: %d\n", frames);
  return 0;
}

// The frames are taken from folder a. A frame that b lacks, or has at another size, counts as
// missing. A PNG in b with no match in a counts as extra.
int Compare(const fs::path& a, const fs::path& b) {
  int frames = 0, differingFrames = 0, missing = 0;
  int64_t pixels = 0, differing = 0;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(a))
    if (entry.path().extension() == ".png") files.push_back(entry.path().filename());
  // Sorted, so the report lists frames in case and frame order.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    const QImage left(QString::fromStdString((a / file).string()));
    const QImage right(QString::fromStdString((b / file).string()));
    // An unreadable right image, or a null left one beside a readable right one, also counts here.
    if (right.isNull() || left.size() != right.size()) {
      ++missing;
      std::printf("missing or resized: %s\n", file.c_str());
      continue;
    }
    // Both sides are compared as RGB32, whose alpha byte is always opaque, so only colour
    // differences count.
    const QImage l = left.convertToFormat(QImage::Format_RGB32);
    const QImage r = right.convertToFormat(QImage::Format_RGB32);
    int64_t here = 0;
    for (int y = 0; y < l.height(); ++y) {
      const auto* lp = reinterpret_cast<const QRgb*>(l.constScanLine(y));
      const auto* rp = reinterpret_cast<const QRgb*>(r.constScanLine(y));
      for (int x = 0; x < l.width(); ++x)
        here += lp[x] != rp[x];
    }
    ++frames;
    pixels += int64_t(l.width()) * l.height();
    differing += here;
    if (here != 0) {
      ++differingFrames;
      std::printf("differs: %s (%lld pixels)\n", file.c_str(), static_cast<long long>(here));
    }
  }
  int extra = 0;
  for (const auto& entry : fs::directory_iterator(b))
    if (entry.path().extension() == ".png" && !fs::exists(a / entry.path().filename())) ++extra;
  std::printf(
      "frames compared: %d, pixels compared: %lld, differing frames: %d, "
      "differing pixels: %lld, missing: %d, extra: %d\n",
      frames, static_cast<long long>(pixels), differingFrames, static_cast<long long>(differing),
      missing, extra);
  // An empty folder a gives zero frames and fails too.
  return frames > 0 && differing == 0 && missing == 0 && extra == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Any other mode or number of arguments prints the usage and exits with 2.
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "render" && argc == 3) return Render(argv[2]);
  if (mode == "compare" && argc == 4) {
    int qargc = 1;
    char name[] = "framecompare";
    char* qargv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(qargc, qargv);  // the image plug-ins
    return Compare(argv[2], argv[3]);
  }
  std::fprintf(stderr,
               "usage: framecompare render <folder>\n"
               "       framecompare compare <folder> <folder>\n");
  return 2;
}
