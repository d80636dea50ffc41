// Reading the metadata of a JPEG file (or of the JPEG preview inside a RAF
// file): the frame size, the Exif block, the Photoshop resources, the
// comment, the XMP packet and the ICC profile of its marker segments.

#include <cstring>
#include <sstream>

#include "metadata/JpegMarkers.h"
#include "metadata/TifStreamSource.h"
#include "metadata/uztTif.h"

namespace trovisk {

namespace {

const std::string kUserCommentDefault("ASCII\0\0\0", 8);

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

  if (TJpgMarker* m = markers.FindMarker(jmkExif)) ReadExifSegment(*m, Quick);
  if (TJpgMarker* m = markers.FindMarker(jmkPhotoshop)) ReadPhotoshopSegment(*m);
  if (TJpgMarker* m = markers.FindMarker(jmkComment)) ReadCommentSegment(*m);
  if (XMPData.empty())
    if (TJpgMarker* m = markers.FindMarker(jmkXMP)) ReadXMPSegment(*m);
  // A profile split over several APP2 segments is joined by chunk number.
  SetICCProfile(markers.GetICCProfile());
}

void TTif::ReadExifSegment(const TJpgMarker& Marker, bool Quick) {
  if (Marker.Data.size() < 6 || std::memcmp(Marker.Data.data(), "Exif\0\0", 6) != 0) return;
  TTifMemoryStream data(Marker.Data);
  data.Seek(6);
  ReadTif(data, 6, Quick, true);
  if (IFDs->Count() == 0) return;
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
