/*
 * Cuts a stream into blocks that UCL packs independently, writing each behind its length, and
 * turns such a sequence back into the plain stream. Neither loop knows the number of blocks:
 * reading no bytes where a block would begin is the normal end, while a length field or body cut
 * short is a failure. The work buffers are sized once per call from BlockSize, which is therefore
 * checked first.
 */
#include "foundation/CompressedBlocks.h"

#include <mutex>
#include <vector>

#include <ucl/ucl.h>

namespace trovisk {

namespace {

// The first call's outcome holds for the whole process: a failed ucl_init isn't tried again.
bool UclReady() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = ucl_init() == UCL_E_OK; });
  return ready;
}

bool ValidBlockSize(int BlockSize) { return BlockSize >= 1 && BlockSize <= kMaxBlockSize; }

// Reads up to Count bytes; returns how many came. A short read at the end of
// the stream is no error, so the stream's state is cleared again unless it broke.
size_t ReadUpTo(std::istream& Source, uint8_t* Buffer, size_t Count) {
  Source.read(reinterpret_cast<char*>(Buffer), static_cast<std::streamsize>(Count));
  const size_t got = static_cast<size_t>(Source.gcount());
  // A short read sets eofbit and failbit. Only badbit is kept, which lets the callers tell a
  // broken stream from one that has ended.
  if (got < Count) Source.clear(Source.rdstate() & std::ios::badbit);
  return got;
}

bool WriteAll(std::ostream& Dest, const uint8_t* Bytes, size_t Count) {
  Dest.write(reinterpret_cast<const char*>(Bytes), static_cast<std::streamsize>(Count));
  return static_cast<bool>(Dest);
}

struct TCompressProgress {
  const TStreamBlocksCallback* Callback;
  void* CallbackData;
  uint64_t InBefore, OutBefore;
};

// UCL's counts begin at 0 in each block, so the totals of the earlier ones are added: 1000 bytes
// into the second block of 4096 reports 5096.
void OnUclProgress(ucl_uint InBytes, ucl_uint OutBytes, int, ucl_voidp User) {
  auto* p = static_cast<TCompressProgress*>(User);
  (*p->Callback)(p->InBefore + InBytes, p->OutBefore + OutBytes, p->CallbackData);
}

}  // namespace

bool CompressStreamBlocks(std::istream& Source, std::ostream& Dest, int Level, const TStreamBlocksCallback& Callback,
                          void* CallbackData, int BlockSize) {
  if (!ValidBlockSize(BlockSize) || !UclReady()) return false;
  // Input and output in buffers of their own: nothing relies on how UCL
  // treats an overlap.
  std::vector<uint8_t> input(static_cast<size_t>(BlockSize));
  // Data that doesn't compress can grow, so the output is larger than a block: 4096 gives 4096 +
  // 512 + 256 = 4864.
  std::vector<uint8_t> output(static_cast<size_t>(CompressedBlockBound(BlockSize)));
  TCompressProgress progress{&Callback, CallbackData, 0, 0};
  ucl_progress_callback_t uclCallback{&OnUclProgress, &progress};
  for (;;) {
    const size_t got = ReadUpTo(Source, input.data(), input.size());
    if (got == 0) return !Source.bad();
    ucl_uint outLength = static_cast<ucl_uint>(output.size());
    const int rc = ucl_nrv2e_99_compress(input.data(), static_cast<ucl_uint>(got), output.data(), &outLength,
                                         Callback ? &uclCallback : nullptr, Level, nullptr, nullptr);
    if (rc != UCL_E_OK || outLength == 0 || outLength > output.size()) return false;
    const uint32_t length = outLength;
    // Split by shifts, so the order doesn't depend on the machine: 300 is written as 2C 01 00 00
    // in hex.
    const uint8_t field[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                              static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
    if (!WriteAll(Dest, field, 4) || !WriteAll(Dest, output.data(), outLength)) return false;
    progress.InBefore += got;
    progress.OutBefore += outLength;
  }
}

bool DecompressStreamBlocks(std::istream& Source, std::ostream& Dest, int BlockSize, void* CallbackData,
                            const TStreamBlocksCallback& Callback) {
  if (!ValidBlockSize(BlockSize) || !UclReady()) return false;
  const size_t bound = static_cast<size_t>(CompressedBlockBound(BlockSize));
  std::vector<uint8_t> input(bound);
  std::vector<uint8_t> output(bound);
  uint64_t inTotal = 0, outTotal = 0;
  for (;;) {
    uint8_t field[4];
    const size_t got = ReadUpTo(Source, field, 4);
    if (got == 0) return !Source.bad();
    if (got < 4) return false;
    const int32_t length = static_cast<int32_t>(static_cast<uint32_t>(field[0]) | static_cast<uint32_t>(field[1]) << 8 |
                                                static_cast<uint32_t>(field[2]) << 16 |
                                                static_cast<uint32_t>(field[3]) << 24);
    // Checked before the body is read, since input holds only bound bytes. FF FF FF FF becomes -1
    // and is refused.
    if (length <= 0 || static_cast<size_t>(length) > bound) return false;
    if (ReadUpTo(Source, input.data(), static_cast<size_t>(length)) != static_cast<size_t>(length)) return false;
    ucl_uint outLength = static_cast<ucl_uint>(output.size());
    // outLength goes in as the room in output and comes back as the bytes produced; this variant
    // fails instead of writing past that room.
    const int rc = ucl_nrv2e_decompress_safe_8(input.data(), static_cast<ucl_uint>(length), output.data(), &outLength,
                                               nullptr);
    if (rc != UCL_E_OK || outLength > output.size()) return false;
    if (!WriteAll(Dest, output.data(), outLength)) return false;
    inTotal += static_cast<uint64_t>(length);
    outTotal += outLength;
    if (Callback) Callback(inTotal, outTotal, CallbackData);
  }
}

}  // namespace trovisk
