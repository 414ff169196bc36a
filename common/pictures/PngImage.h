// PNG pictures through libpng. Registered as "PNG" ("Portable Network
// Graphics") when the registry is first used; the loader also picks it by
// its signature before trying anything else. Palette pictures stay Indexed8
// (their transparency in the colour table's alpha); the others become RGB32,
// or ARGB32 when they carry alpha.
#pragma once

#include "common/pictures/ExtendedGraphic.h"

namespace zelvix::common {

class TPNGObject : public TExtendedGraphic {
 public:
  TPNGObject() { SetHasSignatureTest(); }
  static std::unique_ptr<TExtendedGraphic> Make() { return std::make_unique<TPNGObject>(); }

  // The 8-byte PNG signature.
  bool CanLoad(platform::TStream& Stream) override;

 protected:
  void Decode(platform::TStream& Stream, int64_t Size) override;
  std::unique_ptr<TExtendedGraphic> NewInstance() const override { return Make(); }
};

}  // namespace zelvix::common
