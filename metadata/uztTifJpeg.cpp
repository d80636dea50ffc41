// Reading the metadata of a JPEG file (or of the JPEG preview inside a RAF
// file): the frame size, the Exif block, the Photoshop resources, the
// comment, the XMP packet and the ICC profile of its marker segments.

#include <cstring>
#include <sstream>

#include "foundation/CheckedMath.h"
#include "metadata/JpegMarkers.h"
#include "metadata/TifStreamSource.h"
#include "metadata/uztTif.h"

namespace trovisk {

namespace {

const std::string kUserCommentDefault("ASCII\0\0\0", 8);

// An image browser's IIM datasets behind the image data end with their
// size (4 bytes, big-endian) and this signature.
constexpr char kIIMTrailerSignature[8] = {'c', 'b', 'i', 'p', 'c', 'b', 'b', 'l'};
constexpr int64_t kIIMTrailerFooter = 12;
// A trailer larger than one segment could hold is no such block.
constexpr int64_t kMaxIIMTrailer = 65535;
// An uncompressed thumbnail travels in the Exif segment, so it is small.
constexpr int64_t kMaxThumbnailStrips = 65535;

// The trailer's bytes, when the data behind the image data (from ImageEnd
// on) ends with one.
std::vector<uint8_t> ReadIIMTrailer(TTifStream& Stream, int64_t ImageEnd) {
  const int64_t size = Stream.Size();
  std::vector<uint8_t> footer;
  if (size - ImageEnd < kIIMTrailerFooter || !Stream.ReadRange(size - kIIMTrailerFooter, kIIMTrailerFooter, footer) ||
      std::memcmp(footer.data() + 4, kIIMTrailerSignature, sizeof kIIMTrailerSignature) != 0)
    return {};
  const int64_t length = int64_t{footer[0]} << 24 | int64_t{footer[1]} << 16 | int64_t{footer[2]} << 8 | footer[3];
  std::vector<uint8_t> trailer;
  if (length < 5 || length > kMaxIIMTrailer || length + kIIMTrailerFooter > size - ImageEnd ||
      !Stream.ReadRange(size - kIIMTrailerFooter - length, length + kIIMTrailerFooter, trailer) || trailer[0] != 0x1C)
    return {};
  return trailer;
}

// The strips of an uncompressed thumbnail in a directory of the Exif
// block's chain behind IFD0, read from Block (whose TIFF header is at Base).
void ReadThumbnailStrips(TTifIFD& IFD, TTifStream& Block, int64_t Base) {
  IFD.ThumbnailStrips.Clear();
  const TTifTag* offsets = IFD.FindTag(273);
  const TTifTag* counts = IFD.FindTag(279);
  const TTifTag* compression = IFD.FindTag(259);
  if (IFD.Thumbnail.Size() > 0 || !offsets || !counts || (compression && compression->GetComponent(0) != 1)) return;
  const int64_t n = offsets->ComponentCount();
  if (n == 0 || n != counts->ComponentCount()) return;
  std::vector<uint8_t> strips, strip;
  for (int64_t i = 0; i < n; ++i) {
    const auto offset = static_cast<int64_t>(offsets->GetComponent(i));
    const auto count = static_cast<int64_t>(counts->GetComponent(i));
    int64_t at = 0;
    if (count > kMaxThumbnailStrips - static_cast<int64_t>(strips.size()) || !CheckedAdd(Base, offset, at) ||
        !RangeInside(at, count, Block.Size()) || !Block.ReadRange(at, count, strip))
      return;
    strips.insert(strips.end(), strip.begin(), strip.end());
  }
  IFD.ThumbnailStrips.Bytes() = std::move(strips);
  IFD.ThumbnailStrips.Seek(0);
}

}  // namespace

void TTif::ReadJpeg(TTifStream& Stream, bool Quick) {
  JpegMalformed = false;
  const int64_t start = Stream.Position();
  uint8_t soi[2] = {};
  if (Stream.Read(soi, 2) != 2 || soi[0] != 0xFF || soi[1] != 0xD8) TifFail("Invalid JPG file.");
  TTifStreamByteSource source(Stream);
  TJpgMarkers markers;
  markers.ReadFromStream(source, start + 2);
  JpegMalformed = markers.Malformed();
  markers.GetImageSize(ImgDimensions);
  // What a new picture made from this one takes along besides the parsed
  // metadata: the segments that describe the picture, and an IIM trailer
  // (only where the stream is the JPEG file itself, whose end it is).
  JpgSegments.Clear();
  JpgTrailer.Clear();
  for (int i = 0; i < markers.Count(); ++i)
    if (TravelsWithPicture(*markers.GetItem(i))) markers.GetItem(i)->WriteToStream(JpgSegments);
  JpgSegments.Seek(0);
  if (start == 0 && !JpegMalformed) {
    JpgTrailer.Bytes() = ReadIIMTrailer(Stream, markers.EndPosition());
    JpgTrailer.Seek(0);
  }

  if (TJpgMarker* m = markers.FindMarker(jmkExif)) ReadExifSegment(*m, Quick);
  if (TJpgMarker* m = markers.FindMarker(jmkPhotoshop)) ReadPhotoshopSegment(*m);
  if (TJpgMarker* m = markers.FindMarker(jmkComment)) ReadCommentSegment(*m);
  if (XMPData.empty())
    if (TJpgMarker* m = markers.FindMarker(jmkXMP)) ReadXMPSegment(*m);
  // A profile split over several APP2 segments is joined by chunk number.
  SetICCProfile(markers.GetICCProfile());
}

bool IsSuppliedUserComment(const TTifTag& Tag) {
  std::vector<uint8_t> bytes;
  return Tag.TagNumber == 37510 && Tag.ValueBytes(bytes) &&
         std::string(bytes.begin(), bytes.end()) == kUserCommentDefault;
}

void TTif::ReadExifSegment(const TJpgMarker& Marker, bool Quick) {
  if (Marker.Data.size() < 6 || std::memcmp(Marker.Data.data(), "Exif\0\0", 6) != 0) return;
  TTifMemoryStream data(Marker.Data);
  data.Seek(6);
  ReadTif(data, 6, Quick, true);
  if (IFDs->Count() == 0) return;
  if (!Quick)
    for (int i = 1; i < IFDs->Count(); ++i) ReadThumbnailStrips(*IFDs->GetItem(i), data, 6);
  // The user comment belongs to the Exif directory; every picture gets one.
  TTifIFD* ifd0 = IFDs->GetItem(0);
  TTifTag* misplaced = ifd0->FindTag(37510);
  if (!ExifIFD->FindTag(37510)) {
    TTifTag* tag = ExifIFD->Tags.Add();
    tag->TagNumber = 37510;
    tag->DataFormat = tdfUndefined;
    if (misplaced) {
      tag->SetValue(misplaced->GetValue());
    } else {
      tag->Data.Bytes().assign(kUserCommentDefault.begin(), kUserCommentDefault.end());
      tag->Components = static_cast<int32_t>(kUserCommentDefault.size());
      UserCommentSupplied = true;
    }
  }
  if (misplaced) ifd0->Tags.Remove(misplaced);
}

void TTif::ReadPhotoshopSegment(const TJpgMarker& Marker) {
  if (Marker.Data.size() < 14 || std::memcmp(Marker.Data.data(), "Photoshop 3.0\0", 14) != 0) return;
  TTifMemoryStream data(Marker.Data);
  data.Seek(14);
  IPTCResources->ReadFromStream(data, tboMotorola);
  ApplyResources();
}

void TTif::ReadCommentSegment(const TJpgMarker& Marker) {
  Comment.Clear();
  if (!Marker.Data.empty()) Comment.Write(Marker.Data.data(), static_cast<int64_t>(Marker.Data.size()));
  Comment.Seek(0);
}

void TTif::ReadXMPSegment(const TJpgMarker& Marker) {
  std::string id;
  GetMarkerIdentifier(jmkXMP, id);
  if (Marker.Data.size() < id.size() || std::memcmp(Marker.Data.data(), id.data(), id.size()) != 0) return;
  XMPData = XMPTextLines(std::string(reinterpret_cast<const char*>(Marker.Data.data()) + id.size(), Marker.Data.size() - id.size()));
}

void TTif::ReadICCSegment(const TJpgMarker& Marker) {
  if (Marker.Data.size() < 14 || std::memcmp(Marker.Data.data(), "ICC_PROFILE\0", 12) != 0) return;
  SetICCProfile(std::vector<uint8_t>(Marker.Data.begin() + 14, Marker.Data.end()));
}

}  // namespace trovisk
