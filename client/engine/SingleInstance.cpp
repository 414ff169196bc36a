#include "client/engine/SingleInstance.h"

#include <utility>

namespace zelvix::client {

namespace {

std::atomic_ref<uint32_t> FlagWord(common::TFileMapping& mapping) {
  return platform::WordAt<uint32_t>(mapping.DataArea(), 0);
}

// Sets the request bit in a block that another instance holds.
void AskToComeToFront(common::TFileMapping& mapping) {
  if (mapping.DataArea().size() >= sizeof(uint32_t)) FlagWord(mapping).fetch_or(kBringToFrontBit);
}

}  // namespace

std::unique_ptr<TInstanceBlock> TInstanceBlock::Claim(std::string_view name) {
  try {
    common::TFileMapping running(name, kInstanceBlockSize, true);
    AskToComeToFront(running);
    return nullptr;
  } catch (const common::EAbort&) {
    // No one holds it: this is the first instance, unless another start
    // creates it between the two calls; creating tells which one won.
  }
  auto mapping = std::make_unique<common::TFileMapping>(name, kInstanceBlockSize, false);
  if (!mapping->Handle().Created()) {
    AskToComeToFront(*mapping);
    return nullptr;
  }
  if (mapping->DataArea().size() >= sizeof(uint32_t)) FlagWord(*mapping).store(0);
  return std::unique_ptr<TInstanceBlock>(new TInstanceBlock(std::move(mapping)));
}

TInstanceBlock::TInstanceBlock(std::unique_ptr<common::TFileMapping> mapping)
    : mapping_(std::move(mapping)) {}

bool TInstanceBlock::TakeBringToFront() {
  if (mapping_->DataArea().size() < sizeof(uint32_t)) return false;
  auto word = FlagWord(*mapping_);
  if ((word.load() & kBringToFrontBit) == 0) return false;
  word.store(0);
  return true;
}

TDisplayErrorEvent::TDisplayErrorEvent(std::string_view name)
    : event_(platform::NamedEvent::Create(name, true, false)) {}

bool TDisplayErrorEvent::Signalled() {
  return event_ && event_->Wait(0);
}

void TDisplayErrorEvent::Reset() {
  if (event_) event_->Reset();
}

}  // namespace zelvix::client
