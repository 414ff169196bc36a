#include "applet/stations/fFindStation.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>

#include "applet/controls/FormText.h"
#include "platform/text/Ansi.h"

namespace zelvix::applet {
namespace {

constexpr int kMaxListWidth = 900;

// Moving with the arrow keys selects the row moved to, also when the move
// stays on the row that only had the focus (the first row and Up), as an
// operator knows from list views: Select and Return then act on it.
class TStationListView : public QTreeWidget {
 public:
  using QTreeWidget::QTreeWidget;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    QTreeWidget::keyPressEvent(event);
    const bool moves = event->key() == Qt::Key_Up || event->key() == Qt::Key_Down ||
                       event->key() == Qt::Key_Home || event->key() == Qt::Key_End ||
                       event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown;
    if (!moves || (event->modifiers() & Qt::ControlModifier)) return;
    QTreeWidgetItem* current = currentItem();
    if (current && !current->isSelected()) setCurrentItem(current);
  }
};

}  // namespace

TfrmFindStation::TfrmFindStation(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Find Station"));
  auto* layout = new QVBoxLayout(this);
  lv = new TStationListView(this);
  FirstArrowSelects(*lv);
  lv->setRootIsDecorated(false);
  lv->setSelectionBehavior(QAbstractItemView::SelectRows);
  lv->setHeaderLabels({QStringLiteral("Station ID"), QStringLiteral("Name"), QStringLiteral("City"),
                       QStringLiteral("State"), QStringLiteral("Affiliate")});
  lv->header()->setSortIndicator(0, Qt::AscendingOrder);
  layout->addWidget(lv);
  auto* form = new QFormLayout;
  edtSearchTerms = new QLineEdit(this);
  LimitToSettingsText(*edtSearchTerms);
  form->addRow(QStringLiteral("Search Terms"), edtSearchTerms);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(this);
  btnSelect = buttons->addButton(QStringLiteral("&Select"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QDialogButtonBox::Cancel);
  btnSelect->setEnabled(false);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // The search turns typing into upper case, as the filter compares.
  connect(edtSearchTerms, &QLineEdit::textEdited, this, [this](const QString& text) {
    const QString upper = ToQ(platform::AnsiUpperCase(FromQ(text)));
    if (upper != text) {
      const int cursor = edtSearchTerms->cursorPosition();
      edtSearchTerms->setText(upper);
      edtSearchTerms->setCursorPosition(cursor);
    }
  });
  connect(edtSearchTerms, &QLineEdit::textChanged, this, [this] { ApplyFilter(); });
  connect(lv, &QTreeWidget::itemSelectionChanged, this,
          [this] { btnSelect->setEnabled(!lv->selectedItems().isEmpty()); });
  connect(lv, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (!lv->selectedItems().isEmpty()) accept();
  });
}

void TfrmFindStation::ApplyFilter() {
  const std::string remembered = SelectedId();
  lv->clear();
  std::vector<bool> matches(stations_.size());
  for (size_t index : FilterStations(stations_, FromQ(edtSearchTerms->text())))
    matches[index] = true;
  // Made apart and added at once: tens of thousands of rows added one by one,
  // or sorted by the list at every letter typed, kept the typing waiting.
  QList<QTreeWidgetItem*> items;
  QTreeWidgetItem* reselect = nullptr;
  for (size_t index : listOrder_) {
    if (!matches[index]) continue;
    const TXmlChannel& s = stations_[index];
    auto* item = new QTreeWidgetItem(
        QStringList{ToQ(s.id), ToQ(s.name), ToQ(s.city), ToQ(s.state), ToQ(s.affiliate)});
    item->setData(0, Qt::UserRole, static_cast<qulonglong>(index));
    if (!reselect && !remembered.empty() && s.id == remembered) reselect = item;
    items.append(item);
  }
  lv->addTopLevelItems(items);
  if (reselect) {
    lv->setCurrentItem(reselect);
    lv->scrollToItem(reselect);
  }
  btnSelect->setEnabled(!lv->selectedItems().isEmpty());
}

void TfrmFindStation::Prepare(const std::vector<TXmlChannel>& stations,
                              const std::string& currentId) {
  stations_ = stations;
  // The list compares its rows' texts as Qt's item views do, by the locale,
  // and keeps rows that compare alike in the order they were added.
  std::vector<QString> ids;
  ids.reserve(stations_.size());
  for (const TXmlChannel& station : stations_)
    ids.push_back(ToQ(station.id));
  listOrder_.resize(stations_.size());
  std::iota(listOrder_.begin(), listOrder_.end(), size_t(0));
  std::stable_sort(listOrder_.begin(), listOrder_.end(),
                   [&](size_t a, size_t b) { return ids[a].localeAwareCompare(ids[b]) < 0; });
  ApplyFilter();
  for (int i = 0; i < lv->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = lv->topLevelItem(i);
    if (platform::AnsiSameText(FromQ(item->text(0)), currentId)) {
      lv->setCurrentItem(item);
      lv->scrollToItem(item);
      break;
    }
  }
  FitColumns();
  edtSearchTerms->setFocus();
}

// Every column as wide as its heading and its longest text, and the list as
// wide as all of them, within kMaxListWidth.
void TfrmFindStation::FitColumns() {
  int width = 2 * lv->frameWidth() + lv->verticalScrollBar()->sizeHint().width();
  for (int c = 0; c < lv->columnCount(); ++c) {
    lv->resizeColumnToContents(c);
    width += lv->columnWidth(c);
  }
  lv->setMinimumWidth(std::min(width, kMaxListWidth));
  adjustSize();
}

std::string TfrmFindStation::Execute(const std::vector<TXmlChannel>& stations,
                                     const std::string& currentId) {
  Prepare(stations, currentId);
  if (exec() != QDialog::Accepted) return {};
  return SelectedId();
}

std::string TfrmFindStation::SelectedId() const {
  const QList<QTreeWidgetItem*> selected = lv->selectedItems();
  if (selected.isEmpty()) return {};
  return stations_[selected.front()->data(0, Qt::UserRole).toULongLong()].id;
}

}  // namespace zelvix::applet
