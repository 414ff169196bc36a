// The parameter text (tokens of a name, "=" and a value, values bare, quoted or
// nested in parentheses) and the "/NAME[:value]" command-line switches.
//
// Every routine is a pure function that never raises for malformed input: a
// missing token, an unbalanced quote or parenthesis gives the default or an
// empty result. Names compare without regard to case (the locale comparison
// of ANSI letters); switch names ignore only the case of ASCII letters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelvix::platform {
class TRegistry;
}

namespace zelvix::common {

// s written as a value: unchanged when it holds no blank, control character,
// double quote or parenthesis, else quoted with control characters as "#code"
// outside the quotes; an empty value becomes "" (two double quotes). With
// trim, characters up to the blank are first removed from both ends.
std::string QuoteParamEx(std::string_view s, bool trim);
// QuoteParamEx with trim: the form every writer uses.
std::string QuoteParam(std::string_view s);

// The decoded value of the first top-level token name=value; defaultValue only
// when there is no such token ("name=" alone gives an empty value). A nested
// value comes back as the text between its parentheses.
std::string GetParamDef(std::string_view text, std::string_view name,
                        std::string_view defaultValue);
std::string GetParam(std::string_view text, std::string_view name);
// A top-level token of the form name=value, its value decoded as GetParamDef
// decodes it.
struct TParamToken {
  std::string name;
  std::string value;
};
// Every top-level name=value token of text in order, in one pass: for readers
// that look up many names in one long text, where GetParamDef per name would
// scan the text again each time. Lookups by name take the first token whose
// name matches.
std::vector<TParamToken> ParamTokens(std::string_view text);
// The value as a 32-bit integer: decimal with an optional sign, or hexadecimal
// after "$" (up to $FFFFFFFF, which is -1). The whole value must be the
// number: empty, absent, blanks or other characters around the digits, or a
// number out of range give defaultValue.
int GetParamInt(std::string_view text, std::string_view name, int defaultValue);
int ParamIntValue(std::string_view text, std::string_view name, int defaultValue);
// A top-level token is name alone, or name followed by "=" or a character up to
// the blank.
bool HasParam(std::string_view text, std::string_view name);

// text without each top-level token that is one of names, alone or with "="
// and a value; trimmed.
std::string RemoveParams(std::string_view text, const std::vector<std::string>& names);
std::string RemoveParam(std::string_view text, std::string_view name);
// Replaces (or adds, at the end) name=value; value goes in unchanged, so the
// caller quotes it when it needs it.
std::string SetParam(std::string_view text, std::string_view name, std::string_view value);
std::string SetParamStr(std::string_view text, std::string_view name, std::string_view value);

// The values of the key that reg is positioned on (strings, 32-bit numbers,
// 8-byte binary values read as a double) followed by each subkey as a nested
// value; other types are left out. reg is positioned on the same key again
// afterwards.
std::string RegKeyToParams(platform::TRegistry& reg);

// The switch routines read the program's arguments 1 to the count. The
// overloads taking arguments read such a list instead (element 0 is the
// program and is skipped), e.g. a host's command line split by
// platform::SplitCommandLine.

// Some argument is exactly "/" + name (the flag form).
bool IsSwitch(std::string_view name);
bool IsSwitch(std::string_view name, const std::vector<std::string>& arguments);
// The first argument "/name", "/name:..." or "/name=...", without its slash and
// with its case kept; empty when there is none.
std::string GetSwitch(std::string_view name);
std::string GetSwitch(std::string_view name, const std::vector<std::string>& arguments);
// The text after the first ":" or "=" of GetSwitch(name); defaultValue when the
// switch is absent or in its flag form.
std::string GetSwitchValue(std::string_view name, std::string_view defaultValue);
std::string GetSwitchValue(std::string_view name, std::string_view defaultValue,
                           const std::vector<std::string>& arguments);

}  // namespace zelvix::common
