#pragma once
// Finding the metadata inside containers that are not plain TIFF or JPEG
// files: the Photoshop image resources of a PSD file (and of a JPEG APP13
// segment), the Exif block of a PaintShop Pro file, the header, sections,
// properties and preview of a Sigma X3F file, the JPEG preview of a Fuji RAF
// file and the TIFF structure of a Minolta MRW file.
//
// Every count and length read from these files is checked against the bytes
// that are left before anything is read or allocated; a block that does not
// fit ends the scan with what was found before it.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "metadata/ByteSource.h"

namespace trovisk {

// One Photoshop image resource block ("8BIM").
struct TImageResourceBlock {
  int32_t Code = 0;
  std::string Name;
  int64_t DataOffset = 0;  // where the data begins in the source
  int64_t DataSize = 0;    // as stored (before the pad byte)
};

// Reads consecutive big-endian resource blocks from Position, not past End
// (the source's size when End is below 0). Blocks of data size 0 are passed
// over. Truncated says the last block ran past End and was cut to what is
// there. NextPosition is the first byte that does not belong to a block.
struct TImageResourceScan {
  std::vector<TImageResourceBlock> Blocks;
  bool Truncated = false;
  int64_t NextPosition = 0;
  const TImageResourceBlock* Find(int32_t Code) const;
};
TImageResourceScan ReadImageResourceBlocks(const TByteSource& Source, int64_t Position, int64_t End = -1);

// PSD: the 26-byte header, the colour-mode data, then the resource section.
struct TPsdLayout {
  bool Valid = false;             // "8BPS" and a colour-mode length that fits
  int64_t ResourcesOffset = 0;    // first byte of the resource blocks
  int64_t ResourcesEnd = 0;       // end of the section, cut to the file
};
TPsdLayout ReadPsdLayout(const TByteSource& Source);

// PaintShop Pro: "Exif" within the first bytes; the TIFF header follows the
// identifier's six bytes. This writer counts value offsets from eight bytes
// further on, so values are taken in a window that begins at byte 8 of the
// file and is 10000 bytes long, at Base + offset inside that window.
struct TPspExifLayout {
  bool Found = false;
  int64_t TiffOffset = 0;   // where the TIFF header stands; also the Base
  int64_t ValueWindowStart = 8;
  int64_t ValueWindowSize = 0;
};
TPspExifLayout FindPspExif(const TByteSource& Source);

// Fuji RAF: the first 0xFF 0xD8 from offset 2 on; -1 when there is none.
int64_t FindRafJpeg(const TByteSource& Source);
// Minolta MRW: the first "MM" in the first 1024 bytes; -1 when there is none.
int64_t FindMrwTiff(const TByteSource& Source);

// Every Step-th character of Text, beginning with the first.
std::string NarrowText(const std::string& Text, int Step);

// Sigma X3F (all numbers little-endian).
struct TX3FSection {
  int64_t Offset = 0;
  int64_t Length = 0;
  std::string Type;  // "PROP", "IMAG", "IMA2", "CAMF" ...
};
struct TX3FPreview {
  int64_t Offset = 0;  // the JPEG data
  int64_t Size = 0;
  uint32_t Columns = 0, Rows = 0;
};
struct TX3FInfo {
  bool Valid = false;  // "FOVb"
  int VersionMajor = 0, VersionMinor = 0;
  bool HasSize = false, HasRotation = false;
  uint32_t Width = 0, Height = 0, Rotation = 0;
  std::vector<TX3FSection> Sections;
  // name=value in file order; a later equal name replaces the earlier value.
  std::vector<std::pair<std::string, std::string>> Properties;
  std::vector<TX3FPreview> Previews;  // image sections of type 18 (JPEG)
  double Version() const { return VersionMajor + VersionMinor / 10.0; }
};
TX3FInfo ReadX3F(const TByteSource& Source);
// The section directory ("SECd") at Offset.
std::vector<TX3FSection> ReadX3FDirectory(const TByteSource& Source, int64_t Offset);
// The properties of a "SECp" section at Offset, added to Properties.
void ReadX3FProperties(const TByteSource& Source, int64_t Offset,
                       std::vector<std::pair<std::string, std::string>>& Properties);
// An image section at Offset: a preview when its type is 18 and its data fits
// inside the section of Length bytes.
bool ReadX3FPreview(const TByteSource& Source, int64_t Offset, int64_t Length, TX3FPreview& Preview);

}  // namespace trovisk
