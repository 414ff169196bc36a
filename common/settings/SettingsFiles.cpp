/*
 * Names the numbered sections and keys, turns colour and rectangle values into text and back, and
 * keeps one settings file in memory as TSettingsFile. A TSettingsFile loads its document once in
 * the constructor, changes it only in memory through the Write methods, and writes it to disk only
 * in Save; profile and path errors are rethrown as ESettingsError. Typed reads go through
 * ReadString and then parse the text. Typed writes format the value and then go through
 * WriteString, so its line-break check guards every write. WriteIdSection runs the whole load,
 * write and save cycle for the [ID] keys.
 */
#include "common/settings/SettingsFiles.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "common/utils/TextUtils.h"
#include "platform/fs/Files.h"

namespace zelvix::common {

namespace {

// Parts of a colour text that are missing or not numbers, as the applet reads them.
constexpr int kMissingBackgroundPart = 192;
constexpr int kMissingForegroundPart = 0;

bool HoldsLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// Reads three tokens from rest and advances it past them, so a second call continues with the next
// three; each missing or non-numeric part takes def.
int32_t NextColor(std::string_view& rest, int def) {
  int red = common::NextIntToken(rest, def);
  int green = common::NextIntToken(rest, def);
  int blue = common::NextIntToken(rest, def);
  return RGBColor(red, green, blue);
}

// Red is the low byte. For example, RGBColor(0, 128, 0) is 0x008000 and prints "0,128,0". Each
// part is masked to 0..255, so the text needs at most 11 characters of the 40.
std::string FormatRGB(int32_t color) {
  char text[40];
  std::snprintf(text, sizeof text, "%d,%d,%d", color & 0xFF, (color >> 8) & 0xFF,
                (color >> 16) & 0xFF);
  return text;
}

std::string Numbered(std::string_view prefix, int number) {
  return std::string(prefix) + std::to_string(number);
}

}  // namespace

std::string MessageSection(int number) {
  return Numbered(kSectionMessagePrefix, number);
}
std::string ChannelSection(int number) {
  return Numbered(kSectionChannelPrefix, number);
}
std::string AddFieldKey(int field) {
  return Numbered(kKeyAddFieldPrefix, field);
}
std::string AssocKey(int number) {
  return Numbered(kKeyAssocPrefix, number);
}

ColorPair ParseColorText(std::string_view text) {
  ColorPair colors;
  // Text without a comma, such as "5", leaves both colours kColorNotSet. For "255,0,0,0,0,255" the
  // rest still holds a comma after the first three numbers, so the foreground becomes RGBColor(0,
  // 0, 255).
  if (text.find(',') == std::string_view::npos) return colors;
  std::string_view rest = text;
  colors.background = NextColor(rest, kMissingBackgroundPart);
  if (rest.find(',') != std::string_view::npos) {
    colors.foreground = NextColor(rest, kMissingForegroundPart);
  }
  return colors;
}

std::string FormatColorText(int32_t background, int32_t foreground) {
  // Without a background nothing is written, so a foreground passed alone is dropped.
  if (background == kColorNotSet) return {};
  std::string text = FormatRGB(background);
  if (foreground != kColorNotSet) text += "," + FormatRGB(foreground);
  return text;
}

std::string FormatRectText(const RectValue& rect) {
  // Four signed ints and three commas take at most 47 characters.
  char text[64];
  std::snprintf(text, sizeof text, "%d,%d,%d,%d", rect.left, rect.top, rect.right, rect.bottom);
  return text;
}

RectValue ParseRectText(std::string_view text, const RectValue& defaults) {
  std::string_view rest = text;
  RectValue rect;
  rect.left = common::NextIntToken(rest, defaults.left);
  rect.top = common::NextIntToken(rest, defaults.top);
  rect.right = common::NextIntToken(rest, defaults.right);
  rect.bottom = common::NextIntToken(rest, defaults.bottom);
  return rect;
}

// Load reads fileName_, which is already set because it is declared before document_.
TSettingsFile::TSettingsFile(std::string fileName)
    : fileName_(std::move(fileName)), document_(Load(fileName_)) {}

// The copy parses other's text again, so later writes to either file leave the other as it was.
TSettingsFile::TSettingsFile(const TSettingsFile& other)
    : fileName_(other.fileName_), document_(platform::IniDocument::Parse(other.document_.Text())) {}

platform::IniDocument TSettingsFile::Load(const std::string& fileName) {
  try {
    return platform::IniDocument::Load(fileName);
  } catch (const platform::EProfileError& error) {
    throw ESettingsError(error.what());
  }
}

std::string TSettingsFile::ReadString(std::string_view section, std::string_view key,
                                      std::string_view def) const {
  return document_.ReadString(section, key, def);
}

int TSettingsFile::ReadInteger(std::string_view section, std::string_view key, int def) const {
  // The profile reader wraps an overlong number to 32 bits; a value that no
  // int holds is not a number this file can mean, so it reads as missing.
  const std::string text = ReadString(section, key);
  // A leading sign is skipped for the digit scan. For example, "-2147483648" accumulates
  // 2147483648, which the loop allows, and negates to INT32_MIN, which is kept. "+2147483648" and
  // "3000000000" both return def. The early return stops the int64 from overflowing on a long run
  // of digits. Digits stop at the first non-digit, so "12abc" passes the check and the profile
  // reader decides its value.
  size_t pos = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
  int64_t number = 0;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    number = number * 10 + (text[pos] - '0');
    if (number > int64_t{INT32_MAX} + 1) return def;
  }
  if (!text.empty() && text[0] == '-') number = -number;
  if (number > INT32_MAX || number < INT32_MIN) return def;
  return document_.ReadInteger(section, key, def);
}

ColorPair TSettingsFile::ReadColor(std::string_view section, std::string_view key) const {
  return ParseColorText(ReadString(section, key));
}

int32_t TSettingsFile::ReadOutline(std::string_view section, std::string_view key) const {
  return ReadColor(section, key).background;
}

RectValue TSettingsFile::ReadRect(std::string_view section, std::string_view key,
                                  const RectValue& defaults) const {
  return ParseRectText(ReadString(section, key), defaults);
}

void TSettingsFile::WriteString(std::string_view section, std::string_view key,
                                std::string_view value) {
  // Both checks come before any change, so a refused write leaves the document untouched.
  if (HoldsLineBreak(section) || HoldsLineBreak(key)) {
    throw ESettingsError("A settings section or key name cannot hold a line break");
  }
  if (HoldsLineBreak(value)) {
    throw ESettingsError("The value of [" + std::string(section) + "] " + std::string(key) +
                         " holds a line break, which a settings file cannot store");
  }
  try {
    document_.WriteString(section, key, value);
  } catch (const platform::EProfileError& error) {
    throw ESettingsError(error.what());
  }
}

void TSettingsFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

void TSettingsFile::WriteColor(std::string_view section, std::string_view key,
                               const ColorPair& colors) {
  WriteString(section, key, FormatColorText(colors.background, colors.foreground));
}

void TSettingsFile::WriteOutline(std::string_view section, std::string_view key, int32_t outline) {
  WriteString(section, key, FormatColorText(outline));
}

void TSettingsFile::WriteRect(std::string_view section, std::string_view key,
                              const RectValue& rect) {
  WriteString(section, key, FormatRectText(rect));
}

bool TSettingsFile::DeleteKey(std::string_view section, std::string_view key) {
  return document_.DeleteKey(section, key);
}

bool TSettingsFile::EraseSection(std::string_view section) {
  return document_.EraseSection(section);
}

void TSettingsFile::Save() const {
  try {
    // The document closes a file holding a password to others itself; an
    // empty password leaves the file's mode as it was.
    const bool secret = !document_.ReadString(kSectionID, kKeyPassword, {}).empty();
    document_.Save(fileName_, secret ? kPasswordFileMode : kPlainFileMode);
  } catch (const platform::EProfileError& error) {
    throw ESettingsError(error.what());
  } catch (const platform::EPathError& error) {
    throw ESettingsError(error.what());
  }
}

void WriteIdSection(std::string_view fileName, std::string_view id, std::string_view password) {
  // The whole file is loaded, so its other keys are saved unchanged. If Password is refused, the
  // ID already written stays in memory only and the file on disk does not change.
  TSettingsFile file{std::string(fileName)};
  file.WriteString(kSectionID, kKeyID, id);
  file.WriteString(kSectionID, kKeyPassword, password);
  file.Save();
}

}  // namespace zelvix::common
