#include "viewer/display/Zelvix.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <chrono>

#include "common/log/Debug.h"
#include "common/params/Params.h"
#include "common/pictures/Graphic.h"
#include "common/settings/IniPath.h"
#include "common/settings/SettingsFiles.h"
#include "common/shm/FileMapping.h"
#include "common/time/DateUtils.h"
#include "platform/canvas/Canvas.h"
#include "platform/profile/Profile.h"
#include "platform/shm/NamedEvent.h"
#include "platform/time/TimeZoneInfo.h"
#include "viewer/cycle/Geometry.h"
#include "viewer/cycle/Paging.h"
#include "viewer/header/Header.h"
#include "viewer/listings/ListingDatabase.h"
#include "viewer/listings/ListingLoader.h"

namespace zelvix::viewer {

namespace {

constexpr std::string_view kIniSwitch = "INI";
constexpr std::string_view kDefaultIniFile = "zelvix.ini";
constexpr std::string_view kDefaultAlias = "zelvix";
// How long a tick waits in all for rows that workers paint: a row not done
// by then is left out of the frame (or paged with a height it may not have)
// and comes in a later one. Rows take some milliseconds each; a longer wait
// would show as a jerk of the scroll, and on a busy machine the tick's own
// work comes on top of it.
constexpr int kFrameRowWaitMs = 50;
// How long the frames show the page area empty below a row that is not
// painted yet (its height unknown, in a program method of rows of their own
// heights) before they page it with the height its channel's row had last.
constexpr auto kPlaceKeptFor = std::chrono::milliseconds(500);

platform::IniDocument LoadSettingsFile() {
  try {
    return platform::IniDocument::Load(GetZelvixIniFile());
  } catch (const std::exception& e) {
    // An unreadable file draws like a missing one: the guide keeps running.
    common::Debug().Log(std::string("Exception: ") + e.what());
    return platform::IniDocument();
  }
}

}  // namespace

std::string GetZelvixIniFile() {
  std::string fileName = common::GetSwitchValue(kIniSwitch, "");
  if (fileName.empty()) fileName = kDefaultIniFile;
  if (fileName.find_first_of("/\\") == std::string::npos)
    fileName = common::GetIniPath() + fileName;
  return fileName;
}

QImage LoadPictureImage(const std::string& fileName) {
  common::TPicture picture;
  common::LoadPicture(picture, fileName);
  if (picture.Empty()) return {};
  const common::TPaletteBitmap& bitmap = picture.Graphic()->Bitmap;
  return PictureWithMask(bitmap.Image, bitmap.Mask);
}

TZelvix::TZelvix(TGraphicComponentRegistry* Registry, QWidget* Owner)
    : TGraphicComponent(Registry, Owner),
      rows_([this](const TRowBuild& build, size_t channel) { return DrawRow(build, channel); },
            [this](int missing) {
              if (missing > kDisplayErrorChannels) RaiseDisplayError(missing);
            },
            [this] { return IsStopping(); },
            [this](size_t channel) { channels_[channel]->SwapBitmaps(); }),
      tickSchedule_([this] { FastUpdate(); },
                    [this] {
                      const uint32_t now = platform::GetTickCount();
                      return NextTickDelay(now, state_ ? state_->lastTick : now, settings_.speed,
                                           settings_.maxScroll, state_ && state_->paused);
                    },
                    [this] { return stop_.IsStopping(); }),
      random_(DefaultRandomSource()) {
  // The paint covers every pixel: the form's background is not painted
  // beneath it first, which would cost a whole frame every tick.
  setAttribute(Qt::WA_OpaquePaintEvent);
  LoadDatabaseSettings();
}

TZelvix::~TZelvix() {
  stop_.SetDestroying();
  tickSchedule_.Stop();
  // Row workers read the channels and pictures, which go before the builds.
  rows_.Reset();
}

void TZelvix::LoadDatabaseSettings() {
  const platform::IniDocument ini = LoadSettingsFile();
  method_ = ini.ReadInteger(common::kSectionDatabase, common::kKeyMethod, 0);
  alias_ = ini.ReadString(common::kSectionDatabase, common::kKeyAlias, kDefaultAlias);
  // Only made here; the first query connects.
  if (method_ == common::kListingMethodDatabase)
    listingDatabase_ = std::make_unique<TListingDatabase>(alias_);
}

void TZelvix::LoadDisplaySettings() {
  std::vector<std::string> notes;
  int screens = kMaxBufferSide;
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    screens = screen->virtualSize().width();
  ReadDisplaySettings(LoadSettingsFile(), width(), height(), settings_, &notes, screens);
  // Once per change, not at every cycle.
  if (notes != settingsNotes_) {
    for (const std::string& note : notes)
      common::Debug().Log(note);
    settingsNotes_ = std::move(notes);
  }
}

void TZelvix::StartDisplay() {
  common::Debug().Log("StartDisplay");
  // No row worker of an earlier start may paint into the channels replaced.
  rows_.Reset();
  LoadDisplaySettings();
  LoadChannels(LoadSettingsFile(), channels_);
  screen_ = std::make_unique<TRollingFrame>();
  ResetBackBuffer();
  timeBars_ = std::make_unique<TDisplayData>();
  grid_ = std::make_unique<TGridData>();
  nextGrid_ = std::make_unique<TGridData>();
  nextGrid_->newGrid = 1;
  InitDisplay(*grid_, /*IsNext=*/false, timeBars_->front);
  tickSchedule_.Start();
}

void TZelvix::StopDisplay() {
  common::Debug().Log("StopDisplay");
  tickSchedule_.Stop();
  frameMessages_.clear();
  rows_.Reset();
  rowsLeftOut_.clear();
  grid_.reset();
  nextGrid_.reset();
  screen_.reset();
  timeBars_.reset();
  pageAreaShown_.reset();
  FrameSourceChanged();
}

void TZelvix::Pause() {
  tickSchedule_.Stop();
}

void TZelvix::Resume() {
  if (screen_ == nullptr) return;
  tickSchedule_.Start();
}

void TZelvix::Marker(std::string_view letter) {
  if (marker_.DrawDebugMarker(letter, common::Debug().Enabled())) update();
}

void TZelvix::FastUpdate() {
  ++ticks_;
  if (!state_) state_ = std::make_unique<TGridDisplay>(platform::GetTickCount());
  common::TDebug& log = common::Debug();
  Marker("F");
  const uint32_t begin = platform::GetTickCount();
  rowWaitUntil_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFrameRowWaitMs);
  log.Log("FastUpdate:Begin");
  if (screen_ && !screen_->Image().isNull() && grid_) {
    if (state_->paused) {
      if (!PauseOver(platform::GetTickCount(), state_->pauseStart, settings_.screenPause,
                     settings_.pauseType)) {
        // A standing picture is the best time for the rows still owed.
        if (rows_.Owing())
          rows_.Continue(std::max(1, TickInterval(settings_.speed, settings_.maxScroll) / 2));
        // The picture stands, not an empty place: a row that comes now
        // fills its place in a frame composed where the pages stand.
        if (TakeRowsLeftOut() && ComposeFrame(*grid_, *screen_, timeBars_->front)) {
          frameMarker_ = marker_.Marker();
          PresentFrame();
        }
        return;
      }
      log.Log("Screen Resume");
      state_->EndPause();
      state_->StampTick(platform::GetTickCount());
    }
    const uint32_t now = platform::GetTickCount();
    const uint32_t elapsed = TicksSince(now, state_->lastTick);
    const TScrollStep step =
        ScrollStep(now, state_->lastTick, settings_.speed, settings_.maxScroll);
    const int pixels = step.pixels;
    log.Log("Scrolling by " + std::to_string(pixels) + " pixels for " + std::to_string(elapsed) +
            "ms");
    state_->StampTick(step.stamp);
    scrolled_ += pixels;
    state_->offset += pixels;
    Marker("G");
    if (ComposeFrame(*grid_, *screen_, timeBars_->front)) {
      // The frame shows the step the tick reached, as the marker says.
      frameMarker_ = marker_.Marker();
      PresentFrame();
    }
  }
  // Rows owed to the grids, within half a tick interval, and the paging
  // that waited for them.
  if (rows_.Owing())
    rows_.Continue(std::max(1, TickInterval(settings_.speed, settings_.maxScroll) / 2));
  if (grid_) PageOn(*grid_, TWhichGrid::OnScreen, TRowWait::None);
  if (nextGrid_) PageOn(*nextGrid_, TWhichGrid::Next, TRowWait::None);
  TakeRowsLeftOut();
  log.Log("FastUpdate:End " + std::to_string(TicksSince(platform::GetTickCount(), begin)) + "ms");
  Marker("");
}

bool TZelvix::TakeRowsLeftOut() {
  if (rowsLeftOut_.empty()) return false;
  const size_t before = rowsLeftOut_.size();
  std::erase_if(rowsLeftOut_,
                [&](const TRowPlace& row) { return !rows_.Pending(row.grid, row.channel); });
  if (rowsLeftOut_.size() == before) return false;
  // A frame that scrolls paints only the rows that come in: the places left
  // empty are filled by a whole frame.
  FrameSourceChanged();
  return true;
}

bool TZelvix::EndRowWorkers(int waitMs) {
  return rows_.EndWorkers(waitMs);
}

void TZelvix::PresentFrame() {
  const QImage& frame = screen_->Image();
  const int top = screen_->Top();
  // A window of another size shows the frame stretched.
  if (frameChange_.whole || frame.size() != size()) {
    update();
    return;
  }
  // Where the window's pixels can be moved, only the new rows are painted;
  // elsewhere the scroll paints the whole area again.
  if (frameChange_.scrolled > 0)
    scroll(0, -frameChange_.scrolled, QRect(0, top, width(), height() - top));
  if (frameChange_.header) update(0, 0, width(), top);
}

const QImage* TZelvix::BackBuffer() const {
  if (!screen_) return nullptr;
  return &screen_->InOrder();
}

void TZelvix::ResetBackBuffer() {
  headerRows_.Forget();
  pageAreaShown_.reset();
  FrameSourceChanged();
  if (!screen_) return;
  screen_->Reset(QSize(settings_.width, settings_.height));
}

void TZelvix::CalcGeometry(TGridData& Grid) {
  if (!measures_) measures_ = std::make_unique<TMeasureCache>(platform::FontTextMetrics());
  CalcGridGeometry(Grid, settings_, *measures_, platform::Now(), platform::NowUtc());
}

void TZelvix::RaiseDisplayError(int missing) {
  common::Debug().Log("Got " + std::to_string(missing) + " channels with no data");
  try {
    // Held only for the moment of the signal: the update client holds the
    // event while it runs, and without a client the signal is lost.
    auto event = platform::NamedEvent::Create(kDisplayErrorEvent, /*manualReset=*/true,
                                              /*initialState=*/false);
    if (event) event->Set();
  } catch (const std::exception&) {
    // Without the event nobody would hear the signal: it is let go.
  }
}

void TZelvix::InitDisplay(TGridData& Grid, bool IsNext, QImage& TimeBar) {
  common::Debug().Log("InitDisplay");
  if (measures_) measures_->Clear();
  FrameSourceChanged();
  LoadDisplaySettings();
  if (screen_ && screen_->Image().size() != QSize(settings_.width, settings_.height))
    ResetBackBuffer();
  CalcGeometry(Grid);

  auto build = std::make_unique<TRowBuild>();
  build->geometry = std::make_unique<TGridData>(Grid.Geometry());
  build->bitmaps = IsNext ? TRowBitmaps::Back : TRowBitmaps::Front;
  build->ini = LoadSettingsFile();
  build->paint = settings_.Paint();
  build->gmtMode = settings_.gmtMode;
  frameMessages_.clear();
  pictures_.BeginBuild();
  const TPictureLoader loadPicture = [this](const std::string& file) {
    return pictures_.Load(file);
  };
  messageChoice_ = LoadMessages(build->ini, Grid, build->paint, loadPicture, random_, messages_);

  platform::TIME_ZONE_INFORMATION zone;
  platform::GetTimeZoneInformation(zone);

  // The workers paint the rows, the grid on screen's first, while the
  // guide scrolls; the frames take them as they are done. Off: every row is
  // painted within the build, on this thread.
  rows_.SetThreads(rowsOnDemand_ ? rowThreads_ : 0);
  rows_.Begin(std::move(build), channels_.size());  // the build before owes no rows
  if (rowHeights_.size() != channels_.size()) rowHeights_.assign(channels_.size(), 0);
  if (!rowsOnDemand_) rows_.Finish(WhichGrid(IsNext));

  PaintTimeBar(
      TimeBar, Grid, settings_, platform::FontTextMetrics(),
      TimeBarTimes(Grid.localStart, Grid.programLeft, Grid.blockWidth, settings_.width, zone));
  update();
}

bool TZelvix::DrawRow(const TRowBuild& build, size_t channel) {
  const TPictureLoader loadPicture = [this](const std::string& file) {
    return pictures_.Load(file);
  };
  // The zone follows the programs' times as they are read: one per row.
  common::TDSTInfo zone = build.geometry->daylightInfo;
  const TListingContext listings{build.ini, build.gmtMode, zone, listingDatabase_.get()};
  const TRowContext context{build.paint, rowDrawing_, loadPicture, [&](TChannelData& data) {
                              // One database read at a time; files need no turn.
                              std::unique_lock lock(databaseReads_, std::defer_lock);
                              if (listingDatabase_ != nullptr) lock.lock();
                              if (readListings_)
                                readListings_(data, listings);
                              else
                                LoadListings(data, listings);
                            }};
  return DrawChannelRow(*build.geometry, *channels_[channel],
                        /*ForNextGrid=*/build.bitmaps == TRowBitmaps::Back, context);
}

void TZelvix::FinishRows() {
  rows_.Finish(TWhichGrid::OnScreen);
  rows_.Finish(TWhichGrid::Next);
}

int TZelvix::CollectMessages(std::vector<TMessageData*>& List, const TGridData& Grid) const {
  List.clear();
  int total = 0;
  for (const int index : Grid.messageOrder) {
    if (index < 0 || index >= int(messages_.size())) continue;
    List.push_back(messages_[size_t(index)].get());
    total += List.back()->front.height();
  }
  return total;
}

std::optional<TZelvix::TRowPlace> TZelvix::RowPlaceOf(int Index, TWhichGrid which) const {
  const TGridData* grid = IsNextGrid(which) ? nextGrid_.get() : grid_.get();
  const TDisplayItem* item = grid ? grid->Item(Index) : nullptr;
  if (item == nullptr || item->kind != kItemChannel || item->index < 0 ||
      item->index >= int(channels_.size()))
    return std::nullopt;
  return TRowPlace{which, size_t(item->index)};
}

bool TZelvix::LeftOut(const TRowPlace& place) const {
  return std::find(rowsLeftOut_.begin(), rowsLeftOut_.end(), place) != rowsLeftOut_.end();
}

const QImage& TZelvix::RowBitmap(const TRowPlace& place) const {
  const TChannelData& channel = *channels_[place.channel];
  return IsNextGrid(place.grid) ? channel.back : channel.front;
}

void TZelvix::WaitForItemRow(int Index, TWhichGrid which) {
  const std::optional<TRowPlace> place = RowPlaceOf(Index, which);
  if (!place) return;
  const bool leftOut = LeftOut(*place);
  // Not shown in a frame that draws only the rows that scroll in (see
  // GetItemBitmap): nothing to wait for.
  if (leftOut && drawingBand_) return;
  // A row that a worker paints for long (its listing is slow to read) is not
  // waited for: the frame leaves its place empty, and takes the row when it
  // is done. A place left empty before is not waited for again.
  if (rows_.Pending(place->grid, place->channel) &&
      !rows_.Take(place->grid, place->channel, leftOut ? 0 : RowWaitLeft())) {
    if (!leftOut) rowsLeftOut_.push_back(*place);
    return;
  }
  if (place->channel < rowHeights_.size()) rowHeights_[place->channel] = RowBitmap(*place).height();
}

const QImage* TZelvix::GetItemBitmap(int Index, bool IsNext, int& Height) {
  TGridData* grid = IsNext ? nextGrid_.get() : grid_.get();
  const TDisplayItem* item = grid ? grid->Item(Index) : nullptr;
  if (item == nullptr) return nullptr;
  const QImage* bitmap = nullptr;
  switch (item->kind) {
    case kItemBlank:
      Height = item->height;
      return nullptr;
    case kItemPageBreak:
    case kItemGap:
      Height = 0;
      return nullptr;
    case kItemChannel: {
      const std::optional<TRowPlace> place = RowPlaceOf(Index, WhichGrid(IsNext));
      if (!place) break;
      // A paged row keeps its place: a bitmap of another height is cut or
      // centred there.
      if (item->height > 0) Height = item->height;
      // A row still owed is not read. Nor is one whose place the frames
      // before drew empty, in a frame that paints only the pixels that come
      // in: it would show there only below that empty part. It comes whole,
      // in a whole frame, once the tick has seen it done.
      if (rows_.Pending(place->grid, place->channel) || (drawingBand_ && LeftOut(*place)))
        return nullptr;
      const QImage& row = RowBitmap(*place);
      if (row.isNull()) return nullptr;
      if (item->height <= 0) Height = row.height();
      return &row;
    }
    case kItemTimeBar:
      if (timeBars_) bitmap = IsNext ? &timeBars_->back : &timeBars_->front;
      break;
    case kItemMessage:
    case kItemCollectedMessage: {
      if (messages_.empty()) break;
      const TMessageData* message = nullptr;
      if (item->kind == kItemMessage) {
        message = messages_[size_t(item->index) % messages_.size()].get();
      } else if (item->index >= 0 && item->index < int(frameMessages_.size())) {
        message = frameMessages_[size_t(item->index)];
      }
      if (message == nullptr) break;
      bitmap = &message->front;
      if ((message->flags & common::kMessageFlagTerminator) && bitmap->height() < pageHeight_) {
        Height = pageHeight_;
        return bitmap;
      }
      break;
    }
    default:
      break;
  }
  if (bitmap == nullptr || bitmap->isNull()) return nullptr;
  Height = bitmap->height();
  return bitmap;
}

void TZelvix::BuildGridDisplay(TGridData& Grid, const std::vector<TMessageData*>& Messages,
                               bool IsNext) {
  FrameSourceChanged();
  const TDateTime screenStart = grid_ ? grid_->windowStart : Grid.windowStart;
  bool withTimeBar = false;
  if (screenStart != lastTimeBarStart_ || settings_.alwaysTimeBar != 0) {
    lastTimeBarStart_ = screenStart;
    withTimeBar = true;
  }
  std::vector<int> chosen;
  for (const TMessageData* message : Messages) {
    int found = -1;
    for (size_t i = 0; i < messages_.size(); ++i)
      if (messages_[i].get() == message) found = int(i);
    chosen.push_back(found);
  }
  BuildDisplayItems(Grid, withTimeBar, int(channels_.size()), chosen);

  std::vector<TMessageSize> sizes;
  for (const auto& message : messages_)
    sizes.push_back(
        {message->front.height(), (message->flags & common::kMessageFlagTerminator) != 0});
  const TPagingSettings paging{pageHeight_, settings_.screenPause, settings_.screenBreak,
                               settings_.pauseType, messageChoice_.max};
  BeginPaging(Grid, paging, std::move(sizes), random_);
  frontier_ = {};
  // As far as the rows are painted: the rest is paged as they come, or when
  // the scroll reaches them.
  PageOn(Grid, WhichGrid(IsNext), TRowWait::None);
}

std::optional<int> TZelvix::PagingHeight(TGridData& Grid, TWhichGrid which, int Index,
                                         TRowWait wait) {
  const TDisplayItem* item = Grid.Item(Index);
  if (item == nullptr || item->kind != kItemChannel || item->index < 0 ||
      item->index >= int(channels_.size())) {
    int height = Grid.rowHeight;
    GetItemBitmap(Index, IsNextGrid(which), height);
    return height;
  }
  const size_t channel = size_t(item->index);
  if (rows_.Pending(which, channel)) {
    // Rows of one height are paged at once, painted or not.
    if (!common::IsVariableProgramMethod(settings_.programMethod)) return Grid.rowHeight;
    const int waitMs = wait == TRowWait::None ? 0 : RowWaitLeft();
    if (!rows_.Take(which, channel, waitMs)) {
      if (wait != TRowWait::Force) return std::nullopt;
      // Its place is needed now: the height its channel's row had last.
      const int last = channel < rowHeights_.size() ? rowHeights_[channel] : 0;
      return last > 0 ? last : Grid.rowHeight;
    }
  }
  const QImage& row = RowBitmap({which, channel});
  if (channel < rowHeights_.size()) rowHeights_[channel] = row.height();
  return row.isNull() ? Grid.rowHeight : row.height();
}

bool TZelvix::PageOn(TGridData& Grid, TWhichGrid which, TRowWait wait,
                     const std::function<bool()>& enough) {
  if (!Grid.paging) return false;
  const int before = Grid.PagedItems();
  ContinuePaging(
      Grid, [&](int index) { return PagingHeight(Grid, which, index, wait); }, enough);
  const bool progressed = !Grid.paging || Grid.PagedItems() != before;
  // The frames show the items paged since.
  if (progressed) FrameSourceChanged();
  return progressed;
}

bool TZelvix::PageFurther(bool next) {
  TGridData& grid = Grid(next);
  const TWhichGrid which = WhichGrid(next);
  if (!grid.paging) return false;
  const auto now = std::chrono::steady_clock::now();
  const int item = grid.PagedItems();
  if (frontier_.grid != &grid || frontier_.item != item) {
    // A row met for the first time is waited for within the tick's time.
    frontier_ = {&grid, item, now};
    return PageOn(grid, which, TRowWait::Wait);
  }
  if (now - frontier_.since < kPlaceKeptFor) return PageOn(grid, which, TRowWait::None);
  const bool forced =
      PageOn(grid, which, TRowWait::Force, [&] { return grid.PagedItems() > item; });
  PageOn(grid, which, TRowWait::None);
  return forced;
}

int TZelvix::RowWaitLeft() const {
  if (waitForEveryRow_) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      rowWaitUntil_ - std::chrono::steady_clock::now());
  return int(std::max<int64_t>(left.count(), 0));
}

void TZelvix::StartScreenPause() {
  if (settings_.screenPause <= 0) return;
  common::Debug().Log("Screen Pause");
  if (state_) state_->BeginPause(platform::GetTickCount());
}

bool TZelvix::BuildNewGrid() {
  if (grid_->nextBuilt) return false;
  common::TDebug& log = common::Debug();
  log.Log("SetScreenPause");
  StartScreenPause();
  log.Log("DrawChannels");
  InitDisplay(*nextGrid_, /*IsNext=*/true, timeBars_->back);
  log.Log("BuildMessages (OldGrid)");
  CollectMessages(frameMessages_, *grid_);
  log.Log("BuildMessages (NewGrid)");
  std::vector<TMessageData*> next;
  CollectMessages(next, *nextGrid_);
  log.Log("BuildGridDisplay");
  BuildGridDisplay(*nextGrid_, next, /*IsNext=*/true);
  grid_->nextBuilt = 1;
  log.Log("Done Building New Grid");
  return true;
}

void TZelvix::SwapGrids() {
  common::Debug().Log("Moving new to old page");
  FrameSourceChanged();
  // Nothing is painted or waited for here: a row of the next grid still
  // owed changes its channel's sides when it is done, and the frames leave
  // its place empty until then.
  rows_.Swap();
  std::erase_if(rowsLeftOut_,
                [](const TRowPlace& row) { return row.grid == TWhichGrid::OnScreen; });
  for (TRowPlace& row : rowsLeftOut_)
    row.grid = TWhichGrid::OnScreen;
  std::swap(grid_, nextGrid_);
  timeBars_->SwapBitmaps();
  for (size_t channel = 0; channel < channels_.size(); ++channel)
    if (!rows_.Pending(TWhichGrid::OnScreen, channel)) channels_[channel]->SwapBitmaps();
  grid_->nextBuilt = 0;
  grid_->newGrid = 0;
  nextGrid_->nextBuilt = 0;
  nextGrid_->newGrid = 1;
  nextGrid_->ClearDisplay();
}

bool TZelvix::ComposeHeader(const TGridData& Grid, QImage& BackBuffer, const QImage& TimeBar,
                            THeaderLayout& Layout) {
  const TPaintSettings& paint = settings_.Paint();
  try {
    const THeaderContent content = HeaderContent(paint.banner, platform::Now());
    if (const auto held = headerRows_.Held(BackBuffer, TimeBar, paint, Grid.programLeft, content)) {
      Layout = *held;
      return true;
    }
    headerRows_.Forget();
    // The header paints its own rows only; the page area paints every
    // pixel below them, so the frame is not filled twice.
    platform::Canvas canvas(&BackBuffer);
    platform::Canvas measure(nullptr);
    measure.font().name = settings_.fontName;
    measure.font().SetSize(settings_.mainSize);
    measure.font().style = platform::kFontBold;
    // The banner is laid out in the clock colours' font.
    cellpaint::ApplyColorData(measure, settings_.clockColors);
    const int headerHeight =
        (settings_.banner.empty() ? 0 : measure.TextHeight("Mj")) + TimeBar.height();
    canvas.SetClipRect(platform::Rect{0, 0, BackBuffer.width(), headerHeight});
    Layout = DrawHeader(canvas, TimeBar, paint, Grid.programLeft, content);
    headerRows_.Painted(TimeBar, paint, Grid.programLeft, content, Layout);
    frameChange_.header = true;
    return true;
  } catch (const common::EAbort&) {
    return false;
  }
}

bool TZelvix::PrepareScrollState(TGridData& Grid, const QImage& TimeBar, int FrameHeight) {
  CollectMessages(frameMessages_, Grid);
  if (IsStopping()) return false;
  if (!state_) state_ = std::make_unique<TGridDisplay>(platform::GetTickCount());
  if (state_->firstFrame) {
    state_->firstFrame = 0;
    state_->offset = TimeBar.height();
  }
  pageHeight_ = FrameHeight - TimeBar.height() - bannerHeight_;

  if (Grid.displayList.empty()) {
    Marker("B");
    BuildGridDisplay(Grid, frameMessages_, state_->newGrid != 0);
  }
  return true;
}

bool TZelvix::StepPage(TGridData& Grid) {
  common::TDebug& log = common::Debug();
  const TWhichGrid which = &Grid == nextGrid_.get() ? TWhichGrid::Next : TWhichGrid::OnScreen;
  // The page on top must be paged as far as the scroll has moved it: a row
  // not painted by then takes its place with the height it has at hand.
  const int shown = state_->page;
  PageOn(Grid, which, TRowWait::Force, [&] {
    return PageClosed(Grid, shown) || (shown < int(Grid.pageHeights.size()) &&
                                       state_->offset < Grid.pageHeights[size_t(shown)]);
  });
  switch (AdvancePage(*state_, Grid, pageHeight_, platform::GetTickCount())) {
    case TPageStep::CycleEnd:
      state_->Reset(platform::GetTickCount());
      if (RecreateAtCycleEnd(Grid)) {
        log.Log("Re-Creating current grid display");
        StartScreenPause();
        InitDisplay(Grid, /*IsNext=*/false, timeBars_->front);
        CollectMessages(frameMessages_, Grid);
        BuildGridDisplay(Grid, frameMessages_, state_->newGrid != 0);
      } else {
        log.Log("Moving existing new grid into old grid");
        SwapGrids();
      }
      log.Log("Restart and Exit");
      state_->Reset(platform::GetTickCount());
      StartScreenPause();
      return false;
    case TPageStep::NewPage: {
      Marker("P");
      // Whether this page is the cycle's last is known once it is paged.
      const int page = state_->page;
      PageOn(Grid, which, TRowWait::Force, [&] { return PageClosed(Grid, page); });
      StartScreenPause();
      if (state_->page >= Grid.pageCount - 1 && !Grid.nextBuilt) BuildNewGrid();
      log.Log("Reset Page Offset for page #" + std::to_string(page) +
              ", pgstart=" + std::to_string(Grid.pageStarts[size_t(page)]) +
              ", pgheight=" + std::to_string(Grid.pageHeights[size_t(page)]));
      return true;
    }
    case TPageStep::Same:
      break;
  }
  return true;
}

void TZelvix::ComposePageArea(TGridData& Grid, TRollingFrame& Frame, int Top, QRgb Background) {
  QImage& BackBuffer = Frame.Image();
  const uint32_t now = platform::GetTickCount();
  // The diagnostic labels name screen places, so they need the whole area.
  const bool labels = common::Debug().Enabled();
  // A next grid built while this frame is drawn changes the sources: the
  // frame after it is composed whole.
  const TPageAreaShown shown{frameSources_,  &Grid,           state_->page,
                             state_->offset, state_->newGrid, Background};
  const bool scrolls =
      !composeWhole_ && !labels &&
      PageAreaOnlyScrolls(pageAreaShown_, shown, Frame.Top(), Top, BackBuffer.height() - Top);
  const int pixels = scrolls ? shown.offset - pageAreaShown_->offset : 0;
  if (scrolls) {
    if (pixels > 0) {
      if (band_.width() != BackBuffer.width() || band_.height() != pixels)
        band_ = QImage(BackBuffer.width(), pixels, QImage::Format_RGB32);
      drawingBand_ = true;
      struct TBandDrawn {
        bool& drawing;
        ~TBandDrawn() { drawing = false; }
      } bandDrawn{drawingBand_};
      DrawPageArea(band_, Top - (BackBuffer.height() - pixels), *state_, *this, now, Background);
      Frame.Scroll(band_);
    }
    frameChange_.whole = false;
    frameChange_.scrolled = pixels;
  } else {
    Frame.SetInOrder(Top);
    DrawPageArea(BackBuffer, Top, *state_, *this, now, Background, labels);
  }
  pageAreaShown_ = TPageAreaShown{shown.sources,  &Grid,           state_->page,
                                  state_->offset, state_->newGrid, Background};
}

bool TZelvix::ComposeFrame(TGridData& Grid, TRollingFrame& Frame, const QImage& TimeBar) {
  QImage& BackBuffer = Frame.Image();
  frameChange_ = TFrameChange{};
  if (BackBuffer.isNull() || IsStopping()) return true;
  CalcGeometry(Grid);
  THeaderLayout layout;
  if (!ComposeHeader(Grid, BackBuffer, TimeBar, layout)) return false;
  // Whatever way the frame ends, it writes below the header only.
  struct TKeepHeader {
    THeaderRowsCache& rows;
    const QImage& buffer;
    ~TKeepHeader() { rows.FrameEnded(buffer); }
  } keepHeader{headerRows_, BackBuffer};
  const QRgb background =
      platform::ToQRgb(cellpaint::ShadeColor(settings_.clockColors.background, 0));
  bannerHeight_ = layout.bannerHeight;
  Marker("M");

  if (!PrepareScrollState(Grid, TimeBar, BackBuffer.height()) || !StepPage(Grid)) return false;

  Marker("L");
  ComposePageArea(Grid, Frame, layout.gridTop, background);
  Marker("0");
  return !IsStopping();
}

void TZelvix::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (!screen_ || screen_->Image().isNull()) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  // Only what the paint asks for: after a scroll, the rows that came in.
  if (screen_->Image().size() == size()) {
    for (const QRect& area : event->region())
      screen_->Draw(painter, area);
  } else {
    painter.drawImage(rect(), screen_->InOrder());
  }
  const std::string& letter = marker_.Marker().empty() ? frameMarker_ : marker_.Marker();
  if (!letter.empty() && common::Debug().Enabled()) {
    // Only the corner cell, not a window-sized image.
    constexpr int kCorner = 64;
    QImage corner(kCorner, kCorner, QImage::Format_ARGB32_Premultiplied);
    corner.fill(Qt::transparent);
    platform::Canvas canvas(&corner);
    TDebugMarker shown;
    shown.DrawDebugMarker(letter, /*logOn=*/true);
    shown.Paint(canvas, {0, 0, kCorner, kCorner});
    painter.drawImage(width() - kCorner, height() - kCorner, corner);
  }
}

void TZelvix::mousePressEvent(QMouseEvent* event) {
  QWidget* owner = parentWidget();
  if (event->button() == Qt::RightButton && owner != nullptr && owner->isWindow()) {
    QCoreApplication::postEvent(owner, new QEvent(kRunClientEvent));
    return;
  }
  TGraphicComponent::mousePressEvent(event);
}

}  // namespace zelvix::viewer
