// The channel-guide display component: the settings it draws with, its back
// buffer and the cycle it shows. The main form creates, starts, stops and
// frees it, all on the GUI thread.
#pragma once

#include <QEvent>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/profile/Profile.h"
#include "viewer/channels/ChannelData.h"
#include "viewer/channels/DisplayData.h"
#include "viewer/channels/MessageData.h"
#include "viewer/channels/Pictures.h"
#include "viewer/cycle/FrameCompose.h"
#include "viewer/cycle/GridData.h"
#include "viewer/cycle/GridDisplay.h"
#include "viewer/cycle/MeasureCache.h"
#include "viewer/display/DisplayComponent.h"
#include "viewer/display/StopState.h"
#include "viewer/display/TickSchedule.h"
#include "viewer/header/Header.h"
#include "viewer/header/HeaderRows.h"
#include "viewer/listings/ListingLoader.h"
#include "viewer/rows/ChannelRow.h"
#include "viewer/rows/DebugMarker.h"
#include "viewer/rows/RowBuild.h"
#include "viewer/rows/RowWorkers.h"
#include "viewer/settings/DisplaySettings.h"

namespace zelvix::platform {
class IniDocument;
}

namespace zelvix::viewer {

class TListingDatabase;

// Posted to the owning form on a right click, which then starts the update
// client; the number of the private window message the form listens for.
inline constexpr int kRunClientMessage = 0x800;
inline constexpr QEvent::Type kRunClientEvent =
    static_cast<QEvent::Type>(QEvent::User + kRunClientMessage);

// The settings file: the switch INI, else "zelvix.ini"; a name without a
// folder part lies in the settings folder.
std::string GetZelvixIniFile();

// Loads a picture file through the picture framework: a null image when the
// file holds no picture it can read. A transparency mask becomes the alpha.
QImage LoadPictureImage(const std::string& fileName);

// The name of the event that tells the update client that the guide lacks
// listings.
inline constexpr std::string_view kDisplayErrorEvent = "ZelvixDisplayError";
// More channels than this without data raise the display error.
inline constexpr int kDisplayErrorChannels = 4;

// Ticks run on the GUI thread from a TTickSchedule.
class TZelvix : public TGraphicComponent, private TFrameSource {
 public:
  TZelvix(TGraphicComponentRegistry* Registry, QWidget* Owner);
  ~TZelvix() override;

  // Reads the settings, makes the back buffer and builds the first cycle.
  void StartDisplay() override;
  // Frees what StartDisplay made; harmless when repeated.
  void StopDisplay() override;
  void Pause() override;
  void Resume() override;
  void FastUpdate() override;
  void PlainHook() override {}

  // The row workers hand out no further rows; false when one still paints
  // after waitMs: the display must then not be stopped or freed (what the
  // worker reads would go), and the caller ends the process instead.
  bool EndRowWorkers(int waitMs);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  // Tests reach the steps of a cycle and its state through the probe.
  friend class TZelvixProbe;

  void LoadDisplaySettings();
  void LoadDatabaseSettings();
  // The back buffer becomes Width x Height, black.
  void ResetBackBuffer();
  // Builds a cycle's rows and time bar: the settings again (and a back buffer
  // of the size they give), the geometry and window, the messages, every
  // channel's row (front bitmaps, or back ones for the next grid) and the
  // time bar into timeBar.
  void InitDisplay(TGridData& Grid, bool IsNext, QImage& TimeBar);
  void CalcGeometry(TGridData& Grid);
  // The display list of Grid and its pages, with Messages as the cycle's
  // chosen messages.
  void BuildGridDisplay(TGridData& Grid, const std::vector<TMessageData*>& Messages, bool IsNext);
  // The bitmap of an item of the next grid (IsNext) or the grid on screen,
  // as it is now, or none; Height receives the item's height. It waits for
  // nothing and paints nothing: a channel's row still owed to the grid gives
  // none (WaitForItemRow takes it first where a frame needs it).
  const QImage* GetItemBitmap(int Index, bool IsNext, int& Height);
  // For an item that is a channel's row still owed to the grid: waits for
  // its worker within what is left of the tick's time for rows, or without
  // workers paints it here. A row not done by then has its place noted as
  // left empty (a later whole frame shows it). Nothing for other items.
  void WaitForItemRow(int Index, TWhichGrid which);
  // The messages of Grid's message order; returns their total height.
  int CollectMessages(std::vector<TMessageData*>& List, const TGridData& Grid) const;
  // Composes one frame into Frame: the whole frame, or, when the page area
  // has only moved on since the frame before, the rows that come in. true
  // when it holds a frame to show.
  bool ComposeFrame(TGridData& Grid, TRollingFrame& Frame, const QImage& TimeBar);
  void StartScreenPause();
  bool BuildNewGrid();
  void SwapGrids();

  // Rows are painted when a frame first needs them and, meanwhile, a few at
  // every tick, so that no tick waits for a whole cycle's rows. Off: every
  // row is painted within the cycle build.
  void SetRowsOnDemand(bool onDemand) { rowsOnDemand_ = onDemand; }
  // Paints every row still owed to the grid on screen and the next grid.
  void FinishRows();
  // Rows still owed to the grid.
  size_t PendingRows(TWhichGrid grid) const { return rows_.Remaining(grid); }
  // Worker threads that paint the rows of a cycle build meanwhile; 0: the
  // GUI thread paints them all.
  void SetRowThreads(int threads) { rowThreads_ = std::max(threads, 0); }
  // Rows that reached their grid painted by a worker thread, since start.
  size_t RowsFromWorkers() const { return rows_.FromWorkers(); }

  // Reads a channel's listings for its row, on whichever thread paints the
  // row; LoadListings unless replaced (a reader that takes its time).
  using TListingReader = std::function<void(TChannelData&, const TListingContext&)>;
  void SetListingReader(TListingReader reader) { readListings_ = std::move(reader); }

  // On: every frame is composed whole, as the reference of the frames
  // whose page area scrolls and takes only its new rows.
  void SetComposeWholeFrames(bool whole) { composeWhole_ = whole; }
  // On: a tick waits for every row it needs for as long as the row takes,
  // instead of leaving its place empty after the tick's time for rows; what
  // a frame shows then does not depend on how busy the machine is.
  void SetWaitForEveryRow(bool wait) { waitForEveryRow_ = wait; }

  // The random source of the message choice and the page filling.
  void SetRandomSource(TRandomSource random) { random_ = std::move(random); }

  // Whether a tick is waiting on the timer.
  bool TickPending() const { return tickSchedule_.Pending(); }
  int TickCount() const { return ticks_; }
  // Pixels the ticks have scrolled the pages by since start.
  int64_t ScrolledPixels() const { return scrolled_; }
  int PageHeight() const { return pageHeight_; }
  const TChannelList& Channels() const { return channels_; }
  const TMessageList& Messages() const { return messages_; }
  TGridData* CurrentGrid() const { return grid_.get(); }
  TGridData* NextGrid() const { return nextGrid_.get(); }
  // The time bars of the grid on screen (front) and the next grid (back),
  // or null outside start and stop.
  TDisplayData* TimeBars() const { return timeBars_.get(); }
  const TGridDisplay* ScrollState() const { return state_.get(); }

  const TDisplaySettings& Settings() const { return settings_; }
  // The frame last composed, rows in order, or null outside start and stop.
  const QImage* BackBuffer() const;
  int Method() const { return method_; }
  const std::string& Alias() const { return alias_; }

 private:
  // The frame source of the page area.
  TGridData& Grid(bool next) override { return next ? *nextGrid_ : *grid_; }
  const QImage* ItemBitmap(int index, bool next, int& height) override {
    WaitForItemRow(index, WhichGrid(next));
    return GetItemBitmap(index, next, height);
  }
  void NeedNextGrid() override { BuildNewGrid(); }
  bool PageFurther(bool next) override;
  bool IsStopping() const override { return stop_.IsStopping(); }

  // The text measures of the grid geometry, which every frame takes again.
  std::unique_ptr<TMeasureCache> measures_;
  // The steps of ComposeFrame. The header rows into BackBuffer, or those of
  // the frame before where they would be the same; false when the frame is
  // to end (the weather store failed).
  bool ComposeHeader(const TGridData& Grid, QImage& BackBuffer, const QImage& TimeBar,
                     THeaderLayout& Layout);
  // The messages of the frame, the scroll state (made at the first frame),
  // the page height and Grid's display list; false when the display stops.
  bool PrepareScrollState(TGridData& Grid, const QImage& TimeBar, int FrameHeight);
  // Moves the scroll state on; at the end of the cycle, the grid is built
  // again or the next grid takes its place, and false: no frame this time.
  bool StepPage(TGridData& Grid);
  // The page area from Top down: only the rows that come in when it has only
  // scrolled since the frame before, else whole.
  void ComposePageArea(TGridData& Grid, TRollingFrame& Frame, int Top, QRgb Background);
  // Brings the frame just composed to the window: a page area that only
  // moved on is scrolled there and only its new rows are painted.
  void PresentFrame();
  // Something that the page area is drawn from has changed: the next frame
  // is composed whole.
  void FrameSourceChanged() { ++frameSources_; }
  void Marker(std::string_view letter);
  void RaiseDisplayError(int missing);

  // Paints a row of build; safe on any thread for distinct channels.
  bool DrawRow(const TRowBuild& build, size_t channel);
  TRowBuilds rows_;
  // How the paging treats a row a worker has not painted yet: it stops
  // there (None), waits for it within the tick's time for rows and then
  // stops (Wait), or after that wait pages it with the height its channel's
  // row had last (Force).
  enum class TRowWait { None, Wait, Force };
  // Pages Grid on as far as wait lets it, or until enough; true when it
  // paged something.
  bool PageOn(TGridData& Grid, TWhichGrid which, TRowWait wait,
              const std::function<bool()>& enough = {});
  std::optional<int> PagingHeight(TGridData& Grid, TWhichGrid which, int Index, TRowWait wait);
  // Milliseconds of the tick's time for rows still left; below 0: as long
  // as a row takes.
  int RowWaitLeft() const;
  bool waitForEveryRow_ = false;
  std::chrono::steady_clock::time_point rowWaitUntil_{};
  // The item where the frames last found a grid's paging waiting for a row,
  // and since when.
  struct TPagingFrontier {
    const TGridData* grid = nullptr;
    int item = -1;
    std::chrono::steady_clock::time_point since;
  } frontier_;
  // The height of each channel's row as last seen: a row needed before it
  // is painted is paged with it.
  std::vector<int> rowHeights_;
  // A channel's row of one of the grids.
  struct TRowPlace {
    TWhichGrid grid = TWhichGrid::OnScreen;
    size_t channel = 0;
    bool operator==(const TRowPlace&) const = default;
  };
  // Rows a frame left empty while a worker painted them.
  std::vector<TRowPlace> rowsLeftOut_;
  // The place of the row that the item of the grid shows, or none for an
  // item that is not a channel's row.
  std::optional<TRowPlace> RowPlaceOf(int Index, TWhichGrid which) const;
  bool LeftOut(const TRowPlace& place) const;
  // The channel's bitmap that holds the row of place.
  const QImage& RowBitmap(const TRowPlace& place) const;
  // The rows left out that are done since: the next frame is whole. true
  // when there were any.
  bool TakeRowsLeftOut();
  // The frame draws only the pixels that scroll in.
  bool drawingBand_ = false;
  bool rowsOnDemand_ = true;
  int rowThreads_ = TRowWorkers::DefaultThreads();
  TListingReader readListings_;
  // Listing reads from the database, one at a time.
  std::mutex databaseReads_;

  TDisplaySettings settings_;
  // The last notes on replaced settings, logged when they change.
  std::vector<std::string> settingsNotes_;
  TPictureCache pictures_{LoadPictureImage};
  // The marker of the last composed frame, painted with it.
  std::string frameMarker_;
  TMessageChoice messageChoice_;
  TChannelList channels_;
  TMessageList messages_;
  std::vector<TMessageData*> frameMessages_;
  std::unique_ptr<TGridData> grid_;
  std::unique_ptr<TGridData> nextGrid_;
  std::unique_ptr<TGridDisplay> state_;
  TDateTime lastTimeBarStart_ = 0;
  int pageHeight_ = 0;
  int bannerHeight_ = 0;
  TTickSchedule tickSchedule_;
  int ticks_ = 0;
  int64_t scrolled_ = 0;
  TDebugMarker marker_;
  TStopState stop_;
  TRowDrawing rowDrawing_;
  TRandomSource random_;
  std::unique_ptr<TRollingFrame> screen_;
  bool composeWhole_ = false;
  // Counts the changes to what the page area is drawn from.
  uint64_t frameSources_ = 0;
  // What the last frame's page area showed.
  std::optional<TPageAreaShown> pageAreaShown_;
  // What the last composed frame changed: the page area whole or scrolled by
  // some pixels, and the header rows.
  struct TFrameChange {
    bool whole = true;
    int scrolled = 0;
    bool header = false;
  } frameChange_;
  // The rows that come in at a scroll.
  QImage band_;
  std::unique_ptr<TDisplayData> timeBars_;
  // The header rows the back buffer holds since the frame before.
  THeaderRowsCache headerRows_;
  int method_ = 0;
  std::string alias_ = "zelvix";
  // The listings' reader of the data source, made only when the method reads
  // the database.
  std::unique_ptr<TListingDatabase> listingDatabase_;
};

}  // namespace zelvix::viewer
