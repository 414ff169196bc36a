/*
 * Paints the preview of one channel's label as the guide would draw it. DrawChannelPreview first
 * measures the cell with the channel's bold font, using the same width and height rules as the
 * guide. It then paints the bevelled box through DrawBevelBox, unless the channel turns the box
 * off. Next it places the picture according to the channel's layout. Finally it writes the number,
 * and the name where the layout shows one, in whatever space remains. The bevel, the font sizes
 * and the cell size are clamped to the preview limits before anything is drawn.
 */
#include "applet/pages/ChannelPreview.h"

#include <algorithm>

#include "cellpaint/ProgramCell.h"
#include "cellpaint/RowGeometry.h"
#include "common/pictures/TransparentDraw.h"
#include "common/settings/SettingsFiles.h"

namespace zelvix::applet {
namespace {

using platform::Canvas;
using platform::Color;
using platform::Rect;

}  // namespace

// Fills rect with the background, then draws bevel one-pixel rings from the inside out, light on
// the top and left and dark on the bottom and right. Bevel 3 on 0,0,100,20 first shrinks the
// rectangle to 3,3,97,17, then draws rings at 2,2,98,18, then 1,1,99,19, then 0,0,100,20.
void DrawBevelBox(Canvas& canvas, Rect rect, int bevel, Color foreground, Color background,
                  uint32_t format, std::string_view text) {
  canvas.brush().SetColor(cellpaint::ShadeColor(background, 0));
  canvas.FillRect(rect);
  rect.Inflate(-bevel, -bevel);
  for (int i = 0; i < bevel; ++i) {
    rect.Inflate(1, 1);
    canvas.pen().color = cellpaint::ShadeColor(background, 40);
    canvas.MoveTo(rect.left, rect.bottom - 2);
    canvas.LineTo(rect.left, rect.top);
    canvas.LineTo(rect.right - 1, rect.top);
    canvas.pen().color = cellpaint::ShadeColor(background, -40);
    canvas.MoveTo(rect.right - 1, rect.top);
    canvas.LineTo(rect.right - 1, rect.bottom - 1);
    canvas.LineTo(rect.left - 1, rect.bottom - 1);
  }
  // An unset foreground falls back to the system button-text colour.
  canvas.font().color =
      foreground == common::kColorNotSet ? platform::SysColor(platform::COLOR_BTNTEXT) : foreground;
  // The rectangle is back at its full size here, so this keeps the text two pixels inside the
  // innermost ring.
  rect.Inflate(-(bevel + 2), -(bevel + 2));
  // The clear brush stops the text from filling its own background over the bevel; solid is
  // restored afterwards for the drawing that follows.
  canvas.brush().SetStyle(platform::BrushStyle::Clear);
  canvas.DrawText(
      text, rect,
      format | platform::DT_WORDBREAK | platform::DT_END_ELLIPSIS | platform::DT_NOPREFIX);
  canvas.brush().SetStyle(platform::BrushStyle::Solid);
}

QImage DrawChannelPreview(const TChnlData& channel, const TPreviewSettings& settings,
                          const QImage& picture, const platform::TextMetrics& metrics) {
  const int bevel = std::clamp(settings.bevel, 0, kMaxPreviewBevel);
  const int size = std::clamp(settings.size, 1, kMaxPreviewFontSize);
  QImage measureImage(1, 1, QImage::Format_RGB32);
  Canvas measure(&measureImage, metrics);
  // The font falls back from the channel's own, to the default in the settings, to Arial.
  measure.font().name = !channel.fontName.empty()       ? channel.fontName
                        : !settings.defaultFont.empty() ? settings.defaultFont
                                                        : std::string("Arial");
  measure.font().SetSize(size);
  measure.font().style = platform::kFontBold;
  // Width and height are each kept between 1 and kMaxPreviewWidth; the height also depends on the
  // notes size, capped at the preview font limit.
  const int width = std::clamp(cellpaint::ChannelColumnWidth(measure, settings.channelWidth), 1,
                               kMaxPreviewWidth);
  const int height =
      std::clamp(cellpaint::GuideRowHeight(measure, bevel, settings.programMethod,
                                           std::min(settings.notesSize, kMaxPreviewFontSize)),
                 1, kMaxPreviewWidth);

  // White shows wherever nothing else is painted.
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  Canvas canvas(&image, metrics);
  canvas.font() = measure.font();
  canvas.font().SetSize(std::clamp(settings.channelSize, 1, kMaxPreviewFontSize));
  // The channel's own colours, where set, override the colours of the channel entry.
  const Color background = channel.background != common::kColorNotSet
                               ? channel.background
                               : settings.channelEntry.background;
  const Color foreground = channel.foreground != common::kColorNotSet
                               ? channel.foreground
                               : settings.channelEntry.foreground;
  Rect rect{0, 0, width, height};
  // Without the no-box flag the box is drawn and everything after it goes inside the bevel.
  if (!(channel.flags & common::kChannelFlagNo3DBox)) {
    DrawBevelBox(canvas, rect, bevel, foreground, background, 0, {});
    rect.Inflate(-bevel, -bevel);
  }
  canvas.brush().SetColor(cellpaint::ShadeColor(background, 0));
  canvas.font().color = foreground == common::kColorNotSet
                            ? platform::SysColor(platform::COLOR_BTNTEXT)
                            : cellpaint::ShadeColor(foreground, 0);
  const int layout = common::ChannelLayout(channel.flags);
  // Unless the clip flag is set, the picture is stretched to fill its area; with the flag, it is
  // drawn at natural size and cut at the area's edge.
  const bool fit = !(channel.flags & common::kChannelFlagClipPicture);
  if (!picture.isNull() && !picture.size().isEmpty()) {
    auto place = [&](const Rect& where) {
      if (where.IsEmpty()) return;
      if (picture.hasAlphaChannel()) {
        // On the label's colour and through its mask, so that the label
        // shows where the picture is transparent; the same rectangles as the
        // plain drawing below.
        const QRect dest = fit ? QRect(where.left, where.top, where.Width(), where.Height())
                               : QRect(where.left, where.top, picture.width(), picture.height()) &
                                     QRect(where.left, where.top, where.Width(), where.Height());
        // When fitted, the whole picture maps onto the area; when clipped, the source is dest
        // moved back to the picture's origin, so only the part inside the area is copied.
        const QRect source = fit ? picture.rect() : dest.translated(-where.left, -where.top);
        // Fills with the label background chosen above, which shows through the transparent parts.
        canvas.FillRect(where);
        common::DrawTransparentBitmap(*canvas.image(), dest, picture, source,
                                      common::MaskOfAlpha(picture));
        return;
      }
      if (fit) {
        canvas.StretchDraw(where, picture);
      } else {
        // The previous clip is restored so that the text drawn later is not cut to the picture's
        // area.
        const auto clip = canvas.ClipRect();
        canvas.SetClipRect(where);
        canvas.Draw(where.left, where.top, picture);
        canvas.SetClipRect(clip);
      }
    };
    // A side picture takes its own width but never more than the space left: a 64-pixel picture in
    // a 40-pixel area takes 40.
    const int pictureWidth = std::min(picture.width(), std::max(rect.Width(), 0));
    // Layout 0 gives the whole area to the picture and leaves none for text. Layouts 1 and 3 put
    // it on the left, 2 and 4 on the right, and 5 to 7 above a strip one text line high.
    if (layout == 0) {
      place(rect);
      rect.right = rect.left;
    } else if (layout == 1 || layout == 3) {
      place({rect.left, rect.top, rect.left + pictureWidth, rect.bottom});
      rect.left += pictureWidth;
    } else if (layout == 2 || layout == 4) {
      place({rect.right - pictureWidth, rect.top, rect.right, rect.bottom});
      rect.right -= pictureWidth;
    } else if (layout >= 5 && layout <= 7) {
      // "Mj" measures a line that has both a tall capital and a descender.
      const int textLine = canvas.TextHeight(std::string_view("Mj"));
      // The strip never starts above the area's top, so in a very short area the text gets all of
      // it.
      const int bottomTop = std::max(rect.top, rect.bottom - textLine);
      place({rect.left, rect.top, rect.right, bottomTop});
      rect.top = bottomTop;
    }
  }
  if (!rect.IsEmpty()) {
    canvas.FillRect(rect);
    canvas.brush().SetStyle(platform::BrushStyle::Clear);
    const std::string& number = channel.channel;
    // The number's width is cut down to the space left, and the name gets whatever the number does
    // not use.
    const int numberWidth = std::min(canvas.TextWidth(std::string_view(number)), rect.Width());
    Rect numberRect = common::ChannelLayoutNumberRight(layout)
                          ? Rect{rect.right - numberWidth, rect.top, rect.right, rect.bottom}
                          : Rect{rect.left, rect.top, rect.left + numberWidth, rect.bottom};
    canvas.DrawText(number, numberRect,
                    platform::DT_SINGLELINE | platform::DT_VCENTER | platform::DT_NOPREFIX);
    if (common::ChannelLayoutNumberRight(layout)) {
      rect.right -= numberWidth;
    } else {
      rect.left += numberWidth;
    }
    if (!rect.IsEmpty() && common::ChannelLayoutShowsName(layout)) {
      std::string text = channel.display.empty() ? channel.id : channel.display;
      bool lineBreak = false;
      // Each "|" becomes a line break, and the search resumes at at + 2 to skip the two inserted
      // characters: "BBC|One" becomes "BBC\r\nOne", and the next search starts after the "\n".
      for (size_t at = text.find('|'); at != std::string::npos; at = text.find('|', at + 2)) {
        text.replace(at, 1, "\r\n");
        lineBreak = true;
      }
      uint32_t format =
          platform::DT_NOPREFIX | (common::ChannelLayoutNameRight(layout) ? platform::DT_RIGHT : 0);
      // A name broken into lines wraps from the top; a single-line name is centred vertically.
      format |= lineBreak ? platform::DT_WORDBREAK : platform::DT_SINGLELINE | platform::DT_VCENTER;
      canvas.DrawText(text, rect, format);
    }
    canvas.brush().SetStyle(platform::BrushStyle::Solid);
  }
  return image;
}

}  // namespace zelvix::applet
