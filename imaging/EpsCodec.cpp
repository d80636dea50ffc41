/*
 * Finds the TIFF preview named in the binary EPS header and hands exactly that range of bytes to
 * DecodeTiff.
 */
#include "imaging/EpsCodec.h"

#include "imaging/TiffCodec.h"

namespace trovisk {

RasterImage DecodeEps(std::span<const uint8_t> data) {
  ByteCursor cur(data, "EPS");
  if (data.size() >= 4 && data[0] == '%' && data[1] == '!') cur.Fail("the file has no TIFF preview");
  if (cur.U32LE() != 0xC6D3D0C5u) cur.Fail("not an encapsulated PostScript file");
  cur.Skip(16);  // PostScript and metafile sections
  uint32_t offset = cur.U32LE(), length = cur.U32LE();
  if (offset == 0 || length == 0) cur.Fail("the file has no TIFF preview");
  // Checking offset first keeps the subtraction from wrapping when offset lies past the end.
  if (offset > data.size() || length > data.size() - offset) cur.Fail("TIFF preview outside the file");
  return DecodeTiff(data.subspan(offset, length));
}

}  // namespace trovisk
