#include "platform/canvas/Font.h"

#include <QtCore/QStringList>
#include <QtGui/QFontMetrics>

#include <array>
#include <atomic>
#include <utility>

#include "platform/text/Ansi.h"
#include "platform/text/AnsiQt.h"

namespace zelvix::platform {

namespace {

// The spacing of the stand-ins matches the originals glyph for glyph, so texts
// break and truncate where they would with the originals.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kFamilyStandIns = {{
    {"Arial", "Liberation Sans"},
    {"Times New Roman", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},
}};

constexpr int kDefaultPixelHeight = 16;

std::atomic<bool> fontSmoothing{true};

}  // namespace

std::string ResolveFontFamily(std::string_view name) {
  std::string_view trimmed = TrimView(name);
  for (const auto& [original, standIn] : kFamilyStandIns) {
    if (AnsiSameText(trimmed, original)) return std::string(standIn);
  }
  return std::string(trimmed);
}

QFont ToQFont(const Font& font) {
  QFont result;
  result.setFamilies(QStringList{ToQt(ResolveFontFamily(font.name))});
  result.setBold((font.style & kFontBold) != 0);
  result.setItalic((font.style & kFontItalic) != 0);
  result.setUnderline((font.style & kFontUnderline) != 0);
  result.setStrikeOut((font.style & kFontStrikeOut) != 0);
  result.setStyleStrategy(SmoothsText(font) ? QFont::PreferDefault : QFont::NoAntialias);
  if (font.height < 0) {
    result.setPixelSize(-font.height);
  } else if (font.height == 0) {
    result.setPixelSize(kDefaultPixelHeight);
  } else {
    // A positive height asks for the cell height: scale the em size by the
    // family's ratio of em to ascent + descent.
    result.setPixelSize(font.height);
    int cell = QFontMetrics(result).height();
    if (cell > 0 && cell != font.height) {
      result.setPixelSize(std::max(1, MulDiv(font.height, font.height, cell)));
    }
  }
  return result;
}

bool FontSmoothing() {
  return fontSmoothing.load();
}
void SetFontSmoothing(bool on) {
  fontSmoothing.store(on);
}
bool SmoothsText(const Font& font) {
  return font.smoothing.value_or(FontSmoothing());
}

}  // namespace zelvix::platform
