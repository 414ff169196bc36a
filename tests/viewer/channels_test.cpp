/*
 * Tests for loading channel and message sections from a parsed INI document, and for choosing and
 * painting messages. Channels and messages are loaded only from sections that exist and are
 * complete. Message choice is driven through an injected random source that replays a script and
 * records each bound it is asked for. A fixture supplies a grid, paint settings backed by stub
 * text metrics, and a picture loader backed by an in-memory map. The fixture's tests then check
 * which messages survive loading, the order chosen, and the size and pixels of each painted
 * bitmap.
 */
#include "viewer/channels/ChannelData.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/settings/SettingsFiles.h"
#include "platform/ForkedChild.h"
#include "platform/profile/Profile.h"
#include "support/GuiApp.h"
#include "support/TempDir.h"
#include "viewer/channels/MessageData.h"

namespace zelvix::viewer {
namespace {

using platform::Color;
using platform::FromQRgb;
using platform::IniDocument;
using platform::Rgb;
using testing::StubTextMetrics;
using testing::TempDir;

// Fill colour of every fixture picture, so a red pixel lies inside the drawn picture.
constexpr Color kRed = Rgb(255, 0, 0);
// Background given as Color=0,0,255 in the scaling rows, so a blue pixel lies outside the picture.
constexpr Color kBlue = Rgb(0, 0, 255);

// Converts the Qt pixel to the platform colour so it compares directly with Rgb values.
Color At(const QImage& image, int x, int y) {
  return FromQRgb(image.pixel(x, y));
}

// Count=5 admits sections 1 to 5, and the [Channel6] section lies beyond it. [Channel1] has no
// Channel key and [Channel3] has no ID, so only sections 2 and 4 are loaded. AddField3 lands in
// element 2 because the key numbers start at 1. An empty Color= leaves the background unset.
TEST(LoadChannels, SkipsSectionsWithoutChannelOrIdAndKeepsSectionNumbers) {
  const IniDocument ini = IniDocument::Parse(
      "[Channels]\r\nCount=5\r\n"
      "[Channel1]\r\nID=NOCHAN\r\n"
      "[Channel2]\r\nChannel=2\r\nID=WABC\r\nName=ABC\r\nFlags=1794\r\nShift=-30\r\n"
      "Graphic=/logos/abc.png\r\nColor=0,0,128\r\nFontName=Times New Roman\r\n"
      "AddField3=5\r\nAddField7=2\r\n"
      "[Channel3]\r\nChannel=3\r\n"
      "[Channel4]\r\nChannel=4\r\nID=WNBC\r\nDisplay=NBC|New York\r\nColor=\r\n"
      "[Channel6]\r\nChannel=6\r\nID=BEYOND\r\n");
  TChannelList channels;
  LoadChannels(ini, channels);

  ASSERT_EQ(channels.size(), 2u);
  const TChannelData& abc = *channels[0];
  EXPECT_EQ(abc.sectionNumber, 2);
  EXPECT_EQ(abc.channel, "2");
  EXPECT_EQ(abc.id, "WABC");
  EXPECT_EQ(abc.name, "ABC");
  EXPECT_EQ(abc.display, "WABC") << "the display name defaults to the id";
  EXPECT_EQ(abc.flags, 0x0702);
  EXPECT_EQ(abc.shift, -30);
  EXPECT_EQ(abc.graphic, "/logos/abc.png");
  EXPECT_EQ(abc.colors.background, Rgb(0, 0, 128));
  EXPECT_EQ(abc.colors.foreground, cellpaint::kColorNotSet);
  EXPECT_EQ(abc.colors.fontName, "Times New Roman");
  EXPECT_EQ(abc.colors.fontStyle, 1);
  EXPECT_EQ(abc.addFields, (std::array<int, kAddFieldCount>{0, 0, 5, 0, 0, 0, 2}));

  const TChannelData& nbc = *channels[1];
  EXPECT_EQ(nbc.sectionNumber, 4);
  EXPECT_EQ(nbc.display, "NBC|New York");
  EXPECT_EQ(nbc.colors.background, cellpaint::kColorNotSet);
  EXPECT_TRUE(nbc.graphic.empty());
}

// A count far beyond the sections that are there (a slip of the editor, or
// the largest number a field takes) must cost no more than the sections
// themselves; run in a child so that a slow loop fails instead of hanging.
TEST(LoadChannels, AHugeCountLoadsOnlyTheSectionsThatExist) {
  // Covers the largest int, a value beyond int, and a negative count.
  for (const char* count : {"2147483647", "99999999999", "-1"}) {
    SCOPED_TRACE(count);
    const IniDocument ini = IniDocument::Parse(
        std::string("[Channels]\r\nCount=") + count +
        "\r\n[Channel2]\r\nChannel=2\r\nID=WABC\r\n[channel07]\r\nChannel=7\r\nID=PADDED\r\n"
        "[CHANNEL40]\r\nChannel=40\r\nID=WXYZ\r\n");
    // Encodes the loaded section numbers in base 100. Sections 2 then 40 give 2*100+40 = 240 and
    // exit 0, so the zero-padded [channel07] must not load while [CHANNEL40] does. An empty list
    // exits 1, and anything else exits 2.
    testing::ForkedChild child([&] {
      TChannelList channels;
      LoadChannels(ini, channels);
      int numbers = 0;
      for (const auto& channel : channels)
        numbers = numbers * 100 + channel->sectionNumber;
      return numbers == 240 ? 0 : numbers == 0 ? 1 : 2;
    });
    // A count of -1 must load nothing, and the other counts load the two sections.
    EXPECT_EQ(child.Wait(), std::string(count) == "-1" ? 1 : 0);
  }
}

// A relative Windows path with backslashes becomes an absolute slash-separated path that keeps its
// tail.
TEST(LoadChannels, ResolvesARelativeLogoAgainstTheProgramFolder) {
  const IniDocument ini = IniDocument::Parse(
      "[Channels]\r\nCount=1\r\n[Channel1]\r\nChannel=1\r\nID=A\r\n"
      "Graphic=.\\logos\\a.png\r\n");
  TChannelList channels;
  LoadChannels(ini, channels);
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(channels[0]->graphic.front(), '/');
  EXPECT_TRUE(channels[0]->graphic.ends_with("/logos/a.png")) << channels[0]->graphic;
}

// IdChanged reports true and takes the new id only when [Channel3] has a non-empty ID that differs
// by exact, case-sensitive comparison. Otherwise the old id stays.
TEST(TChannelData, IdChangedKeepsOnlyANewNonEmptyId) {
  struct Row {
    const char* name;
    const char* section;
    bool changed;
    const char* idAfter;
  };
  const Row rows[] = {
      {"same id", "[Channel3]\r\nID=WABC\r\n", false, "WABC"},
      {"empty id", "[Channel3]\r\nID=\r\n", false, "WABC"},
      {"missing section", "", false, "WABC"},
      {"new id", "[Channel3]\r\nID=WXYZ\r\n", true, "WXYZ"},
      {"ids compare exactly", "[Channel3]\r\nID=wabc\r\n", true, "wabc"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TChannelData channel(3, "3");
    channel.id = "WABC";
    EXPECT_EQ(channel.IdChanged(IniDocument::Parse(row.section)), row.changed);
    EXPECT_EQ(channel.id, row.idAfter);
  }
}

// A CR LF separates episode and notes only when both are present, and an empty part adds no
// separator.
TEST(TProgramData, GetNoteTextJoinsEpisodeAndNotes) {
  struct Row {
    const char* episode;
    const char* notes;
    const char* expected;
  };
  const Row rows[] = {
      {"", "", ""},
      {"Pilot", "", "Pilot"},
      {"", "A story.", "A story."},
      {"Pilot", "A story.", "Pilot\r\nA story."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    TProgramData program;
    program.episode = row.episode;
    program.notes = row.notes;
    EXPECT_EQ(program.GetNoteText(), row.expected);
  }
}

TEST(ZelvixMinutes, CountsWholeMinutesWithASmallAllowance) {
  EXPECT_EQ(ZelvixMinutes(0), 0);
  EXPECT_EQ(ZelvixMinutes(1), 1440);
  EXPECT_EQ(ZelvixMinutes(90.0 / 1440), 90);
  EXPECT_EQ(ZelvixMinutes(90.0 / 1440 - 0.005 / 1440), 90) << "a hair below stays on it";
  EXPECT_EQ(ZelvixMinutes(90.0 / 1440 - 0.5 / 1440), 89);
  EXPECT_EQ(ZelvixMinutes(90.0 / 1440 + 0.98 / 1440), 90);
}

// ---- Message choice --------------------------------------------------------

TMessageList Messages(const std::vector<int>& flags) {
  // Every message gets the same text, so only its flag and position tell messages apart.
  TMessageList messages;
  for (int flag : flags)
    messages.push_back(std::make_unique<TMessageData>("m", flag));
  return messages;
}

// Gives the numbers of a script in turn and records every bound asked for.
struct ScriptedRandom {
  // Once the script runs out, every draw returns 0.
  explicit ScriptedRandom(std::vector<int> numbers = {}) : script(std::move(numbers)) {}
  std::vector<int> script;
  std::vector<int> bounds;
  size_t next = 0;
  TRandomSource Source() {
    // The lambda captures this, so the ScriptedRandom must outlive every use of the source.
    return [this](int bound) {
      bounds.push_back(bound);
      return next < script.size() ? script[next++] : 0;
    };
  }
};

TEST(ChooseMessages, FollowsMaxRandomAndThePool) {
  // Messages carrying P form a pool and are never drawn as ordinary messages. Take the row flagged
  // {0,P,0,P,0}: draw 2 of the three others gives index 4, then 0 gives 0, then 0 gives 2. Draw 1
  // among the pool {1,3} then adds 3 at the end. In the last row, 7 is held to bound 2 as 1,
  // giving index 1, -3 becomes 0, and 9 becomes the sole pool entry.
  constexpr int P = common::kMessageFlagTerminator;
  struct Row {
    const char* name;
    std::vector<int> flags;
    int max;
    int random;
    std::vector<int> script;
    std::vector<int> expected;
  };
  const Row rows[] = {
      {"no random: every message in order", {0, 0, 0}, 2, 0, {}, {0, 1, 2}},
      {"max not below the count: in order", {0, 0, 0}, 3, 1, {}, {0, 1, 2}},
      {"random: drawn among those not yet picked", {0, 0, 0, 0}, 2, 1, {3, 0}, {3, 0}},
      {"pool messages never among the chosen, one ends the order",
       {0, P, 0, P, 0},
       4,
       1,
       {2, 0, 0, 1},
       {4, 0, 2, 3}},
      {"max above the other messages ends after them", {P, 0, P, P, 0}, 4, 1, {1, 0, 2}, {4, 1, 3}},
      {"max 0 with random shows the pool message alone", {0, P}, 0, 1, {0}, {1}},
      {"only pool messages", {P, P, P}, 2, 1, {2}, {2}},
      {"no messages", {}, 0, 1, {}, {}},
      {"out-of-range numbers are held to the bound", {0, 0, P}, 2, 1, {7, -3, 9}, {1, 0, 2}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TMessageList messages = Messages(row.flags);
    ScriptedRandom random{row.script};
    EXPECT_EQ(ChooseMessages(messages, row.max, row.random, random.Source()), row.expected);
  }
}

// Draw 1 of bound 4 picks index 1, then draw 1 of the three left, {0,2,3}, picks index 2, so the
// bounds shrink as messages are taken.
TEST(ChooseMessages, MarksThePickedMessages) {
  TMessageList messages = Messages({0, 0, 0, 0});
  ScriptedRandom random{{1, 1}};
  EXPECT_EQ(ChooseMessages(messages, 2, 1, random.Source()), (std::vector<int>{1, 2}));
  EXPECT_EQ(random.bounds, (std::vector<int>{4, 3}));
  std::vector<int> picked;
  for (const auto& message : messages)
    picked.push_back(message->picked);
  EXPECT_EQ(picked, (std::vector<int>{0, 1, 1, 0}));
}

// The default source must give numbers in [0, bound).
TEST(ChooseMessages, DefaultSourceStaysWithinTheBound) {
  TRandomSource random = DefaultRandomSource();
  for (int i = 0; i < 200; ++i) {
    const int drawn = random(3);
    ASSERT_GE(drawn, 0);
    ASSERT_LT(drawn, 3);
  }
}

// ---- Message loading and painting -------------------------------------------

class MessageLoading : public ::testing::Test {
 protected:
  // The GUI application must exist before any text or picture is painted.
  void SetUp() override {
    testing::EnsureGuiApplication();
    grid.programLeft = 200;
    grid.blocks = 2;
    // The message width is programLeft + blocks*blockWidth = 200 + 2*500 = 1200.
    grid.blockWidth = 500;  // a message is 1200 pixels wide
    grid.rowHeight = 40;
    settings.metrics = &metrics;
    settings.defaultColors.fontName = "Arial";
    settings.clockColors.background = Rgb(0, 0, 0);
  }

  // A picture file that exists, and the picture the loader gives for it.
  std::string Picture(const std::string& name, int width, int height) {
    // The file must exist on disk for the message to be kept, and the loader returns the red image
    // mapped to that path.
    const std::string path = folder.Write(name, "picture");
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(255, 0, 0));
    pictures[path] = image;
    return path;
  }

  TPictureLoader Loader() {
    return [this](const std::string& name) -> QImage {
      // Any name ending in broken.png makes loading fail with an exception. Names not in the map
      // give an empty image.
      if (name.ends_with("broken.png")) throw std::runtime_error("not a picture");
      auto found = pictures.find(name);
      return found == pictures.end() ? QImage() : found->second;
    };
  }

  TMessageChoice Load(const std::string& iniText) {
    // With an empty script, every draw returns 0.
    ScriptedRandom random;
    return LoadMessages(IniDocument::Parse(iniText), grid, settings, Loader(), random.Source(),
                        messages);
  }

  TempDir folder;
  StubTextMetrics metrics;
  TGridData grid;
  TPaintSettings settings;
  std::map<std::string, QImage> pictures;
  TMessageList messages;
};

// Sections load in number order (1, 3, 12) whatever their order in the file, and the section name
// is matched regardless of case.
TEST_F(MessageLoading, AHugeCountLoadsOnlyTheSectionsThatExist) {
  testing::ForkedChild child([&] {
    Load(
        "[Messages]\r\nCount=2147483647\r\n[Message3]\r\nText=Third\r\n"
        "[MESSAGE12]\r\nText=Twelfth\r\n[Message1]\r\nText=First\r\n");
    if (messages.size() != 3) return 1;
    return messages[0]->text == "First" && messages[1]->text == "Third" &&
                   messages[2]->text == "Twelfth"
               ? 0
               : 2;
  });
  EXPECT_EQ(child.Wait(), 0);
}

// Messages are dropped for a missing file, an empty image, a loader exception and empty text.
// Max=9 is then held to the 3 messages left, and with no Random key the order is plain.
TEST_F(MessageLoading, DropsPicturesThatCannotBeShown) {
  const std::string good = Picture("good.png", 40, 20);
  const std::string empty = folder.Write("empty.png", "");
  const std::string broken = folder.Write("broken.png", "");
  const std::string missing = folder.path() + "missing.png";
  const TMessageChoice choice = Load(
      "[Messages]\r\nCount=7\r\nMax=9\r\n"
      "[Message1]\r\nText=Welcome\r\n"
      "[Message2]\r\nText=" +
      missing +
      "\r\nFlags=1\r\n"
      "[Message3]\r\nText=" +
      good +
      "\r\nFlags=1\r\n"
      "[Message4]\r\nText=" +
      empty +
      "\r\nFlags=1\r\n"
      "[Message5]\r\nText=" +
      broken +
      "\r\nFlags=1\r\n"
      "[Message6]\r\nText=\r\n"
      "[Message7]\r\nText=Goodbye\r\n");
  std::vector<std::string> texts;
  for (const auto& message : messages)
    texts.push_back(message->text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Welcome", good, "Goodbye"}));
  EXPECT_EQ(choice.max, 3) << "Max is held to the messages loaded";
  EXPECT_EQ(choice.random, 0);
  EXPECT_EQ(grid.messageOrder, (std::vector<int>{0, 1, 2}));
}

// A picture message is found by the name the logos are found by: relative
// names in the program folder, drive letters in their mirrored folder.
TEST_F(MessageLoading, FindsPicturesByTheLogosRules) {
  // With the home folder set, C:\Promo\promo.png is looked up as _C_/Promo/promo.png under it,
  // while the message text keeps the name as written.
  testing::ScopedEnv home("ZELVIX_HOME", folder.path());
  folder.Make("_C_/Promo/");
  Picture("_C_/Promo/promo.png", 40, 20);
  Picture("rel.png", 40, 20);
  Load(
      "[Messages]\r\nCount=2\r\n"
      "[Message1]\r\nText=C:\\Promo\\promo.png\r\nFlags=1\r\n"
      "[Message2]\r\nText=.\\rel.png\r\nFlags=1\r\n");
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]->text, "C:\\Promo\\promo.png");
  EXPECT_EQ(messages[0]->front.height(), 20);
  EXPECT_EQ(messages[1]->front.height(), 20);
}

// With no Max key, max equals the number loaded.
TEST_F(MessageLoading, MaxDefaultsToTheMessagesLoaded) {
  const TMessageChoice choice =
      Load("[Messages]\r\nCount=2\r\nRandom=1\r\n[Message1]\r\nText=A\r\n[Message2]\r\nText=B\r\n");
  EXPECT_EQ(choice.max, 2);
  EXPECT_EQ(choice.random, 1);
  EXPECT_EQ(grid.messageOrder, (std::vector<int>{0, 1}));
}

// Every bitmap is the full 1200-pixel message width, and only the height follows the picture. A
// 400-wide picture is centred at (1200-400)/2 = 400 to 800. With flags 5 it is scaled 3 times to
// 1200x300. A 2400x600 picture is halved to 1200x300.
TEST_F(MessageLoading, ScalesPicturesToTheGridWidth) {
  struct Row {
    const char* name;
    int width;
    int height;
    int flags;
    int bitmapHeight;
    int left;   // first column of the picture
    int right;  // first column after it
  };
  const Row rows[] = {
      {"narrower: natural size, centred", 400, 100, 1, 100, 400, 800},
      {"narrower and enlarged to the width", 400, 100, 5, 300, 0, 1200},
      {"wider: reduced to the width", 2400, 600, 1, 300, 0, 1200},
      {"odd spare width rounds the left edge down", 401, 10, 1, 10, 399, 801},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = Picture(std::string(row.name) + ".png", row.width, row.height);
    Load("[Messages]\r\nCount=1\r\n[Message1]\r\nText=" + path +
         "\r\nColor=0,0,255\r\nFlags=" + std::to_string(row.flags) + "\r\n");
    ASSERT_EQ(messages.size(), 1u);
    const QImage& bitmap = messages[0]->front;
    ASSERT_EQ(bitmap.width(), 1200);
    ASSERT_EQ(bitmap.height(), row.bitmapHeight);
    // Samples the middle row, away from any top or bottom edge.
    const int y = row.bitmapHeight / 2;
    // Checks a background pixel only where a column exists outside the picture.
    if (row.left > 0) {
      EXPECT_EQ(At(bitmap, row.left - 1, y), kBlue);
    }
    EXPECT_EQ(At(bitmap, row.left, y), kRed);
    EXPECT_EQ(At(bitmap, row.right - 1, y), kRed);
    if (row.right < 1200) {
      EXPECT_EQ(At(bitmap, row.right, y), kBlue);
    }
  }
}

TEST_F(MessageLoading, PaintsTextMessagesInTheMessageSizeAsHighAsTheirText) {
  settings.bevel = 3;
  settings.messageSize = 16;  // 21 pixels: the stub's lines are 26 high, letters 10 wide
  settings.mainSize = 30;
  Load(
      "[Messages]\r\nCount=2\r\n"
      "[Message1]\r\nText=Short text\r\nColor=0,128,0\r\n"
      // 130 letters: too wide for 1200 pixels, so it takes two lines
      "[Message2]\r\nText=" +
      std::string(64, 'x') + " " + std::string(65, 'y') + "\r\n");
  ASSERT_EQ(messages.size(), 2u);
  // Height is lines*26 + 2*bevel + 4, so one line gives 26+6+4 = 36.
  EXPECT_EQ(messages[0]->front.size(), QSize(1200, 26 + 2 * 3 + 4));
  // 130 letters at 10 pixels are 1300 wide, over 1200, so the text wraps at its space into two
  // lines: 52+6+4 = 62.
  EXPECT_EQ(messages[1]->front.size(), QSize(1200, 2 * 26 + 2 * 3 + 4));
  EXPECT_EQ(At(messages[0]->front, 600, 5), Rgb(0, 128, 0)) << "the message's background";
}

}  // namespace
}  // namespace zelvix::viewer
