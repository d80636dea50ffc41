#pragma once
// A stream compressed as a plain sequence of independent blocks (UCL's NRV2E
// method), as the catalog stores its XMP packets. Each block is a 32-bit
// little-endian signed length L followed by L compressed bytes; there is no
// header, count or end marker. Every block but the last holds BlockSize bytes
// of the source. Both sides must use the same BlockSize.

#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>

namespace trovisk {

// What the catalog uses.
constexpr int kCatalogBlockSize = 4096;
constexpr int kCatalogCompressionLevel = 10;
// Larger blocks are refused, so the work buffers stay bounded.
constexpr int kMaxBlockSize = 16 * 1024 * 1024;

// Called with two running byte counts and the caller's data: while
// compressing, the input and output bytes so far (earlier blocks included);
// while decompressing, after each block, the compressed and the decompressed
// bytes so far (length fields not counted).
using TStreamBlocksCallback = std::function<void(uint64_t First, uint64_t Second, void* CallbackData)>;

// Compresses Source from its position to its end onto Dest at its position.
// False when BlockSize lies outside 1 to kMaxBlockSize, the level is not one
// UCL knows (1 to 10), the compressor fails or Dest refuses bytes.
bool CompressStreamBlocks(std::istream& Source, std::ostream& Dest, int Level, const TStreamBlocksCallback& Callback,
                          void* CallbackData, int BlockSize);
// Decompresses blocks from Source's position to its end onto Dest. False for
// a BlockSize outside 1 to kMaxBlockSize, a length field that is cut off, 0,
// negative or above the largest compressed block of BlockSize bytes, a block
// cut off or undecodable, or Dest refusing bytes. What was written before a
// failure stays written.
bool DecompressStreamBlocks(std::istream& Source, std::ostream& Dest, int BlockSize, void* CallbackData,
                            const TStreamBlocksCallback& Callback);

// The largest compressed form of BlockSize bytes: BlockSize + BlockSize / 8 + 256.
constexpr int64_t CompressedBlockBound(int BlockSize) { return int64_t{BlockSize} + BlockSize / 8 + 256; }

}  // namespace trovisk
