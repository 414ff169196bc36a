// The header at the top of every frame: a line with the operator's banner
// (weather tokens expanded, see WeatherTokens.h) followed by the long date,
// below it the time bar of the grid on screen, and over the time bar's
// channel column a clock cell with the current time.
//
// The banner is drawn with its own text smoothing (AntiAlias), set on its
// font alone: the process's and the system's smoothing never change, so a
// frame leaves nothing to put back, however it ends.
#pragma once

#include <QtGui/QImage>

#include <string>

#include "cellpaint/ColorData.h"
#include "cellpaint/ProgramCell.h"
#include "common/settings/SettingsFiles.h"
#include "platform/canvas/Canvas.h"
#include "platform/time/Clock.h"
#include "viewer/channels/PaintSettings.h"
#include "viewer/header/WeatherTokens.h"

namespace zelvix::viewer {

// The three texts of the banner line: the centre text ends in " - " and the
// long date (the date alone when the banner leaves no centre text).
TBannerText HeaderTexts(std::string_view banner, platform::TDateTime now,
                        const TWeatherTokenSource& tokenSource = GetWeatherToken);

// What a header shows besides its settings and time bar: equal contents paint
// equal rows, so a composer may keep the rows of the frame before.
struct THeaderContent {
  TBannerText banner;  // empty without a banner line
  std::string clock;
  bool operator==(const THeaderContent&) const = default;
};
// The content of a header with banner (empty: no banner line) at now.
THeaderContent HeaderContent(std::string_view banner, platform::TDateTime now,
                             const TWeatherTokenSource& tokenSource = GetWeatherToken);

struct THeaderLayout {
  int bannerHeight = 0;  // 0 without banner, else the height of "Mj" in its font
  int gridTop = 0;       // banner height + time-bar height: where the rows begin
};

// Paints the header of one frame with the guide's settings: fills the whole
// frame with the clock background, draws the banner line, the time bar below
// it and the clock cell at now (local time) over the channel column of the
// grid on screen (programLeft wide). Leaves the canvas font at the main size,
// bold. Raises common::EAbort when the weather store cannot be made; the
// header is then left unfinished and the frame's composer ends the frame.
THeaderLayout DrawHeader(platform::Canvas& frame, const QImage& timeBar,
                         const TPaintSettings& settings, int programLeft, platform::TDateTime now,
                         const TWeatherTokenSource& tokenSource = GetWeatherToken);
// The same with the content already taken.
THeaderLayout DrawHeader(platform::Canvas& frame, const QImage& timeBar,
                         const TPaintSettings& settings, int programLeft,
                         const THeaderContent& content);

}  // namespace zelvix::viewer
