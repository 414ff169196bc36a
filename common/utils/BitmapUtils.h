// Bitmap handles are QImage values here; a null image stands for the
// invalid handle.
#pragma once

#include <QImage>

namespace zelvix::common {

// A new bitmap with its own copy of the picture, owned by the caller: QImage
// copies otherwise share their pixels until one of them is written. A null
// image gives a null image.
QImage CopyBitmapHandle(const QImage& Bitmap);

}  // namespace zelvix::common
