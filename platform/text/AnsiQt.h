// Windows-1252 text at the Qt boundary: the one way every program turns a
// stored text into what a widget shows and back, through the table of Ansi.h,
// so that a byte shows as the character the other programs see in it. A path
// that Qt gives for a system call, which is no stored text, has its own
// conversion here.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace zelvix::platform {

QString ToQt(std::string_view ansi);
// A character with no Windows-1252 byte becomes '?'.
std::string FromQt(const QString& text);

// A path from Qt (a program's folder, a chosen file) as the system calls take
// it: the bytes of the file-name encoding, UTF-8 here, keeping characters
// that Windows-1252 lacks. A path that the system stores or shows goes
// through FromQt instead.
std::string OsPathFromQt(const QString& path);
// The other way: a path as the system gives it (an environment variable, an
// argument) for Qt's file classes.
QString QtFromOsPath(std::string_view path);

}  // namespace zelvix::platform
