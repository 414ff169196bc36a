// The geometry and time window of a cycle, and its time bar: plain functions
// of the settings, the font metrics and the clock, so that every frame can
// recompute them and tests can give them any moment.
#pragma once

#include <QtGui/QImage>

#include <vector>

#include "platform/canvas/TextLayout.h"
#include "platform/time/TimeZoneInfo.h"
#include "viewer/cycle/GridData.h"
#include "viewer/settings/DisplaySettings.h"

namespace zelvix::viewer {

// The start of the half hour that holds base moved on by preTime minutes.
// Counted in whole seconds: a moment exactly on a half hour starts that half
// hour, which a floating-point product by 48 can put into the one before.
TDateTime HalfHourStart(TDateTime base, int preTime);

// The height of one row in the main font: "Mj" with the bevel frame and a
// margin.
int MainRowHeight(const TDisplaySettings& settings, const platform::TextMetrics& metrics);

// Fills the grid's column geometry and its window from the settings and the
// current local and UTC times.
void CalcGridGeometry(TGridData& grid, const TDisplaySettings& settings,
                      const platform::TextMetrics& metrics, TDateTime nowLocal, TDateTime nowUtc);

// The labels of the time bar's cells, one per half-hour column that fits
// into width from the program column on, local times in zone. The first
// daylight change met moves the labels on (or back) by the difference of the
// zone's biases, so that they show the clock. A label in the hour that the
// spring change skips counts as daylight time: the bar moves on past it
// rather than show a time the clock never reads.
std::vector<TDateTime> TimeBarTimes(TDateTime localStart, int programLeft, int blockWidth,
                                    int width, const platform::TIME_ZONE_INFORMATION& zone);

// Paints the time bar into bitmap (made Width wide and one row high): the
// clock background, then one cell per label from the program column on.
void PaintTimeBar(QImage& bitmap, const TGridData& grid, const TDisplaySettings& settings,
                  const platform::TextMetrics& metrics, const std::vector<TDateTime>& times);

}  // namespace zelvix::viewer
