// One client per user: the first instance holds the shared block
// "ZelvixClient"; a later start finds it, asks the first to come to the
// front through bit 0 of the block's word, and ends. The block goes with its
// last holder, so a first instance killed outright blocks no later start.
//
// The viewer's display-error signal, the event "ZelvixDisplayError", is held
// here too: created at start, kept until the client ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "client/engine/Scheduler.h"
#include "common/shm/FileMapping.h"
#include "platform/shm/NamedEvent.h"

namespace zelvix::client {

inline constexpr std::string_view kInstanceBlockName = "ZelvixClient";
inline constexpr int32_t kInstanceBlockSize = 4;
inline constexpr uint32_t kBringToFrontBit = 1;
inline constexpr std::string_view kDisplayErrorEventName = "ZelvixDisplayError";

class TInstanceBlock {
 public:
  // The block of the first instance, or nullptr when another instance holds
  // it; that one has then been asked to come to the front. Two starts at
  // once: exactly one gets the block.
  static std::unique_ptr<TInstanceBlock> Claim(std::string_view name = kInstanceBlockName);

  // True once per request of a later start; clears the request.
  bool TakeBringToFront();

 private:
  explicit TInstanceBlock(std::unique_ptr<common::TFileMapping> mapping);
  std::unique_ptr<common::TFileMapping> mapping_;
};

// The display-error event, created not signalled with manual reset.
class TDisplayErrorEvent final : public IDisplayErrorSignal {
 public:
  explicit TDisplayErrorEvent(std::string_view name = kDisplayErrorEventName);
  bool Signalled() override;
  void Reset() override;

 private:
  std::unique_ptr<platform::NamedEvent> event_;
};

}  // namespace zelvix::client
