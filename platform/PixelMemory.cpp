#include "platform/PixelMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace trovisk {

namespace {

constexpr size_t kMappedFrom = size_t(4) << 20;
constexpr size_t kHugePage = size_t(2) << 20;

// A mapping in whole huge pages, so that every page of it can be one: a
// picture is then touched in a few faults instead of one per small page.
size_t MappedSize(size_t Size) { return (Size + kHugePage - 1) / kHugePage * kHugePage; }

struct Block {
  uint8_t* Memory;
  size_t Size;
};

void FreeBlock(void* info) {
  auto* block = static_cast<Block*>(info);
  FreePixelMemory(block->Memory, block->Size);
  delete block;
}

}  // namespace

uint8_t* AllocatePixelMemory(size_t Size) {
  if (Size >= kMappedFrom) {
    if (Size > SIZE_MAX - 2 * kHugePage) return nullptr;
    // Mapped one huge page longer and cut to a huge-page boundary at both ends.
    const size_t size = MappedSize(Size);
    void* p = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start) munmap(p, aligned - start);
    if (const size_t tail = start + size + kHugePage - (aligned + size)) munmap(reinterpret_cast<void*>(aligned + size), tail);
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<uint8_t*>(aligned);
  }
  return static_cast<uint8_t*>(std::calloc(Size ? Size : 1, 1));
}

void FreePixelMemory(uint8_t* Memory, size_t Size) {
  if (!Memory) return;
  if (Size >= kMappedFrom) munmap(Memory, MappedSize(Size));
  else std::free(Memory);
}

QImage NewPixelImage(int Width, int Height, QImage::Format Format) {
  if (Width < 1 || Height < 1) return QImage();
  const int depth = QImage::toPixelFormat(Format).bitsPerPixel();
  const int64_t stride = (static_cast<int64_t>(Width) * depth + 31) / 32 * 4;
  if (depth == 0 || stride > INT32_MAX / Height) return QImage();
  const size_t size = static_cast<size_t>(stride) * Height;
  uint8_t* memory = AllocatePixelMemory(size);
  if (!memory) return QImage();
  auto* block = new Block{memory, size};
  QImage image(memory, Width, Height, static_cast<qsizetype>(stride), Format, FreeBlock, block);
  if (image.isNull()) FreeBlock(block);
  return image;
}

}  // namespace trovisk
