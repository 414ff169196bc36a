// Tests that measure or draw text need a QGuiApplication for the font
// database; it is made once per test program and lives until the end.
#pragma once

#include <functional>
#include <string_view>

class QDialog;

#include "platform/canvas/TextLayout.h"

namespace zelvix::testing {

void EnsureGuiApplication();
// Tests that show widgets need a QApplication instead; the first of the two
// calls in a program decides, so a widget test calls only this one.
void EnsureQtApplication();

// Runs act on the modal dialog once it shows (a failure when none does); a
// dialog that act left open is rejected after giveUpMs, so that no test
// waits forever on it.
void WhenDialogShown(std::function<void(QDialog&)> act, int giveUpMs = 5000);

// Text metrics with round numbers, so that layout rules can be checked by
// hand: every character is em / 2 pixels wide (at least 1), a line is
// em + em / 4 high, where em is the font's height in pixels (16 for 0).
class StubTextMetrics final : public platform::TextMetrics {
 public:
  static int Em(const platform::Font& font);
  int TextWidth(const platform::Font& font, std::u16string_view text) const override;
  int TextHeight(const platform::Font& font) const override;
};

}  // namespace zelvix::testing
