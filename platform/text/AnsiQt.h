// Windows-1252 text at the Qt boundary: the one way every program turns a
// stored text into what a widget shows and back, through the table of Ansi.h,
// so that a byte shows as the character the other programs see in it.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace zelvix::platform {

QString ToQt(std::string_view ansi);
// A character with no Windows-1252 byte becomes '?'.
std::string FromQt(const QString& text);

}  // namespace zelvix::platform
