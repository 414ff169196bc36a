/*
 * Holds the spin edit's rules as free functions apart from any widget: reading a signed decimal
 * and limiting it, filtering typed characters, clamping a value, and reading or writing the value
 * through an optional conversion handler. TAutoRepeat is the one piece with state: Press arms it
 * and sets the first due tick, and each Poll that finds a click due moves the due tick on. Release
 * stops it. All tick arithmetic works on wrapping 32-bit milliseconds.
 */
#include "applet/controls/SpinRules.h"

#include <algorithm>

#include "common/utils/TextUtils.h"
#include "platform/text/Ansi.h"

namespace zelvix::applet {

namespace {

constexpr char kBackspace = '\b';
constexpr char kEnter = '\r';
constexpr char kDecimalSeparator = '.';

}  // namespace

// Example with limits 0..10: " -5 " trims to "-5", so negative is set, rest is "5" and number is
// -5. That is below 0, so the result is 0. A text of "-", "+-5" or "1.5" fails the digit test and
// gives nullopt.
std::optional<int> LimitedNumber(std::string_view text, int minimum, int maximum) {
  std::string_view rest = platform::TrimView(text);
  const bool negative = !rest.empty() && rest.front() == '-';
  if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) rest.remove_prefix(1);
  if (rest.empty() || rest.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  int64_t number = 0;
  // The cap keeps number at or below 2^40 after each digit, so number * 10 + 9 stays far inside 64
  // bits however many digits follow.
  for (char digit : rest)
    number = std::min(number * 10 + (digit - '0'), kBeyondAnyInt);
  if (negative) number = -number;
  // An in-range number gives nullopt, so a result always means the number was moved to a limit.
  if (number >= minimum && number <= maximum) return std::nullopt;
  return static_cast<int>(std::clamp<int64_t>(number, minimum, maximum));
}

bool IsValidSpinChar(char key, std::string_view extraValid, bool editorEnabled) {
  const auto byte = static_cast<unsigned char>(key);
  // The unsigned byte decides the control range, so bytes from 0x80 up count as printable. Such a
  // byte passes only if it is in extraValid.
  bool valid = (key >= '0' && key <= '9') || key == '+' || key == '-' || key == kDecimalSeparator ||
               (byte < 0x20 && key != kEnter) || extraValid.find(key) != std::string_view::npos;
  // With the editor disabled, '5' and '\b' are refused, but other control bytes such as tab still
  // pass.
  if (!editorEnabled && (key == kBackspace || byte >= 0x20)) valid = false;
  return valid;
}

int LimitSpinValue(int value, int minValue, int maxValue) {
  // The default limits of 0 and 0 leave every value unchanged.
  if (minValue == maxValue) return value;
  if (value < minValue) return minValue;
  if (value > maxValue) return maxValue;
  return value;
}

TSpinReading ReadSpinValue(const std::string& text, int minValue, const TSpinConversion& onGetInt) {
  TSpinReading reading;
  try {
    // The handler starts from intValue 0 and the current text. newText is set only when the
    // handler changed the text, so the caller rewrites the edit only then.
    if (onGetInt) {
      int intValue = 0;
      std::string strValue = text;
      onGetInt(intValue, strValue);
      if (strValue != text) reading.newText = std::move(strValue);
      reading.value = intValue;
    } else {
      reading.value = common::ParseInteger(text).value_or(minValue);
    }
  } catch (...) {
    reading.value = minValue;
  }
  return reading;
}

std::string SpinValueText(int value, const std::string& currentText,
                          const TSpinConversion& onGetText) {
  // The handler starts from the text shown, so it can keep the parts of it that it does not
  // recompute.
  if (!onGetText) return std::to_string(value);
  std::string strValue = currentText;
  onGetText(value, strValue);
  return strValue;
}

void TAutoRepeat::Press(uint32_t nowMs) {
  active_ = true;
  dueMs_ = nowMs + kFirstDelayMs;
}

bool TAutoRepeat::Poll(uint32_t nowMs) {
  // The wrapped difference reads as negative while the due tick is still ahead. Example: with
  // dueMs_ 5 and nowMs 0xFFFFFFF0, just before the wrap, the difference is -21, so no click is due
  // yet.
  if (!active_ || int32_t(nowMs - dueMs_) < 0) return false;
  // Counted from this click, not from when it was due: after a stall the
  // button goes on at its pace instead of firing the missed clicks at once.
  dueMs_ = nowMs + kRepeatDelayMs;
  return true;
}

uint32_t TAutoRepeat::MillisecondsToNext(uint32_t nowMs) const {
  // The same wrapped difference is used here, and a due tick already passed gives 0.
  const int32_t left = int32_t(dueMs_ - nowMs);
  return left > 0 ? uint32_t(left) : 0;
}

}  // namespace zelvix::applet
