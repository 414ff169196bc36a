// The pictures of the applet's previews, without a network wait on the
// form's thread. A picture named by a URL is fetched on a worker thread: the form draws at
// once without it, and again when it has arrived. Only the latest name is
// fetched, once the operator has stopped changing it for a moment, so a URL
// typed letter by letter is fetched once, whole; a fetch whose name is no
// longer wanted is abandoned and its picture dropped. A name already
// fetched is taken from memory, within a bound on the bytes of the decoded
// pictures held (a small file can name a picture of 64 MB), the least
// recently shown dropped first. Stop (and the destructor) abandons a fetch
// in flight and returns within one network wait slice, or once a picture
// that has arrived is decoded.
#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QTimer;

namespace zelvix::applet {

// How long a name must stay unchanged before it is fetched.
inline constexpr int kPreviewFetchDelayMs = 300;
// Fetched names kept in memory, pictures and failures alike; beyond it the
// least recently shown are forgotten.
inline constexpr int kPreviewCacheSize = 32;
// Bytes of decoded pictures kept in memory: a few screens' worth (a
// 1920x1080 screen of 32-bit pixels is 8 MB), room for a guide's logos many
// times over, where 32 pictures of the largest size the readers take (64 MB
// each) would hold 2 GB. A single picture larger than this is kept alone.
inline constexpr int64_t kPreviewCacheBytes = int64_t{64} << 20;

// A name that is fetched over the network rather than opened as a file.
bool IsRemotePicture(const QString& location);
// The picture at location as the programs load it (file names of another
// system, "name<TAB>N" for an icon of a file), or a null image, at once: a
// URL's is fetched on the calling thread. A picture with a mask comes with
// alpha 0 where the mask is transparent.
QImage LoadPreviewImage(const QString& location);
// The name filters of a picture-open dialog: the picture types that the
// picture framework reads, then all files.
QStringList PictureFileFilters();

class TPreviewLoader : public QObject {
  Q_OBJECT

 public:
  // Tests give smaller bounds and waits.
  explicit TPreviewLoader(QObject* parent = nullptr, int64_t cacheBytes = kPreviewCacheBytes,
                          int fetchDelayMs = kPreviewFetchDelayMs);
  ~TPreviewLoader() override;

  // The picture of location as the previews show it, or a null image: a
  // file's at once; a URL's once it has arrived, and until then null, with
  // its fetch asked for.
  QImage Picture(const QString& location);
  // Abandons the fetch in flight and any fetch asked for.
  void Stop();
  // A fetch is waiting to start or running.
  bool Busy() const;
  // The bytes of the decoded pictures held in memory.
  int64_t CachedBytes() const { return cachedBytes_; }

 signals:
  // A fetched picture has arrived: the previews ask for theirs again.
  void Arrived();
  // From the worker, queued to the loader's thread: a fetch has ended.
  void FetchEnded();

 private:
  struct TFetch;
  void Launch();
  void Finished();
  // The name waited for or fetched is not shown any longer.
  void Unwanted();
  // Holds picture for location, dropping the least recently shown names
  // until both bounds hold.
  void Keep(const QString& location, const QImage& picture);

  QTimer* delay_ = nullptr;
  QString wanted_;  // the URL last asked for and not in memory
  std::shared_ptr<TFetch> running_;
  std::thread worker_;
  // Fetches the worker has ended, handed over under the lock.
  std::mutex endedMutex_;
  std::vector<std::shared_ptr<TFetch>> ended_;
  const int64_t cacheBytesBound_;
  QHash<QString, QImage> cache_;
  QList<QString> cacheOrder_;  // least recently shown first
  int64_t cachedBytes_ = 0;
};

}  // namespace zelvix::applet
