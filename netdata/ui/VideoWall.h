// The video-wall division: a guide screen may be one tile of a picture spread
// over columns x rows equal monitors. The division lives in a 24-byte record
// that the programs share through the named block "ZQDATA-MultiVideo" (no
// framing header): the applet creates it, the viewer and the client open it,
// and a program started with /ARRAY=c,r writes its division into it. Dialogs
// centre themselves on one tile.
//
// Columns and rows below 1 would divide by zero: they are never written, and
// every read clamps them to 1, since another process may write anything.
#pragma once

#include <QPoint>
#include <QSize>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QWidget;

namespace zelvix::netdata {

// Little-endian, byte for byte as other processes map it.
struct TVideoWallInfo {
  int32_t Columns = 1;
  int32_t Rows = 1;
  double Reserved1 = 2.0;  // read by no part of the system
  double Reserved2 = 0.5;  // read by no part of the system
};
static_assert(sizeof(TVideoWallInfo) == 24);

inline constexpr const char* kVideoWallBlockName = "ZQDATA-MultiVideo";
inline constexpr size_t kVideoWallBlockSize = sizeof(TVideoWallInfo);

// The named block as the shared-memory layer gives it: mapped bytes that stay
// valid while the object lives; destroying it lets go of the block.
class TVideoWallBlock {
 public:
  virtual ~TVideoWallBlock() = default;
  virtual std::span<uint8_t> Bytes() const = 0;
};

// Opens the named block, or makes it: creation fills the block through init
// before any other process sees it.
class TVideoWallBlocks {
 public:
  using Initializer = std::function<void(std::span<uint8_t>)>;
  virtual ~TVideoWallBlocks() = default;
  // nullptr when no process holds the block.
  virtual std::unique_ptr<TVideoWallBlock> Open() = 0;
  // The block held, else a new one (created tells which).
  virtual std::unique_ptr<TVideoWallBlock> OpenOrCreate(const Initializer& init, bool& created) = 0;
};
// The named block in the system's shared memory: the process's block access
// unless another is set.
std::shared_ptr<TVideoWallBlocks> SharedMemoryVideoWallBlocks();
// Replaces the process's block access; nullptr shares nothing.
void SetVideoWallBlocks(std::shared_ptr<TVideoWallBlocks> blocks);

// The division given by /ARRAY=c,r (or /ARRAY:c,r), read with the switch
// routines: only numbers of 1 and above are taken; /ARRAY=c gives columns
// alone.
struct TArrayDivision {
  std::optional<int32_t> columns;
  std::optional<int32_t> rows;
  bool Any() const { return columns || rows; }
};
TArrayDivision ArraySwitchDivision(const std::vector<std::string>& arguments);

// The tile size: screen size divided by the division, or the size /RES=w,h
// (also /RES:w,h) gives; a part of RES that is no number above 0 is ignored,
// and RES without "," is ignored whole.
QSize TileSizeFor(const TVideoWallInfo& info, QSize screen,
                  const std::vector<std::string>& arguments);
// Columns and rows as read from a record that may lie in a shared block.
int32_t ReadColumns(const TVideoWallInfo& info);
int32_t ReadRows(const TVideoWallInfo& info);
// The top-left corner that centres size on a tile of the screen whose
// top-left corner is origin; negative offsets for a size larger than a tile.
QPoint CenterOnTilePosition(QSize size, QSize tile, QPoint origin);

// The record in use: the mapped block while one is open, else the process's
// built-in record.
TVideoWallInfo* GetVideoWallInfo();
void SetVideoWallInfo(TVideoWallInfo* info);
// Opens the shared block; with createWhenAbsent (the applet) a missing block is
// created and filled with this process's record. A division given by /ARRAY is
// published into an existing block.
void OpenVideoWallShare(bool createWhenAbsent);
// Lets go of the block this process opened and goes back to the built-in
// record.
void CloseVideoWallShare();
// Program start-up: takes /ARRAY into the built-in record, then opens the
// share (creating it when isLibrary: the applet).
void InitVideoWall(bool isLibrary);

// The tile size on the primary screen.
int TileWidth();
int TileHeight();
// Moves a top-level widget to the centre of the first tile of the primary
// screen, by its frame: again once it is shown and its frame is known.
void CenterOnTile(QWidget& control);

}  // namespace zelvix::netdata
