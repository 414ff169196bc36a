/*
 * Builds the controls the pages share: a range-limited spin box, a line edit held to settings
 * text, and helpers that turn an out-of-range index or an empty selection into -1.
 */
#include "applet/pages/PageControls.h"

#include <QLineEdit>
#include <QListWidget>

#include "applet/controls/FormText.h"
#include "applet/controls/LimitedSpin.h"

namespace zelvix::applet {

QSpinBox* MakeSpin(QWidget* parent, int min, int max) {
  auto* spin = new TLimitedSpinBox(parent);
  spin->setRange(min, max);
  return spin;
}

QLineEdit* MakeEdit(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  LimitToSettingsText(*edit);
  return edit;
}

int IndexOrNone(int value, int count) {
  return value >= 0 && value < count ? value : -1;
}

int SelectedRow(const QListWidget* list) {
  // Reads the selection model rather than the current row, so a row that only has focus gives -1;
  // with several selected, the first index the model returns wins.
  const QModelIndexList selected = list->selectionModel()->selectedIndexes();
  return selected.isEmpty() ? -1 : selected.front().row();
}

}  // namespace zelvix::applet
