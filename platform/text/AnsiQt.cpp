/*
 * Moves text between Qt strings and Windows-1252 bytes through Ansi.h's table, and moves paths
 * through Qt's file-name encoding instead.
 */
#include "platform/text/AnsiQt.h"

#include <QFile>

#include "platform/text/Ansi.h"

namespace zelvix::platform {

QString ToQt(std::string_view ansi) {
  return QString::fromStdU16String(AnsiToWide(ansi));
}

std::string FromQt(const QString& text) {
  return WideToAnsi(text.toStdU16String());
}

std::string OsPathFromQt(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

QString QtFromOsPath(std::string_view path) {
  // The explicit size keeps embedded zero bytes in the path.
  return QFile::decodeName(QByteArray(path.data(), qsizetype(path.size())));
}

}  // namespace zelvix::platform
