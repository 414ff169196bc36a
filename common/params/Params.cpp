#include "common/params/Params.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "common/utils/TextUtils.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/text/Ansi.h"

namespace zelvix::common {

namespace {

constexpr char kQuote = '"';
constexpr char kOpen = '(';
constexpr char kClose = ')';
constexpr char kCodeMark = '#';
constexpr char kSwitchMark = '/';
constexpr const char* kEmptyValue = "\"\"";
constexpr unsigned char kBlank = ' ';
constexpr unsigned char kFirstPrintable = 32;
// Registry doubles are written with the precision of the "%g" that the readers
// of these texts were made for.
constexpr int kDoubleDigits = 15;
constexpr size_t kDoubleSize = 8;

// Tab and the other control characters belong to a token; only these three
// separate tokens.
bool IsSeparator(char c) {
  return c == ' ' || c == '\r' || c == '\n';
}

bool IsUpToBlank(char c) {
  return static_cast<unsigned char>(c) <= kBlank;
}

enum class ScanEvent { Other, Separator, TokenStart };

// The state shared by every reader of a parameter text: inside quotes nothing
// counts, outside them parentheses nest, and only a separator at depth 0 ends
// a token. A quote or "(" at the start of a token leaves the token start
// pending, so the first character after them is the one compared with a name.
class ParamScanner {
 public:
  ScanEvent Next(char c) {
    if (c == kQuote) {
      inQuotes_ = !inQuotes_;
      return ScanEvent::Other;
    }
    if (inQuotes_) return ScanEvent::Other;
    if (depth_ > 0) {
      if (c == kOpen) {
        ++depth_;
      } else if (c == kClose) {
        --depth_;
      }
      return ScanEvent::Other;
    }
    if (IsSeparator(c)) {
      tokenStart_ = true;
      return ScanEvent::Separator;
    }
    if (c == kOpen) {
      ++depth_;
      return ScanEvent::Other;
    }
    const bool start = tokenStart_;
    tokenStart_ = false;
    return start ? ScanEvent::TokenStart : ScanEvent::Other;
  }

 private:
  bool inQuotes_ = false;
  bool tokenStart_ = true;
  size_t depth_ = 0;
};

bool SameTextAt(std::string_view text, size_t pos, std::string_view expected) {
  return text.size() - pos >= expected.size() &&
         platform::AnsiSameText(text.substr(pos, expected.size()), expected);
}

// The token at pos is name alone or name followed by "=" or by a character up
// to the blank.
bool TokenIsName(std::string_view text, size_t pos, std::string_view name) {
  if (!SameTextAt(text, pos, name)) return false;
  const size_t after = pos + name.size();
  return after == text.size() || text[after] == '=' || IsUpToBlank(text[after]);
}

// A quoted value between its first and last character: doubled quotes inside
// give one quote, "#code" outside the quotes gives the character of that code.
// The digits of a trailing code may take the last character too, because a
// value that ends in control characters has no closing quote.
std::string DecodeQuoted(std::string_view value) {
  std::string result;
  const size_t last = value.size() - 1;
  bool inside = true;
  size_t pos = 1;
  while (pos < last) {
    const char c = value[pos];
    if (inside && c == kQuote) {
      if (pos + 1 < last && value[pos + 1] == kQuote) {
        result += kQuote;
        pos += 2;
        continue;
      }
      inside = false;
      ++pos;
    } else if (!inside && c == kQuote) {
      inside = true;
      ++pos;
    } else if (!inside && c == kCodeMark) {
      ++pos;
      unsigned code = 0;
      while (pos <= last && value[pos] >= '0' && value[pos] <= '9') {
        code = (code * 10 + static_cast<unsigned>(value[pos] - '0')) & 0xFFu;
        ++pos;
      }
      result += static_cast<char>(code);
    } else {
      result += c;
      ++pos;
    }
  }
  return result;
}

// A value as GetParamDef gives it: a nested value without its parentheses, a
// quoted one decoded, any other as it stands.
std::string DecodeValue(std::string_view value) {
  if (value.size() > 1 && value[0] == kOpen) {
    return std::string(value.substr(1, value.size() - 2));
  }
  if (value.size() > 1 && value[0] == kQuote) return DecodeQuoted(value);
  return std::string(value);
}

// Where the name of a token ends: at its "=", or at a character that the
// scanner would treat as more than a letter of a name.
bool IsNameEnd(char c) {
  return c == '=' || c == kQuote || c == kOpen || c == kClose || IsSeparator(c);
}

std::string FormatDouble(double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general,
                              kDoubleDigits);
  // Rounded to its digits, a number next to the largest double goes beyond
  // it, and the reader would give its default: such a number is written in
  // full.
  if (std::isnan(StrToFloatDef(std::string_view(buffer, result.ptr - buffer),
                               std::numeric_limits<double>::quiet_NaN())))
    result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general);
  return std::string(buffer, result.ptr);
}

std::string ValueToParam(const platform::TRegistry& reg, const std::string& name) {
  using platform::RegDataType;
  switch (static_cast<RegDataType>(reg.GetRawType(name))) {
    case RegDataType::String:
    case RegDataType::ExpandString:
      return name + "=" + QuoteParam(reg.ReadString(name)) + " ";
    case RegDataType::DWord:
      return name + "=" + std::to_string(reg.ReadInteger(name)) + " ";
    case RegDataType::Binary: {
      const std::vector<uint8_t> bytes = reg.ReadBinaryData(name);
      if (bytes.size() != kDoubleSize) return {};
      double number = 0;
      std::memcpy(&number, bytes.data(), kDoubleSize);
      // No reader of the text takes "inf" or "nan": such a value is left out
      // like one that is no double at all.
      if (!std::isfinite(number)) return {};
      return name + "=" + FormatDouble(number) + " ";
    }
    default:
      return {};
  }
}

bool IsSwitchArgument(std::string_view argument, std::string_view name) {
  return !argument.empty() && argument[0] == kSwitchMark &&
         platform::AsciiUpperCase(argument.substr(1)) == platform::AsciiUpperCase(name);
}

bool StartsSwitch(std::string_view argument, std::string_view name) {
  if (argument.size() < name.size() + 1 || argument[0] != kSwitchMark) return false;
  if (platform::AsciiUpperCase(argument.substr(1, name.size())) != platform::AsciiUpperCase(name)) {
    return false;
  }
  const size_t after = name.size() + 1;
  return after == argument.size() || argument[after] == ':' || argument[after] == '=';
}

}  // namespace

std::string QuoteParamEx(std::string_view s, bool trim) {
  const std::string_view value = trim ? platform::TrimView(s) : s;
  bool needsQuotes = false;
  for (char c : value) {
    if (c == kQuote || c == kOpen || c == kClose || IsUpToBlank(c)) {
      needsQuotes = true;
      break;
    }
  }
  if (!needsQuotes) return value.empty() ? kEmptyValue : std::string(value);

  std::string result(1, kQuote);
  bool open = true;
  for (char c : value) {
    if (static_cast<unsigned char>(c) >= kFirstPrintable) {
      if (!open) result += kQuote;
      open = true;
      result += c;
      if (c == kQuote) result += kQuote;
    } else {
      if (open) result += kQuote;
      open = false;
      result += kCodeMark;
      result += std::to_string(static_cast<unsigned char>(c));
    }
  }
  if (open) result += kQuote;
  return result;
}

std::string QuoteParam(std::string_view s) {
  return QuoteParamEx(s, true);
}

std::string GetParamDef(std::string_view text, std::string_view name,
                        std::string_view defaultValue) {
  const std::string key = std::string(name) + "=";
  ParamScanner scanner;
  size_t valueStart = std::string_view::npos;
  size_t valueEnd = text.size();
  for (size_t pos = 0; pos < text.size(); ++pos) {
    const ScanEvent event = scanner.Next(text[pos]);
    if (valueStart == std::string_view::npos) {
      if (event == ScanEvent::TokenStart && SameTextAt(text, pos, key)) {
        valueStart = pos + key.size();
        // The name and "=" are not part of the value; scanning goes on at the
        // value, so a name never changes the quoting state.
        pos = valueStart - 1;
      }
    } else if (event == ScanEvent::Separator) {
      valueEnd = pos;
      break;
    }
  }
  if (valueStart == std::string_view::npos) return std::string(defaultValue);
  return DecodeValue(text.substr(valueStart, valueEnd - valueStart));
}

std::vector<TParamToken> ParamTokens(std::string_view text) {
  std::vector<TParamToken> tokens;
  ParamScanner scanner;
  size_t valueStart = std::string_view::npos;
  std::string_view name;
  for (size_t pos = 0; pos < text.size(); ++pos) {
    const ScanEvent event = scanner.Next(text[pos]);
    if (valueStart == std::string_view::npos) {
      if (event != ScanEvent::TokenStart) continue;
      // Only a name of plain characters can equal a name that GetParamDef is
      // asked for; a token with any other name is scanned like a value.
      size_t end = pos;
      while (end < text.size() && !IsNameEnd(text[end]))
        ++end;
      if (end < text.size() && text[end] == '=' && end > pos) {
        name = text.substr(pos, end - pos);
        valueStart = end + 1;
        pos = end;
      }
    } else if (event == ScanEvent::Separator) {
      tokens.push_back({std::string(name), DecodeValue(text.substr(valueStart, pos - valueStart))});
      valueStart = std::string_view::npos;
    }
  }
  if (valueStart != std::string_view::npos) {
    tokens.push_back({std::string(name), DecodeValue(text.substr(valueStart))});
  }
  return tokens;
}

std::string GetParam(std::string_view text, std::string_view name) {
  return GetParamDef(text, name, {});
}

int GetParamInt(std::string_view text, std::string_view name, int defaultValue) {
  // The whole value must be the number, blanks before it included.
  return ParseInteger(GetParam(text, name), LeadingBlanks::kReject).value_or(defaultValue);
}

int ParamIntValue(std::string_view text, std::string_view name, int defaultValue) {
  return GetParamInt(text, name, defaultValue);
}

bool HasParam(std::string_view text, std::string_view name) {
  ParamScanner scanner;
  for (size_t pos = 0; pos < text.size(); ++pos) {
    if (scanner.Next(text[pos]) == ScanEvent::TokenStart && TokenIsName(text, pos, name)) {
      return true;
    }
  }
  return false;
}

std::string RemoveParams(std::string_view text, const std::vector<std::string>& names) {
  // The kept tokens are copied out rather than the removed ones erased in
  // place, so that a long text costs one pass whatever it loses.
  std::string result;
  result.reserve(text.size());
  ParamScanner scanner;
  size_t tokenBegin = 0;
  bool marked = false;
  for (size_t pos = 0; pos < text.size(); ++pos) {
    const ScanEvent event = scanner.Next(text[pos]);
    if (event == ScanEvent::TokenStart) {
      for (const auto& name : names) {
        if (TokenIsName(text, pos, name)) {
          marked = true;
          break;
        }
      }
    } else if (event == ScanEvent::Separator) {
      // A token goes with the separator after it.
      if (!marked) result.append(text.substr(tokenBegin, pos - tokenBegin + 1));
      marked = false;
      tokenBegin = pos + 1;
    }
  }
  if (!marked && tokenBegin < text.size()) result.append(text.substr(tokenBegin));
  return platform::Trim(result);
}

std::string RemoveParam(std::string_view text, std::string_view name) {
  return RemoveParams(text, {std::string(name)});
}

std::string SetParam(std::string_view text, std::string_view name, std::string_view value) {
  std::string result = RemoveParam(text, name);
  result += ' ';
  result += name;
  result += '=';
  result += value;
  return platform::Trim(result);
}

std::string SetParamStr(std::string_view text, std::string_view name, std::string_view value) {
  return SetParam(text, name, value);
}

std::string RegKeyToParams(platform::TRegistry& reg) {
  std::string result;
  for (const auto& name : reg.GetValueNames()) {
    try {
      result += ValueToParam(reg, name);
    } catch (const platform::ERegistryException&) {
      // A value that changed type or vanished since it was listed is left out
      // like any other value that cannot be read.
    }
  }
  std::string path = reg.CurrentPath();
  if (path.empty() || path[0] != '\\') path.insert(0, 1, '\\');
  for (const auto& subkey : reg.GetKeyNames()) {
    try {
      if (reg.OpenKeyReadOnly(subkey)) {
        const std::string nested = RegKeyToParams(reg);
        result += subkey + "=(" + nested + ") ";
      }
    } catch (const platform::ERegistryException&) {
      // A subkey that cannot be read is left out.
    }
    reg.OpenKeyReadOnly(path);
  }
  if (!result.empty()) result.pop_back();
  return result;
}

bool IsSwitch(std::string_view name, const std::vector<std::string>& arguments) {
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (IsSwitchArgument(arguments[i], name)) return true;
  }
  return false;
}

bool IsSwitch(std::string_view name) {
  return IsSwitch(name, platform::ProgramArguments());
}

std::string GetSwitch(std::string_view name, const std::vector<std::string>& arguments) {
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (StartsSwitch(arguments[i], name)) return arguments[i].substr(1);
  }
  return {};
}

std::string GetSwitch(std::string_view name) {
  return GetSwitch(name, platform::ProgramArguments());
}

std::string GetSwitchValue(std::string_view name, std::string_view defaultValue,
                           const std::vector<std::string>& arguments) {
  const std::string found = GetSwitch(name, arguments);
  const size_t mark = found.find_first_of(":=");
  if (found.empty() || mark == std::string::npos) return std::string(defaultValue);
  return found.substr(mark + 1);
}

std::string GetSwitchValue(std::string_view name, std::string_view defaultValue) {
  return GetSwitchValue(name, defaultValue, platform::ProgramArguments());
}

}  // namespace zelvix::common
