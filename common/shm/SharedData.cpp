/*
 * Implements the counted buffers: TData allocates zeroed memory and deletes itself on the Release
 * that drops its count below 0. TSharedData holds at most one TData at a time. Assign and
 * ReleaseData move the counts and fire the matching hooks.
 */
#include "common/shm/SharedData.h"

#include <cstdlib>
#include <new>

namespace zelvix::common {

TData::TData(int32_t Size) {
  if (Size <= 0) return;
  data_ = static_cast<uint8_t*>(std::calloc(size_t(Size), 1));
  if (!data_) throw std::bad_alloc();
  size_ = Size;
}

TData::~TData() {
  std::free(data_);
}

bool TData::Release() {
  // refCount_ counts holders beyond the first, so going from 0 to -1 means the last holder let go.
  if (--refCount_ >= 0) return false;
  delete this;
  return true;
}

TSharedData::TSharedData(int32_t Size) {
  DoCreate();
  if (Size > 0) {
    data_ = new TData(Size);
    DataCreated(Size);
  }
}

TSharedData::~TSharedData() {
  DoDestroy();
  ReleaseData();
}

void TSharedData::ReleaseData() {
  if (!data_) return;
  TData* const held = data_;
  data_ = nullptr;
  // Read before Release, which may delete held.
  const int32_t size = held->Size();
  if (held->Release())
    DataFreed(size);
  else
    DataReleased(size);
}

void TSharedData::Assign(const TSharedData& Source) {
  // Without this guard ReleaseData could free the buffer before it is shared again.
  if (&Source == this) return;
  ReleaseData();
  data_ = Source.data_;
  if (data_) {
    data_->AddRef();
    DataShared(data_->Size());
  }
}

std::unique_ptr<TSharedData> CopySharedData(const TSharedData& Source) {
  auto copy = std::make_unique<TSharedData>(0);
  copy->Assign(Source);
  return copy;
}

}  // namespace zelvix::common
