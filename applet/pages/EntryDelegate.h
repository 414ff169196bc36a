// Draws a line of the message and colour-entry lists in the entry's own look:
// its background, its outline around the text and its text colour.
#pragma once

#include <QStyledItemDelegate>
#include <functional>

#include "applet/model/ConfigEntries.h"

namespace zelvix::applet {

class TEntryDelegate : public QStyledItemDelegate {
 public:
  // entry gives the entry of a row, or null. With contrastText, a text
  // colour that is not set follows the background actually painted, so a
  // line without a background stays readable on the button face.
  TEntryDelegate(QObject* parent, std::function<const TClrData*(int row)> entry, bool contrastText,
                 std::function<QString()> defaultFont);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  // Every line is lineHeight high; 0 leaves the height to the style.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void SetLineHeight(int lineHeight) { lineHeight_ = lineHeight; }

 private:
  std::function<const TClrData*(int)> entry_;
  bool contrastText_;
  std::function<QString()> defaultFont_;
  int lineHeight_ = 0;
};

// The text colour of a line: the entry's, else the readable colour of the
// background painted (with contrastText), else the button text.
int32_t LineTextColor(const TClrData& entry, bool contrastText, int32_t buttonFace,
                      int32_t buttonText);

}  // namespace zelvix::applet
