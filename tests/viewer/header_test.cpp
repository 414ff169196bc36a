#include "viewer/header/Header.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>

#include "platform/ForkedChild.h"
#include "platform/canvas/Canvas.h"
#include "platform/text/Ansi.h"
#include "platform/time/DateTime.h"
#include "support/Elapsed.h"
#include "support/GuiApp.h"
#include "viewer/header/WeatherTokens.h"

namespace zelvix::viewer {
namespace {

using namespace platform;  // Canvas, Color, Rect, Rgb, DT_ flags
using common::TSharedTokens;
using testing::ElapsedMs;
using testing::ForkedChild;
using testing::Pipe;
using testing::ProgramChild;
using SteadyClock = std::chrono::steady_clock;

constexpr Color kNavy = Rgb(0, 0, 128);
constexpr Color kWhite = Rgb(255, 255, 255);
constexpr Color kMaroon = Rgb(128, 0, 0);
constexpr Color kYellow = Rgb(255, 255, 0);
constexpr Color kGreen = Rgb(0, 160, 0);
constexpr Color kUnpainted = Rgb(255, 0, 255);

// 20.00 C outside, in hundredths of a kelvin as the feeder writes it.
constexpr int32_t kOutside = 29315;

// Puts value under key, adding the key when the table lacks it.
void SetReading(TSharedTokens& store, int32_t key, int32_t value) {
  const common::TTokenTable table = store.Table();
  int32_t index = table.Find(key);
  if (index < 0) index = table.Append(key);
  ASSERT_GE(index, 0);
  table.SetValue(index, value);
}

TEST(HeaderTexts, EndTheCentreWithTheLongDate) {
  const TDateTime now = EncodeDateTime(2026, 12, 12, 20, 15, 0, 0);
  const std::string date = "Saturday, December 12, 2026";
  std::map<char, std::string> values = {{'T',
                                         "68\xBA"
                                         "F"},
                                        {'P', "1013mb"},
                                        {'D',
                                         "10\xBA"
                                         "C"}};
  const TWeatherTokenSource source = [&](char letter, std::string_view) { return values[letter]; };
  struct Row {
    const char* name;
    const char* banner;
    TBannerText expected;
  } rows[] = {
      {"tokens in place and at the right",
       "Outside %fT, pressure %mP %>D",
       {"Outside 68\xBA"
        "F, pressure 1013mb  - " +
            date,
        "",
        "10\xBA"
        "C"}},
      {"only left tokens leave the date alone",
       "%<fT%<D",
       {date,
        "68\xBA"
        "F 10\xBA"
        "C",
        ""}},
      {"plain banner", "Welcome", {"Welcome - " + date, "", ""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(HeaderTexts(row.banner, now, source), row.expected);
  }
}

// Draws headers into a frame and probes regions of it: where text has ink,
// which colours fill what. Glyph shapes are never compared.
class DrawHeaderTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 200;
  static constexpr int kTimeBarHeight = 30;
  static constexpr int kProgramLeft = 100;

  void SetUp() override {
    testing::EnsureGuiApplication();
    frame_.fill(ToQRgb(kUnpainted));
    timeBar_.fill(ToQRgb(kGreen));
    settings_.width = kWidth;
    settings_.mainSize = 12;
    settings_.defaultColors.fontName = "Arial";
    settings_.clockColors.background = kNavy;
    settings_.clockColors.foreground = kWhite;
    settings_.timeColors.background = kMaroon;
    settings_.timeColors.foreground = kYellow;
  }

  THeaderLayout Draw() {
    return DrawHeader(canvas_, timeBar_, settings_, kProgramLeft, now_, source_);
  }

  Color At(int x, int y) const { return FromQRgb(frame_.pixel(x, y)); }

  // Pixels within area that are not colour.
  int InkIn(const Rect& area, Color background) const {
    int ink = 0;
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x)
        if (At(x, y) != background) ++ink;
    return ink;
  }

  // Pixels within area that are neither of two colours: text smoothing.
  int BlendsIn(const Rect& area, Color first, Color second) const {
    int blends = 0;
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x)
        if (At(x, y) != first && At(x, y) != second) ++blends;
    return blends;
  }

  int TextWidth(const std::string& text) const {
    Font font;
    font.name = "Arial";
    font.SetSize(12);
    font.style = kFontBold;
    return FontTextMetrics().TextWidth(font, AnsiToWide(text));
  }

  QImage frame_{kWidth, kHeight, QImage::Format_RGB32};
  QImage timeBar_{kWidth, kTimeBarHeight, QImage::Format_RGB32};
  Canvas canvas_{&frame_};
  TPaintSettings settings_;
  TDateTime now_ = EncodeDateTime(2026, 12, 12, 20, 15, 0, 0);
  TWeatherTokenSource source_ = [](char letter, std::string_view) {
    return letter == 'L' ? std::string("LEFT") : std::string("RIGHT");
  };
};

TEST_F(DrawHeaderTest, WithoutBannerDrawsOnlyTheTimeBarAndTheClock) {
  const THeaderLayout layout = Draw();
  EXPECT_EQ(layout.bannerHeight, 0);
  EXPECT_EQ(layout.gridTop, kTimeBarHeight);

  // The time bar at the top, the clock cell over its channel column, the
  // clock background everywhere below.
  EXPECT_EQ(InkIn({kProgramLeft, 0, kWidth, kTimeBarHeight}, kGreen), 0);
  const Rect clock{0, 0, kProgramLeft, kTimeBarHeight};
  EXPECT_EQ(InkIn(clock, kGreen), clock.Width() * clock.Height());
  EXPECT_EQ(At(kProgramLeft / 2, 4), kMaroon);  // inside the bevel, above the text
  EXPECT_GT(clock.Width() * clock.Height() - InkIn(clock, kYellow), 0);  // the time
  EXPECT_EQ(InkIn({0, kTimeBarHeight, kWidth, kHeight}, kNavy), 0);
}

TEST_F(DrawHeaderTest, PlacesTheBannerTextsOnTheirLine) {
  settings_.banner = "%<L Guide %>R";
  const THeaderLayout layout = Draw();
  Canvas measure(nullptr);
  measure.font().SetSize(12);
  measure.font().style = kFontBold;
  const int line = measure.TextHeight("Mj");
  EXPECT_EQ(layout.bannerHeight, line);
  EXPECT_EQ(layout.gridTop, line + kTimeBarHeight);

  const int left = TextWidth("LEFT");
  const int right = TextWidth("RIGHT");
  const int centre = TextWidth(" Guide  - Saturday, December 12, 2026");
  const int centreX = (kWidth - centre) / 2;
  ASSERT_LT(left, centreX);
  ASSERT_LT(centreX + centre, kWidth - right);
  EXPECT_GT(InkIn({0, 0, left, line}, kNavy), 0);
  EXPECT_GT(InkIn({centreX, 0, centreX + centre, line}, kNavy), 0);
  EXPECT_GT(InkIn({kWidth - right, 0, kWidth, line}, kNavy), 0);
  // Between the texts only the clock background.
  EXPECT_EQ(InkIn({left + 1, 0, centreX - 1, line}, kNavy), 0);
  EXPECT_EQ(InkIn({centreX + centre + 1, 0, kWidth - right - 1, line}, kNavy), 0);

  // The time bar and the clock cell moved down by the banner line.
  EXPECT_EQ(InkIn({kProgramLeft, line, kWidth, line + kTimeBarHeight}, kGreen), 0);
  EXPECT_EQ(At(kProgramLeft / 2, line + 4), kMaroon);
  EXPECT_EQ(InkIn({0, line + kTimeBarHeight, kWidth, kHeight}, kNavy), 0);
}

// The banner is smoothed as AntiAlias says, by its own font: the process's
// setting is the same after the frame, and so is the canvas font's.
TEST_F(DrawHeaderTest, SmoothsTheBannerAsAskedAndChangesNothingElse) {
  settings_.banner = "Smoothing test";
  for (int antiAlias : {0, 1}) {
    for (bool process : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "AntiAlias " << antiAlias << ", process " << process);
      SetFontSmoothing(process);
      settings_.antiAlias = antiAlias;
      const THeaderLayout layout = Draw();
      const int blends = BlendsIn({0, 0, kWidth, layout.bannerHeight}, kNavy, kWhite);
      EXPECT_EQ(blends > 0, antiAlias != 0);
      EXPECT_EQ(FontSmoothing(), process);
      EXPECT_FALSE(canvas_.font().smoothing.has_value());
    }
  }
  SetFontSmoothing(true);
}

#ifdef ZELVIX_WEATHER_FEED
TEST_F(DrawHeaderTest, ShowsTheReadingsThatTheFeederPutsInTheTable) {
  ProgramChild feeder({ZELVIX_WEATHER_FEED, "20=29315", "40=7600", "30=28315"});
  ASSERT_EQ(feeder.ReadLine(), "ready");

  settings_.banner = "Outside %fT, pressure %mP %>D";
  EXPECT_EQ(HeaderTexts(settings_.banner, now_),
            (TBannerText{"Outside 68\xBA"
                         "F, pressure 1013mb  - Saturday, December 12, 2026",
                         "",
                         "10\xBA"
                         "C"}));
  const THeaderLayout layout = DrawHeader(canvas_, timeBar_, settings_, kProgramLeft, now_);
  const int right = TextWidth(
      "10\xBA"
      "C");
  EXPECT_GT(InkIn({kWidth - right, 0, kWidth, layout.bannerHeight}, kNavy), 0);
  EXPECT_EQ(InkIn({kWidth - right - 20, 0, kWidth - right - 1, layout.bannerHeight}, kNavy), 0);

  feeder.Signal(SIGTERM);
  EXPECT_EQ(feeder.Wait(), 0);
  // The viewer keeps the table: the readings outlive the feeder.
  EXPECT_EQ(GetWeatherToken('T', "f"),
            "68\xBA"
            "F");
}
#endif

// A feeder that died holding the table's lock costs the scroll one lock
// time-out, once; every later frame draws without waiting for it.
TEST_F(DrawHeaderTest, ADeadLockHolderDoesNotStallLaterFrames) {
  TWeatherStore& store = WeatherStore();
  SetReading(store, kOutdoorTemperatureId, kOutside);
  Pipe locked;
  ForkedChild holder([&] {
    TSharedTokens own(kWeatherStoreName, kWeatherStoreSize, true);
    locked.Put(own.Lock() ? 'L' : 'X');
    pause();
    return 0;
  });
  ASSERT_EQ(locked.Get(), 'L');
  holder.Kill();

  settings_.banner = "%T %D %H %mP";
  // The sanitizers draw a frame several times more slowly: the time-out
  // grows with them, so that a frame that waits it out still shows.
  const int64_t timeOut = testing::ScaledMs(common::TSharedTokens::kDefaultLockTimeOutMs);
  store.SetLockTimeOut(uint32_t(timeOut));
  auto start = SteadyClock::now();
  EXPECT_EQ(HeaderTexts(settings_.banner, now_).centre,
            "N/A N/A N/A N/A - Saturday, December 12, 2026");
  EXPECT_GE(ElapsedMs(start), timeOut - 1);
  // Later frames are told to wait far longer than any frame of a busy
  // machine takes: one that still waited for the dead holder shows by that
  // wait, not by how fast the machine drew.
  const int64_t laterTimeOut = testing::ScaledMs(5000);
  store.SetLockTimeOut(uint32_t(laterTimeOut));
  for (int frame = 0; frame < 5; ++frame) {
    SCOPED_TRACE(frame);
    start = SteadyClock::now();
    DrawHeader(canvas_, timeBar_, settings_, kProgramLeft, now_);
    ASSERT_LT(ElapsedMs(start), laterTimeOut);
  }

  // Once the lock is free, the readings show again.
  store.SetLockTimeOut(common::TSharedTokens::kDefaultLockTimeOutMs);
  store.Unlock();
  EXPECT_EQ(GetWeatherToken('T', ""),
            "20\xBA"
            "C");
}

}  // namespace
}  // namespace zelvix::viewer
