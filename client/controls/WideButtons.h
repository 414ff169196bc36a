// The bitmap button: a push button showing a glyph beside its caption, with
// ready-made kinds (OK, Cancel, Yes, No, ...) that bring caption, glyph, modal
// result and the default or cancel role. Glyph placement and the per-state
// images are pure functions so that they are checked without painting.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "client/controls/WideStdCtrls.h"

namespace zelvix::client {

enum TBitBtnKind {
  bkCustom,
  bkOK,
  bkCancel,
  bkHelp,
  bkYes,
  bkNo,
  bkClose,
  bkAbort,
  bkRetry,
  bkIgnore,
  bkAll,
};
enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
// The state numbers index the images side by side in a glyph bitmap.
enum TButtonState { bsUp = 0, bsDisabled = 1, bsDown = 2, bsExclusive = 3 };

struct TBitBtnKindInfo {
  const char* caption;
  int modalResult;
  bool isDefault;
  bool isCancel;
};
// The caption, modal result and roles of a kind; bkCustom's are not applied.
const TBitBtnKindInfo& KindInfo(TBitBtnKind kind);
// The kind's glyph bitmap: the normal and the disabled image side by side,
// 18 pixels square (19 high for bkAll), on the olive transparent colour. Made
// once per process; a null image for bkCustom.
const QImage& KindGlyph(TBitBtnKind kind);

// Olive marks the transparent pixels of the kind glyphs.
inline constexpr QRgb kGlyphTransparentColor = 0xFF808000;
inline constexpr int kMaxGlyphs = 4;

// The number of images in a glyph bitmap: width div height when the width is
// a whole multiple of the height, 1 when that is not in 1..4; current for a
// bitmap without height or of another width.
int GlyphCountOf(int width, int height, int current);
// A NumGlyphs value as taken: above 4 becomes 4, below 0 becomes 1, 0 keeps
// current.
int ClampNumGlyphs(int value, int current);

struct TGlyphPlacement {
  QPoint glyph;
  QRect text;
};
// Where the glyph and the caption go inside client, moved by offset. Margin
// and Spacing of -1 centre on the layout's axis; a right-to-left button swaps
// left and right.
TGlyphPlacement PlaceGlyph(const QRect& client, QPoint offset, QSize textSize, QSize glyphSize,
                           TButtonLayout layout, int margin, int spacing, bool rightToLeft);

struct TButtonColors {
  QRgb face;
  QRgb highlight;
  QRgb shadow;
};
// The image of one state from a glyph bitmap of numGlyphs images, transparent
// where the bitmap holds the transparent colour. A down state without its own
// image shows the up image; a disabled state without one is embossed from the
// up image; a disabled image of its own has white and grey mapped to the
// highlight and shadow colours.
QImage StateImage(const QImage& source, int numGlyphs, TButtonState state, QRgb transparent,
                  const TButtonColors& colors);

// An image list of one image size: slots are taken from the first free one
// (a new one when all are in use) and given back one by one.
class TGlyphList {
 public:
  TGlyphList(int width, int height) : width_(width), height_(height) {}
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Stores image in a newly allocated slot and counts it; its index.
  int AddMasked(const QImage& image);
  // Frees a slot in use; nothing for a free or unknown one.
  void Delete(int index);
  const QImage& Image(int index) const;
  int Count() const { return count_; }
  int Slots() const { return int(images_.size()); }

 private:
  int width_;
  int height_;
  std::vector<QImage> images_;
  std::vector<bool> used_;
  int count_ = 0;
};

// The process's glyph lists, shared by every bitmap button: all glyphs of one
// size live in one list. Made by the first glyph and freed with the last one
// once it holds no list.
class TGlyphCache {
 public:
  // The list for the size, searched from the newest; a new one when none
  // matches.
  TGlyphList* GetList(int width, int height);
  // Frees the list when none of its slots is in use.
  void ReturnList(TGlyphList* list);
  bool Empty() const { return lists_.empty(); }
  int ListCount() const { return int(lists_.size()); }

 private:
  std::vector<std::unique_ptr<TGlyphList>> lists_;
};
// The process's cache, or nullptr while no glyph exists.
TGlyphCache* GlyphCache();

// One button's glyph: the source bitmap and its images per state, made on
// first use into the shared list and kept until the bitmap, its count or its
// transparent colour changes.
class TButtonGlyph {
 public:
  TButtonGlyph();
  ~TButtonGlyph();
  TButtonGlyph(const TButtonGlyph&) = delete;
  TButtonGlyph& operator=(const TButtonGlyph&) = delete;

  const QImage& Glyph() const { return source_; }
  // Takes a copy; the transparent colour becomes the bitmap's (its
  // bottom-left pixel) and the count follows a width that is a whole multiple
  // of the height.
  void SetGlyph(const QImage& glyph);
  // The bitmap of a kind: transparent colour olive, two images.
  void SetKindGlyph(const QImage& glyph);
  int NumGlyphs() const { return numGlyphs_; }
  // 0 and the current value are ignored.
  void SetNumGlyphs(int value);
  QRgb TransparentColor() const { return transparent_; }
  // The index of the state's image in List(), made when missing; -1 for an
  // empty bitmap.
  int CreateButtonGlyph(TButtonState state, const TButtonColors& colors);
  TGlyphList* List() const { return list_; }
  // Gives every image back to the list and the list back to the cache.
  void Invalidate();
  std::function<void()> OnChange;

 private:
  void Changed();

  QImage source_;
  TGlyphList* list_ = nullptr;
  std::array<int, 4> indexes_ = {-1, -1, -1, -1};
  QRgb transparent_ = kGlyphTransparentColor;
  int numGlyphs_ = 1;
};

// Whether the button looks like an old or a new one; kept, no effect on
// drawing.
enum TButtonStyle { bsAutoDetect, bsWin31, bsNew };

class TWideBitBtn : public TWideButton {
  Q_OBJECT
 public:
  explicit TWideBitBtn(QWidget* parent = nullptr);

  // Reads back as bkCustom once the default or cancel role, the modal result
  // or the glyph no longer match the kind.
  TBitBtnKind Kind() const;
  void SetKind(TBitBtnKind kind);
  const QImage& Glyph() const { return glyph_.Glyph(); }
  void SetGlyph(const QImage& glyph);
  int NumGlyphs() const { return glyph_.NumGlyphs(); }
  const TButtonGlyph& ButtonGlyph() const { return glyph_; }
  TButtonStyle Style() const { return style_; }
  void SetStyle(TButtonStyle style);
  // The inherited change, then an empty glyph takes the action's image.
  void ActionChange(TCustomAction* action, bool checkDefaults) override;
  void SetNumGlyphs(int value);
  TButtonLayout Layout() const { return layout_; }
  void SetLayout(TButtonLayout layout);
  int Margin() const { return margin_; }
  // Values below -1 are not taken.
  void SetMargin(int margin);
  int Spacing() const { return spacing_; }
  void SetSpacing(int spacing);

  // Where the glyph and caption go for the button's current size and state.
  TGlyphPlacement Placement() const;
  QSize sizeHint() const override;

 protected:
  // bkClose closes the form it sits on instead of the usual press; without a
  // form it is pressed as any button.
  void Clicked() override;
  void SetButtonStyle(bool active) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QRect ContentRect() const;
  TButtonColors Colors() const;

  mutable TBitBtnKind kind_ = bkCustom;
  TButtonGlyph glyph_;
  TButtonStyle style_ = bsAutoDetect;
  TButtonLayout layout_ = blGlyphLeft;
  int margin_ = -1;
  int spacing_ = 4;
  bool glyphChangedByHand_ = false;
};

}  // namespace zelvix::client
