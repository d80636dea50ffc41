#pragma once
// Pixel memory that several graphics may hold at once, one of them writing
// only when it is the last holder. A holder that lets go releases the count
// and a holder that asks whether it is alone acquires it, so what another
// thread read from the pixels (an undo step being written, say) comes before
// the writes that follow the answer.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace trovisk {

class TSharedPixels {
public:
  TSharedPixels() = default;
  // Takes Memory from AllocatePixelMemory (freed with Size when the last
  // holder lets go, or at once if the holder cannot be made).
  TSharedPixels(uint8_t* Memory, size_t Size);
  TSharedPixels(const TSharedPixels& Other) noexcept;
  TSharedPixels(TSharedPixels&& Other) noexcept : block_(std::exchange(Other.block_, nullptr)) {}
  TSharedPixels& operator=(TSharedPixels Other) noexcept {
    std::swap(block_, Other.block_);
    return *this;
  }
  ~TSharedPixels() { Reset(); }

  void Reset() noexcept;
  uint8_t* Get() const { return block_ ? block_->Memory : nullptr; }
  explicit operator bool() const { return block_ != nullptr; }
  // Whether another holder has the memory too.
  bool Shared() const { return block_ && block_->Holders.load(std::memory_order_acquire) > 1; }

private:
  struct TBlock {
    uint8_t* Memory;
    size_t Size;
    std::atomic<long> Holders;
  };
  TBlock* block_ = nullptr;
};

}  // namespace trovisk
