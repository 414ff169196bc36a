// Time shifts (signed minutes added to listing times) as the applet shows and
// reads them in its time-shift spin edits: hours and minutes, "-1:30" for -90.
#pragma once

#include <string>
#include <string_view>

namespace zelvix::applet {

// "-" for a negative shift, then hours ":" two-digit minutes.
std::string TimeShiftToText(int minutes);
// The trimmed text: a leading "-" makes the shift negative; without ":" the
// rest is minutes, with it hours before and minutes after. A part that is no
// number counts 0; a shift beyond the integer range (also one of more digits
// than 32 bits hold) stops at its end, and limited (when given) says whether
// it did.
int TimeShiftFromText(std::string_view text, bool* limited = nullptr);

}  // namespace zelvix::applet
