// Parameter texts: the readers on any text and with any name, and the writers'
// promise that a value written by QuoteParam and SetParam reads back.

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "common/params/Params.h"
#include "common/persist/AsStringObject.h"
#include "fuzz/FuzzSupport.h"
#include "platform/text/Ansi.h"

namespace {

using namespace zelvix::common;
using zelvix::platform::AsciiUpperCase;
using zelvix::platform::Trim;

// Names of the kinds that texts hold, plus the blank, quote and parenthesis
// that no name should have.
const std::vector<std::string> kNames = {"A", "Name", "INI", "x=", "", " ", "\"", "("};

void ReadWithNames(std::string_view text) {
  for (const std::string& name : kNames) {
    GetParamDef(text, name, "default");
    GetParamInt(text, name, -7);
    HasParam(text, name);
    RemoveParam(text, name);
    SetParam(text, name, "v");
  }
  RemoveParams(text, kNames);
}

void ReadAsName(std::string_view name) {
  static const std::string kTexts[] = {"", "A=1 B=\"x y\" C=(D=2 E=(F=3))", "A B= C", "\"A=1"};
  for (const std::string& text : kTexts) {
    GetParamDef(text, name, "default");
    HasParam(text, name);
    RemoveParam(text, name);
    SetParam(text, name, QuoteParam(name));
  }
}

// The one-pass readers find what a lookup by name finds: every token's value
// for the first token of its name, and every list item.
void CheckOnePassReaders(std::string_view text) {
  const std::vector<TParamToken> tokens = ParamTokens(text);
  for (size_t i = 0; i < tokens.size(); ++i) {
    bool first = true;
    for (size_t j = 0; j < i && first; ++j)
      first = !zelvix::platform::AnsiSameText(tokens[j].name, tokens[i].name);
    if (first) FUZZ_CHECK(GetParamDef(text, tokens[i].name, "\x01") == tokens[i].value);
  }
  const TListItems items = ListItemTexts(text);
  int32_t previous = 0;
  for (const TListItem& item : items.Present) {
    FUZZ_CHECK(item.Number > previous && item.Number <= items.Count);
    FUZZ_CHECK(GetParamDef(text, "ITEM" + std::to_string(item.Number), "") == item.Text);
    previous = item.Number;
  }
}

// A name that the writers put into texts: letters, digits and "_".
std::string WritableName(std::string_view part) {
  std::string name;
  for (char c : part)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') name += c;
  return name.empty() ? "N" : name;
}

// Every value survives QuoteParam and the readers, alone, between other
// tokens, and after SetParam built a whole text from such values.
void CheckRoundTrips(std::string_view input) {
  zelvix::fuzz::InputParts parts(input);
  std::map<std::string, std::string> written;  // upper-cased name -> value
  std::string text;
  while (!parts.AtEnd()) {
    const std::string name = WritableName(parts.Until('\t'));
    const std::string_view value = parts.Line();
    const std::string quoted = QuoteParam(value);
    FUZZ_CHECK(GetParamDef("Key=" + quoted, "Key", "default") == Trim(value));
    const std::string between = "A=1 Key=" + quoted + " B=(x \"y\")";
    FUZZ_CHECK(GetParamDef(between, "Key", "default") == Trim(value));
    FUZZ_CHECK(GetParamDef(between, "B", "default") == "x \"y\"");
    FUZZ_CHECK(GetParamDef(between, "A", "default") == "1");
    FUZZ_CHECK(HasParam(between, "Key"));

    text = SetParam(text, name, quoted);
    written[AsciiUpperCase(name)] = Trim(value);
  }
  for (const auto& [name, value] : written) {
    FUZZ_CHECK(HasParam(text, name));
    FUZZ_CHECK(GetParamDef(text, name, "default") == value);
  }
  for (const auto& [name, value] : written) {
    text = RemoveParam(text, name);
    FUZZ_CHECK(!HasParam(text, name));
  }
  FUZZ_CHECK(text.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = zelvix::fuzz::AsText(data, size);
  ReadWithNames(input);
  ReadAsName(input);
  QuoteParamEx(input, false);
  CheckRoundTrips(input);
  CheckOnePassReaders(input);
  return 0;
}
