#include "platform/text/AnsiQt.h"

#include "platform/text/Ansi.h"

namespace zelvix::platform {

QString ToQt(std::string_view ansi) {
  return QString::fromStdU16String(AnsiToWide(ansi));
}

std::string FromQt(const QString& text) {
  return WideToAnsi(text.toStdU16String());
}

}  // namespace zelvix::platform
