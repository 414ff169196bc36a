// Large pictures in every format the picture loader reads, made in memory
// for the tests and benchmarks of long decodes. The content is a pattern
// that no format's compression reduces to nothing, so that every file runs
// to megabytes and its decode to a good part of a second. Header-only, so
// that benchmarks can use it without the test support library.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/GifWriter.h"

namespace zelvix::testing {

enum class TLargeFormat { kJpeg, kProgressiveJpeg, kPng, kPalettePng, kGif, kBmp };

// Gradients with rings over them: smooth enough for JPEG, but the rings
// keep PNG's filters and GIF's dictionary from finding long repeats.
inline uint8_t LargePatternIndex(int x, int y) {
  return uint8_t((int64_t(x) * x + int64_t(y) * y * 3) >> 5);
}

inline QImage LargePattern(int side) {
  QImage image(side, side, QImage::Format_RGB32);
  for (int y = 0; y < side; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < side; ++x)
      line[x] = qRgb(x * 255 / side, y * 255 / side, LargePatternIndex(x, y));
  }
  return image;
}

inline std::string EncodeWithQt(const QImage& image, const char* format, bool progressive) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setProgressiveScanWrite(progressive);
  if (!writer.write(image)) return {};
  return bytes.toStdString();
}

// The encoded file of a side x side picture.
inline std::string LargePicture(TLargeFormat format, int side) {
  switch (format) {
    case TLargeFormat::kJpeg:
      return EncodeWithQt(LargePattern(side), "jpeg", false);
    case TLargeFormat::kProgressiveJpeg:
      return EncodeWithQt(LargePattern(side), "jpeg", true);
    case TLargeFormat::kPng:
      return EncodeWithQt(LargePattern(side), "png", false);
    case TLargeFormat::kBmp:
      return EncodeWithQt(LargePattern(side), "bmp", false);
    case TLargeFormat::kPalettePng:
    case TLargeFormat::kGif: {
      std::vector<QRgb> palette(256);
      for (int i = 0; i < 256; ++i)
        palette[size_t(i)] = qRgb(i, 255 - i, (i * 7) & 0xFF);
      std::vector<uint8_t> indexes(size_t(side) * size_t(side));
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
          indexes[size_t(y) * size_t(side) + size_t(x)] = LargePatternIndex(x, y);
      if (format == TLargeFormat::kGif) {
        TGifPicture gifFile{side, side, palette, 0, 8, {}};
        TGifFrameSpec frame;
        frame.Width = side;
        frame.Height = side;
        frame.Indexes = std::move(indexes);
        frame.HasControl = false;
        gifFile.Frames.push_back(std::move(frame));
        return EncodeGif(gifFile);
      }
      QImage image(side, side, QImage::Format_Indexed8);
      image.setColorTable(QList<QRgb>(palette.begin(), palette.end()));
      for (int y = 0; y < side; ++y)
        std::copy_n(&indexes[size_t(y) * size_t(side)], side, image.scanLine(y));
      return EncodeWithQt(image, "png", false);
    }
  }
  return {};
}

}  // namespace zelvix::testing
