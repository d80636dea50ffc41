#include "platform/PixelMemory.h"

#include <sys/mman.h>

#include <cstdlib>

namespace trovisk {

namespace {

constexpr size_t kMappedFrom = size_t(4) << 20;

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
    void* p = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    madvise(p, Size, MADV_HUGEPAGE);
    return static_cast<uint8_t*>(p);
  }
  return static_cast<uint8_t*>(std::calloc(Size ? Size : 1, 1));
}

void FreePixelMemory(uint8_t* Memory, size_t Size) {
  if (!Memory) return;
  if (Size >= kMappedFrom) munmap(Memory, Size);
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
