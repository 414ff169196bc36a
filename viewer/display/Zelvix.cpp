#include "viewer/display/Zelvix.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>

#include "applet/settings/SettingsFiles.h"
#include "common/log/Debug.h"
#include "common/params/Params.h"
#include "common/settings/IniPath.h"
#include "platform/profile/Profile.h"

namespace zelvix::viewer {

namespace {

constexpr std::string_view kIniSwitch = "INI";
constexpr std::string_view kDefaultIniFile = "zelvix.ini";
constexpr std::string_view kDefaultAlias = "zelvix";

platform::IniDocument LoadSettingsFile() {
  try {
    return platform::IniDocument::Load(GetZelvixIniFile());
  } catch (const std::exception& e) {
    // An unreadable file draws like a missing one: the guide keeps running.
    common::Debug().Log(std::string("Exception: ") + e.what());
    return platform::IniDocument();
  }
}

}  // namespace

std::string GetZelvixIniFile() {
  std::string fileName = common::GetSwitchValue(kIniSwitch, "");
  if (fileName.empty()) fileName = kDefaultIniFile;
  if (fileName.find_first_of("/\\") == std::string::npos)
    fileName = common::GetIniPath() + fileName;
  return fileName;
}

std::string DatabaseConnectionString(std::string_view alias) {
  return "DSN=" + platform::OdbcValue(alias) + ";";
}

TZelvix::TZelvix(TGraphicComponentRegistry* Registry, QWidget* Owner)
    : TGraphicComponent(Registry, Owner) {
  LoadDatabaseSettings();
}

TZelvix::~TZelvix() = default;

void TZelvix::SetParentControl(QWidget* Parent) {
  TGraphicComponent::SetParentControl(Parent);
}

void TZelvix::LoadDatabaseSettings() {
  const platform::IniDocument ini = LoadSettingsFile();
  method_ = ini.ReadInteger(applet::kSectionDatabase, applet::kKeyMethod, 0);
  alias_ = ini.ReadString(applet::kSectionDatabase, applet::kKeyAlias, kDefaultAlias);
  // Only made here; the first query connects.
  if (method_ == kDatabaseMethod)
    connection_ = std::make_unique<platform::TOdbcConnection>(DatabaseConnectionString(alias_));
}

void TZelvix::LoadDisplaySettings() {
  ReadDisplaySettings(LoadSettingsFile(), width(), height(), settings_);
}

void TZelvix::StartDisplay() {
  common::Debug().Log("StartDisplay");
  LoadDisplaySettings();
  screen_ = std::make_unique<TDisplayData>();
  ResetBackBuffer();
  timeBars_ = std::make_unique<TDisplayData>();
  InitDisplay();
}

void TZelvix::StopDisplay() {
  common::Debug().Log("StopDisplay");
  screen_.reset();
  timeBars_.reset();
}

void TZelvix::Pause() {}

void TZelvix::Resume() {}

void TZelvix::FastUpdate() {}

void TZelvix::ResetBackBuffer() {
  if (!screen_) return;
  screen_->front = QImage(settings_.width, settings_.height, QImage::Format_RGB32);
  screen_->front.fill(Qt::black);
}

void TZelvix::InitDisplay() {
  LoadDisplaySettings();
  if (screen_ && screen_->front.size() != QSize(settings_.width, settings_.height))
    ResetBackBuffer();
  update();
}

void TZelvix::paintEvent(QPaintEvent*) {
  const QImage* buffer = BackBuffer();
  if (buffer == nullptr || buffer->isNull()) return;
  QPainter painter(this);
  painter.drawImage(rect(), *buffer);
}

void TZelvix::mousePressEvent(QMouseEvent* event) {
  QWidget* owner = parentWidget();
  if (event->button() == Qt::RightButton && owner != nullptr && owner->isWindow()) {
    QCoreApplication::postEvent(owner, new QEvent(kRunClientEvent));
    return;
  }
  TGraphicComponent::mousePressEvent(event);
}

}  // namespace zelvix::viewer
