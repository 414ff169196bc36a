// Control bytes in text from outside: a server's answer, an archive's entry
// name, a file's content, a toolkit's message. Such text may hold line ends
// and terminal escapes; written as it came into a log line, a message box or
// a terminal it could forge lines of its own or steer what shows it. One rule
// says what a control byte is and one form writes it out, so that every log
// and message shows outside text the same way and loses nothing of it.
#pragma once

#include <string>
#include <string_view>

namespace zelvix::platform {

// A byte below 0x20, or DEL (0x7F). Bytes from 0x80 up are Windows-1252
// characters and stay as they are.
constexpr bool IsControlByte(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

// Whether text holds a control byte, which no name from outside may hold.
bool HasControlCharacter(std::string_view text);

// text with every control byte written as "\xNN" (two lower-case hexadecimal
// digits), everything else as it is: the one way outside text reaches a log
// line or a message. It stays on its one line, and nothing of it is dropped:
// each control byte shows which byte it was.
std::string EscapeControlBytes(std::string_view text);

}  // namespace zelvix::platform
