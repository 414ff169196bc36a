// The controls and rules that the configuration form's pages share: spins
// that tell the operator when a value was held to its range, edits limited
// to what the settings files can store, and the selected line of a list.
#pragma once

#include <QComboBox>
#include <QString>
#include <climits>
#include <cstddef>

#include "applet/controls/FormText.h"

class QLineEdit;
class QListWidget;
class QSpinBox;
class QWidget;

namespace zelvix::applet {

// The gap between two columns of a page, or between groups of buttons.
inline constexpr int kColumnGap = 12;

QSpinBox* MakeSpin(QWidget* parent, int min = INT_MIN, int max = INT_MAX);
QLineEdit* MakeEdit(QWidget* parent);

template <size_t N>
QComboBox* MakeCombo(QWidget* parent, const char* const (&items)[N]) {
  auto* combo = new QComboBox(parent);
  for (const char* item : items)
    combo->addItem(ToQ(item));
  return combo;
}

// value when a list of count items has that index, else -1 (no item).
int IndexOrNone(int value, int count);

// The selected line of list, or -1: a line that is only current (as the
// focus leaves it) is not selected.
int SelectedRow(const QListWidget* list);

}  // namespace zelvix::applet
