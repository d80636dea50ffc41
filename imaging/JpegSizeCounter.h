#pragma once
// The exact size of the JPEG stream the JPEG graphic's encoder writes for a
// picture, at any quality, counted without writing it. The encoder's work
// that does not depend on the quality -- the colour conversion, the
// down-sampling of the chroma and the forward DCT -- is done once; each
// quality then costs only its quantisation and the entropy coding of the
// quantised blocks, whose bits (with the stuffed bytes and the headers) give
// the size. It follows the library's integer DCT, its quantiser, its default
// tables and its padding of the edges, so the count equals the size of the
// library's stream; pictures or settings it does not follow are left to the
// encoder itself (Usable is false).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/JpegCodec.h"

namespace trovisk {

class TDibGraphic;
class WorkerPool;
struct JpegQualityTables;

// Tests compare the counting on the vector units with the plain one.
void SetJpegSizeCounterVectorUnits(bool Use);

class JpegSizeCounter {
public:
  // Prepares Picture (a grey or true-colour picture, encoded as the JPEG
  // graphic encodes it: baseline, not optimised) on Threads threads (0: one
  // per core). The picture is read here only.
  explicit JpegSizeCounter(const TDibGraphic& Picture, int Threads = 0);
  ~JpegSizeCounter();
  JpegSizeCounter(const JpegSizeCounter&) = delete;
  JpegSizeCounter& operator=(const JpegSizeCounter&) = delete;

  // Whether sizes can be counted for this picture and this library.
  bool Usable() const { return usable_; }
  // Bytes of the whole stream at Quality (1 .. 100), SOI to EOI.
  uint64_t Size(int Quality);

  // The entropy-coded data of the scan at Quality, as the stream holds it
  // (stuffed bytes included), for tests that compare it with the library's.
  std::vector<uint8_t> ScanBytes(int Quality);

private:
  struct Band;
  JpegEncodeParams Params(int Quality) const;
  void Prepare(const TDibGraphic& Picture);
  void PrepareRow(const TDibGraphic& Picture, int Row, std::vector<uint8_t>& Scratch);
  void CodeBand(Band& Band, const JpegQualityTables& Tables) const;
  // Codes every block: the scan's bits and stuffed bytes; gives the bytes of the rest.
  uint64_t Code(int Quality, uint64_t& Bits, uint64_t& Stuffed, std::vector<uint8_t>* Bytes);

  bool usable_ = false;
  bool colour_ = false;
  int width_ = 0, height_ = 0;
  int blocksPerRow_ = 0;  // blocks in one row of MCUs (six per MCU in colour, one in grey)
  int mcuRows_ = 0;
  int lumaBlocksWide_ = 0, lumaBlocksHigh_ = 0;  // colour: the luma plane's blocks
  int chromaBlocksWide_ = 0;
  std::unique_ptr<int16_t[]> coefficients_;  // 64 per block in zig-zag order, MCU by MCU
  std::vector<Band> bands_;
  std::vector<uint32_t> runValueCodes_[4];  // the AC codes of runs and small values, per table
  JpegEncoderSetup::HuffmanTable acTables_[4];  // the tables those codes were made from
  std::unique_ptr<WorkerPool> pool_;
};

}  // namespace trovisk
