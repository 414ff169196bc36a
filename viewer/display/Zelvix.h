// The channel-guide display component: the settings it draws with, its back
// buffer and the cycle it shows. The main form creates, starts, stops and
// frees it, all on the GUI thread.
#pragma once

#include <QEvent>
#include <memory>
#include <string>

#include "platform/db/Odbc.h"
#include "viewer/channels/DisplayData.h"
#include "viewer/display/DisplayComponent.h"
#include "viewer/settings/DisplaySettings.h"

namespace zelvix::platform {
class IniDocument;
}

namespace zelvix::viewer {

// Posted to the owning form on a right click, which then starts the update
// client; the number of the private window message the form listens for.
inline constexpr int kRunClientMessage = 0x800;
inline constexpr QEvent::Type kRunClientEvent =
    static_cast<QEvent::Type>(QEvent::User + kRunClientMessage);

// [Database] Method that reads listings through the database connection.
inline constexpr int kDatabaseMethod = 2;

// The settings file: the switch INI, else "zelvix.ini"; a name without a
// folder part lies in the settings folder.
std::string GetZelvixIniFile();
// The connection string for the data source alias; the alias is one escaped
// value, so it can name nothing but the data source.
std::string DatabaseConnectionString(std::string_view alias);

class TZelvix : public TGraphicComponent {
 public:
  TZelvix(TGraphicComponentRegistry* Registry, QWidget* Owner);
  ~TZelvix() override;

  void SetParentControl(QWidget* Parent) override;
  // Reads the settings, makes the back buffer and builds the first cycle.
  void StartDisplay() override;
  // Frees what StartDisplay made; harmless when repeated.
  void StopDisplay() override;
  void Pause() override;
  void Resume() override;
  void FastUpdate() override;
  void PlainHook() override {}

  void LoadDisplaySettings();
  void LoadDatabaseSettings();
  // The back buffer becomes Width x Height, black.
  void ResetBackBuffer();
  // The start of a cycle build: the settings again, and a back buffer of the
  // size they give.
  void InitDisplay();

  const TDisplaySettings& Settings() const { return settings_; }
  // The back buffer, or null outside start and stop.
  const QImage* BackBuffer() const { return screen_ ? &screen_->front : nullptr; }
  int Method() const { return method_; }
  const std::string& Alias() const { return alias_; }
  // The database connection, made only when the method reads the database.
  platform::TOdbcConnection* Connection() const { return connection_.get(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  TDisplaySettings settings_;
  std::unique_ptr<TDisplayData> screen_;
  std::unique_ptr<TDisplayData> timeBars_;
  int method_ = 0;
  std::string alias_ = "zelvix";
  std::unique_ptr<platform::TOdbcConnection> connection_;
};

}  // namespace zelvix::viewer
