// Named shared blocks with a framed header, shared between processes: the
// notification mailbox, the client's single-instance flag and the weather
// token table live in such blocks.
//
// Block format (32-bit little-endian; the block is Size + 16 bytes long):
//   0          Size, the length of the data area, written by the creator
//   4          attach count: TFileMapping objects in all processes that
//              have the block mapped (informative; nothing frees on it)
//   8          guard 0x55AAAA55
//   12         the data area, Size bytes, zero when created
//   12 + Size  guard 0x55AAAA55
//
// The header comes from whichever process created the block, so its Size is
// never trusted beyond what is mapped.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string_view>

#include "platform/shm/SharedBlock.h"

namespace zelvix::common {

// The silent abort: an operation gave up, and its caller ends it without a
// message.
class EAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

constexpr uint32_t kBlockGuard = 0x55AAAA55;
constexpr size_t kBlockSizeOffset = 0;
constexpr size_t kBlockAttachCountOffset = 4;
constexpr size_t kBlockGuardOffset = 8;
constexpr size_t kBlockHeaderSize = 12;
constexpr size_t kBlockFrameSize = 16;  // the header and the closing guard

// The data-area length of a mapped block: its header's Size, clamped to the
// room that the mapping has for it (never below 0, never into the place of
// the closing guard). 0 for a block too short to have a header.
int32_t ClampedDataSize(std::span<uint8_t> block);

class TFileMapping {
 public:
  // Attaches to the block Name, or creates it with a data area of Size bytes
  // unless OpenOnly. Raises EAbort when the block neither exists nor can be
  // created, or does not exist and OpenOnly is set. An existing block keeps
  // the Size in its header (clamped); the Size argument then does not count.
  TFileMapping(std::string_view Name, int32_t Size, bool OpenOnly);
  // Attaches to the existing block Name without ever waiting for another
  // process; nullptr when no one holds the block, or when another process
  // is attaching to it or detaching from it at this moment. The detach does
  // not wait either.
  static std::unique_ptr<TFileMapping> TryOpen(std::string_view Name);
  virtual ~TFileMapping();
  TFileMapping(const TFileMapping&) = delete;
  TFileMapping& operator=(const TFileMapping&) = delete;

  // The data area (View + 12), or nullptr when the block could not be mapped.
  uint8_t* GetData() const;
  std::span<uint8_t> DataArea() const { return {GetData(), GetData() ? size_t(Size_) : 0}; }
  // The whole block, or nullptr when it could not be mapped.
  uint8_t* View() const { return View_; }
  int32_t Size() const { return Size_; }
  platform::SharedBlock& Handle() const { return *Handle_; }

 private:
  explicit TFileMapping(std::unique_ptr<platform::SharedBlock> handle);
  // Maps the attached block and counts this attach.
  void Map();

  std::unique_ptr<platform::SharedBlock> Handle_;
  uint8_t* View_ = nullptr;
  int32_t Size_ = 0;
};

}  // namespace zelvix::common
