// The rules of the masked spin edit, apart from its widgets: which typed keys
// it takes, how its value is limited and read through the conversion handler,
// and when a held spin button repeats.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zelvix::applet {

// The conversion handlers' shape: the value and the text shown, either of
// which the handler may change.
using TSpinConversion = std::function<void(int& intValue, std::string& strValue)>;

// Whether the edit takes a typed character (a Windows-1252 byte): digits, the
// signs, the decimal point, control characters other than Enter, and the
// extra valid characters. With the editor disabled, backspace and everything
// from the blank up are refused whatever else is said.
// The integer that text (an optional sign and decimal digits, blanks around)
// stands for, limited to minimum..maximum; nullopt when text is no such
// number or the number is within the limits.
std::optional<int> LimitedNumber(std::string_view text, int minimum, int maximum);
// Far beyond any int, and far from overflowing 64 bits as digits are added:
// what a number of more digits than 32 bits hold counts as.
inline constexpr int64_t kBeyondAnyInt = int64_t{1} << 40;

bool IsValidSpinChar(char key, std::string_view extraValid, bool editorEnabled);

// value limited to minValue..maxValue; equal limits mean no limits at all.
int LimitSpinValue(int value, int minValue, int maxValue);

// The value of the text shown: through onGetInt when there is one (which may
// rewrite the text: newText is then set), else as a decimal integer. A text
// that cannot be read, or a handler that throws, gives minValue.
struct TSpinReading {
  int value = 0;
  std::optional<std::string> newText;
};
TSpinReading ReadSpinValue(const std::string& text, int minValue, const TSpinConversion& onGetInt);

// The text for value (already limited): through onGetText, which starts from
// the text shown, else the decimal number. A handler's exception passes on.
std::string SpinValueText(int value, const std::string& currentText,
                          const TSpinConversion& onGetText);

// Repeat of a held spin button: the first repeat click falls 400 ms after the
// press, each further one 100 ms after the one before, while the button stays
// down. Times are millisecond ticks, which wrap.
class TAutoRepeat {
 public:
  static constexpr uint32_t kFirstDelayMs = 400;
  static constexpr uint32_t kRepeatDelayMs = 100;

  void Press(uint32_t nowMs);
  void Release() { active_ = false; }
  bool Active() const { return active_; }
  // Whether a repeat click is due at nowMs; taking one schedules the next.
  bool Poll(uint32_t nowMs);
  // Milliseconds from nowMs until the next click is due; 0 when it is due.
  uint32_t MillisecondsToNext(uint32_t nowMs) const;

 private:
  bool active_ = false;
  uint32_t dueMs_ = 0;
};

}  // namespace zelvix::applet
