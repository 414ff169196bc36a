// Two small modal questions built in code: one line of text (optionally
// masked, for passwords) and a whole number within limits. They size
// themselves in dialog units of their font, so they look alike at any font
// size, and centre themselves on one video-wall tile.
//
// Texts are Windows-1252 like the rest of the system (a caption or prompt may
// carry a wide text in tagged form, first byte 0x15): what the entry cannot
// turn back into such a byte is refused as it is typed, never replaced.
#pragma once

#include <QSize>
#include <memory>
#include <string>

class QDialog;
class QFont;

namespace zelvix::netdata {

// The longest text the text question takes.
inline constexpr int kMaxQueryLength = 255;
// What the text question says beside its edit when a typed or pasted
// character has no Windows-1252 byte.
inline constexpr const char* kRefusedCharacterText =
    "The text holds a character that the settings files cannot store.";

// The average character of a font: the extent of "A".."Z" and "a".."z" with
// the width divided by 52.
QSize AverageCharSize(const QFont& font);
// a * b / c rounded to the nearest, halves away from zero, as dialog units
// convert to pixels; 0 for c of 0.
int MulDiv(int a, int b, int c);

// True when closed with OK; value then holds the text. Cancel, Esc and the
// close box give false and leave value as it was.
bool QueryString(const std::string& caption, const std::string& prompt, std::string& value,
                 bool password);
// True when closed with OK; value then holds the number, always within
// min..max (a value given outside shows as the nearest limit). Raises
// std::invalid_argument when min is above max.
bool QueryInteger(const std::string& caption, const std::string& prompt, int& value, int min,
                  int max);

// The dialogs as QueryString and QueryInteger run them, laid out and centred
// but not shown.
std::unique_ptr<QDialog> MakeQueryStringDialog(const std::string& caption,
                                               const std::string& prompt, const std::string& value,
                                               bool password);
std::unique_ptr<QDialog> MakeQueryIntegerDialog(const std::string& caption,
                                                const std::string& prompt, int value, int min,
                                                int max);

}  // namespace zelvix::netdata
