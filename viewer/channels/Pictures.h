// The pictures of the guide (channel logos, picture messages): each file is
// decoded once and kept while the file stays the same, and a picture with a
// transparency mask carries it as its alpha, so that drawing it leaves what
// lies under its transparent pixels.
#pragma once

#include <QtGui/QImage>

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/log/Debug.h"
#include "platform/canvas/Canvas.h"

namespace zelvix::viewer {

// Image with every pixel that Mask (Format_Mono, 1 = transparent) marks made
// fully transparent; Image itself without a mask.
QImage PictureWithMask(const QImage& image, const QImage& mask);

// Draws source of picture into dest of canvas, stretched to the nearest
// pixel: an opaque picture replaces what is there, the transparent pixels of
// a picture with alpha leave it.
void DrawPicture(platform::Canvas& canvas, const platform::Rect& dest, const QImage& picture,
                 const platform::Rect& source);

// Decoded pictures by file, each kept while its path, size and modification
// time stay the same. Pictures not asked for during two cycle builds in a row
// are let go. Rows painted on several threads load through one cache: a
// decode runs outside the lock, so that one large picture holds up no other,
// and a file is decoded once however many rows ask for it at the same time:
// the others wait for that decode (a large logo decoded on every thread at
// once would cost its memory that many times). A file that cannot be
// decoded is kept as its failure in the same way, logged once while the
// file stays the same, and the program's end waits for no decode: a load
// gives up when the picture framework's decode-abort test says so
// (common::SetDecodeAbortTest), as the decoders do.
class TPictureCache {
 public:
  // Decodes (a null image, or an exception, when the file is no picture or
  // the decode was stopped). Load gives a kept failure as the same exception.
  using Decoder = std::function<QImage(const std::string& fileName)>;
  explicit TPictureCache(Decoder decoder, common::TDebug& log = common::Debug())
      : decoder_(std::move(decoder)), log_(log) {}

  QImage Load(const std::string& fileName);
  // A cycle build begins: lets go of pictures the last two builds did not use.
  void BeginBuild();

  size_t Size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }
  int Decodes() const {
    std::lock_guard lock(mutex_);
    return decodes_;
  }

 private:
  struct Entry {
    int64_t modified = 0;
    int64_t size = 0;
    QImage picture;
    std::exception_ptr error;  // the decode failed
    int lastBuild = 0;
  };
  // A decode under way: the file's identity and, once done, its result.
  struct Decoding {
    int64_t modified = 0;
    int64_t size = 0;
    bool done = false;
    std::exception_ptr error;  // the decode threw (or was stopped)
    QImage picture;
  };
  Decoder decoder_;
  common::TDebug& log_;
  mutable std::mutex mutex_;  // guards what follows
  std::condition_variable decoded_;
  std::map<std::string, Entry> entries_;
  std::map<std::string, std::shared_ptr<Decoding>> decoding_;
  int build_ = 0;
  int decodes_ = 0;
};

}  // namespace zelvix::viewer
