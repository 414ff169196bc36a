// Settings files: any text parses and is written back line for line; every
// key reads the same from the text written; a value written reads back, and a
// key or section deleted is gone.
//
// The writes take the lines of the input as values, and the section and key
// names found in the file as names, besides a few of our own.

#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/profile/Profile.h"
#include "platform/text/Ansi.h"

namespace {

using zelvix::platform::EProfileError;
using zelvix::platform::IniDocument;
using zelvix::platform::kProfileBufferSize;
using zelvix::platform::TrimView;

constexpr size_t kMaxWrites = 16;

// What a read gives for a value written: trimmed, one pair of enclosing
// quotes removed, cut to the buffer.
std::string ReadForm(std::string_view value) {
  value = TrimView(value);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return std::string(value.substr(0, kProfileBufferSize - 1));
}

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// Names that a file line can hold: a section name or a key name is trimmed,
// and a key name neither holds "=" nor starts a comment or a section line.
bool IsSectionName(std::string_view name) {
  return !HasLineBreak(name) && TrimView(name) == name;
}
bool IsKeyName(std::string_view name) {
  return IsSectionName(name) && name.find('=') == std::string_view::npos &&
         (name.empty() || (name.front() != ';' && name.front() != '['));
}

// Both documents hold the same sections, keys and values.
void CheckSameReads(const IniDocument& a, const IniDocument& b) {
  const std::vector<std::string> sections = a.SectionNames();
  FUZZ_CHECK(sections == b.SectionNames());
  for (const std::string& section : sections) {
    const std::vector<std::string> keys = a.KeyNames(section);
    FUZZ_CHECK(keys == b.KeyNames(section));
    for (const std::string& key : keys) {
      FUZZ_CHECK(a.ValueExists(section, key));
      FUZZ_CHECK(a.ReadString(section, key, "-") == b.ReadString(section, key, "-"));
      FUZZ_CHECK(a.ReadInteger(section, key, -1) == b.ReadInteger(section, key, -1));
    }
  }
}

IniDocument Reparsed(const IniDocument& document) {
  const std::string text = document.Text();
  IniDocument again = IniDocument::Parse(text);
  FUZZ_CHECK(again.Text() == text);
  return again;
}

void Write(IniDocument& document, std::string_view section, std::string_view key,
           std::string_view value) {
  try {
    document.WriteString(section, key, value);
  } catch (const EProfileError&) {
    FUZZ_CHECK(HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value));
    return;
  }
  FUZZ_CHECK(!HasLineBreak(section) && !HasLineBreak(key) && !HasLineBreak(value));
  if (!IsSectionName(section) || !IsKeyName(key)) return;
  FUZZ_CHECK(document.ReadString(section, key, "-") == ReadForm(value));
  FUZZ_CHECK(Reparsed(document).ReadString(section, key, "-") == ReadForm(value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = zelvix::fuzz::AsText(data, size);
  IniDocument document = IniDocument::Parse(input);
  CheckSameReads(document, Reparsed(document));

  std::vector<std::string> sections = document.SectionNames();
  sections.push_back("Fuzz");
  std::vector<std::string> keys = {"Key"};
  for (const std::string& section : sections)
    for (const std::string& key : document.KeyNames(section))
      keys.push_back(key);

  zelvix::fuzz::InputParts lines(input);
  for (size_t i = 0; i < kMaxWrites && !lines.AtEnd(); ++i) {
    const std::string_view line = lines.Line();
    Write(document, sections[i % sections.size()], keys[i % keys.size()], line);
    // The raw line as a name: refused with a CR, read back when it can be one.
    Write(document, line, "Key", "value");
    Write(document, "Fuzz", line, "value");
  }
  CheckSameReads(document, Reparsed(document));

  for (size_t i = 0; i < sections.size() && i < kMaxWrites; ++i) {
    const std::string& key = keys[i % keys.size()];
    document.DeleteKey(sections[i], key);
    FUZZ_CHECK(!document.ValueExists(sections[i], key));
  }
  for (const std::string& section : sections) {
    document.EraseSection(section);
    FUZZ_CHECK(!document.SectionExists(section));
  }
  CheckSameReads(document, Reparsed(document));
  return 0;
}
