/*
 * Attaches to a named shared block, creating it with a stamped frame when allowed, and maps it so
 * that callers see the data area after the 12-byte header. Both constructors end in Map, which
 * records the view and the clamped data size and raises the attach count in the block. The
 * destructor lowers that count only when Map set the view, so the two stay paired. Platform errors
 * become EAbort in the constructor and nullptr in TryOpen.
 */
#include "common/shm/FileMapping.h"

#include <algorithm>

namespace zelvix::common {

using platform::SharedBlock;
using platform::WordAt;

int32_t ClampedDataSize(std::span<uint8_t> block) {
  if (block.size() < kBlockFrameSize) return 0;
  // The size comes from whichever process stamped the header. For a 1040-byte block the room is
  // 1024, so a claimed 5000 gives 1024 and a claimed -3 gives 0.
  const int64_t claimed = WordAt<int32_t>(block, kBlockSizeOffset).load();
  const int64_t room = int64_t(block.size() - kBlockFrameSize);
  return int32_t(std::clamp<int64_t>(claimed, 0, std::min<int64_t>(room, INT32_MAX)));
}

TFileMapping::TFileMapping(std::string_view Name, int32_t Size, bool OpenOnly) {
  try {
    if (OpenOnly) {
      Handle_ = SharedBlock::Open(Name);
    } else {
      // A negative Size would wrap in size_t(Size) and ask for a huge block.
      if (Size < 0) throw EAbort();
      const auto stamp = [Size](std::span<uint8_t> block) {
        WordAt<int32_t>(block, kBlockSizeOffset).store(Size);
        WordAt<uint32_t>(block, kBlockGuardOffset).store(kBlockGuard);
        // The closing guard may be unaligned (Size not a multiple of 4);
        // the block is private to its creator until this returns.
        const uint32_t guard = kBlockGuard;
        // The closing guard sits at 12 + Size, for example at 22 for Size 10, which is not a
        // multiple of 4, so it is copied byte by byte instead of through an atomic word.
        std::copy_n(reinterpret_cast<const uint8_t*>(&guard), 4,
                    block.data() + kBlockHeaderSize + size_t(Size));
      };
      Handle_ = SharedBlock::OpenOrCreate(Name, size_t(Size) + kBlockFrameSize, stamp);
    }
  } catch (const platform::EShmError&) {
    throw EAbort();
  }
  // An open that neither throws nor returns a handle is still a failure.
  if (!Handle_) throw EAbort();
  Map();
}

TFileMapping::TFileMapping(std::unique_ptr<SharedBlock> handle) : Handle_(std::move(handle)) {
  Map();
}

std::unique_ptr<TFileMapping> TFileMapping::TryOpen(std::string_view Name) {
  std::unique_ptr<SharedBlock> handle;
  try {
    handle = SharedBlock::TryOpen(Name);
  } catch (const platform::EShmError&) {
    return nullptr;
  }
  if (!handle) return nullptr;
  return std::unique_ptr<TFileMapping>(new TFileMapping(std::move(handle)));
}

void TFileMapping::Map() {
  // A block too short for the frame counts as one that could not be mapped.
  if (Handle_->Length() < kBlockFrameSize) return;
  View_ = Handle_->Data();
  Size_ = ClampedDataSize(Handle_->Bytes());
  // This is counted only after the view is set, which is the same condition the destructor checks
  // before lowering the count.
  Handle_->At<int32_t>(kBlockAttachCountOffset).fetch_add(1);
}

TFileMapping::~TFileMapping() {
  if (View_ != nullptr) Handle_->At<int32_t>(kBlockAttachCountOffset).fetch_sub(1);
}

uint8_t* TFileMapping::GetData() const {
  return View_ != nullptr ? View_ + kBlockHeaderSize : nullptr;
}

}  // namespace zelvix::common
