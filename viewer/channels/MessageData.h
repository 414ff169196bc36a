// The operator's messages: read from [Messages] and the [Message<n>] sections
// at every cycle build, each painted once into its own bitmap (a text in the
// message font, or a picture scaled to the grid's width), and the choice of
// the messages that a cycle shows after its channel rows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "viewer/channels/DisplayData.h"
#include "viewer/channels/PaintSettings.h"
#include "viewer/cycle/GridData.h"

namespace zelvix::platform {
class IniDocument;
}

namespace zelvix::viewer {

class TMessageData : public TDisplayData {
 public:
  TMessageData(std::string text, int flags);

  std::string text;  // the message text, or a picture file name
  int flags = 0;
  uint8_t picked = 1;  // used while choosing
};

using TMessageList = std::vector<std::unique_ptr<TMessageData>>;

// A uniform integer from 0 to bound - 1 (bound > 0).
using TRandomSource = std::function<int(int bound)>;
// A generator seeded once per process from the system's entropy.
TRandomSource DefaultRandomSource();

// The width of every message bitmap: the channel column and the program area.
int MessageWidth(const TGridData& grid);

// Paints a text message into its front bitmap: the text centred and word
// wrapped in the message size, the bitmap as high as the text needs.
void RenderTextMessage(TMessageData& message, const TGridData& grid,
                       const TPaintSettings& settings);
// Paints a picture message into its front bitmap, reduced to the grid's width
// (enlarged to it only with common::kMessageFlagStretch) and centred. false when the file
// is missing or the picture cannot be loaded or drawn: the message is then not
// shown.
bool RenderPictureMessage(TMessageData& message, const TGridData& grid,
                          const TPictureLoader& loadPicture);

// The indexes of the messages a cycle shows, in display order. With random > 0
// and max below the number of messages, up to max messages other than pool
// messages, in random order; otherwise every message other than a pool
// message, in list order. One pool message, chosen at random, ends the order.
// Clears and sets the picked flags.
std::vector<int> ChooseMessages(TMessageList& messages, int max, int random,
                                const TRandomSource& randomSource);

// [Messages] Max (capped at the number of messages loaded) and Random.
struct TMessageChoice {
  int max = 0;
  int random = 0;
};

// Rebuilds messages from the settings, paints each, drops the pictures that
// cannot be shown, and chooses grid's message order.
TMessageChoice LoadMessages(const platform::IniDocument& ini, TGridData& grid,
                            const TPaintSettings& settings, const TPictureLoader& loadPicture,
                            const TRandomSource& randomSource, TMessageList& messages);

}  // namespace zelvix::viewer
