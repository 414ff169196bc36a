// The text measures of the grid geometry, which every frame takes again:
// remembered for the fonts and texts asked for; a cycle build forgets them,
// so that a font installed since is measured again then.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/canvas/TextLayout.h"

namespace zelvix::viewer {

class TMeasureCache : public platform::TextMetrics {
 public:
  explicit TMeasureCache(const platform::TextMetrics& metrics) : metrics_(metrics) {}

  int TextWidth(const platform::Font& font, std::u16string_view text) const override;
  int TextHeight(const platform::Font& font) const override;
  void Clear();

 private:
  static constexpr size_t kMaxEntries = 16;
  struct TWidth {
    platform::Font font;
    std::u16string text;
    int width;
  };
  const platform::TextMetrics& metrics_;
  mutable std::vector<TWidth> widths_;
  mutable std::vector<std::pair<platform::Font, int>> heights_;
};

}  // namespace zelvix::viewer
