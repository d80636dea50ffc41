#pragma once
// The marker segments in front of a JPEG file's image data: one record per
// segment (code and payload), the list of one file, finding a segment of a
// kind by the identifier at the start of its payload, the rank in which
// segments are written back, and the image size of the frame header.
//
// Reading stops at the start of scan. A segment whose length field is below 2
// or that runs past the end of the data makes the list malformed: what could
// be read is kept for reading, but such a header must not be written back.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "metadata/ByteSource.h"
#include "metadata/TifByteOrder.h"

namespace trovisk {

// Kinds of segments, by the marker code and the identifier their payload
// begins with.
enum TJpgMarkerKind : uint8_t {
  jmkJFIF = 0,       // APP0 "JFIF\0"
  jmkJFXX = 1,       // APP0 "JFXX\0"
  jmkExif = 2,       // APP1 "Exif\0\0"
  jmkXMP = 3,        // APP1 XMP namespace identifier
  jmkICCProfile = 4, // APP2 "ICC_PROFILE\0"
  jmkMeta = 5,       // APP3 "META\0\0"
  jmkApp12 = 6,      // APP12, no identifier
  jmkDucky = 7,      // APP12 "Ducky\0"
  jmkPhotoshop = 8,  // APP13 "Photoshop 3.0\0"
  jmkApp14 = 9,      // APP14, no identifier
  jmkComment = 10,   // COM, not compared
};

constexpr int32_t kJpgSOI = 0xFFD8;
constexpr int32_t kJpgEOI = 0xFFD9;
constexpr int32_t kJpgSOS = 0xFFDA;
constexpr int32_t kJpgSOF0 = 0xFFC0;
constexpr int32_t kJpgCOM = 0xFFFE;

// The identifier of a kind (empty for kinds without one and unknown kinds).
void GetMarkerIdentifier(int Kind, std::string& Identifier);
// The marker code of a kind; 0 for an unknown kind.
int32_t GetMarkerCode(int Kind);

class TJpgMarkers;

class TJpgMarker {
public:
  // The marker code as a 16-bit value (0xFFE1 for APP1).
  int32_t AppCode = 0;
  // The payload without marker and length field.
  std::vector<uint8_t> Data;
  // Where the segment's marker stood in the data read; -1 for a new one.
  int64_t FileOffset = -1;

  // The writing rank: COM first, then JFIF, other APP0, Exif, APP13, other
  // APP1, APP2, APP3, APP12, APP14, and every other segment after them in
  // list order.
  int32_t MarkerAppOrder() const;
  // The list the marker belongs to; null for a free marker.
  TJpgMarkers* Owner() const { return owner_; }

  // Copies code and payload.
  void Assign(const TJpgMarker& Source) {
    AppCode = Source.AppCode;
    Data = Source.Data;
  }

  // Writes code, length and payload; a payload too long for a length field
  // is left out.
  template <TifWriteStream S>
  void WriteToStream(S& Stream) const {
    const size_t length = Data.size() + 2;
    if (length > 65535) return;
    const uint8_t head[4] = {static_cast<uint8_t>(AppCode >> 8), static_cast<uint8_t>(AppCode),
                             static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    Stream.Write(head, 4);
    if (!Data.empty()) Stream.Write(Data.data(), static_cast<int64_t>(Data.size()));
  }

private:
  friend class TJpgMarkers;
  TJpgMarkers* owner_ = nullptr;
};

class TJpgMarkers {
public:
  TJpgMarkers() = default;
  TJpgMarkers(const TJpgMarkers&) = delete;
  TJpgMarkers& operator=(const TJpgMarkers&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  TJpgMarker* GetItem(int Index) const { return items_.at(static_cast<size_t>(Index)).get(); }
  int IndexOf(const TJpgMarker* Marker) const;
  TJpgMarker* Add();
  // A new marker at Index (clamped to the list).
  TJpgMarker* Insert(int Index);
  void Delete(int Index);
  // Empties the list and forgets an earlier malformed reading.
  void Clear();

  // The first segment of the kind whose payload begins with the kind's
  // identifier (COM: the first COM segment); null when there is none.
  TJpgMarker* FindMarker(int Kind) const;
  // Every segment the kind finds.
  std::vector<TJpgMarker*> FindMarkers(int Kind) const;
  // Frees every segment FindMarker finds for the kind.
  void DeleteMarkers(int Kind);

  // Reads the segments from Position (just behind the SOI marker) up to and
  // including the start-of-scan header, or to EOI or the first byte that is
  // no marker. Gives the number of segments added.
  int ReadFromStream(const TByteSource& Source, int64_t Position);
  // True when the last reading met a length below 2, a segment running past
  // the end of the data, or a marker without a length where one must stand.
  bool Malformed() const { return malformed_; }
  // Where the last reading stopped (behind the start-of-scan header, at EOI
  // or at the byte that ended it).
  int64_t EndPosition() const { return endPosition_; }

  // "%dx%d" of width and height from the first SOF0 header; empty otherwise.
  void GetImageSize(std::string& Text) const;

  // The ICC profile carried by the APP2 "ICC_PROFILE" segments: the chunks
  // joined in the order of their sequence numbers (a repeated number keeps
  // its first chunk). Empty when there is none.
  std::vector<uint8_t> GetICCProfile() const;

  // Sorts by writing rank (equal ranks keep their order) and writes every
  // segment.
  template <TifWriteStream S>
  void WriteToStream(S& Stream) {
    SortByRank();
    for (const auto& m : items_) m->WriteToStream(Stream);
  }
  void SortByRank();

private:
  std::vector<std::unique_ptr<TJpgMarker>> items_;
  bool malformed_ = false;
  int64_t endPosition_ = 0;
};

// Whether a segment goes with the metadata into a new picture made from the
// file: every APPn segment but those the metadata document parses itself
// (Exif, XMP, ICC profile, Photoshop resources) and those that describe the
// old encoding or the old pixels, which the new picture does not have: the
// JFIF, JFXX (a preview), AVI1, SPIFF and Adobe headers, FlashPix streams
// (a screen nail and its companions), multi-picture indexes (of previews
// behind the old image data), the NITF encoding description, APP11
// (high-dynamic-range ratio images, JUMBF boxes bound to the old bytes) and
// APP15 (an editor's quality setting).
bool TravelsWithPicture(const TJpgMarker& Marker);

// Reads a whole JPEG header at Position: false when the data there does not
// begin with the SOI marker; otherwise the segments are read into Markers.
bool ReadJpgMarkers(const TByteSource& Source, int64_t Position, TJpgMarkers& Markers);

}  // namespace trovisk
