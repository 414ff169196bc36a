/*
 * Turns a text into measured lines for drawing. Prefix marks are removed unless DT_NOPREFIX is
 * set. The text is split into paragraphs at line breaks, or joined into one line for
 * DT_SINGLELINE. With DT_WORDBREAK each paragraph is broken greedily at blanks, and with
 * DT_END_ELLIPSIS each piece is shortened with "...". All measuring goes through a TextMetrics;
 * the default one from FontTextMetrics uses Qt font metrics, cached per thread for the last font
 * measured.
 */
#include "platform/canvas/TextLayout.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>

#include <algorithm>
#include <optional>

namespace zelvix::platform {

namespace {

constexpr std::u16string_view kEllipsis = u"...";

class QtTextMetrics final : public TextMetrics {
 public:
  int TextWidth(const Font& font, std::u16string_view text) const override {
    return MetricsFor(font).horizontalAdvance(
        QString::fromUtf16(text.data(), qsizetype(text.size())));
  }
  int TextHeight(const Font& font) const override { return MetricsFor(font).height(); }

 private:
  // Breaking a text measures it word by word in one font; building the Qt
  // font for every word would cost more than the measuring.
  static const QFontMetrics& MetricsFor(const Font& font) {
    // The cache key is the name, height, style and effective smoothing; colour is left out because
    // it does not change the metrics. The reference returned stays valid only until the same
    // thread measures a different font, because emplace replaces the metrics.
    struct Cached {
      Font font;
      bool smoothing = true;
      std::optional<QFontMetrics> metrics;
    };
    thread_local Cached cached;
    bool same = cached.metrics && cached.font.name == font.name &&
                cached.font.height == font.height && cached.font.style == font.style &&
                cached.smoothing == SmoothsText(font);
    if (!same) {
      cached.font = font;
      cached.smoothing = SmoothsText(font);
      cached.metrics.emplace(ToQFont(font));
    }
    return *cached.metrics;
  }
};

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t';
}

// "&&" becomes "&" and a lone '&' is dropped, so "&File" gives "File" and "A && B" gives "A & B".
std::u16string RemovePrefixMarks(std::u16string_view text) {
  std::u16string result;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'&') {
      result += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == u'&') {
      result += u'&';
      ++i;
    }
  }
  return result;
}

// "\r\n" counts as one break, and a lone '\r' or '\n' as one each: "a\r\nb\n" gives "a", "b" and
// "". An empty text gives no paragraphs and therefore no lines.
std::vector<std::u16string> SplitParagraphs(std::u16string_view text, bool singleLine) {
  std::vector<std::u16string> paragraphs;
  if (text.empty()) return paragraphs;
  if (singleLine) {
    std::u16string joined;
    for (char16_t c : text) {
      if (c != u'\r' && c != u'\n') joined += c;
    }
    paragraphs.push_back(std::move(joined));
    return paragraphs;
  }
  std::u16string current;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      paragraphs.push_back(std::move(current));
      current.clear();
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      current += c;
    }
  }
  paragraphs.push_back(std::move(current));
  return paragraphs;
}

// Greedy breaking at blanks: each line takes as many whole words as fit.
std::vector<std::u16string> BreakAtBlanks(const std::u16string& paragraph, int width,
                                          const Font& font, const TextMetrics& metrics) {
  std::vector<std::u16string> lines;
  size_t start = 0;
  bool first = true;
  while (true) {
    // Only the first line keeps the paragraph's leading blanks; later lines skip the blanks at the
    // break.
    if (!first) {
      while (start < paragraph.size() && IsBlank(paragraph[start]))
        ++start;
      if (start >= paragraph.size()) break;
    }
    first = false;
    // Candidate ends are the ends of words; the first word always stays.
    size_t fitEnd = std::u16string::npos;
    size_t pos = start;
    while (pos < paragraph.size() && IsBlank(paragraph[pos]))
      ++pos;
    while (true) {
      while (pos < paragraph.size() && !IsBlank(paragraph[pos]))
        ++pos;
      std::u16string_view candidate(paragraph.data() + start, pos - start);
      // The first word is taken even when it is too wide, so every line holds at least one word
      // and the loop always advances. For example, "aa bb cc" with room for "aa bb" gives "aa bb"
      // and "cc".
      if (fitEnd != std::u16string::npos && metrics.TextWidth(font, candidate) > width) break;
      fitEnd = pos;
      if (pos >= paragraph.size()) break;
      while (pos < paragraph.size() && IsBlank(paragraph[pos]))
        ++pos;
      // Trailing blanks never end a candidate, so they are not part of any line.
      if (pos >= paragraph.size()) break;
    }
    lines.emplace_back(paragraph, start, fitEnd - start);
    start = fitEnd;
    if (start >= paragraph.size()) break;
  }
  // Makes sure every paragraph yields at least one line.
  if (lines.empty()) lines.emplace_back();
  return lines;
}

std::u16string WithEndEllipsis(const std::u16string& line, int width, const Font& font,
                               const TextMetrics& metrics) {
  if (metrics.TextWidth(font, line) <= width) return line;
  // Widths grow with the length, so the longest fitting front part is found
  // by bisection.
  size_t low = 0;
  size_t high = line.size();
  while (low < high) {
    // Rounding mid upwards makes low advance on a fit, so the bisection ends. If even "..." alone
    // is too wide, low ends at 0 and the result is just "...".
    size_t mid = (low + high + 1) / 2;
    std::u16string candidate = line.substr(0, mid);
    candidate += kEllipsis;
    if (metrics.TextWidth(font, candidate) <= width) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  std::u16string result = line.substr(0, low);
  result += kEllipsis;
  return result;
}

}  // namespace

// A single function-local static is shared by all callers.
const TextMetrics& FontTextMetrics() {
  static const QtTextMetrics metrics;
  return metrics;
}

int TextLayout::Width() const {
  int widest = 0;
  for (const TextLine& line : lines)
    widest = std::max(widest, line.width);
  // The widest line, or 0 when there are no lines.
  return widest;
}

TextLayout LayoutText(std::u16string_view text, int width, uint32_t format, const Font& font,
                      const TextMetrics& metrics) {
  TextLayout layout;
  // The line height comes from the font even when the text is empty.
  layout.lineHeight = metrics.TextHeight(font);
  std::u16string plain = (format & DT_NOPREFIX) ? std::u16string(text) : RemovePrefixMarks(text);
  bool singleLine = (format & DT_SINGLELINE) != 0;
  for (const std::u16string& paragraph : SplitParagraphs(plain, singleLine)) {
    std::vector<std::u16string> pieces;
    // DT_WORDBREAK is ignored together with DT_SINGLELINE.
    if ((format & DT_WORDBREAK) && !singleLine) {
      pieces = BreakAtBlanks(paragraph, width, font, metrics);
    } else {
      pieces.push_back(paragraph);
    }
    for (std::u16string& piece : pieces) {
      if (format & DT_END_ELLIPSIS) piece = WithEndEllipsis(piece, width, font, metrics);
      // The width is measured after shortening, so it matches the text that is actually drawn.
      int pieceWidth = metrics.TextWidth(font, piece);
      layout.lines.push_back({std::move(piece), pieceWidth});
    }
  }
  return layout;
}

}  // namespace zelvix::platform
