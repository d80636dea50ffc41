/*
 * Counts the holders of one pixel block in a small heap record, and frees the pixels and the
 * record together when the last holder lets go.
 */
#include "imaging/SharedPixels.h"

#include <new>

#include "platform/PixelMemory.h"

namespace trovisk {

TSharedPixels::TSharedPixels(uint8_t* Memory, size_t Size) {
  if (!Memory) return;
  try {
    block_ = new TBlock{Memory, Size, 1};
  } catch (...) {
    FreePixelMemory(Memory, Size);
    throw;
  }
}

TSharedPixels::TSharedPixels(const TSharedPixels& Other) noexcept : block_(Other.block_) {
  // Relaxed order is enough: Other already keeps the block alive while it is copied.
  if (block_) block_->Holders.fetch_add(1, std::memory_order_relaxed);
}

void TSharedPixels::Reset() noexcept {
  TBlock* block = std::exchange(block_, nullptr);
  if (block && block->Holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    FreePixelMemory(block->Memory, block->Size);
    delete block;
  }
}

}  // namespace trovisk
