// ZelvixClt: the listings update client. One instance per user; a second
// start brings the first to the front and ends at once.
#include <QApplication>

#include "client/controls/WideControls.h"
#include "client/engine/SingleInstance.h"
#include "client/ui/ClientIcon.h"
#include "client/ui/ZelvixClient.h"
#include "common/log/Debug.h"
#include "netdata/ui/VideoWall.h"

int main(int argc, char** argv) {
  using namespace zelvix;
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  client::InstallWideHintWindow();
  QApplication::setWindowIcon(client::ClientIcon());
  netdata::InitVideoWall(false);

  client::TClientStartup startup;
  try {
    startup.instance = client::TInstanceBlock::Claim();
    if (!startup.instance) {
      netdata::CloseVideoWallShare();
      return 0;
    }
  } catch (const std::exception& e) {
    // Without shared memory the client still runs, only unguarded.
    common::Debug().Log(std::string("Single-instance block unavailable: ") + e.what());
  }
  startup.displayError = std::make_unique<client::TDisplayErrorEvent>();

  int result = 0;
  {
    client::TfrmZelvixClient form(std::move(startup));
    form.ShowMinimisedAtStart();
    result = QApplication::exec();
  }
  netdata::CloseVideoWallShare();
  return result;
}
