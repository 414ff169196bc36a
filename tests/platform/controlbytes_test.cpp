#include "platform/text/ControlBytes.h"

#include <gtest/gtest.h>

#include <string>

namespace zelvix::platform {
namespace {

// Every log and message shows outside text in this one form: a forged line
// end or terminal escape stays visible on its line, and nothing is dropped.
TEST(ControlBytes, EscapeWritesEachControlByteOutAndKeepsTheRest) {
  const struct {
    const char* name;
    std::string text;
    std::string shown;
    bool control;
  } rows[] = {
      {"plain text", "Channel K1 \\ C:\\x", "Channel K1 \\ C:\\x", false},
      {"a line end", "a\r\nFAKE line", "a\\x0d\\x0aFAKE line", true},
      {"a terminal escape", "\x1b[2Jred\x07", "\\x1b[2Jred\\x07", true},
      {"a zero byte", std::string("a\0b", 3), "a\\x00b", true},
      {"delete", "a\x7f", "a\\x7f", true},
      {"the last control byte", "\x1f", "\\x1f", true},
      {"Windows-1252 characters", "\x80\x81\x9d\xe9\xff ", "\x80\x81\x9d\xe9\xff ", false},
      {"empty", "", "", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(EscapeControlBytes(row.text), row.shown);
    EXPECT_EQ(HasControlCharacter(row.text), row.control);
  }
}

}  // namespace
}  // namespace zelvix::platform
