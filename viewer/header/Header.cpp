/*
 * Builds and paints the header at the top of each frame. HeaderTexts expands the banner's weather
 * tokens and adds the long date to the centre text, and HeaderContent pairs that with the short
 * clock time. DrawHeader paints from such a content value, so a caller can compare contents before
 * painting. Painting fills the whole frame, then draws the banner line, the time bar and the clock
 * cell, and returns where the grid rows begin.
 */
#include "viewer/header/Header.h"

#include "platform/time/DateTime.h"

namespace zelvix::viewer {

using namespace platform;

namespace {

constexpr std::string_view kDateSeparator = " - ";
constexpr std::string_view kLongDateFormat = "dddddd";
constexpr std::string_view kShortTimeFormat = "t";
constexpr std::string_view kMeasureSample = "Mj";

}  // namespace

TBannerText HeaderTexts(std::string_view banner, TDateTime now,
                        const TWeatherTokenSource& tokenSource) {
  TBannerText texts = ExpandBanner(banner, tokenSource);
  // The separator goes in only after some centre text, so a banner whose tokens all go left or
  // right, such as "%<T", leaves the date alone in the centre.
  if (!texts.centre.empty()) texts.centre += kDateSeparator;
  texts.centre += FormatDateTime(kLongDateFormat, now);
  return texts;
}

THeaderContent HeaderContent(std::string_view banner, TDateTime now,
                             const TWeatherTokenSource& tokenSource) {
  THeaderContent content;
  // Without a banner the weather source is never asked, and the banner texts stay empty, so any
  // two contents without a banner compare equal on that part.
  if (!banner.empty()) content.banner = HeaderTexts(banner, now, tokenSource);
  content.clock = FormatDateTime(kShortTimeFormat, now);
  return content;
}

THeaderLayout DrawHeader(Canvas& frame, const QImage& timeBar, const TPaintSettings& settings,
                         int programLeft, TDateTime now, const TWeatherTokenSource& tokenSource) {
  return DrawHeader(frame, timeBar, settings, programLeft,
                    HeaderContent(settings.banner, now, tokenSource));
}

THeaderLayout DrawHeader(Canvas& frame, const QImage& timeBar, const TPaintSettings& settings,
                         int programLeft, const THeaderContent& content) {
  // The frame's font as the grid geometry leaves it every frame.
  Font& font = frame.font();
  font.name = settings.fontName;
  font.SetSize(settings.mainSize);
  font.style = kFontBold;
  // Smoothing is cleared before anything is drawn, set only for the banner, and cleared again
  // before returning, so the banner's setting is never left on the canvas font.
  font.smoothing.reset();

  // The whole frame, not only the header: where a page shows no bitmap this
  // fill is its background, so nothing of an earlier frame may stay.
  frame.brush().SetColor(cellpaint::ShadeColor(settings.clockColors.background, 0));
  if (const QImage* image = frame.image()) frame.FillRect({0, 0, image->width(), image->height()});
  font.color = cellpaint::ShadeColor(settings.clockColors.foreground, 0);
  cellpaint::ApplyColorData(frame, settings.clockColors);

  THeaderLayout layout;
  if (!settings.banner.empty()) {
    const TBannerText& texts = content.banner;
    font.smoothing = settings.antiAlias != 0;
    // The centre text is centred on the configured width: width 800 with text 200 wide starts at x
    // 300. The left and right texts are drawn afterwards, so they cover it where they overlap.
    frame.TextOut((settings.width - frame.TextWidth(texts.centre)) / 2, 0, texts.centre);
    if (!texts.left.empty()) frame.TextOut(0, 0, texts.left);
    if (!texts.right.empty())
      frame.TextOut(settings.width - frame.TextWidth(texts.right), 0, texts.right);
    // The height comes from a fixed sample, not from the banner text, so the grid top does not
    // move when the banner's words change.
    layout.bannerHeight = frame.TextHeight(kMeasureSample);
  }

  frame.Draw(0, layout.bannerHeight, timeBar);
  // With a 20-pixel banner and a 30-pixel time bar, the rows begin at 50.
  layout.gridTop = layout.bannerHeight + timeBar.height();

  cellpaint::TColorData clockCell = settings.defaultColors;
  clockCell.Overlay(settings.timeColors);
  cellpaint::ApplyColorData(frame, clockCell);
  // The clock cell spans the channel column from the banner's bottom to the grid top and is drawn
  // after the time bar, so it covers that part of the bar.
  Rect cell{0, layout.bannerHeight, programLeft, layout.gridTop};
  cellpaint::DrawProgramCell(frame, cell, content.clock, DT_CENTER, clockCell, 0, settings.Cell());
  font.smoothing.reset();
  return layout;
}

}  // namespace zelvix::viewer
