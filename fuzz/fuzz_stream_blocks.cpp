// Compressed block streams on arbitrary bytes: decoding must never overrun,
// and whatever decodes must compress and decode back to itself.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "foundation/CompressedBlocks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  for (int blockSize : {trovisk::kCatalogBlockSize, 64}) {
    std::istringstream in(input);
    std::ostringstream out;
    if (!trovisk::DecompressStreamBlocks(in, out, blockSize, nullptr, {})) continue;
    const std::string plain = out.str();
    if (plain.size() > 64 * 1024) continue;
    std::istringstream again(plain);
    std::ostringstream packed;
    if (!trovisk::CompressStreamBlocks(again, packed, 1, {}, nullptr, blockSize)) std::abort();
    std::istringstream in2(packed.str());
    std::ostringstream out2;
    if (!trovisk::DecompressStreamBlocks(in2, out2, blockSize, nullptr, {}) || out2.str() != plain) std::abort();
  }
  return 0;
}
