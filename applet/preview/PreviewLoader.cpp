#include "applet/preview/PreviewLoader.h"

#include <QTimer>
#include <algorithm>

#include "applet/controls/FormText.h"
#include "common/pictures/Graphic.h"
#include "common/pictures/TransparentDraw.h"
#include "platform/net/NetWait.h"
#include "platform/text/Ansi.h"

namespace zelvix::applet {

// Judged on the name as LoadPreviewImage loads it, so that exactly the names
// that the programs fetch are fetched away from the form.
bool IsRemotePicture(const QString& location) {
  return common::IsPictureUrl(platform::Trim(FromQ(location)));
}

QStringList PictureFileFilters() {
  QStringList patterns;
  // The registered formats, then those read by content.
  std::vector<std::string> extensions;
  for (const common::TExtFileFormat& format : common::ExtFileFormats())
    extensions.push_back(format.Extension);
  for (const char* extension : {"bmp", "ico", "jpg", "jpeg"})
    extensions.push_back(extension);
  for (const std::string& extension : extensions) {
    const QString lower = ToQ(platform::AnsiLowerCase(extension));
    const QString upper = ToQ(platform::AnsiUpperCase(extension));
    for (const QString& pattern : {QStringLiteral("*.") + lower, QStringLiteral("*.") + upper}) {
      if (!patterns.contains(pattern)) patterns.push_back(pattern);
    }
  }
  return {QStringLiteral("Pictures (") + patterns.join(u' ') + u')',
          QStringLiteral("All Files (*)")};
}

QImage LoadPreviewImage(const QString& location) {
  const std::string name = platform::Trim(FromQ(location));
  if (name.empty()) return {};
  try {
    common::TPicture picture;
    common::LoadPicture(picture, common::ResolvePictureName(name));
    // Drawn through its mask, as the guide draws it.
    if (!picture.Empty())
      return common::ApplyMaskAsAlpha(picture.Graphic()->Bitmap.Image,
                                      common::GetGraphicMask(picture.Graphic()));
  } catch (const std::exception&) {
    // A picture that does not load shows no preview, as the guide shows none.
  }
  return {};
}

struct TPreviewLoader::TFetch {
  QString location;
  std::atomic<bool> stop{false};
  QImage picture;
};

TPreviewLoader::TPreviewLoader(QObject* parent, int64_t cacheBytes, int fetchDelayMs)
    : QObject(parent), cacheBytesBound_(cacheBytes) {
  delay_ = new QTimer(this);
  delay_->setSingleShot(true);
  delay_->setInterval(fetchDelayMs);
  connect(delay_, &QTimer::timeout, this, [this] { Launch(); });
  connect(
      this, &TPreviewLoader::FetchEnded, this, [this] { Finished(); }, Qt::QueuedConnection);
}

TPreviewLoader::~TPreviewLoader() {
  Stop();
}

QImage TPreviewLoader::Picture(const QString& location) {
  if (!IsRemotePicture(location)) {
    Unwanted();
    return LoadPreviewImage(location);
  }
  if (const auto found = cache_.constFind(location); found != cache_.constEnd()) {
    Unwanted();
    cacheOrder_.move(cacheOrder_.indexOf(location), cacheOrder_.size() - 1);
    return *found;
  }
  if (location != wanted_) {
    // Each change of the name starts the wait again: only the name the
    // operator stays with is fetched.
    wanted_ = location;
    delay_->start();
  }
  return {};
}

bool TPreviewLoader::Busy() const {
  return running_ != nullptr || delay_->isActive();
}

void TPreviewLoader::Launch() {
  if (wanted_.isEmpty()) return;
  if (running_) {
    // A fetch of another name is given up; the wanted one starts when the
    // worker has let go of it.
    if (running_->location != wanted_) running_->stop = true;
    return;
  }
  if (worker_.joinable()) worker_.join();
  auto fetch = std::make_shared<TFetch>();
  fetch->location = wanted_;
  running_ = fetch;
  worker_ = std::thread([this, fetch] {
    platform::SetThreadStop(&fetch->stop);
    fetch->picture = LoadPreviewImage(fetch->location);
    platform::SetThreadStop(nullptr);
    {
      const std::lock_guard lock(endedMutex_);
      ended_.push_back(fetch);
    }
    // Delivered on the form's thread; dropped with the loader when it is gone.
    emit FetchEnded();
  });
}

void TPreviewLoader::Finished() {
  std::vector<std::shared_ptr<TFetch>> ended;
  {
    const std::lock_guard lock(endedMutex_);
    ended.swap(ended_);
  }
  // Only the fetch still running counts; one stopped meanwhile is dropped.
  if (!running_ || std::find(ended.begin(), ended.end(), running_) == ended.end()) return;
  const std::shared_ptr<TFetch> fetch = running_;
  if (worker_.joinable()) worker_.join();
  running_.reset();
  if (!fetch->stop) {
    // A failed fetch is kept too, so that a dead server is not asked again
    // on every redraw.
    Keep(fetch->location, fetch->picture);
    if (wanted_ == fetch->location) wanted_.clear();
    emit Arrived();
  }
  if (!wanted_.isEmpty() && !delay_->isActive()) Launch();
}

void TPreviewLoader::Keep(const QString& location, const QImage& picture) {
  const int64_t bytes = picture.sizeInBytes();
  const auto forget = [this](const QString& name) {
    cachedBytes_ -= cache_.take(name).sizeInBytes();
    cacheOrder_.removeOne(name);
  };
  if (cache_.contains(location)) forget(location);
  // The picture just fetched is the one to show: it stays even when it alone
  // is more than the bound, and a redraw does not fetch it again.
  while (!cacheOrder_.isEmpty() &&
         (cacheOrder_.size() >= kPreviewCacheSize || cachedBytes_ + bytes > cacheBytesBound_))
    forget(cacheOrder_.front());
  cache_.insert(location, picture);
  cacheOrder_.push_back(location);
  cachedBytes_ += bytes;
}

void TPreviewLoader::Unwanted() {
  delay_->stop();
  wanted_.clear();
  // Finished drops what a stopped fetch brings.
  if (running_) running_->stop = true;
}

void TPreviewLoader::Stop() {
  delay_->stop();
  wanted_.clear();
  if (running_) running_->stop = true;
  if (worker_.joinable()) worker_.join();
  running_.reset();
  const std::lock_guard lock(endedMutex_);
  ended_.clear();
}

}  // namespace zelvix::applet
