/*
 * Width and height queries are answered from two small lists searched in order, falling back to
 * the wrapped metrics; Clear empties both.
 */
#include "viewer/cycle/MeasureCache.h"

namespace zelvix::viewer {

int TMeasureCache::TextWidth(const platform::Font& font, std::u16string_view text) const {
  for (const TWidth& known : widths_)
    if (known.font == font && known.text == text) return known.width;
  const int width = metrics_.TextWidth(font, text);
  // A full list still answers, but a new text is measured afresh on each call and not stored.
  if (widths_.size() < kMaxEntries) widths_.push_back({font, std::u16string(text), width});
  return width;
}

int TMeasureCache::TextHeight(const platform::Font& font) const {
  for (const auto& [known, height] : heights_)
    if (known == font) return height;
  const int height = metrics_.TextHeight(font);
  if (heights_.size() < kMaxEntries) heights_.emplace_back(font, height);
  return height;
}

void TMeasureCache::Clear() {
  widths_.clear();
  heights_.clear();
}

}  // namespace zelvix::viewer
