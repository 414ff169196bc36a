#include "viewer/channels/Pictures.h"

#include <QtGui/QPainter>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "common/pictures/Graphic.h"
#include "common/pictures/TransparentDraw.h"
#include "common/shm/FileMapping.h"
#include "platform/fs/Files.h"
#include "platform/text/ControlBytes.h"

namespace zelvix::viewer {

QImage PictureWithMask(const QImage& image, const QImage& mask) {
  if (image.isNull() || mask.isNull() || mask.size() != image.size()) return image;
  QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QImage bits = mask.convertToFormat(QImage::Format_Mono);
  for (int y = 0; y < result.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
    const uchar* maskLine = bits.constScanLine(y);
    for (int x = 0; x < result.width(); ++x) {
      // Format_Mono: the leftmost pixel in the top bit; index 1 = transparent.
      const int index = (maskLine[x >> 3] >> (7 - (x & 7))) & 1;
      if (index == 1) line[x] = 0;
    }
  }
  return result;
}

void DrawPicture(platform::Canvas& canvas, const platform::Rect& dest, const QImage& picture,
                 const platform::Rect& source) {
  if (!picture.hasAlphaChannel()) {
    canvas.CopyRect(dest, picture, source);
    return;
  }
  QImage* target = canvas.image();
  if (target == nullptr || target->isNull() || picture.isNull() || dest.IsEmpty() ||
      source.IsEmpty())
    return;
  platform::Rect bounds{0, 0, target->width(), target->height()};
  if (const std::optional<platform::Rect> clip = canvas.ClipRect())
    bounds = bounds.Intersected(*clip);
  if (bounds.IsEmpty()) return;
  QPainter painter(target);
  painter.setClipRect(QRect(bounds.left, bounds.top, bounds.Width(), bounds.Height()));
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  const QRect destRect(dest.left, dest.top, dest.Width(), dest.Height());
  const QRect sourceRect(source.left, source.top, source.Width(), source.Height());
  painter.drawImage(destRect, picture, sourceRect);
  common::LogTransparentDraw(destRect, picture, sourceRect);
}

QImage TPictureCache::Load(const std::string& fileName) {
  const std::optional<struct stat> info = platform::StatPath(fileName);
  if (!info) {
    {
      std::lock_guard lock(mutex_);
      entries_.erase(fileName);
    }
    return decoder_(fileName);  // the decoder says why there is no picture
  }
  const platform::FileIdentity identity = platform::IdentityOf(*info);
  const int64_t modified = identity.modifiedNs;
  const int64_t size = int64_t(identity.size);
  std::unique_lock lock(mutex_);
  for (;;) {
    auto found = entries_.find(fileName);
    if (found != entries_.end() && found->second.modified == modified &&
        found->second.size == size) {
      found->second.lastBuild = build_;
      if (found->second.error) std::rethrow_exception(found->second.error);
      return found->second.picture;
    }
    const auto running = decoding_.find(fileName);
    if (running == decoding_.end() || running->second->modified != modified ||
        running->second->size != size)
      break;
    const std::shared_ptr<Decoding> decoding = running->second;
    // The program's end does not wait for a decode on another thread, which
    // may run at a lower priority than this one: the waiters ask the test
    // the decoders ask (common::SetDecodeAbortTest), and give up with them.
    constexpr auto kStopCheck = std::chrono::milliseconds(10);
    while (!decoding->done) {
      if (common::DecodeAborted()) throw common::EAbort();
      decoded_.wait_for(lock, kStopCheck);
    }
    // The decode's own failure, or its stop: the waiters do not start one
    // each of their own.
    if (decoding->error) std::rethrow_exception(decoding->error);
    return decoding->picture;
  }
  if (auto found = entries_.find(fileName); found != entries_.end()) entries_.erase(found);
  auto decoding = std::make_shared<Decoding>();
  decoding->modified = modified;
  decoding->size = size;
  decoding_[fileName] = decoding;
  ++decodes_;
  const int build = build_;
  lock.unlock();
  // Whatever way the decode ends, the waiters learn it. A picture that
  // cannot be decoded is kept as its failure, so that it is not decoded again
  // while the file stays the same; a decode stopped for the program's end
  // keeps nothing.
  auto finish = [&](QImage picture, std::exception_ptr error, bool keep) {
    lock.lock();
    decoding->picture = picture;
    decoding->error = error;
    decoding->done = true;
    if (auto mine = decoding_.find(fileName); mine != decoding_.end() && mine->second == decoding)
      decoding_.erase(mine);
    if (keep) entries_[fileName] = Entry{modified, size, picture, error, std::max(build, build_)};
    decoded_.notify_all();
  };
  // Said once per file as it is: the failure is kept with its identity.
  // The name comes from a settings file, the reason from the file: neither
  // may write lines of its own into the log.
  const auto cannotRead = [&](const std::string& why) {
    log_.Log(platform::EscapeControlBytes("Picture " + fileName + " could not be read: " + why +
                                          "; not shown"));
  };
  QImage picture;
  try {
    picture = decoder_(fileName);
  } catch (const std::exception& e) {
    const bool stopped = common::DecodeAborted();
    if (!stopped && dynamic_cast<const common::EAbort*>(&e) == nullptr) cannotRead(e.what());
    finish({}, std::current_exception(), !stopped);
    throw;
  } catch (...) {
    finish({}, std::current_exception(), !common::DecodeAborted());
    throw;
  }
  if (picture.isNull()) cannotRead("it holds no picture this program reads");
  finish(picture, nullptr, /*keep=*/true);
  return picture;
}

void TPictureCache::BeginBuild() {
  std::lock_guard lock(mutex_);
  ++build_;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.lastBuild < build_ - 2)
      it = entries_.erase(it);
    else
      ++it;
  }
}

}  // namespace zelvix::viewer
