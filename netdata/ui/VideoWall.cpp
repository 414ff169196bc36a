/*
 * Keeps the video-wall division record in use, either this process's built-in record or one mapped
 * from the named shared block, and derives tile sizes and dialog placement from it. InitVideoWall
 * fills the built-in record from /ARRAY before opening the share, because both the creation
 * initializer and the publish step copy that record. Reads of columns and rows go through relaxed
 * atomic loads clamped to 1, since another process may change the mapped bytes. CenterOnTile
 * places a widget and leaves a per-widget filter that centres it again once its frame is known.
 */
#include "netdata/ui/VideoWall.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <atomic>
#include <charconv>
#include <cstring>

#include "common/params/Params.h"
#include "platform/process/Process.h"
#include "platform/shm/SharedBlock.h"
#include "platform/text/Ansi.h"

namespace zelvix::netdata {

namespace {

class SharedMemoryBlock : public TVideoWallBlock {
 public:
  explicit SharedMemoryBlock(std::unique_ptr<platform::SharedBlock> block)
      : block_(std::move(block)) {}
  std::span<uint8_t> Bytes() const override { return block_->Bytes(); }

 private:
  std::unique_ptr<platform::SharedBlock> block_;
};

class SharedMemoryBlocks : public TVideoWallBlocks {
 public:
  std::unique_ptr<TVideoWallBlock> Open() override {
    auto block = platform::SharedBlock::Open(kVideoWallBlockName);
    if (!block) return nullptr;
    return std::make_unique<SharedMemoryBlock>(std::move(block));
  }
  std::unique_ptr<TVideoWallBlock> OpenOrCreate(const Initializer& init, bool& created) override {
    auto block =
        platform::SharedBlock::OpenOrCreate(kVideoWallBlockName, kVideoWallBlockSize, init);
    if (!block) return nullptr;
    created = block->Created();
    return std::make_unique<SharedMemoryBlock>(std::move(block));
  }
};

// The process's own record, the block it holds and the record in use. Only
// the GUI thread touches them.
TVideoWallInfo builtInRecord;
// While held, currentRecord points into its bytes, so it must outlive every use of that pointer.
std::unique_ptr<TVideoWallBlock> heldBlock;
TVideoWallInfo* currentRecord = &builtInRecord;
std::shared_ptr<TVideoWallBlocks> blockAccess = std::make_shared<SharedMemoryBlocks>();

// A whole decimal number, blanks around it allowed.
std::optional<int32_t> DecimalValue(std::string_view text) {
  // Example: " +12 " gives 12, while "12a", an empty text or a number beyond int32_t gives
  // nullopt. The plus is stripped because from_chars does not take one.
  text = platform::TrimView(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<int32_t> PositiveValue(std::string_view text) {
  const std::optional<int32_t> value = DecimalValue(text);
  if (!value || *value < 1) return std::nullopt;
  return value;
}

int32_t ClampedWord(const int32_t& word) {
  // Loaded through atomic_ref because another process may write the same word; const_cast only
  // lifts the const that atomic_ref cannot take. Zero or negative values read as 1.
  const int32_t value =
      std::atomic_ref<int32_t>(const_cast<int32_t&>(word)).load(std::memory_order_relaxed);
  return value < 1 ? 1 : value;
}

void WriteRecord(TVideoWallInfo& target, const TVideoWallInfo& source) {
  // Each field is stored on its own, so a reader may briefly see new columns with old rows.
  std::atomic_ref<int32_t>(target.Columns)
      .store(ClampedWord(source.Columns), std::memory_order_relaxed);
  std::atomic_ref<int32_t>(target.Rows).store(ClampedWord(source.Rows), std::memory_order_relaxed);
  std::atomic_ref<double>(target.Reserved1).store(source.Reserved1, std::memory_order_relaxed);
  std::atomic_ref<double>(target.Reserved2).store(source.Reserved2, std::memory_order_relaxed);
}

QScreen* PrimaryScreen() {
  return QGuiApplication::primaryScreen();
}

QSize CurrentTile() {
  QScreen* screen = PrimaryScreen();
  // Without a primary screen the size is 0x0, so the tile is 0x0 unless /RES gives one.
  const QSize size = screen != nullptr ? screen->geometry().size() : QSize(0, 0);
  return TileSizeFor(*GetVideoWallInfo(), size, platform::ProgramArguments());
}

}  // namespace

std::shared_ptr<TVideoWallBlocks> SharedMemoryVideoWallBlocks() {
  return std::make_shared<SharedMemoryBlocks>();
}

void SetVideoWallBlocks(std::shared_ptr<TVideoWallBlocks> blocks) {
  blockAccess = std::move(blocks);
}

TArrayDivision ArraySwitchDivision(const std::vector<std::string>& arguments) {
  TArrayDivision division;
  const std::string value = common::GetSwitchValue("ARRAY", "", arguments);
  // Example: "4,2" gives 4 columns and 2 rows. "4" has no comma, so the whole text is columns and
  // rows stay unset. ",2" and "0,3" give rows alone, since an empty text or 0 is not taken.
  const size_t comma = value.find(',');
  division.columns = PositiveValue(std::string_view(value).substr(0, comma));
  if (comma != std::string::npos)
    division.rows = PositiveValue(std::string_view(value).substr(comma + 1));
  return division;
}

int32_t ReadColumns(const TVideoWallInfo& info) {
  return ClampedWord(info.Columns);
}
int32_t ReadRows(const TVideoWallInfo& info) {
  return ClampedWord(info.Rows);
}

QSize TileSizeFor(const TVideoWallInfo& info, QSize screen,
                  const std::vector<std::string>& arguments) {
  // Example: a 1920x1080 screen over 4 columns and 2 rows gives 480x540, with the division
  // truncating; /RES=800,x then gives 800x540.
  QSize tile(screen.width() / ReadColumns(info), screen.height() / ReadRows(info));
  const std::string res = common::GetSwitchValue("RES", "", arguments);
  const size_t comma = res.find(',');
  if (comma != std::string::npos) {
    if (const auto width = PositiveValue(std::string_view(res).substr(0, comma)))
      tile.setWidth(*width);
    if (const auto height = PositiveValue(std::string_view(res).substr(comma + 1)))
      tile.setHeight(*height);
  }
  return tile;
}

QPoint CenterOnTilePosition(QSize size, QSize tile, QPoint origin) {
  // Example: a 300x200 window on a 480x540 tile at origin 0,0 goes to 90,170.
  return origin + QPoint((tile.width() - size.width()) / 2, (tile.height() - size.height()) / 2);
}

TVideoWallInfo* GetVideoWallInfo() {
  return currentRecord;
}

void SetVideoWallInfo(TVideoWallInfo* info) {
  currentRecord = info != nullptr ? info : &builtInRecord;
}

void OpenVideoWallShare(bool createWhenAbsent) {
  // A second call while a block is held does nothing, and a null block access shares nothing.
  if (heldBlock || !blockAccess) return;
  // Only a division that the switch really gave is published: a bare /ARRAY
  // must not reset what another program shared.
  bool publish = ArraySwitchDivision(platform::ProgramArguments()).Any();
  std::unique_ptr<TVideoWallBlock> block;
  try {
    if (createWhenAbsent) {
      bool created = false;
      block = blockAccess->OpenOrCreate(
          [](std::span<uint8_t> bytes) {
            if (bytes.size() >= kVideoWallBlockSize) {
              WriteRecord(*reinterpret_cast<TVideoWallInfo*>(bytes.data()), builtInRecord);
            }
          },
          created);
    } else {
      block = blockAccess->Open();
    }
  } catch (const std::exception&) {
    // No block and no right to make one: this process keeps its own record.
    block.reset();
  }
  // A block smaller than the record is dropped here, and the record in use stays as it was.
  if (!block || block->Bytes().size() < kVideoWallBlockSize) return;
  heldBlock = std::move(block);
  currentRecord = reinterpret_cast<TVideoWallInfo*>(heldBlock->Bytes().data());
  // An existing block takes this process's /ARRAY division here; a block just created already got
  // it from the initializer.
  if (publish) WriteRecord(*currentRecord, builtInRecord);
}

void CloseVideoWallShare() {
  // The record pointer is switched back before the block is released, so it never refers to
  // unmapped bytes.
  currentRecord = &builtInRecord;
  heldBlock.reset();
}

void InitVideoWall(bool isLibrary) {
  const TArrayDivision division = ArraySwitchDivision(platform::ProgramArguments());
  // Reset to defaults first so a division from an earlier call does not linger. A block already
  // held is not written again, since OpenVideoWallShare returns early.
  builtInRecord = TVideoWallInfo{};
  if (division.columns) builtInRecord.Columns = *division.columns;
  if (division.rows) builtInRecord.Rows = *division.rows;
  OpenVideoWallShare(isLibrary);
}

int TileWidth() {
  return CurrentTile().width();
}
int TileHeight() {
  return CurrentTile().height();
}

namespace {

QPoint TileOrigin() {
  QScreen* screen = PrimaryScreen();
  // The primary screen's top-left corner, so windows centre on the tile at that corner.
  return screen != nullptr ? screen->geometry().topLeft() : QPoint(0, 0);
}

// Centres a window again by its frame once the window manager has framed
// it: before it is shown its frame is not known, and centring its client
// area alone leaves it off by half the frame. Each new frame size is
// centred once, so the user's own moves are left alone.
class TCenterWhenFramed : public QObject {
 public:
  static constexpr const char* kName = "CenterOnTileWhenFramed";

  // Parented to the control, so it is destroyed with it; the object name lets CenterOnTile find
  // it.
  TCenterWhenFramed(QWidget& control, QSize placed) : QObject(&control), placed_(placed) {
    setObjectName(QString::fromLatin1(kName));
    control.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Move && type != QEvent::Resize) return false;
    auto& control = static_cast<QWidget&>(*watched);
    const QSize framed = control.frameGeometry().size();
    // Example: placed while hidden with a 300x200 frame, it is centred again when shown with a
    // 310x230 frame; later moves keep that size and are left alone. Returning false lets every
    // event through.
    if (control.isVisible() && framed != placed_) {
      placed_ = framed;
      control.move(CenterOnTilePosition(framed, CurrentTile(), TileOrigin()));
    }
    return false;
  }

 private:
  QSize placed_;
};

}  // namespace

void CenterOnTile(QWidget& control) {
  const QSize size = control.frameGeometry().size();
  control.move(CenterOnTilePosition(size, CurrentTile(), TileOrigin()));
  // Only one filter per widget: a second call just moves the widget again.
  if (!control.findChild<QObject*>(QString::fromLatin1(TCenterWhenFramed::kName),
                                   Qt::FindDirectChildrenOnly))
    new TCenterWhenFramed(control, size);
}

}  // namespace zelvix::netdata
