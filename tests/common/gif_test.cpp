#include "common/pictures/Gif.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <chrono>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/CraftedGifs.h"
#include "support/Elapsed.h"
#include "support/GifWriter.h"

namespace zelvix::common {
namespace {

using platform::TMemoryStream;
using testing::EncodeGif;
using testing::TGifFrameSpec;
using testing::TGifPicture;

const std::vector<QRgb> kFour = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                                 qRgb(255, 255, 255)};

std::vector<uint8_t> Pattern(int width, int height, int colors, int seed = 0) {
  std::vector<uint8_t> indexes(size_t(width * height));
  for (size_t i = 0; i < indexes.size(); ++i)
    indexes[i] = uint8_t((i * 7 + i / size_t(width) * 3 + size_t(seed)) % size_t(colors));
  return indexes;
}

TGifFrameSpec Frame(int width, int height, int colors, int seed = 0) {
  TGifFrameSpec frame;
  frame.Width = width;
  frame.Height = height;
  frame.Indexes = Pattern(width, height, colors, seed);
  return frame;
}

std::unique_ptr<TGif> Load(const std::string& bytes) {
  auto gif = std::make_unique<TGif>();
  TMemoryStream stream(bytes);
  gif->LoadFromStream(stream);
  return gif;
}

// What a frame shows: its colours, and nothing (alpha 0) where the mask is
// transparent.
QImage Shown(const TGif& gif) {
  QImage shown = gif.Bitmap.Image.convertToFormat(QImage::Format_ARGB32);
  if (gif.HasMask())
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x)
        if (gif.Bitmap.Mask.pixelIndex(x, y) == 1) shown.setPixel(x, y, 0);
  return shown;
}

std::vector<QImage> QtFrames(const std::string& bytes) {
  QByteArray array(bytes.data(), qsizetype(bytes.size()));
  QBuffer buffer(&array);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "gif");
  std::vector<QImage> frames;
  QImage frame;
  while (reader.read(&frame))
    frames.push_back(frame.convertToFormat(QImage::Format_ARGB32));
  return frames;
}

// Transparent pixels match whatever colour they carry.
std::string Difference(const QImage& ours, const QImage& theirs) {
  if (ours.size() != theirs.size()) return "sizes differ";
  for (int y = 0; y < ours.height(); ++y)
    for (int x = 0; x < ours.width(); ++x) {
      const QRgb a = ours.pixel(x, y);
      const QRgb b = theirs.pixel(x, y);
      if (qAlpha(a) == 0 && qAlpha(b) == 0) continue;
      if (a != b)
        return "pixel " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(a) +
               " vs " + std::to_string(b);
    }
  return {};
}

struct OracleCase {
  const char* name;
  TGifPicture gifFile;
};

std::vector<OracleCase> OracleCases() {
  std::vector<OracleCase> cases;
  {
    TGifPicture gifFile{8, 6, kFour, 0, 8, {Frame(8, 6, 4)}};
    gifFile.Frames[0].HasControl = false;
    cases.push_back({"still", gifFile});
  }
  {
    TGifPicture gifFile{7, 19, kFour, 0, 8, {Frame(7, 19, 4)}};
    gifFile.Frames[0].Interlaced = true;
    cases.push_back({"still interlaced", gifFile});
  }
  {
    TGifPicture gifFile{8, 6, kFour, 0, 8, {Frame(8, 6, 4)}};
    gifFile.Frames[0].Transparent = 3;
    cases.push_back({"still transparent", gifFile});
  }
  {
    TGifPicture gifFile{9, 7, kFour, 2, 8, {Frame(4, 3, 4)}};
    gifFile.Frames[0].Left = 2;
    gifFile.Frames[0].Top = 1;
    cases.push_back({"still partial on background", gifFile});
  }
  {
    std::vector<QRgb> big(256);
    for (int i = 0; i < 256; ++i)
      big[size_t(i)] = qRgb(i, 255 - i, (i * 37) & 0xFF);
    TGifPicture gifFile{40, 30, big, 0, 8, {Frame(40, 30, 256)}};
    cases.push_back({"still 256 colours", gifFile});
  }
  for (const int disposal : {0, 1}) {
    TGifPicture gifFile{10, 8, kFour,
                        0,  8, {Frame(10, 8, 3), Frame(6, 4, 4, 1), Frame(10, 8, 4, 2)}};
    gifFile.Frames[1].Left = 3;
    gifFile.Frames[1].Top = 2;
    gifFile.Frames[1].Transparent = 3;
    gifFile.Frames[2].Transparent = 0;
    gifFile.Frames[2].Interlaced = true;
    for (auto& frame : gifFile.Frames)
      frame.Disposal = disposal;
    cases.push_back({disposal ? "animated keep" : "animated unspecified", gifFile});
  }
  {
    TGifPicture gifFile{10, 8, kFour,
                        0,  8, {Frame(10, 8, 4), Frame(10, 8, 4, 1), Frame(10, 8, 4, 2)}};
    for (auto& frame : gifFile.Frames) {
      frame.Disposal = 2;
      frame.Transparent = 1;
    }
    cases.push_back({"animated restore to background", gifFile});
  }
  {
    TGifPicture gifFile{10, 8, kFour,
                        0,  8, {Frame(10, 8, 4), Frame(10, 8, 4, 1), Frame(10, 8, 4, 2)}};
    for (auto& frame : gifFile.Frames)
      frame.Disposal = 3;
    gifFile.Frames[1].LocalPalette = {qRgb(1, 2, 3), qRgb(4, 5, 6), qRgb(7, 8, 9),
                                      qRgb(10, 11, 12)};
    gifFile.Frames[1].Interlaced = true;
    cases.push_back({"animated restore to previous, local palette", gifFile});
  }
  {
    // Small frames here and there, each changing only its own pixels.
    TGifPicture gifFile{12, 9, kFour, 0, 8, {Frame(12, 9, 4)}};
    for (int i = 1; i < 6; ++i) {
      TGifFrameSpec frame = Frame(2 + i % 2, 1 + i % 3, 4, i);
      frame.Left = (i * 5) % 10;
      frame.Top = (i * 3) % 7;
      frame.Disposal = 1;
      frame.Transparent = i % 2 ? 2 : -1;
      gifFile.Frames.push_back(frame);
    }
    cases.push_back({"small frames one after the other", gifFile});
  }
  for (const bool changing : {false, true}) {
    // Frames far apart on a screen of several tiles, each restoring the
    // background with a transparent colour (one without, keeping the mask,
    // in between); the index stays the same, or changes from frame to frame.
    // The last keeps the picture with another transparent index, which shows
    // what the restored background holds.
    TGifPicture gifFile{70, 50, kFour, 0, 8, {Frame(70, 50, 4)}};
    gifFile.Frames[0].Transparent = 3;
    gifFile.Frames[0].Disposal = 2;
    for (int i = 1; i < 7; ++i) {
      TGifFrameSpec frame = Frame(3 + i % 4, 2 + i % 3, 4, i);
      frame.Left = i % 2 ? 1 : 60;
      frame.Top = (i * 17) % 44;
      frame.Disposal = 2;
      frame.Transparent = i == 4 ? -1 : changing && i % 2 ? 0 : 3;
      gifFile.Frames.push_back(frame);
    }
    gifFile.Frames.back().Disposal = 1;
    gifFile.Frames.back().Transparent = 1;
    cases.push_back({changing ? "scattered frames restoring the background, changing index"
                              : "scattered frames restoring the background",
                     gifFile});
  }
  return cases;
}

// What the frames of gifFile show, from its frames' indexes rather than its
// bytes: each frame is drawn onto what the frames before left (one with a
// transparent colour leaves the pixels of that index alone when it keeps or
// leaves the picture, and first fills the screen with it when it is the
// first frame or restores the background); a local colour table replaces
// the palette's first entries from its frame on; a frame with a transparent
// colour masks every pixel that holds its index, and a frame without one
// keeps the mask it found. The frames follow one another, then the first
// frame comes again, as a rewind shows it.
std::vector<QImage> ReadingOf(const TGifPicture& gifFile) {
  const int width = gifFile.Width;
  const int height = gifFile.Height;
  std::vector<uint8_t> screen(size_t(width * height), uint8_t(gifFile.Background));
  std::vector<QRgb> palette = gifFile.GlobalPalette;
  std::vector<bool> masked(screen.size(), false);
  bool hasMask = false;
  std::vector<QImage> shown;
  for (size_t step = 0; step <= gifFile.Frames.size(); ++step) {
    const bool first = step == 0 || step == gifFile.Frames.size();
    const TGifFrameSpec& frame = gifFile.Frames[first ? 0 : step];
    const bool flagged = frame.HasControl && frame.Transparent >= 0;
    if (flagged && (frame.Disposal == 2 || first))
      std::fill(screen.begin(), screen.end(), uint8_t(frame.Transparent));
    if (palette.size() < frame.LocalPalette.size()) palette = frame.LocalPalette;
    std::copy(frame.LocalPalette.begin(), frame.LocalPalette.end(), palette.begin());
    const int skipped = flagged && frame.Disposal <= 1 ? frame.Transparent : -1;
    for (int y = 0; y < frame.Height; ++y)
      for (int x = 0; x < frame.Width; ++x) {
        const uint8_t index = frame.Indexes[size_t(y * frame.Width + x)];
        const int sx = frame.Left + x;
        const int sy = frame.Top + y;
        if (sx < width && sy < height && index != skipped) screen[size_t(sy * width + sx)] = index;
      }
    if (flagged) {
      hasMask = true;
      for (size_t i = 0; i < screen.size(); ++i)
        masked[i] = screen[i] == frame.Transparent;
    }
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const size_t i = size_t(y * width + x);
        const QRgb color = screen[i] < palette.size() ? palette[screen[i]] : qRgb(0, 0, 0);
        image.setPixel(x, y, hasMask && masked[i] ? 0 : color);
      }
    shown.push_back(image);
  }
  return shown;
}

// The first frame of every file is what an independent decoder makes of its
// bytes; every frame after it, and the first again after a rewind, is what
// the frames' indexes give.
TEST(Gif, FramesMatchAnIndependentDecoderAndTheirIndexes) {
  for (const OracleCase& row : OracleCases()) {
    SCOPED_TRACE(row.name);
    const std::string bytes = EncodeGif(row.gifFile);
    const std::vector<QImage> decoded = QtFrames(bytes);
    ASSERT_EQ(decoded.size(), row.gifFile.Frames.size());
    const std::vector<QImage> expected = ReadingOf(row.gifFile);
    auto gif = Load(bytes);
    EXPECT_EQ(Difference(Shown(*gif), decoded[0]), "");
    for (size_t i = 0; i < row.gifFile.Frames.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      if (i > 0) {
        ASSERT_TRUE(gif->NextFrame());
      }
      EXPECT_EQ(Difference(Shown(*gif), expected[i]), "");
      EXPECT_EQ(gif->Bitmap.Image.format(), QImage::Format_Indexed8);
    }
    EXPECT_FALSE(gif->HasMoreFrames());
    EXPECT_FALSE(gif->NextFrame());
    if (row.gifFile.Frames.size() > 1) {
      ASSERT_TRUE(gif->Rewind());
      EXPECT_EQ(Difference(Shown(*gif), expected.back()), "");
    }
  }
}

// Image data with every data byte in a sub-block of its own.
std::string OneBytePerBlock(const std::string& data) {
  std::string bytes;
  size_t at = 1;
  while (data[at] != '\0') {
    const size_t length = uint8_t(data[at]);
    bytes.append(data, at + 1, length);
    at += length + 1;
  }
  std::string out(1, data[0]);
  for (const char byte : bytes)
    out += std::string(1, '\x01') + byte;
  return out + '\0';
}

std::string Header(int width, int height, const std::vector<QRgb>& palette, int background = 0) {
  TGifPicture gifFile{width, height, palette, background, 8, {}};
  std::string bytes = EncodeGif(gifFile);
  bytes.pop_back();  // the trailer
  return bytes;
}

std::string Descriptor(int left, int top, int width, int height, uint8_t packed = 0) {
  std::string out = "\x2C";
  for (const int value : {left, top, width, height}) {
    out += char(value & 0xFF);
    out += char(value >> 8);
  }
  return out + char(packed);
}

int IndexAt(const TGif& gif, int x, int y) {
  return gif.Bitmap.Image.pixelIndex(x, y);
}

TEST(Gif, EdgeCases) {
  struct Row {
    const char* name;
    std::string bytes;
    std::function<void(TGif&)> check;
  };
  std::vector<Row> rows;
  {
    TGifPicture gifFile{5, 3, {qRgb(0, 0, 0), qRgb(255, 255, 255)}, 0, 8, {Frame(5, 3, 2)}};
    rows.push_back({"two colours decode with 3-bit codes", EncodeGif(gifFile), [](TGif& gif) {
                      const auto expected = Pattern(5, 3, 2);
                      for (int i = 0; i < 15; ++i)
                        EXPECT_EQ(IndexAt(gif, i % 5, i / 5), expected[size_t(i)]);
                    }});
  }
  {
    std::vector<QRgb> global(256), local(16);
    for (int i = 0; i < 256; ++i)
      global[size_t(i)] = qRgb(i, i, 0);
    for (int i = 0; i < 16; ++i)
      local[size_t(i)] = qRgb(0, 0, 100 + i);
    TGifPicture gifFile{16, 4, global, 0, 8, {Frame(16, 4, 16)}};
    gifFile.Frames[0].LocalPalette = local;
    rows.push_back(
        {"a local table replaces only its own entries", EncodeGif(gifFile), [](TGif& gif) {
           const auto table = gif.Bitmap.Image.colorTable();
           EXPECT_EQ(table[3], qRgb(0, 0, 103));
           EXPECT_EQ(table[16], qRgb(16, 16, 0));
           EXPECT_EQ(table[255], qRgb(255, 255, 0));
           const auto expected = Pattern(16, 4, 16);
           EXPECT_EQ(IndexAt(gif, 5, 2), expected[2 * 16 + 5]);
         }});
  }
  {
    TGifPicture gifFile{2, 2, {qRgb(255, 0x37, 0x80), qRgb(0, 0, 0)}, 0, 4, {Frame(2, 2, 2)}};
    rows.push_back({"colour resolution 4 keeps the top 4 bits", EncodeGif(gifFile), [](TGif& gif) {
                      EXPECT_EQ(gif.Bitmap.Image.colorTable()[0], qRgb(0xF0, 0x30, 0x80));
                    }});
  }
  {
    TGifPicture gifFile{2, 2, kFour, 0, 8, {Frame(2, 2, 4)}};
    rows.push_back({"a delay of 0 shows for 10 ms", EncodeGif(gifFile),
                    [](TGif& gif) { EXPECT_EQ(gif.GetFrameDelay(), 10); }});
    gifFile.Frames[0].DelayCs = 7;
    rows.push_back({"delays are hundredths", EncodeGif(gifFile),
                    [](TGif& gif) { EXPECT_EQ(gif.GetFrameDelay(), 70); }});
  }
  {
    TGifPicture gifFile{30, 20, kFour, 2, 8, {Frame(30, 20, 4)}};
    const std::string whole = EncodeGif(gifFile);
    rows.push_back({"a file cut inside the first image keeps the screen size",
                    whole.substr(0, whole.size() - 40), [](TGif& gif) {
                      EXPECT_EQ(gif.Width(), 30);
                      EXPECT_EQ(gif.Height(), 20);
                      EXPECT_EQ(IndexAt(gif, 0, 0), 2);
                      EXPECT_EQ(IndexAt(gif, 29, 19), 2);
                    }});
  }
  {
    // A control block of one byte: transparency on, and nothing else given.
    std::string bytes = Header(4, 1, kFour) + std::string("\x21\xF9\x01\x01\x00", 5) +
                        Descriptor(0, 0, 4, 1) + testing::EncodeGifImageData({0, 1, 0, 2}, 2) +
                        "\x3B";
    rows.push_back({"fields a short control block leaves out are zero", bytes, [](TGif& gif) {
                      EXPECT_EQ(gif.GetFrameDelay(), 10);
                      ASSERT_TRUE(gif.HasMask());
                      EXPECT_EQ(gif.Bitmap.Mask.pixelIndex(0, 0), 1);
                      EXPECT_EQ(gif.Bitmap.Mask.pixelIndex(1, 0), 0);
                    }});
  }
  {
    TGifPicture gifFile{4, 2, kFour, 0, 8, {Frame(4, 2, 4)}};
    gifFile.Frames[0].Transparent = 200;
    rows.push_back({"a transparent index beyond the palette", EncodeGif(gifFile), [](TGif& gif) {
                      ASSERT_TRUE(gif.HasMask());
                      EXPECT_EQ(gif.Bitmap.Mask.pixelIndex(0, 0), 0);
                    }});
  }
  {
    // Codes of 3 bits: clear, 1, a code beyond the next free one, 2, end.
    const std::string data =
        std::string("\x02\x02") + char(4 | 1 << 3 | 7 << 6) + char(7 >> 2 | 2 << 1 | 5 << 4) + '\0';
    rows.push_back({"a corrupt code is dropped",
                    Header(3, 1, kFour, 3) + Descriptor(0, 0, 3, 1) + data + "\x3B", [](TGif& gif) {
                      EXPECT_EQ(IndexAt(gif, 0, 0), 1);
                      EXPECT_EQ(IndexAt(gif, 1, 0), 2);
                      EXPECT_EQ(IndexAt(gif, 2, 0), 3);
                    }});
  }
  for (const bool interlaced : {false, true}) {
    const std::vector<uint8_t> ones(16, 1);
    rows.push_back({interlaced ? "surplus indexes of an interlaced image are dropped"
                               : "surplus indexes go on down the screen",
                    Header(4, 4, kFour) + Descriptor(0, 0, 2, 2, interlaced ? 0x40 : 0) +
                        testing::EncodeGifImageData(ones, 2) + "\x3B",
                    [interlaced](TGif& gif) {
                      EXPECT_EQ(IndexAt(gif, 1, 1), 1);
                      EXPECT_EQ(IndexAt(gif, 2, 0), 0);
                      EXPECT_EQ(IndexAt(gif, 0, 2), interlaced ? 0 : 1);
                      EXPECT_EQ(IndexAt(gif, 3, 3), 0);
                    }});
  }
  {
    TGifPicture gifFile{3, 2, kFour, 0, 8, {Frame(3, 2, 4)}};
    gifFile.Frames[0].Left = 2;
    gifFile.Frames[0].Top = 1;
    rows.push_back({"an image reaching past the screen is cut", EncodeGif(gifFile), [](TGif& gif) {
                      EXPECT_EQ(gif.Width(), 3);
                      EXPECT_EQ(IndexAt(gif, 2, 1), Pattern(3, 2, 4)[0]);
                      EXPECT_EQ(IndexAt(gif, 1, 1), 0);
                    }});
  }
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<TGif> gif;
    ASSERT_NO_THROW(gif = Load(row.bytes));
    ASSERT_FALSE(gif->Empty());
    row.check(*gif);
  }
}

// Where one image's indexes land, as the reader's rules place them: from its
// top-left corner to the right; when x reaches its right edge it goes back
// to the left and the row moves on before the next index: one row down
// (past the image's last row too), or through the four passes of an
// interlaced image, after which nothing more is placed. An index lands only
// where it lies on the screen. screen holds width x height indexes, top row
// first.
struct TPlacement {
  int left, top, width, height;
  bool interlaced;
};

void PlaceIndexes(std::vector<uint8_t>& screen, int screenWidth, int screenHeight,
                  const TPlacement& image, const std::vector<uint8_t>& indexes) {
  std::vector<int> rows;
  if (image.interlaced) {
    for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
      for (int row = start; row < image.height; row += step)
        rows.push_back(row);
  }
  size_t pass = 0;
  int imageRow = image.interlaced ? rows[0] : 0;
  int x = image.left;
  for (const uint8_t index : indexes) {
    if (x == image.left + image.width) {
      x = image.left;
      if (!image.interlaced) {
        ++imageRow;
      } else if (++pass == rows.size()) {
        return;
      } else {
        imageRow = rows[pass];
      }
    }
    const int y = image.top + imageRow;
    if (x < screenWidth && y < screenHeight) screen[size_t(y * screenWidth + x)] = index;
    ++x;
  }
}

// Indexes beyond an image's last row go on down the screen row by row, as a
// first frame and as a later one, each where the rules place it and no
// further; without a further sub-block after them a later frame raises
// nothing.
TEST(Gif, IndexesPastTheLastRowGoOnDownTheScreen) {
  const struct {
    const char* name;
    int screenWidth, screenHeight;
    TPlacement image;
    int count;
  } rows[] = {
      {"2x2 at (2,2) with 6 indexes on 8x8", 8, 8, {2, 2, 2, 2, false}, 6},
      {"to the screen's bottom and no further", 6, 6, {1, 1, 3, 2, false}, 24},
      {"cut at the screen's right edge", 6, 5, {4, 0, 4, 2, false}, 16},
      {"from the screen's bottom row", 5, 4, {0, 2, 2, 2, false}, 10},
      {"fewer indexes than the image", 5, 5, {1, 1, 3, 3, false}, 5},
      {"interlaced, dropped after the fourth pass", 6, 12, {1, 1, 3, 5, true}, 24},
      {"interlaced, below the screen's bottom", 4, 4, {0, 1, 2, 6, true}, 12},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> indexes(size_t(row.count));
    for (size_t i = 0; i < indexes.size(); ++i)
      indexes[i] = uint8_t(1 + i % 3);
    std::vector<uint8_t> expected(size_t(row.screenWidth * row.screenHeight), 0);
    PlaceIndexes(expected, row.screenWidth, row.screenHeight, row.image, indexes);
    const std::string image = Descriptor(row.image.left, row.image.top, row.image.width,
                                         row.image.height, row.image.interlaced ? 0x40 : 0) +
                              testing::EncodeGifImageData(indexes, 2);
    const std::string control("\x21\xF9\x04\x00\x00\x00\x00\x00", 8);
    const std::string header = Header(row.screenWidth, row.screenHeight, kFour);
    const std::string blank =
        control + Descriptor(0, 0, row.screenWidth, row.screenHeight) +
        testing::EncodeGifImageData(
            std::vector<uint8_t>(size_t(row.screenWidth * row.screenHeight), 0), 2);
    for (const bool later : {false, true}) {
      SCOPED_TRACE(later ? "later frame" : "first frame");
      auto gif = Load(header + (later ? blank : "") + control + image + "\x3B");
      if (later) {
        ASSERT_TRUE(gif->NextFrame());
      }
      std::vector<uint8_t> shown;
      for (int y = 0; y < row.screenHeight; ++y)
        for (int x = 0; x < row.screenWidth; ++x)
          shown.push_back(uint8_t(IndexAt(*gif, x, y)));
      EXPECT_EQ(shown, expected);
    }
  }
}

TEST(Gif, RefusesWhatIsNotAPicture) {
  const std::string valid = EncodeGif(TGifPicture{2, 2, kFour, 0, 8, {Frame(2, 2, 4)}});
  struct Row {
    const char* name;
    std::string bytes;
    const char* message;
  } rows[] = {
      {"too short", valid.substr(0, 12), "Not a valid .GIF picture"},
      {"wrong signature", "GIX" + valid.substr(3), "Not a valid .GIF picture"},
      {"unknown version", "GIF88a" + valid.substr(6), "Invalid .GIF version"},
      {"screen too large", Header(65535, 65535, kFour) + "\x3B", "The .GIF picture is too large"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      Load(row.bytes);
      ADD_FAILURE() << "no exception";
    } catch (const EInvalidGraphic& error) {
      EXPECT_STREQ(error.what(), row.message);
    }
  }
}

TEST(Gif, LaterFrameErrorsRaiseFromNextFrame) {
  TGifPicture gifFile{4, 4, kFour, 0, 8, {Frame(4, 4, 4), Frame(2, 2, 4)}};
  std::string bytes = EncodeGif(gifFile);
  // The second image gets indexes past its last row, in sub-blocks of one
  // byte, so that more data follows them.
  const std::string normal = testing::EncodeGifImageData(gifFile.Frames[1].Indexes, 2);
  const std::string surplus =
      OneBytePerBlock(testing::EncodeGifImageData(std::vector<uint8_t>(40, 1), 2));
  bytes.replace(bytes.rfind(normal), normal.size(), surplus);
  auto gif = Load(bytes);
  try {
    gif->NextFrame();
    ADD_FAILURE() << "no exception";
  } catch (const EInvalidGraphic& error) {
    EXPECT_STREQ(error.what(), "Extra data beyond end of .GIf image");
  }
  // So does an image that reaches below the screen.
  {
    TGifPicture below = gifFile;
    below.Frames[1].Top = 3;
    std::string cut = EncodeGif(below);
    cut.replace(cut.rfind(normal), normal.size(), surplus);
    auto cutGif = Load(cut);
    EXPECT_THROW(cutGif->NextFrame(), EInvalidGraphic);
  }
  // The same data in the first frame is only dropped.
  gifFile.Frames.erase(gifFile.Frames.begin());
  bytes = EncodeGif(gifFile);
  bytes.replace(bytes.rfind(normal), normal.size(), surplus);
  EXPECT_NO_THROW(Load(bytes));
}

TEST(Gif, CopiesShareBytesAndBuffersButNotChanges) {
  TGifPicture gifFile{6, 4, kFour, 0, 8, {Frame(6, 4, 4), Frame(6, 4, 4, 1), Frame(6, 4, 4, 2)}};
  auto first = Load(EncodeGif(gifFile));
  TGif second;
  second.Assign(*first);
  EXPECT_EQ(second.Data(), first->Data());
  ASSERT_TRUE(second.PixelData && first->PixelData);
  EXPECT_EQ(second.PixelData->GetData(), first->PixelData->GetData());

  // Moving one copy on leaves the other where it was.
  ASSERT_TRUE(first->NextFrame());
  const QImage firstFrame = Shown(second);
  EXPECT_NE(Difference(Shown(*first), firstFrame), "");
  first.reset();
  ASSERT_TRUE(second.NextFrame());
  EXPECT_EQ(Difference(Shown(second), QtFrames(EncodeGif(gifFile))[1]), "");
}

}  // namespace
}  // namespace zelvix::common

namespace zelvix::common {
namespace {

// Files of about 1 MB whose data would expand to billions of indexes, one
// of 40,000 one-pixel frames on a 4096x4096 screen, and frames there that
// each fill the screen with their transparent index: the work follows what
// lands on the screen. The bound is on processor time, which a busy
// machine does not stretch, and generous (the benchmark holds the real goal
// of well under 0.5 s) so that an instrumented build passes while a decode
// that walks every index does not.
TEST(Gif, CraftedFilesCostWhatTheScreenShows) {
  using testing::ExpandingGif;
  constexpr int64_t kBoundMs = testing::ScaledMs(4000);
  constexpr testing::TCraftedControl kRestoreTransparent = [](int) {
    return testing::CraftedControl(2, 0);
  };
  struct Row {
    const char* name;
    std::string bytes;
    int frames;
  } rows[] = {
      {"interlaced 65535x65535 on 16x16", ExpandingGif(16, 16, 0, 0, 65535, 65535, true), 1},
      {"interlaced, right of the screen", ExpandingGif(16, 16, 16, 0, 65535, 65535, true), 1},
      {"interlaced, below the screen", ExpandingGif(16, 16, 0, 16, 65535, 65535, true), 1},
      {"right of and below the screen", ExpandingGif(16, 16, 100, 100, 65535, 65535, false), 1},
      {"40,000 one-pixel frames on 4096x4096", testing::TinyFramesGif(4096, 4096, 40'000), 40'000},
      {"30,000 frames that claim all of 4096x4096 and bring no index",
       testing::EmptyScreenFramesGif(4096, 4096, 30'000), 30'000},
      {"2,000 such frames restoring the background with a transparent colour",
       testing::EmptyScreenFramesGif(4096, 4096, 2'000, kRestoreTransparent), 2'000},
      {"2,000 scattered one-pixel frames restoring the background, transparent",
       testing::TinyFramesGif(4096, 4096, 2'000, kRestoreTransparent), 2'000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_LE(row.bytes.size(), size_t(1) << 20);
    const int64_t start = testing::ProcessCpuMs();
    auto gif = Load(row.bytes);
    int frames = 1;
    while (gif->NextFrame())
      ++frames;
    EXPECT_LT(testing::ProcessCpuMs() - start, kBoundMs);
    EXPECT_EQ(frames, row.frames);
  }
}

}  // namespace
}  // namespace zelvix::common
