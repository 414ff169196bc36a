#include "netdata/ui/VideoWall.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <QDialog>
#include <QElapsedTimer>

#include <array>
#include <cstdlib>
#include <cstring>

#include "platform/ForkedChild.h"
#include "platform/process/Process.h"
#include "platform/shm/SharedBlock.h"
#include "support/GuiApp.h"
#include "support/XServer.h"

namespace zelvix::netdata {
namespace {

using Arguments = std::vector<std::string>;

TEST(VideoWallSwitches, GiveTheDivisionAndTheTileSize) {
  struct Row {
    const char* name;
    Arguments arguments;
    int columns, rows;
    QSize tile;
  } const rows[] = {
      {"no switch", {}, 1, 1, {1920, 1080}},
      {"columns and rows", {"/ARRAY=2,1"}, 2, 1, {960, 1080}},
      {"columns alone", {"/array=3"}, 3, 1, {640, 1080}},
      {"colon form", {"/ARRAY:2,2"}, 2, 2, {960, 540}},
      {"bare switch", {"/ARRAY"}, 1, 1, {1920, 1080}},
      {"zero and negative refused", {"/ARRAY=0,-1"}, 1, 1, {1920, 1080}},
      {"no number refused", {"/ARRAY=x,2"}, 1, 2, {1920, 540}},
      {"RES wins over the division", {"/ARRAY=2,1", "/RES=640,480"}, 2, 1, {640, 480}},
      {"RES colon form", {"/RES:800,600"}, 1, 1, {800, 600}},
      {"RES without comma ignored", {"/RES=640"}, 1, 1, {1920, 1080}},
      {"RES of zero or below ignored", {"/RES=0,-5"}, 1, 1, {1920, 1080}},
      {"RES part that is no number", {"/RES=abc,480"}, 1, 1, {1920, 480}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Arguments arguments{"program"};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    const TArrayDivision division = ArraySwitchDivision(arguments);
    TVideoWallInfo info;
    if (division.columns) info.Columns = *division.columns;
    if (division.rows) info.Rows = *division.rows;
    EXPECT_EQ(info.Columns, row.columns);
    EXPECT_EQ(info.Rows, row.rows);
    EXPECT_EQ(TileSizeFor(info, QSize(1920, 1080), arguments), row.tile);
  }
}

TEST(VideoWallGeometry, CentresOnTheTile) {
  EXPECT_EQ(CenterOnTilePosition(QSize(300, 200), QSize(1024, 768), QPoint(0, 0)),
            QPoint(362, 284));
  EXPECT_EQ(CenterOnTilePosition(QSize(300, 200), QSize(1024, 768), QPoint(100, 50)),
            QPoint(462, 334));
  EXPECT_EQ(CenterOnTilePosition(QSize(1101, 800), QSize(1024, 768), QPoint(0, 0)),
            QPoint(-38, -16));
}

// An in-process stand-in for the named block: one 24-byte area and a count
// of the holders that have it open.
class FakeBlocks : public TVideoWallBlocks {
 public:
  alignas(8) std::array<uint8_t, kVideoWallBlockSize> bytes{};
  bool exists = false;
  int holders = 0;

  class Block : public TVideoWallBlock {
   public:
    explicit Block(FakeBlocks& owner) : owner_(owner) { ++owner_.holders; }
    ~Block() override {
      if (--owner_.holders == 0) owner_.exists = false;
    }
    std::span<uint8_t> Bytes() const override { return owner_.bytes; }

   private:
    FakeBlocks& owner_;
  };

  std::unique_ptr<TVideoWallBlock> Open() override {
    return exists ? std::make_unique<Block>(*this) : nullptr;
  }
  std::unique_ptr<TVideoWallBlock> OpenOrCreate(const Initializer& init, bool& created) override {
    created = !exists;
    if (created) {
      bytes.fill(0);
      init(bytes);
      exists = true;
    }
    return std::make_unique<Block>(*this);
  }
  TVideoWallInfo& Record() { return *reinterpret_cast<TVideoWallInfo*>(bytes.data()); }
};

class VideoWallShare : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApplication();
    SetVideoWallBlocks(blocks);
  }
  void TearDown() override {
    CloseVideoWallShare();
    SetVideoWallBlocks(nullptr);
    platform::SetProgramArgumentsForTesting({});
  }
  static void StartWith(Arguments arguments, bool isLibrary) {
    arguments.insert(arguments.begin(), "program");
    platform::SetProgramArgumentsForTesting(arguments);
    InitVideoWall(isLibrary);
  }
  std::shared_ptr<FakeBlocks> blocks = std::make_shared<FakeBlocks>();
};

TEST_F(VideoWallShare, AppletCreatesTheBlockWithItsRecordByteForByte) {
  StartWith({}, true);
  ASSERT_TRUE(blocks->exists);
  const uint8_t expected[24] = {1, 0, 0, 0,    1, 0, 0, 0, 0, 0, 0,    0,
                                0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F};
  EXPECT_EQ(std::memcmp(blocks->bytes.data(), expected, sizeof expected), 0);
  EXPECT_EQ(GetVideoWallInfo(), &blocks->Record());
  EXPECT_EQ(TileWidth(), QGuiApplication::primaryScreen()->geometry().width());
}

TEST_F(VideoWallShare, ProgramWithoutABlockKeepsItsOwnRecordAndCreatesNone) {
  StartWith({"/ARRAY=2,1"}, false);
  EXPECT_FALSE(blocks->exists);
  EXPECT_EQ(GetVideoWallInfo()->Columns, 2);
  EXPECT_EQ(TileWidth(), QGuiApplication::primaryScreen()->geometry().width() / 2);
}

TEST_F(VideoWallShare, OnlyAValidDivisionIsPublishedIntoAnExistingBlock) {
  struct Row {
    const char* name;
    Arguments arguments;
    int columns, rows;
  } const rows[] = {
      {"no switch", {}, 3, 2},
      {"bare switch", {"/ARRAY"}, 3, 2},
      {"invalid values", {"/ARRAY=0,0"}, 3, 2},
      {"valid division", {"/ARRAY=2,1"}, 2, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeBlocks::Block applet(*blocks);
    blocks->exists = true;
    blocks->Record() = TVideoWallInfo{3, 2, 2.0, 0.5};
    StartWith(row.arguments, false);
    EXPECT_EQ(blocks->Record().Columns, row.columns);
    EXPECT_EQ(blocks->Record().Rows, row.rows);
    CloseVideoWallShare();
  }
}

TEST_F(VideoWallShare, HostileDivisionInTheBlockIsClampedOnRead) {
  StartWith({}, true);
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  blocks->Record().Columns = 0;
  blocks->Record().Rows = -7;
  EXPECT_EQ(TileWidth(), screen.width());
  EXPECT_EQ(TileHeight(), screen.height());
  blocks->Record().Columns = 4;
  EXPECT_EQ(TileWidth(), screen.width() / 4);
}

TEST_F(VideoWallShare, ClosingLetsGoOfTheMappedBlockWhateverRecordIsCurrent) {
  StartWith({}, true);
  TVideoWallInfo other{5, 5, 0, 0};
  SetVideoWallInfo(&other);
  CloseVideoWallShare();
  EXPECT_EQ(blocks->holders, 0);
  EXPECT_FALSE(blocks->exists);
  EXPECT_EQ(GetVideoWallInfo()->Columns, 1);
  EXPECT_EQ(other.Columns, 5);
}

TEST_F(VideoWallShare, CenterOnTileMovesAWidgetOntoTheFirstTile) {
  StartWith({"/RES=1024,768"}, false);
  QWidget dialog;
  dialog.resize(300, 200);
  CenterOnTile(dialog);
  EXPECT_EQ(dialog.pos(),
            QGuiApplication::primaryScreen()->geometry().topLeft() + QPoint(362, 284));
}

// Under a window manager that decorates windows, a dialog is centred on the
// tile by its frame once it is shown, not by its client area.
TEST(VideoWallOnScreen, DecoratedDialogIsCentredByItsFrame) {
  constexpr const char* kChild = "ZELVIX_FRAMED_DIALOG_CHILD";
  constexpr int kWaitMs = 10000;
  if (std::getenv(kChild)) {
    testing::EnsureQtApplication();
    QDialog dialog;
    dialog.setFixedSize(300, 200);
    CenterOnTile(dialog);
    dialog.show();
    const auto centred = [&dialog] {
      const QRect frame = dialog.frameGeometry();
      return QPoint((testing::XServer::kWidth - frame.width()) / 2,
                    (testing::XServer::kHeight - frame.height()) / 2);
    };
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kWaitMs && (dialog.frameGeometry().size() == dialog.size() ||
                                          dialog.frameGeometry().topLeft() != centred())) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    ASSERT_NE(dialog.frameGeometry().size(), dialog.size()) << "the dialog got no frame";
    EXPECT_EQ(dialog.frameGeometry().topLeft(), centred());
    return;
  }
  const std::unique_ptr<testing::XServer> server = testing::XServer::Start();
  if (!server) GTEST_SKIP() << "no X server";
  if (access("/usr/bin/openbox", X_OK) != 0) GTEST_SKIP() << "no window manager";
  const auto manager = testing::WindowManager::Start(*server, kWaitMs);
  ASSERT_TRUE(manager) << "the window manager did not come up";
  testing::RunTestsOnXServer(*server, kChild, "1", "VideoWallOnScreen.*", 3 * kWaitMs);
}

class VideoWallSharedMemory : public VideoWallShare {
 protected:
  void SetUp() override {
    testing::EnsureQtApplication();
    SetVideoWallBlocks(SharedMemoryVideoWallBlocks());
  }
};

// The children touch nothing they inherited (no Qt, no held block) and
// report through their exit code.
TEST_F(VideoWallSharedMemory, ForkedOpenerSharesTheCreatorsBytesAndTheBlockEndsWithItsLastHolder) {
  StartWith({"/ARRAY=2,3"}, true);
  // The opener finds the creator's exact bytes, then writes its own division
  // as a viewer started with /ARRAY=4,1 would.
  testing::ForkedChild opener([] {
    const uint8_t expected[24] = {2, 0, 0, 0,    3, 0, 0, 0, 0, 0, 0,    0,
                                  0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F};
    auto block = platform::SharedBlock::Open(kVideoWallBlockName);
    if (!block || block->Length() != kVideoWallBlockSize) return 1;
    if (std::memcmp(block->Data(), expected, sizeof expected) != 0) return 2;
    block->At<int32_t>(0).store(4);
    block->At<int32_t>(4).store(1);
    return 0;
  });
  ASSERT_EQ(opener.Wait(), 0);
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  EXPECT_EQ(TileWidth(), screen.width() / 4);
  EXPECT_EQ(TileHeight(), screen.height());

  // A hostile writer's zero and negative numbers reach no division.
  testing::ForkedChild hostile([] {
    auto block = platform::SharedBlock::Open(kVideoWallBlockName);
    if (!block) return 1;
    block->At<int32_t>(0).store(0);
    block->At<int32_t>(4).store(-1);
    return 0;
  });
  ASSERT_EQ(hostile.Wait(), 0);
  EXPECT_EQ(TileWidth(), screen.width());
  EXPECT_EQ(TileHeight(), screen.height());

  CloseVideoWallShare();
  EXPECT_EQ(platform::SharedBlock::Open(kVideoWallBlockName), nullptr);
}

TEST_F(VideoWallSharedMemory, ProgramFindingNoBlockCreatesNone) {
  StartWith({"/ARRAY=2,1"}, false);
  EXPECT_EQ(platform::SharedBlock::Open(kVideoWallBlockName), nullptr);
  EXPECT_EQ(GetVideoWallInfo()->Columns, 2);
}

}  // namespace
}  // namespace zelvix::netdata
