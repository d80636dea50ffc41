#pragma once
// AVI videos (".avi"): one frame of the first video stream as the picture,
// found through the legacy index (idx1) or, without one, by walking the movi
// list. Motion JPEG frames (the standard Huffman tables put in where a frame
// leaves them out) and uncompressed 8-, 24- and 32-bit frames are decoded;
// any other codec raises, and the graphic then falls back to the ".thm"
// companion or the placeholder.

#include <span>
#include <string>
#include <vector>

#include "imaging/EnDiGrph.h"
#include "imaging/RasterImage.h"

namespace trovisk {

struct AviChunk {
  size_t Offset = 0;  // of the chunk's data in the file
  size_t Size = 0;
};

struct AviVideoStream {
  bool Found = false;
  int StreamNumber = 0;
  uint32_t Handler = 0;  // the stream header's codec code
  uint32_t FrameCount = 0;
  // The format block: a bitmap header and, for 8 bits, the colour table.
  int32_t Width = 0, Height = 0;
  uint16_t BitCount = 0;
  uint32_t Compression = 0;
  std::vector<RgbTriple> Palette;
  std::vector<AviChunk> Frames;  // in order, empty chunks (repeated frames) included
};

// The first video stream of an AVI file; raises EImageFormatError on a file
// that is no AVI. Found is false when the file holds no video stream.
AviVideoStream ParseAvi(std::span<const uint8_t> Data);

// Frame Index decoded: a JPEG frame (Jpeg filled, with Huffman tables) or an
// uncompressed one (Raster filled). Raises EImageFormatError for a missing
// frame or an unsupported codec.
struct AviFrame {
  std::string Jpeg;
  RasterImage Raster;
};
AviFrame ExtractAviFrame(std::span<const uint8_t> Data, const AviVideoStream& Stream, int Index);

// A JPEG without Huffman tables gets the standard ones before its scan.
std::string AddStandardHuffmanTables(std::span<const uint8_t> Jpeg);

class TEnAviGraphic : public TDibGraphic {
public:
  TEnAviGraphic() = default;
  const char* ClassName() const override { return "TEnAviGraphic"; }
  TDibGraphic* NewInstance() const override { return new TEnAviGraphic; }
  // The middle frame ((count - 1) div 2); a file without video stream leaves
  // the picture empty; any failure shows the ".thm" companion, else the
  // placeholder. A file that does not exist leaves the picture as it was.
  void LoadFromFile(const std::string& FileName) override;

  int32_t FrameIndex = -1;
};

}  // namespace trovisk
