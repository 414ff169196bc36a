/*
 * The message-properties dialog edits one TMsgData as a text message, a graphic or a graphic
 * terminator. A stacked widget shows a text page or a file-name page with browse button, preview
 * and stretch box. The caller fills it with ShowMessageProperties, runs Execute, which lines up
 * page, preview and focus before exec, and reads it back with StoreMessageProperties. graphic_
 * records which kind of page is shown, so only a switch between text and graphic clears the
 * entries. Pictures come through TPreviewLoader, whose Arrived signal redraws the preview; done
 * stops the loader on every way out.
 */
#include "applet/dialogs/fZelvixMsg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "applet/controls/FormText.h"
#include "applet/model/ConfigModel.h"
#include "applet/preview/PreviewLoader.h"
#include "common/pictures/TransparentDraw.h"

namespace zelvix::applet {

// Example: "  Hello\r\n\r\n world " splits into "Hello", "" and "world"; the empty line is dropped
// and the result is "Hello world".
std::string JoinMessageLines(const QString& text) {
  QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
  for (QString& line : lines)
    line = line.trimmed();
  lines.removeAll(QString());
  return FromQ(lines.join(u' '));
}

TfrmZelvixMessage::TfrmZelvixMessage(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Message Properties"));
  auto* layout = new QVBoxLayout(this);
  auto* typeBox = new QGroupBox(QStringLiteral("Type"), this);
  auto* typeLayout = new QHBoxLayout(typeBox);
  const char* captions[] = {"Text Message", "Graphical Message", "Graphical Terminator"};
  auto* group = new QButtonGroup(this);
  // Button id and array index are both i, and MessageType returns that index, so
  // rbType[kMessageType…] picks the matching button.
  for (int i = 0; i < 3; ++i) {
    rbType[i] = new QRadioButton(ToQ(captions[i]), typeBox);
    group->addButton(rbType[i], i);
    typeLayout->addWidget(rbType[i]);
  }
  rbType[0]->setChecked(true);
  TabStopOnChecked({rbType[0], rbType[1], rbType[2]});
  layout->addWidget(typeBox);

  pages = new QStackedWidget(this);
  memo = new QPlainTextEdit(pages);
  TabMovesFocus(*memo);
  pages->addWidget(memo);
  auto* graphicPage = new QWidget(pages);
  auto* graphicLayout = new QVBoxLayout(graphicPage);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(new QLabel(QStringLiteral("Filename"), graphicPage));
  edtFilename = new QLineEdit(graphicPage);
  LimitToSettingsText(*edtFilename);
  fileRow->addWidget(edtFilename);
  btnBrowse = new QPushButton(QStringLiteral("&Browse"), graphicPage);
  fileRow->addWidget(btnBrowse);
  graphicLayout->addLayout(fileRow);
  imgPreview = new QLabel(graphicPage);
  imgPreview->setMinimumSize(200, 120);
  imgPreview->setAlignment(Qt::AlignCenter);
  graphicLayout->addWidget(imgPreview);
  chkStretch = new QCheckBox(QStringLiteral("Stretch Graphic"), graphicPage);
  graphicLayout->addWidget(chkStretch);
  pages->addWidget(graphicPage);
  layout->addWidget(pages);
  lblError = new QLabel(this);
  lblError->setWordWrap(true);
  lblError->hide();
  layout->addWidget(lblError);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);

  connect(buttons, &QDialogButtonBox::accepted, this, &TfrmZelvixMessage::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // idClicked comes only from user clicks, not from setChecked. This is why SetMessageType calls
  // rgMsgTypeClick itself.
  connect(group, &QButtonGroup::idClicked, this, [this] { rgMsgTypeClick(); });
  connect(btnBrowse, &QPushButton::clicked, this, [this] { btnBrowseClick(); });
  // editingFinished fires on Enter or focus loss even with no edit. The modified flag limits
  // reloads to a changed name, and LoadPreview clears it.
  connect(edtFilename, &QLineEdit::editingFinished, this, [this] {
    if (edtFilename->isModified()) LoadPreview();
  });
  pictures_ = new TPreviewLoader(this);
  connect(pictures_, &TPreviewLoader::Arrived, this, [this] { ShowPreview(); });
  pages->setCurrentIndex(0);
}

int TfrmZelvixMessage::MessageType() const {
  for (int i = 0; i < 3; ++i) {
    if (rbType[i]->isChecked()) return i;
  }
  // Falls back to the text type when no button is checked.
  return kMessageTypeText;
}

void TfrmZelvixMessage::SetMessageType(int type) {
  // type indexes rbType directly, so it must be 0, 1 or 2.
  rbType[type]->setChecked(true);
  rgMsgTypeClick();
}

void TfrmZelvixMessage::ShowMessageProperties(const TMsgData& entry) {
  // The terminator bit counts only together with the graphic bit. This sets the buttons and fields
  // but not the page; Prepare chooses the page from the checked button.
  if (entry.flags & common::kMessageFlagGraphic) {
    rbType[entry.flags & common::kMessageFlagTerminator ? kMessageTypeTerminator
                                                        : kMessageTypeGraphic]
        ->setChecked(true);
    chkStretch->setChecked(entry.flags & common::kMessageFlagStretch);
    edtFilename->setText(ToQ(entry.text));
  } else {
    rbType[kMessageTypeText]->setChecked(true);
    memo->setPlainText(ToQ(entry.text));
  }
}

void TfrmZelvixMessage::Prepare() {
  // Syncing graphic_ with the checked button here means a later type click clears the entries only
  // on a real switch of page kind.
  graphic_ = MessageType() > kMessageTypeText;
  pages->setCurrentIndex(graphic_ ? 1 : 0);
  if (graphic_) LoadPreview();
  // The operator types at once: the text, or the picture's file name.
  if (graphic_) {
    edtFilename->setFocus();
  } else {
    memo->setFocus();
  }
}

int TfrmZelvixMessage::Execute() {
  Prepare();
  return exec();
}

void TfrmZelvixMessage::rgMsgTypeClick() {
  const bool graphic = MessageType() > kMessageTypeText;
  // Switching between graphic and terminator keeps the file name and the preview, since both use
  // the graphic page.
  if (graphic == graphic_) return;
  // Both pages are emptied on a switch, so the content of the old kind is dropped.
  memo->clear();
  edtFilename->clear();
  imgPreview->clear();
  previewName_.clear();
  pages->setCurrentIndex(graphic ? 1 : 0);
  graphic_ = graphic;
}

void TfrmZelvixMessage::btnBrowseClick() {
  // The dialog starts from the current file name, and ";;" is the separator Qt expects between
  // filters. An empty result means the dialog was cancelled.
  const QString name = QFileDialog::getOpenFileName(
      this, QString(), edtFilename->text(), PictureFileFilters().join(QStringLiteral(";;")));
  if (name.isEmpty()) return;
  edtFilename->setText(name);
  edtFilename->setModified(false);
  LoadPreview();
}

void TfrmZelvixMessage::LoadPreview() {
  edtFilename->setModified(false);
  // Only the recorded name is drawn. Each Arrived signal runs ShowPreview again for previewName_.
  previewName_ = edtFilename->text();
  ShowPreview();
}

void TfrmZelvixMessage::ShowPreview() {
  // Clearing first means an empty name or a null image shows nothing instead of the previous
  // picture.
  imgPreview->clear();
  if (previewName_.isEmpty()) return;
  // Loaded as the guide loads it, and stretched over the preview.
  const QImage picture = pictures_->Picture(previewName_);
  if (!picture.isNull()) {
    // Stretched to the label's present size whatever the aspect ratio. Example: a 400×100 picture
    // in a 200×120 label is drawn 200×120.
    imgPreview->setPixmap(QPixmap::fromImage(
        picture.scaled(imgPreview->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    if (picture.hasAlphaChannel())
      common::LogTransparentDraw(imgPreview->rect(), picture, picture.rect());
  }
}

void TfrmZelvixMessage::done(int result) {
  // QDialog::accept and reject both end in done, so the loader stops whether the dialog closes by
  // OK, Cancel or the close box.
  pictures_->Stop();
  QDialog::done(result);
}

void TfrmZelvixMessage::accept() {
  // Only the field of the checked type is checked, and text in the other page is not looked at.
  const QString text =
      MessageType() == kMessageTypeText ? memo->toPlainText() : edtFilename->text();
  // The joined text must fit one line of the file as the readers take it.
  QString oneLine = text;
  // Example: "a\r\nb" is checked as "a b". JoinMessageLines also trims and drops empty lines, so
  // the stored text is never longer than the checked one.
  oneLine.replace(QRegularExpression(QStringLiteral("\r\n|\r|\n")), QStringLiteral(" "));
  const std::string reason = CheckValueText(oneLine);
  if (!reason.empty()) {
    lblError->setText(ToQ(reason));
    lblError->show();
    return;
  }
  QDialog::accept();
}

void TfrmZelvixMessage::StoreMessageProperties(TMsgData& entry) const {
  // flags is overwritten, not merged. A text message gets 0, which also drops any stretch bit the
  // entry had.
  switch (MessageType()) {
    case kMessageTypeText:
      entry.flags = 0;
      entry.text = JoinMessageLines(memo->toPlainText());
      break;
    case kMessageTypeGraphic:
    case kMessageTypeTerminator:
      // The terminator carries both bits, matching how ShowMessageProperties tells the two graphic
      // types apart.
      entry.flags = MessageType() == kMessageTypeGraphic
                        ? common::kMessageFlagGraphic
                        : common::kMessageFlagGraphic | common::kMessageFlagTerminator;
      if (chkStretch->isChecked()) entry.flags |= common::kMessageFlagStretch;
      entry.text = FromQ(edtFilename->text());
      break;
  }
}

}  // namespace zelvix::applet
