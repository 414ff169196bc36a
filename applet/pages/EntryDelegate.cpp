/*
 * Paints each line of an entry list from the TClrData that a row-lookup function returns, and uses
 * default painting when it returns null. The background, outline and text colour come from the
 * entry, and a selected line takes the selection colours for its background and text instead.
 * LineTextColor picks the text colour, and the font switches to the entry's own only when
 * contrastText is off. sizeHint gives every line a fixed height once SetLineHeight has been given
 * a positive value.
 */
#include "applet/pages/EntryDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include "applet/colors/HLS.h"
#include "applet/controls/FormText.h"

namespace zelvix::applet {
namespace {

// Red comes from the low byte, green from the next and blue from the third; the top byte is
// ignored.
QColor ToColor(int32_t color) {
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// Palette colours are put into the entries' int32 form so that LineTextColor can return them
// alongside entry colours.
int32_t FromColor(const QColor& color) {
  return common::RGBColor(color.red(), color.green(), color.blue());
}

}  // namespace

int32_t LineTextColor(const TClrData& entry, bool contrastText, int32_t buttonFace,
                      int32_t buttonText) {
  // A set foreground always wins, with or without contrastText.
  if (entry.foreground != common::kColorNotSet) return entry.foreground;
  if (!contrastText) return buttonText;
  const int32_t painted = entry.background != common::kColorNotSet ? entry.background : buttonFace;
  // Example: an entry with no colours set and contrastText on gets the readable colour for the
  // button face.
  const platform::Color readable = ContrastTextColor(static_cast<platform::Color>(painted));
  // A system colour (the button face's own text colour) is the button text.
  return readable < 0 ? buttonText : static_cast<int32_t>(readable);
}

TEntryDelegate::TEntryDelegate(QObject* parent, std::function<const TClrData*(int)> entry,
                               bool contrastText, std::function<QString()> defaultFont)
    : QStyledItemDelegate(parent),
      entry_(std::move(entry)),
      contrastText_(contrastText),
      defaultFont_(std::move(defaultFont)) {}

void TEntryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
  const TClrData* entry = entry_ ? entry_(index.row()) : nullptr;
  if (!entry) return QStyledItemDelegate::paint(painter, option, index);
  const QPalette& palette = option.palette;
  const int32_t buttonFace = FromColor(palette.color(QPalette::Button));
  const int32_t buttonText = FromColor(palette.color(QPalette::ButtonText));
  // A selected line shows in the selection colours, in the entry's font.
  const bool selected = option.state & QStyle::State_Selected;
  // save and restore keep the pen and font set here from reaching the next line painted.
  painter->save();
  painter->fillRect(option.rect,
                    selected ? palette.color(QPalette::Highlight)
                             : ToColor(entry->background != common::kColorNotSet ? entry->background
                                                                                 : buttonFace));
  QFont font = option.font;
  if (!contrastText_) {
    QString family = ToQ(entry->fontName);
    // An entry without a font name takes the font the host reports, and Arial if that is empty
    // too.
    if (family.isEmpty() && defaultFont_) family = defaultFont_();
    if (family.isEmpty()) family = QStringLiteral("Arial");
    font.setFamily(family);
    font.setBold(entry->fontStyle & common::kFontStyleBold);
    font.setItalic(entry->fontStyle & common::kFontStyleItalic);
    font.setUnderline(entry->fontStyle & common::kFontStyleUnderline);
    font.setStrikeOut(entry->fontStyle & common::kFontStyleStrikeOut);
  }
  painter->setFont(font);
  const QString text = index.data().toString();
  // One pixel in from each edge, so the outline copies shifted by one pixel stay inside the line.
  const QRect inner = option.rect.adjusted(1, 1, -1, -1);
  constexpr int kFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
  if (!selected && entry->outline != common::kColorNotSet) {
    painter->setPen(ToColor(entry->outline));
    // Drawing the text at the eight one-pixel offsets leaves a ring of outline colour once the
    // main text goes on top.
    for (int dx = -1; dx <= 1; ++dx) {
      for (int dy = -1; dy <= 1; ++dy) {
        if (dx != 0 || dy != 0) painter->drawText(inner.translated(dx, dy), kFlags, text);
      }
    }
  }
  painter->setPen(selected ? palette.color(QPalette::HighlightedText)
                           : ToColor(LineTextColor(*entry, contrastText_, buttonFace, buttonText)));
  painter->drawText(inner, kFlags, text);
  // The line the keyboard stands on, selected or not.
  if (option.state & QStyle::State_HasFocus) {
    QStyleOptionFocusRect focus;
    focus.initFrom(option.widget);
    focus.rect = option.rect;
    focus.state |= QStyle::State_KeyboardFocusChange;
    const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, option.widget);
  }
  painter->restore();
}

QSize TEntryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  // Only the height is replaced; the width stays as the style gives it.
  if (lineHeight_ > 0) size.setHeight(lineHeight_);
  return size;
}

}  // namespace zelvix::applet
