// The picture types every program knows besides the registered formats:
// JPEG (libjpeg-turbo), Windows bitmaps and icons (Qt's readers, always with
// the format named, so that the loader's own order decides what a file is),
// and metafiles, which have no decoder on this system: loading one raises,
// so the loader goes on to the next type.
#pragma once

#include "common/pictures/ExtendedGraphic.h"

namespace zelvix::common {

class TJPEGImage : public TExtendedGraphic {
 public:
  static std::unique_ptr<TExtendedGraphic> Make() { return std::make_unique<TJPEGImage>(); }

 protected:
  void Decode(platform::TStream& Stream, int64_t Size) override;
  std::unique_ptr<TExtendedGraphic> NewInstance() const override { return Make(); }
};

class TBitmapImage : public TExtendedGraphic {
 public:
  static std::unique_ptr<TExtendedGraphic> Make() { return std::make_unique<TBitmapImage>(); }

 protected:
  void Decode(platform::TStream& Stream, int64_t Size) override;
  std::unique_ptr<TExtendedGraphic> NewInstance() const override { return Make(); }
};

class TIconImage : public TExtendedGraphic {
 public:
  static std::unique_ptr<TExtendedGraphic> Make() { return std::make_unique<TIconImage>(); }

 protected:
  void Decode(platform::TStream& Stream, int64_t Size) override;
  std::unique_ptr<TExtendedGraphic> NewInstance() const override { return Make(); }
};

class TMetafile : public TExtendedGraphic {
 public:
  static std::unique_ptr<TExtendedGraphic> Make() { return std::make_unique<TMetafile>(); }

 protected:
  void Decode(platform::TStream& Stream, int64_t Size) override;
  std::unique_ptr<TExtendedGraphic> NewInstance() const override { return Make(); }
};

}  // namespace zelvix::common
