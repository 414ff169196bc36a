/*
 * Gives the caller a bitmap whose pixels are its own copy.
 */
#include "common/utils/BitmapUtils.h"

namespace zelvix::common {

QImage CopyBitmapHandle(const QImage& Bitmap) {
  if (Bitmap.isNull()) return {};
  QImage copy = Bitmap.copy();
  copy.detach();
  return copy;
}

}  // namespace zelvix::common
