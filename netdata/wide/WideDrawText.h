// Text output of wide text on a canvas, and the layer's own multi-line text
// drawing: lines at CR LF, "&" prefixes underlining the letter after them,
// word breaking by its own break rule (before a blank or one of , - / : ; \),
// alignment, measuring with DT_CALCRECT. Every width comes from the device's
// measuring call, so the rules are checked against a canvas over stub
// metrics.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/canvas/Canvas.h"

namespace zelvix::netdata {

inline constexpr uint32_t DT_EXTERNALLEADING = 0x200;
// Options of the text-output call.
inline constexpr uint32_t ETO_OPAQUE = 0x2;
inline constexpr uint32_t ETO_CLIPPED = 0x4;

struct TWideSize {
  int cx = 0;
  int cy = 0;
  bool operator==(const TWideSize&) const = default;
};

struct TWideTextMetric {
  int height = 0;
  int externalLeading = 0;
  int overhang = 0;
};

// What the drawing needs of a device: its text metrics, the extent of a text,
// text output and a line in the current pen.
class TWideDC {
 public:
  virtual ~TWideDC() = default;
  virtual TWideTextMetric TextMetric() const = 0;
  virtual TWideSize TextExtent(std::u16string_view text) const = 0;
  // Background mode OPAQUE (a solid brush on a canvas).
  virtual bool OpaqueBackground() const = 0;
  virtual void ExtTextOut(int x, int y, uint32_t options, const platform::Rect& rect,
                          std::u16string_view text) = 0;
  // From (x1, y) up to but not including (x2, y).
  virtual void Line(int x1, int x2, int y) = 0;
};

// A device over a canvas: measures through the canvas's metrics, draws with its
// font, brush and pen. A canvas without an image measures only.
class TCanvasWideDC : public TWideDC {
 public:
  explicit TCanvasWideDC(platform::Canvas& canvas) : canvas_(canvas) {}
  TWideTextMetric TextMetric() const override;
  TWideSize TextExtent(std::u16string_view text) const override;
  bool OpaqueBackground() const override;
  void ExtTextOut(int x, int y, uint32_t options, const platform::Rect& rect,
                  std::u16string_view text) override;
  void Line(int x1, int x2, int y) override;

 protected:
  platform::Canvas& canvas_;
};

// The underline positions (1-based) of one source line, shared by the drawn
// lines cut from it.
struct TListHolder {
  std::vector<int> positions;
};
// One drawn line's link to its source line: the holder and the offset of the
// drawn line's first character within the source line.
struct TListRef {
  std::shared_ptr<TListHolder> holder;
  int offset = 0;
};

// The break rule: codes 0..32 and , - / : ; \ end a word.
bool IsWideBreakChar(char16_t c);

// Draws (or with DT_CALCRECT measures) text into rect and gives the height of
// the text block. count -1 takes the text up to its first zero. Acts on
// DT_CENTER, DT_RIGHT, DT_VCENTER, DT_BOTTOM (those two with DT_SINGLELINE
// only), DT_WORDBREAK, DT_SINGLELINE, DT_EXTERNALLEADING, DT_CALCRECT and
// DT_NOPREFIX.
int EmulateDrawTextW(TWideDC& dc, std::u16string_view text, int count, uint32_t format,
                     platform::Rect& rect);

// The text calls over a canvas. Each takes the wide call first and keeps its
// result when it is not zero (for WideDrawText a height above 0); otherwise the
// text goes through WideToAnsiCP(text, -1) to the 8-bit call. count -1 takes
// the text up to its first zero.
int WideDrawText(platform::Canvas& canvas, std::u16string_view text, int count,
                 platform::Rect& rect, uint32_t format);
bool WideGetTextExtentPoint32(platform::Canvas& canvas, std::u16string_view text, int count,
                              TWideSize& size);
bool WideTextOut(platform::Canvas& canvas, int x, int y, std::u16string_view text, int count);
bool WideExtTextOut(platform::Canvas& canvas, int x, int y, uint32_t options,
                    const platform::Rect* rect, std::u16string_view text, int count);

}  // namespace zelvix::netdata
