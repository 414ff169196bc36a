/*
 * Draws and lays out bitmap buttons. The built-in kind glyphs are drawn once per process, and
 * PlaceGlyph places a glyph and a caption inside a button's client area. StateImage cuts one
 * state's image out of a glyph bitmap. The images live in TGlyphList slots, one list per image
 * size, inside one shared TGlyphCache: the first TButtonGlyph creates the cache, and the last one
 * deletes it once no list remains. TWideBitBtn paints the image index that CreateButtonGlyph
 * builds on demand, at the point Placement computes; a new glyph, count or palette invalidates the
 * cached images and returns their slots and empty lists to the cache.
 */
#include "client/controls/WideButtons.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <array>

namespace zelvix::client {

namespace {

// Each kind picture fills one square cell of this side, so a kind bitmap is two cells (normal,
// disabled) side by side: 36 by 18.
constexpr int kGlyphSide = 18;
// StateImage matches exactly these two values in a disabled cell and swaps them for the palette's
// highlight and shadow, so the disabled half of every kind glyph is drawn in only these inks.
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kGrey = 0xFF808080;

// Indexed by TBitBtnKind in enum order, so the 11 entries must follow the enum; entry 0 belongs to
// bkCustom and SetKind never applies it.
const std::array<TBitBtnKindInfo, 11> kKinds = {{
    {"", 0, false, false},
    {"OK", mrOk, true, false},
    {"Cancel", mrCancel, false, true},
    {"&Help", mrNone, false, false},
    {"&Yes", mrYes, true, false},
    {"&No", mrNo, false, true},
    {"&Close", mrNone, false, false},
    {"Abort", mrAbort, false, false},
    {"&Retry", mrRetry, false, false},
    {"&Ignore", mrIgnore, false, false},
    {"&All", mrAll, false, false},
}};

void DrawCheck(QPainter& p, QPoint at) {
  p.drawPolyline(QPolygon({at + QPoint(0, 5), at + QPoint(4, 9), at + QPoint(11, 1)}));
}

// The picture of one kind in an 18-pixel square, in one ink for the disabled
// image or in the kind's own colours.
void DrawKindPicture(QPainter& p, TBitBtnKind kind, const QColor* ink) {
  // Every stroke takes its pen from here. With an ink given, all strokes use it instead of their
  // own colour, so the disabled copies come out as one-colour silhouettes.
  auto pen = [&](QColor colour, int width) {
    p.setPen(QPen(ink ? *ink : colour, width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
  };
  switch (kind) {
    case bkOK:
    case bkYes:
      pen(QColor(0, 128, 0), 3);
      DrawCheck(p, QPoint(3, 4));
      break;
    case bkAll:
      pen(QColor(0, 128, 0), 2);
      DrawCheck(p, QPoint(1, 3));
      DrawCheck(p, QPoint(5, 7));
      break;
    case bkCancel:
    case bkAbort:
      pen(QColor(192, 0, 0), 3);
      p.drawLine(4, 4, 13, 13);
      p.drawLine(13, 4, 4, 13);
      break;
    case bkNo:
      pen(QColor(192, 0, 0), 2);
      p.drawEllipse(QRect(2, 2, 13, 13));
      p.drawLine(5, 5, 12, 12);
      break;
    case bkHelp: {
      pen(QColor(0, 128, 128), 2);
      // Angles are in sixteenths of a degree: the arc starts at the left (180°) and sweeps 270°
      // clockwise, drawing the hook; the line and the point below it form the stem and the dot.
      p.drawArc(QRect(5, 2, 8, 7), 180 * 16, -270 * 16);
      p.drawLine(9, 9, 9, 11);
      p.drawPoint(9, 14);
      break;
    }
    case bkClose:
      pen(QColor(128, 64, 0), 1);
      p.drawRect(QRect(4, 1, 10, 15));
      // The filled half takes the ink too, so the disabled copies hold only white or grey.
      p.setBrush(ink ? *ink : QColor(128, 64, 0));
      p.drawPolygon(QPolygon({QPoint(4, 1), QPoint(9, 3), QPoint(9, 17), QPoint(4, 15)}));
      break;
    case bkRetry:
      pen(QColor(0, 128, 0), 2);
      // Two 150° arcs leave gaps at 0°–30° and 180°–210°, and the short strokes at x 14 and x 4
      // end the circle at those gaps.
      p.drawArc(QRect(3, 3, 12, 12), 30 * 16, 150 * 16);
      p.drawArc(QRect(3, 3, 12, 12), 210 * 16, 150 * 16);
      p.drawLine(14, 4, 14, 8);
      p.drawLine(4, 10, 4, 14);
      break;
    case bkIgnore:
      pen(QColor(0, 0, 0), 2);
      p.drawEllipse(QRect(8, 1, 3, 3));
      p.drawLine(9, 5, 8, 10);
      p.drawLine(8, 10, 5, 15);
      p.drawLine(8, 10, 12, 15);
      p.drawLine(9, 6, 5, 8);
      p.drawLine(9, 6, 13, 8);
      break;
    case bkCustom:
      break;
  }
}

QImage MakeKindGlyph(TBitBtnKind kind) {
  // The null image leaves bkCustom's KindGlyph slot empty, so SetKindGlyph with it gives a button
  // without a picture.
  if (kind == bkCustom) return QImage();
  const int height = kind == bkAll ? kGlyphSide + 1 : kGlyphSide;
  // The background is the transparent key, which StateImage drops; any pixel left unpainted stays
  // invisible.
  QImage image(2 * kGlyphSide, height, QImage::Format_RGB32);
  image.fill(kGlyphTransparentColor);
  QPainter p(&image);
  // Blended edge pixels would be neither the key nor exact white or grey, so they would survive
  // keying and escape the disabled colour mapping.
  p.setRenderHint(QPainter::Antialiasing, false);
  DrawKindPicture(p, kind, nullptr);
  // The disabled image: the picture in grey over a white shadow, the two
  // colours that the disabled state maps to the system's.
  p.translate(kGlyphSide + 1, 1);
  // Origins work out to (19,1) for white and (18,0) for grey, so the white copy shows one pixel
  // right of and below the grey.
  const QColor white(kWhite);
  DrawKindPicture(p, kind, &white);
  p.translate(-1, -1);
  const QColor grey(kGrey);
  DrawKindPicture(p, kind, &grey);
  return image;
}

// Splits free space on one axis; -1 in margin or spacing means compute it. Spacing is written back
// because PlaceGlyph needs it for the text. Client 75, glyph 18, text 30: both -1 gives margin
// (75-48)/3 = 9 and spacing 9; spacing 4 gives margin (75-52+1)/2 = 12; margin 5 gives spacing
// (75-5-48)/2 = 11.
int AxisMargin(int client, int glyph, int text, int& spacing, int margin) {
  if (margin == -1) {
    if (spacing == -1) {
      margin = (client - (glyph + text)) / 3;
      spacing = margin;
    } else {
      margin = (client - (glyph + spacing + text) + 1) / 2;
    }
  } else if (spacing == -1) {
    spacing = (client - margin - glyph - text) / 2;
  }
  return margin;
}

}  // namespace

const TBitBtnKindInfo& KindInfo(TBitBtnKind kind) {
  // std::array::at throws std::out_of_range for a value outside the enum's 0..10.
  return kKinds.at(kind);
}

const QImage& KindGlyph(TBitBtnKind kind) {
  // Built on the first call only, as a function-local static; every later call returns a reference
  // into the same array.
  static const std::array<QImage, 11> glyphs = [] {
    std::array<QImage, 11> made;
    for (int k = 0; k < 11; ++k)
      made[k] = MakeKindGlyph(static_cast<TBitBtnKind>(k));
    return made;
  }();
  return glyphs.at(kind);
}

// 72×18 gives 4; 90×18 gives 5, above kMaxGlyphs, so 1; 50×18 keeps current, as does height 0.
int GlyphCountOf(int width, int height, int current) {
  if (height <= 0 || width % height != 0) return current;
  const int count = width / height;
  return count >= 1 && count <= kMaxGlyphs ? count : 1;
}

// 7 gives 4, -2 gives 1, 0 keeps current, 3 stays 3.
int ClampNumGlyphs(int value, int current) {
  if (value == 0) return current;
  if (value < 0) return 1;
  return value > kMaxGlyphs ? kMaxGlyphs : value;
}

TGlyphPlacement PlaceGlyph(const QRect& client, QPoint offset, QSize textSize, QSize glyphSize,
                           TButtonLayout layout, int margin, int spacing, bool rightToLeft) {
  // Only the horizontal layouts mirror; top and bottom keep their places.
  if (rightToLeft) {
    if (layout == blGlyphLeft) {
      layout = blGlyphRight;
    } else if (layout == blGlyphRight) {
      layout = blGlyphLeft;
    }
  }
  // A zero spacing is no longer -1, so AxisMargin leaves it alone and the lone glyph or text is
  // centred by the margin formula.
  if (textSize.isEmpty() || glyphSize.width() == 0) spacing = 0;
  QPoint glyphPos;
  QPoint textPos;
  const int clientW = client.width();
  const int clientH = client.height();
  // Client 71×21, glyph 18×18, text 30×13, blGlyphLeft, margin -1, spacing 4: glyph y (21-18+1)/2
  // = 2, text y (21-13+1)/2 = 4, margin (71-52+1)/2 = 10, glyph x 10, text x 10+18+4 = 32.
  if (layout == blGlyphLeft || layout == blGlyphRight) {
    glyphPos.setY((clientH - glyphSize.height() + 1) / 2);
    textPos.setY((clientH - textSize.height() + 1) / 2);
    margin = AxisMargin(clientW, glyphSize.width(), textSize.width(), spacing, margin);
    if (layout == blGlyphLeft) {
      glyphPos.setX(margin);
      textPos.setX(margin + glyphSize.width() + spacing);
    } else {
      // Glyph on the right: the margin counts from the right edge and the text sits to the glyph's
      // left, spacing apart.
      glyphPos.setX(clientW - margin - glyphSize.width());
      textPos.setX(glyphPos.x() - spacing - textSize.width());
    }
  } else {
    glyphPos.setX((clientW - glyphSize.width() + 1) / 2);
    textPos.setX((clientW - textSize.width() + 1) / 2);
    margin = AxisMargin(clientH, glyphSize.height(), textSize.height(), spacing, margin);
    if (layout == blGlyphTop) {
      glyphPos.setY(margin);
      textPos.setY(margin + glyphSize.height() + spacing);
    } else {
      glyphPos.setY(clientH - margin - glyphSize.height());
      textPos.setY(glyphPos.y() - spacing - textSize.height());
    }
  }
  // Positions are computed from (0,0) and only shifted into the client rectangle at the end.
  const QPoint shift = client.topLeft() + offset;
  return {glyphPos + shift, QRect(textPos + shift, textSize)};
}

QImage StateImage(const QImage& source, int numGlyphs, TButtonState state, QRgb transparent,
                  const TButtonColors& colors) {
  if (source.isNull() || numGlyphs < 1) return QImage();
  // The down image is the third cell, so bitmaps with fewer cells show the up image when pressed.
  if (state == bsDown && numGlyphs < 3) state = bsUp;
  const int width = source.width() / numGlyphs;
  const int height = source.height();
  if (width <= 0) return QImage();
  // A state past the cell count uses cell 0, such as bsExclusive with three cells, or bsDisabled
  // with one, which is then embossed below.
  const int index = static_cast<int>(state) < numGlyphs ? static_cast<int>(state) : 0;
  const QImage part =
      source.copy(index * width, 0, width, height).convertToFormat(QImage::Format_RGB32);
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  // The alpha is forced to FF so the key matches RGB32 pixels whatever alpha the caller passes.
  const QRgb key = transparent | 0xFF000000;
  if (state != bsDisabled) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const QRgb pixel = part.pixel(x, y);
        if (pixel != key) image.setPixel(x, y, pixel);
      }
    }
    return image;
  }
  // A disabled cell of its own: keyed like any state, with white and grey swapped for palette
  // colours.
  if (numGlyphs >= 2) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const QRgb pixel = part.pixel(x, y);
        if (pixel == key) continue;
        image.setPixel(x, y,
                       pixel == kWhite  ? colors.highlight
                       : pixel == kGrey ? colors.shadow
                                        : pixel);
      }
    }
    return image;
  }
  // One image only: its ink (neither transparent nor white) embossed, the
  // highlight one pixel down and right under the shadow.
  auto ink = [&](int x, int y) {
    const QRgb pixel = part.pixel(x, y);
    return pixel != key && pixel != kWhite;
  };
  // The loops stop one short of the edges so the shifted highlight stays inside; the shadow pass
  // comes second and covers the highlight where both land.
  for (int y = 0; y + 1 < height; ++y) {
    for (int x = 0; x + 1 < width; ++x) {
      if (ink(x, y)) image.setPixel(x + 1, y + 1, colors.highlight | 0xFF000000);
    }
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (ink(x, y)) image.setPixel(x, y, colors.shadow | 0xFF000000);
    }
  }
  return image;
}

int TGlyphList::AddMasked(const QImage& image) {
  // Reuses the lowest free slot. Nothing shifts, so indexes held by other glyphs stay valid.
  for (size_t i = 0; i < used_.size(); ++i) {
    if (!used_[i]) {
      used_[i] = true;
      images_[i] = image;
      ++count_;
      return int(i);
    }
  }
  used_.push_back(true);
  images_.push_back(image);
  ++count_;
  return int(images_.size()) - 1;
}

void TGlyphList::Delete(int index) {
  // Only the flag and the image are cleared; the slot stays for reuse and the vector never
  // shrinks.
  if (index < 0 || index >= int(used_.size()) || !used_[index]) return;
  used_[index] = false;
  images_[index] = QImage();
  --count_;
}

const QImage& TGlyphList::Image(int index) const {
  static const QImage none;
  // Out-of-range indexes and freed slots both give a null image.
  return index >= 0 && index < int(images_.size()) ? images_[index] : none;
}

TGlyphList* TGlyphCache::GetList(int width, int height) {
  for (auto it = lists_.rbegin(); it != lists_.rend(); ++it) {
    // Lists of the same size are shared, so every button with same-size glyph cells draws from one
    // list.
    if ((*it)->Width() == width && (*it)->Height() == height) return it->get();
  }
  lists_.push_back(std::make_unique<TGlyphList>(width, height));
  return lists_.back().get();
}

void TGlyphCache::ReturnList(TGlyphList* list) {
  if (list == nullptr || list->Count() != 0) return;
  // Erasing destroys the list, so the caller must drop its pointer afterwards, as Invalidate does.
  std::erase_if(lists_, [list](const auto& held) { return held.get() == list; });
}

namespace {
TGlyphCache* g_glyphCache = nullptr;
// The number of living TButtonGlyph objects; the cache is deleted only when this drops to zero.
int g_glyphs = 0;
}  // namespace

TGlyphCache* GlyphCache() {
  return g_glyphCache;
}

TButtonGlyph::TButtonGlyph() {
  // The cache is created with the first glyph, so CreateButtonGlyph can use g_glyphCache without a
  // null check for as long as any glyph lives.
  if (g_glyphCache == nullptr) g_glyphCache = new TGlyphCache();
  ++g_glyphs;
}

TButtonGlyph::~TButtonGlyph() {
  Invalidate();
  // The cache is deleted only if no lists remain; otherwise it outlives the last glyph.
  if (--g_glyphs == 0 && g_glyphCache != nullptr && g_glyphCache->Empty()) {
    delete g_glyphCache;
    g_glyphCache = nullptr;
  }
}

void TButtonGlyph::Invalidate() {
  if (list_ != nullptr) {
    // Every state slot goes back to the list, then the list is offered back. Resetting all indexes
    // makes the next CreateButtonGlyph rebuild from source_.
    for (int& index : indexes_) {
      if (index >= 0) list_->Delete(index);
      index = -1;
    }
    if (g_glyphCache != nullptr) g_glyphCache->ReturnList(list_);
  }
  indexes_.fill(-1);
  list_ = nullptr;
}

void TButtonGlyph::Changed() {
  if (OnChange) OnChange();
}

void TButtonGlyph::SetGlyph(const QImage& glyph) {
  Invalidate();
  // A deep copy, so later changes to the caller's image do not reach the cached states. A 36×18
  // bitmap gives two cells.
  source_ = glyph.copy();
  if (source_.height() > 0 && source_.width() > 0)
    transparent_ = source_.pixel(0, source_.height() - 1);
  numGlyphs_ = GlyphCountOf(source_.width(), source_.height(), numGlyphs_);
  Changed();
}

void TButtonGlyph::SetKindGlyph(const QImage& glyph) {
  Invalidate();
  // No copy and no count inference: kind bitmaps always hold exactly the normal and disabled
  // cells.
  source_ = glyph;
  transparent_ = kGlyphTransparentColor;
  numGlyphs_ = 2;
  Changed();
}

void TButtonGlyph::SetNumGlyphs(int value) {
  // Zero is ignored here; TWideBitBtn clamps other values before calling.
  if (value == 0 || value == numGlyphs_) return;
  Invalidate();
  numGlyphs_ = value;
  Changed();
}

int TButtonGlyph::CreateButtonGlyph(TButtonState state, const TButtonColors& colors) {
  // Mapped before the cache lookup, so down and up share a slot when there is no down cell.
  if (state == bsDown && numGlyphs_ < 3) state = bsUp;
  if (indexes_[state] >= 0) return indexes_[state];
  if (source_.isNull() || numGlyphs_ < 1) return -1;
  const int width = source_.width() / numGlyphs_;
  if (width <= 0) return -1;
  // The list is chosen by cell size with the first image, and every state of this glyph goes into
  // it.
  if (list_ == nullptr) list_ = g_glyphCache->GetList(width, source_.height());
  indexes_[state] = list_->AddMasked(StateImage(source_, numGlyphs_, state, transparent_, colors));
  return indexes_[state];
}

TWideBitBtn::TWideBitBtn(QWidget* parent) : TWideButton(parent) {
  // Every glyph change repaints the button.
  glyph_.OnChange = [this] { update(); };
}

void TWideBitBtn::SetStyle(TButtonStyle style) {
  if (style == style_) return;
  style_ = style;
  update();
}

void TWideBitBtn::ActionChange(TCustomAction* action, bool checkDefaults) {
  TWideButton::ActionChange(action, checkDefaults);
  // Only an empty glyph takes the action's image, so a glyph set by hand or by a kind is kept.
  if (action == nullptr || !Glyph().isNull() || !action->Images) return;
  const std::vector<QImage>& images = *action->Images;
  if (action->ImageIndex < 0 || action->ImageIndex >= int(images.size())) return;
  const QImage& image = images[size_t(action->ImageIndex)];
  QImage glyph(image.size(), QImage::Format_RGB32);
  // Magenta shows through where the action image is transparent. SetGlyph then takes the
  // bottom-left pixel as the key, which is magenta when the image is transparent there.
  glyph.fill(qRgb(255, 0, 255));
  QPainter painter(&glyph);
  painter.drawImage(0, 0, image);
  painter.end();
  // Goes to the glyph directly, not through this->SetGlyph, so glyphChangedByHand_ stays false and
  // Kind is not turned into bkCustom.
  glyph_.SetGlyph(glyph);
}

TButtonColors TWideBitBtn::Colors() const {
  const QPalette& pal = palette();
  // Face, highlight and shadow are taken from the palette's Button, Light and Dark roles.
  return {pal.color(QPalette::Button).rgb(), pal.color(QPalette::Light).rgb(),
          pal.color(QPalette::Dark).rgb()};
}

void TWideBitBtn::changeEvent(QEvent* event) {
  TWideButton::changeEvent(event);
  // The state images are made in the palette's colours.
  if (event->type() == QEvent::PaletteChange) glyph_.Invalidate();
  // A disabled caption is embossed and placement depends on the font, so both changes need a
  // repaint.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::EnabledChange) update();
}

void TWideBitBtn::Clicked() {
  // window() is the button itself only when it has no parent, and then the click goes the usual
  // way.
  if (Kind() == bkClose && window() != this) {
    window()->close();
    return;
  }
  TWideButton::Clicked();
}

void TWideBitBtn::SetButtonStyle(bool active) {
  // Compared before the base call, which changes Active().
  const bool changed = active != Active();
  TWideButton::SetButtonStyle(active);
  if (changed) update();
}

TBitBtnKind TWideBitBtn::Kind() const {
  // kind_ is mutable: once any role, the modal result or the glyph differs from the kind's, it
  // stays bkCustom even if the values are later restored.
  if (kind_ != bkCustom) {
    const TBitBtnKindInfo& info = KindInfo(kind_);
    if (Default() != info.isDefault || Cancel() != info.isCancel ||
        ModalResult() != info.modalResult || glyphChangedByHand_) {
      kind_ = bkCustom;
    }
  }
  return kind_;
}

void TWideBitBtn::SetKind(TBitBtnKind kind) {
  if (kind == kind_) return;
  if (kind != bkCustom) {
    const TBitBtnKindInfo& info = KindInfo(kind);
    SetDefault(info.isDefault);
    SetCancel(info.isCancel);
    // A caption read with the form is the button's own and stays.
    if (!ReadingForm() || Caption().isEmpty()) SetCaption(QString::fromLatin1(info.caption));
    SetModalResult(info.modalResult);
    // Setting the kind glyph comes before clearing the hand-change flag, which then marks the
    // glyph as the kind's own again.
    glyph_.SetKindGlyph(KindGlyph(kind));
    glyphChangedByHand_ = false;
  }
  kind_ = kind;
  updateGeometry();
  update();
}

void TWideBitBtn::SetGlyph(const QImage& glyph) {
  glyph_.SetGlyph(glyph);
  glyphChangedByHand_ = true;
  updateGeometry();
  update();
}

void TWideBitBtn::SetNumGlyphs(int value) {
  const int count = ClampNumGlyphs(value, glyph_.NumGlyphs());
  if (count == glyph_.NumGlyphs()) return;
  glyph_.SetNumGlyphs(count);
  update();
}

void TWideBitBtn::SetLayout(TButtonLayout layout) {
  if (layout == layout_) return;
  layout_ = layout;
  update();
}

void TWideBitBtn::SetMargin(int margin) {
  // -1 means centred; other negatives are refused and leave the margin unchanged.
  if (margin < -1 || margin == margin_) return;
  margin_ = margin;
  update();
}

void TWideBitBtn::SetSpacing(int spacing) {
  if (spacing == spacing_) return;
  spacing_ = spacing;
  update();
}

QRect TWideBitBtn::ContentRect() const {
  // Inside the two-pixel frame (one when pressed), moved by one pixel while
  // the button is down.
  QRect area = rect().adjusted(2, 2, -2, -2);
  if (isDown()) area.translate(1, 1);
  return area;
}

TGlyphPlacement TWideBitBtn::Placement() const {
  const QRect area = ContentRect();
  QSize textSize;
  if (!Caption().isEmpty()) {
    // TextShowMnemonic keeps the & of a mnemonic out of the measured width; the width of the area
    // bounds the wrap.
    textSize = fontMetrics()
                   .boundingRect(QRect(0, 0, area.width(), 0), Qt::TextShowMnemonic, Caption())
                   .size();
  }
  const QSize glyphSize = Glyph().isNull()
                              ? QSize(0, 0)
                              : QSize(Glyph().width() / glyph_.NumGlyphs(), Glyph().height());
  return PlaceGlyph(area, QPoint(0, 0), textSize, glyphSize, layout_, margin_, spacing_,
                    layoutDirection() == Qt::RightToLeft);
}

QSize TWideBitBtn::sizeHint() const {
  return QSize(75, 25);
}

void TWideBitBtn::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette& pal = palette();
  const TButtonColors colors{pal.color(QPalette::Button).rgb(), pal.color(QPalette::Light).rgb(),
                             pal.color(QPalette::Dark).rgb()};
  QRect frame = rect();
  painter.fillRect(frame, pal.color(QPalette::Button));
  const bool focusedLook = Active();
  // The active look adds a one-pixel outer rectangle in WindowText and moves the bevel one pixel
  // in.
  if (focusedLook) {
    painter.setPen(pal.color(QPalette::WindowText));
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
    frame.adjust(1, 1, -1, -1);
  }
  // Pressed is one Dark rectangle; raised is Light top and left, Shadow bottom and right, and an
  // inner Dark line on the bottom and right.
  if (isDown()) {
    painter.setPen(pal.color(QPalette::Dark));
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
  } else {
    painter.setPen(pal.color(QPalette::Light));
    painter.drawLine(frame.topLeft(), frame.topRight() - QPoint(1, 0));
    painter.drawLine(frame.topLeft(), frame.bottomLeft() - QPoint(0, 1));
    painter.setPen(pal.color(QPalette::Shadow));
    painter.drawLine(frame.bottomLeft(), frame.bottomRight());
    painter.drawLine(frame.topRight(), frame.bottomRight());
    painter.setPen(pal.color(QPalette::Dark));
    painter.drawLine(frame.bottomLeft() + QPoint(1, -1), frame.bottomRight() - QPoint(1, 1));
    painter.drawLine(frame.topRight() + QPoint(-1, 1), frame.bottomRight() - QPoint(1, 1));
  }
  const TGlyphPlacement place = Placement();
  // bsExclusive is never chosen here, so a fourth cell is never painted by this method.
  const TButtonState state = !isEnabled() ? bsDisabled : isDown() ? bsDown : bsUp;
  const int index = glyph_.CreateButtonGlyph(state, colors);
  // A non-negative index means CreateButtonGlyph has set the list, so List() is non-null here.
  if (index >= 0) painter.drawImage(place.glyph, glyph_.List()->Image(index));
  const int flags = Qt::AlignCenter | Qt::TextShowMnemonic;
  if (isEnabled()) {
    painter.setPen(pal.color(QPalette::ButtonText));
    painter.drawText(place.text, flags, Caption());
  } else {
    // Disabled text is drawn like the embossed image: highlight one pixel down and right, shadow
    // on top.
    painter.setPen(QColor(colors.highlight));
    painter.drawText(place.text.translated(1, 1), flags, Caption());
    painter.setPen(QColor(colors.shadow));
    painter.drawText(place.text, flags, Caption());
  }
  if (hasFocus()) {
    painter.setPen(QPen(pal.color(QPalette::WindowText), 1, Qt::DotLine));
    // The dotted focus rectangle is inset from the whole widget, not from the frame.
    painter.drawRect(rect().adjusted(4, 4, -5, -5));
  }
}

}  // namespace zelvix::client
