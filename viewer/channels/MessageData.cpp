/*
 * Builds the operator's messages for each cycle. LoadMessages reads the counted [Message<n>]
 * sections and paints each into its front bitmap, as text by RenderTextMessage or as a picture by
 * RenderPictureMessage. It drops messages with no text and pictures that cannot be shown, then
 * ChooseMessages fixes grid.messageOrder. Random draws come through a TRandomSource the caller
 * passes, so a fixed sequence can replace DefaultRandomSource.
 */
#include "viewer/channels/MessageData.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <random>
#include <string_view>
#include <utility>

#include "cellpaint/ColorText.h"
#include "cellpaint/ProgramCell.h"
#include "common/pictures/Graphic.h"
#include "common/settings/SettingsFiles.h"
#include "platform/canvas/Canvas.h"
#include "platform/fs/Files.h"
#include "platform/profile/Profile.h"
#include "viewer/channels/ChannelData.h"
#include "viewer/channels/Pictures.h"

namespace zelvix::viewer {

namespace {

using namespace common;  // section and key names
using platform::Canvas;
using platform::Rect;

constexpr int kDefaultMessageFontStyle = 1;
constexpr int kMessagePadding = 4;  // pixels below and above the text, besides the frame

int RoundHalfEven(double value) {
  // Under the default rounding mode, halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  return int(std::nearbyint(value));
}

// A drawn number within 0..bound - 1, whatever the source gives.
int Draw(const TRandomSource& randomSource, int bound) {
  // The callers here call it only with a non-empty list, so bound is at least 1.
  return std::clamp(randomSource(bound), 0, bound - 1);
}

void SetMessageFont(Canvas& canvas, const TPaintSettings& settings) {
  canvas.font().name = settings.fontName;
  canvas.font().SetSize(settings.messageSize);
  canvas.font().style = cellpaint::kFontStyleBold;
}

}  // namespace

TMessageData::TMessageData(std::string text, int flags) : text(std::move(text)), flags(flags) {}

TRandomSource DefaultRandomSource() {
  return [](int bound) {
    // These statics are shared by every source this returns: one generator, seeded once, with the
    // mutex serializing draws made from several threads.
    static std::mutex mutex;
    static std::mt19937 generator{std::random_device{}()};
    std::lock_guard lock(mutex);
    return std::uniform_int_distribution<int>(0, bound - 1)(generator);
  };
}

int MessageWidth(const TGridData& grid) {
  // For example, programLeft 100 with 6 blocks of 150 gives 1000.
  return grid.programLeft + grid.blocks * grid.blockWidth;
}

void RenderTextMessage(TMessageData& message, const TGridData& grid,
                       const TPaintSettings& settings) {
  cellpaint::TColorData colors = settings.defaultColors;
  // Colours and fonts the message sets win over the defaults.
  colors.Overlay(message.colors);
  const int width = MessageWidth(grid);

  // A canvas without an image only measures. With DT_CALCRECT, DrawText sets extent to the size of
  // the wrapped text at this width.
  Canvas measure(nullptr, settings.Metrics());
  SetMessageFont(measure, settings);
  cellpaint::ApplyColorData(measure, colors);
  Rect extent{0, 0, width, grid.rowHeight};
  measure.DrawText(message.text, extent,
                   platform::DT_NOPREFIX | platform::DT_CALCRECT | platform::DT_WORDBREAK);
  // For example, text 40 high with bevel 2 gives 40 + 4 + 4 = 48.
  const int height = extent.Height() + 2 * settings.bevel + kMessagePadding;

  message.front = QImage(std::max(width, 0), std::max(height, 0), QImage::Format_RGB32);
  Canvas canvas(&message.front, settings.Metrics());
  SetMessageFont(canvas, settings);
  cellpaint::ApplyColorData(canvas, colors);
  Rect whole{0, 0, width, height};
  // The clock background fills the bitmap before the cell is drawn over it.
  canvas.brush().SetColor(cellpaint::ShadeColor(settings.clockColors.background, 0));
  canvas.FillRect(whole);
  cellpaint::DrawProgramCell(canvas, whole, message.text,
                             platform::DT_CENTER | platform::DT_WORDBREAK | platform::DT_NOPREFIX,
                             colors, 0, settings.Cell());
}

bool RenderPictureMessage(TMessageData& message, const TGridData& grid,
                          const TPictureLoader& loadPicture) {
  // Named as the logos are: relative to the program folder, a drive letter
  // through its mirrored folder.
  const std::string fileName = common::ResolvePictureName(message.text);
  if (!platform::FileExists(fileName)) return false;
  try {
    // Without a loader the image is null, so the message is dropped.
    const QImage picture = loadPicture ? loadPicture(fileName) : QImage();
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) return false;
    const int width = MessageWidth(grid);
    double scale = double(width) / picture.width();
    // For a grid width of 1000, a 500x200 picture gives scale 2. Without Stretch that is capped at
    // 1: left 250, height 200. A 2000x800 picture gives 0.5: left 0, height 400.
    if (scale > 1 && !(message.flags & kMessageFlagStretch)) scale = 1;
    const int left = (width - RoundHalfEven(picture.width() * scale)) / 2;
    const int height = RoundHalfEven(picture.height() * scale);

    message.front = QImage(std::max(width, 0), std::max(height, 0), QImage::Format_RGB32);
    Canvas canvas(&message.front);
    canvas.brush().SetColor(cellpaint::ShadeColor(message.colors.background, 0));
    canvas.FillRect({0, 0, width, height});
    // The rectangle runs from left to width - left, so the picture sits centred.
    DrawPicture(canvas, {left, 0, width - left, height}, picture,
                {0, 0, picture.width(), picture.height()});
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<int> ChooseMessages(TMessageList& messages, int max, int random,
                                const TRandomSource& randomSource) {
  std::vector<int> order;
  std::vector<int> others;  // every message but the pool messages
  std::vector<int> pool;
  for (int i = 0; i < int(messages.size()); ++i)
    (messages[i]->flags & kMessageFlagTerminator ? pool : others).push_back(i);

  // The size compared with max counts pool messages as well.
  if (random > 0 && max < int(messages.size())) {
    // Picked is reset only on this path.
    for (auto& message : messages)
      message->picked = 0;
    // Drawing only among the messages not yet picked gives each order the
    // same chance as drawing from the whole list and skipping pool and picked
    // messages, but ends however many are asked for.
    const int wanted = std::clamp(max, 0, int(others.size()));
    while (int(order.size()) < wanted) {
      const int drawn = Draw(randomSource, int(others.size()));
      const int index = others[drawn];
      // Removing the drawn index keeps any message from being drawn twice.
      others.erase(others.begin() + drawn);
      messages[index]->picked = 1;
      order.push_back(index);
    }
  } else {
    order = others;
  }
  // The pool message ends the order even when max is 0. For example, with A, B (terminator), C and
  // D, max 2 and random 1, two of 0, 2 and 3 are drawn, then 1 is appended: [3, 0, 1].
  if (!pool.empty()) order.push_back(pool[Draw(randomSource, int(pool.size()))]);
  return order;
}

TMessageChoice LoadMessages(const platform::IniDocument& ini, TGridData& grid,
                            const TPaintSettings& settings, const TPictureLoader& loadPicture,
                            const TRandomSource& randomSource, TMessageList& messages) {
  messages.clear();
  // Without a Count no messages load, and only an empty order results.
  const int count = ini.ReadInteger(kSectionMessages, kKeyCount, 0);
  for (const int n : CountedSectionNumbers(ini, kSectionMessagePrefix, count)) {
    const std::string section = std::string(kSectionMessagePrefix) + std::to_string(n);
    std::string text = ini.ReadString(section, kKeyText, "");
    // An empty text skips the section.
    if (text.empty()) continue;
    auto message =
        std::make_unique<TMessageData>(std::move(text), ini.ReadInteger(section, kKeyFlags, 0));
    const std::string color = ini.ReadString(section, kKeyColor, "");
    // An empty colour leaves the default colours in place.
    if (!color.empty())
      cellpaint::ParseColorPair(color, message->colors.background, message->colors.foreground);
    message->colors.fontName = ini.ReadString(section, kKeyFontName, "");
    message->colors.fontStyle =
        uint8_t(ini.ReadInteger(section, kKeyFontStyle, kDefaultMessageFontStyle));
    if (message->flags & kMessageFlagGraphic) {
      // A picture that cannot be shown is never added, so later indexes close up.
      if (!RenderPictureMessage(*message, grid, loadPicture)) continue;
    } else {
      RenderTextMessage(*message, grid, settings);
    }
    messages.push_back(std::move(message));
  }

  TMessageChoice choice;
  const int loaded = int(messages.size());
  // Max defaults to the number loaded, and a larger Max is capped to it.
  choice.max = std::min(ini.ReadInteger(kSectionMessages, kKeyMax, loaded), loaded);
  choice.random = ini.ReadInteger(kSectionMessages, kKeyRandom, 0);
  // The indexes refer to the list as left after the drops above.
  grid.messageOrder = ChooseMessages(messages, choice.max, choice.random, randomSource);
  return choice;
}

}  // namespace zelvix::viewer
