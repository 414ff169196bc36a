// ui-gallery --out DIR: writes PNG pictures of the timed question (at 1:00
// and at 0:05), both input dialogs and every bitmap-button kind up, down and
// disabled. Runs on any Qt platform: a display, Xvfb or offscreen.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "client/controls/WideButtons.h"
#include "client/ui/TimedMessage.h"
#include "netdata/ui/InputDialogs.h"
#include "platform/time/Clock.h"

namespace {

using namespace zelvix;

// The tick the countdown sees when the form is prepared; the second picture moves it on by 55000
// from here.
constexpr uint32_t kStartTick = 1000;

// Pairs each button kind with the word used in its picture file names.
struct KindName {
  client::TBitBtnKind kind;
  const char* name;
};
constexpr KindName kKinds[] = {
    {client::bkOK, "ok"},       {client::bkCancel, "cancel"}, {client::bkHelp, "help"},
    {client::bkYes, "yes"},     {client::bkNo, "no"},         {client::bkClose, "close"},
    {client::bkAbort, "abort"}, {client::bkRetry, "retry"},   {client::bkIgnore, "ignore"},
    {client::bkAll, "all"},
};

// Shows the widget and lets Qt handle pending events, so that it is laid out and painted before
// grab() copies it to FOLDER/NAME.png; reports on stderr and returns false when the file cannot be
// written.
bool Save(QWidget& widget, const QDir& folder, const QString& name) {
  widget.show();
  QApplication::processEvents();
  const QString path = folder.filePath(name + QStringLiteral(".png"));
  if (!widget.grab().save(path, "PNG")) {
    std::fprintf(stderr, "ui-gallery: cannot write %s\n", path.toLocal8Bit().constData());
    return false;
  }
  widget.hide();
  return true;
}

// Exit status 2 marks bad arguments, as against 1 for a failed write.
int Usage() {
  std::fprintf(stderr, "usage: ui-gallery --out DIR\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QString out;
  for (int i = 1; i < argc; ++i) {
    // Only --out followed by a value is accepted; anything else, including a trailing --out with
    // no value, gives the usage message, and a repeated --out keeps the last value.
    if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
      out = QString::fromLocal8Bit(argv[++i]);
    } else {
      return Usage();
    }
  }
  if (out.isEmpty()) return Usage();
  QDir folder(out);
  // mkpath(".") creates the folder and any missing parents, and also succeeds when the folder
  // already exists.
  if (!folder.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "ui-gallery: cannot make %s\n", out.toLocal8Bit().constData());
    return 1;
  }

  // The countdown reads this tick, so that the pictures show fixed times.
  std::atomic<uint32_t> tick{kStartTick};
  // The lambda reads tick by reference, so later stores to tick change what the countdown sees
  // without setting a new override.
  platform::SetTickOverride([&tick] { return tick.load(); });
  bool ok = true;
  {
    client::TfrmTimedResponse form;
    form.Prepare(QStringLiteral("QRX Configuration Restore"),
                 QStringLiteral("A system configuration restore has been issued from QRX.\r\n"
                                "Do you want to apply this configuration update?"),
                 60, true);
    // With the form's own timer stopped, only the Timer1Timer call below moves the countdown, so
    // real time cannot change the pictures.
    form.Timer1->stop();
    ok &= Save(form, folder, QStringLiteral("timed-question-1m00"));
    tick = kStartTick + 55000;
    // Runs one timer step by hand so that the form redraws for the advanced tick: this is the 0:05
    // picture.
    form.Timer1Timer();
    ok &= Save(form, folder, QStringLiteral("timed-question-0m05"));
  }
  // Cleared after the form's block has ended, so the dialogs and buttons below run on the normal
  // clock.
  platform::SetTickOverride({});

  const auto text = netdata::MakeQueryStringDialog(
      "Enter account password",
      "The account password will be required to restore your configuration", "secret", true);
  ok &= Save(*text, folder, QStringLiteral("query-string"));
  const auto number = netdata::MakeQueryIntegerDialog(
      "Place in which color index (0-15)",
      "Put the selected color into which of the custom colors?", 7, 0, 15);
  ok &= Save(*number, folder, QStringLiteral("query-integer"));

  for (const KindName& kind : kKinds) {
    // A new button for each kind, so no down or disabled state carries over into the next kind's
    // up picture.
    client::TWideBitBtn button;
    button.SetKind(kind.kind);
    button.resize(90, 28);
    const QString base = QStringLiteral("bitbtn-%1-").arg(QString::fromLatin1(kind.name));
    ok &= Save(button, folder, base + QStringLiteral("up"));
    button.setDown(true);
    ok &= Save(button, folder, base + QStringLiteral("down"));
    // Released before it is disabled, so the disabled picture is not also drawn pressed.
    button.setDown(false);
    button.setEnabled(false);
    ok &= Save(button, folder, base + QStringLiteral("disabled"));
  }
  // ok is and-ed with every save, so one failed picture gives exit status 1 while the others are
  // still written.
  return ok ? 0 : 1;
}
