// Sample channel documents for the demo and the benchmarks: whole days of
// programs of varied lengths, types, ratings and details, the same for the
// same channel id and days every time.
#pragma once

#include <string>
#include <string_view>

#include "platform/time/Clock.h"

namespace zelvix::tools {

// The listing document of channel id from the local midnight of firstDay for
// days days, its programs in local time, valid until the end of the last day;
// stamped with stampUtc.
std::string SampleListingDocument(std::string_view id, platform::TDateTime firstDay, int days,
                                  platform::TDateTime stampUtc);

// A long listing of bare programs: count programs of one minute each from the
// local midnight of firstDay, latest first with reverse (as a file writer may
// put them), valid until the last one ends; stamped with stampUtc.
std::string MinuteListingDocument(std::string_view id, platform::TDateTime firstDay, int count,
                                  bool reverse, platform::TDateTime stampUtc);

}  // namespace zelvix::tools
