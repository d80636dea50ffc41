// Rewriting the metadata segments of a JPEG file: new Exif, XMP, ICC and
// Photoshop segments replace the old ones; every other segment and the
// compressed image data are copied unchanged.
//
// A segment holds at most 65533 bytes of payload. What cannot fit is never
// left out quietly: the Exif block gives up its thumbnail when that is
// enough, an ICC profile is spread over numbered APP2 chunks, and anything
// else that is too large stops the rewrite with an error, so the caller
// keeps the original file.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/md5.h"
#include "metadata/JpegMarkers.h"
#include "metadata/MakerNotes.h"
#include "metadata/TifStreamSource.h"
#include "metadata/uztTif.h"

namespace trovisk {

namespace {

constexpr int64_t kMaxPayload = 65535 - 2;   // the length field counts itself
constexpr int64_t kMaxMakerNote = 65535;      // larger notes are not rebuilt
constexpr int64_t kMaxMakerNoteTag = 25600;   // larger maker-note tags are dropped
constexpr int64_t kMaxMainChainData = 65535;  // larger thumbnails and tags are dropped

const char kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
const char kPhotoshopHeader[] = "Photoshop 3.0";  // with its NUL: 14 bytes
const char kICCHeader[] = "ICC_PROFILE";          // with its NUL: 12 bytes
constexpr int64_t kICCChunkHeader = 14;           // identifier, sequence number, chunk count
constexpr int kMaxICCChunks = 255;
constexpr uint32_t kMPEntryTag = 0xB002;          // the multi-picture index's list of pictures

std::vector<uint8_t> TagBytes(const TTifTag& Tag) {
  std::vector<uint8_t> bytes;
  if (!Tag.ValueBytes(bytes))
    TifFail("The value of tag " + std::to_string(Tag.TagNumber) + " cannot be read from \"" + Tag.DataFileName +
            "\".");
  return bytes;
}

void RemoveTag(TTifTag* Tag) {
  if (Tag && Tag->Owner()) Tag->Owner()->Remove(Tag);
}

// A DNG's maker note lives in its private data, where no JPEG reader looks
// for it: a JPEG gets it as the maker-note tag of its Exif directory, with
// the offset it had in its original file, which its values count from.
TTifTag* MakerNoteFromDngPrivateData(TTif& Tif) {
  const TTifTag* privateData = Tif.FindTag(50740, tsAll);
  std::vector<uint8_t> note;
  int64_t base = 0;
  TTifByteOrder order = tboUnknown;
  if (!privateData || !UnwrapDngMakerNote(privateData->Data.Bytes(), note, base, order) || note.size() <= 4 ||
      note.size() > INT32_MAX)
    return nullptr;
  TTifTag* tag = Tif.ExifIFD->Tags.Add();
  tag->TagNumber = 37500;
  tag->DataFormat = tdfUndefined;
  tag->Components = static_cast<int32_t>(note.size());
  tag->Data.Bytes() = std::move(note);
  tag->Data.Seek(0);
  if (-base >= 0 && -base <= INT32_MAX) tag->ValueOffset = static_cast<int32_t>(-base);
  return tag;
}

bool IsMPFSegment(const TJpgMarker& Marker) {
  return Marker.AppCode == 0xFFE2 && Marker.Data.size() >= 12 && std::memcmp(Marker.Data.data(), "MPF\0", 4) == 0;
}

// The pictures a multi-picture index lists after the main image are found by
// offsets from the index's own TIFF header. When the segments in front of the
// image data change size, those offsets move by Delta.
void ShiftMPFOffsets(TJpgMarker& Marker, int64_t Delta) {
  std::vector<uint8_t>& d = Marker.Data;
  constexpr size_t header = 4;
  TTifByteOrder order = tboUnknown;
  if (d[header] == 'I' && d[header + 1] == 'I') order = tboIntel;
  if (d[header] == 'M' && d[header + 1] == 'M') order = tboMotorola;
  if (order == tboUnknown) return;
  auto get = [&](size_t at, int size) -> uint32_t {
    uint32_t v = 0;
    for (int i = 0; i < size; ++i) {
      const uint32_t b = d[at + static_cast<size_t>(order == tboIntel ? i : size - 1 - i)];
      v |= b << (8 * i);
    }
    return v;
  };
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + static_cast<size_t>(order == tboIntel ? i : 3 - i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  const size_t ifd = header + get(header + 4, 4);
  if (ifd + 2 > d.size()) return;
  const size_t count = get(ifd, 2);
  for (size_t e = 0; e < count && ifd + 2 + 12 * (e + 1) <= d.size(); ++e) {
    const size_t entry = ifd + 2 + 12 * e;
    if (get(entry, 2) != kMPEntryTag) continue;
    const size_t size = get(entry + 4, 4);
    const size_t list = size > 4 ? header + get(entry + 8, 4) : entry + 8;
    for (size_t at = list; at + 16 <= list + size && at + 16 <= d.size(); at += 16) {
      const int64_t offset = get(at + 8, 4);
      if (offset == 0) continue;  // the main image itself
      const int64_t moved = offset + Delta;
      if (moved > 0 && moved <= UINT32_MAX) put(at + 8, static_cast<uint32_t>(moved));
    }
  }
}

// Where a new segment goes, counting itself: behind the first three when the
// list then holds four or more, behind the Exif segment when it holds three,
// else at the end.
int NewSegmentIndex(const TJpgMarkers& Markers, const TJpgMarker* Exif) {
  const int count = Markers.Count() + 1;
  if (count >= 4) return 3;
  if (count == 3 && Markers.IndexOf(Exif) >= 0) return Markers.IndexOf(Exif) + 1;
  return Markers.Count();
}

TJpgMarker* InsertSegment(TJpgMarkers& Markers, int Index, int32_t Code, std::vector<uint8_t> Data) {
  TJpgMarker* m = Markers.Insert(Index);
  m->AppCode = Code;
  m->Data = std::move(Data);
  return m;
}

void Append(std::vector<uint8_t>& Bytes, const void* Data, size_t Count) {
  const auto* p = static_cast<const uint8_t*>(Data);
  Bytes.insert(Bytes.end(), p, p + Count);
}

// Fails with a text the user can act on when a payload cannot fit one segment.
void EnsureFits(int64_t PayloadSize, const std::string& What, const std::string& FileName) {
  if (PayloadSize <= kMaxPayload) return;
  TifFail(What + " of \"" + FileName + "\" takes " + std::to_string(PayloadSize) +
          " bytes, more than one JPEG segment can hold (" + std::to_string(kMaxPayload) +
          "); the file was not changed.");
}

// Restores the document's byte order however the Exif block is left.
struct TByteOrderScope {
  TTif& Tif;
  TTifByteOrder Saved;
  TByteOrderScope(TTif& Tif_, TTifByteOrder Order) : Tif(Tif_), Saved(Tif_.ByteOrder) { Tif.ByteOrder = Order; }
  ~TByteOrderScope() { Tif.ByteOrder = Saved; }
};

// The digest resource says whether the IPTC block is the one other programs
// last synchronised with their XMP. A digest that was current stays current
// for the rebuilt block; one that was not is left as it was.
void UpdateIPTCDigest(TIPTCResources& Resources, const std::vector<uint8_t>& Before) {
  constexpr int32_t kIPTCDigest = 1061;
  TIPTCResource* digest = Resources.FindResource(kIPTCDigest);
  if (!digest || digest->Data.Size() < 16) return;
  auto md5 = [](const std::vector<uint8_t>& bytes) {
    TMD5Context context;
    MD5Begin(context);
    MD5Add(context, bytes.data(), bytes.size());
    TMD5Digest result;
    MD5End(context, result);
    return result;
  };
  if (Before.empty()) return;
  auto matches = [&](const std::vector<uint8_t>& bytes) {
    const TMD5Digest d = md5(bytes);
    return std::memcmp(digest->Data.Data(), d.data(), d.size()) == 0;
  };
  if (!matches(Before)) return;
  const TIPTCResource* iptc = Resources.FindResource(1028);
  if (!iptc) {
    for (int i = Resources.Count() - 1; i >= 0; --i)
      if (Resources[i]->Code == kIPTCDigest) Resources.Delete(i);
    return;
  }
  const TMD5Digest now = md5(iptc->Data.Bytes());
  digest->Data.Clear();
  digest->Data.Write(now.data(), static_cast<int64_t>(now.size()));
  digest->Data.Seek(0);
}


// Adds the segments Carried holds (as they stood in a file) that the list
// lacks, in their order behind the list's own APPn and COM segments, so that
// those whose kind has no writing rank of its own stay in front of the
// encoder's tables.
void InsertCarriedSegments(const TTifMemoryStream& Carried, TJpgMarkers& Markers) {
  if (Carried.Size() == 0) return;
  TMemoryByteSource bytes(std::span<const uint8_t>(Carried.Bytes()));
  TJpgMarkers carried;
  carried.ReadFromStream(bytes, 0);
  int at = 0;
  while (at < Markers.Count() && ((Markers.GetItem(at)->AppCode >= 0xFFE0 && Markers.GetItem(at)->AppCode <= 0xFFEF) ||
                                  Markers.GetItem(at)->AppCode == kJpgCOM))
    ++at;
  for (int i = 0; i < carried.Count(); ++i) {
    const TJpgMarker& segment = *carried.GetItem(i);
    bool present = false;
    for (int j = 0; j < Markers.Count() && !present; ++j)
      present = Markers.GetItem(j)->AppCode == segment.AppCode && Markers.GetItem(j)->Data == segment.Data;
    if (!present) InsertSegment(Markers, at++, segment.AppCode, segment.Data);
  }
}

// ---- what a created Exif directory needs --------------------------------------

uint32_t BigEndian(const std::vector<uint8_t>& Bytes, size_t At, int Size) {
  uint32_t v = 0;
  for (int i = 0; i < Size; ++i) v = v << 8 | (At + static_cast<size_t>(i) < Bytes.size() ? Bytes[At + static_cast<size_t>(i)] : 0);
  return v;
}

// Whether an ICC profile's description names sRGB (text or multi-language
// description, the first record).
bool DescribesSRGB(const std::vector<uint8_t>& Profile) {
  const size_t count = BigEndian(Profile, 128, 4);
  for (size_t i = 0; i < count && 132 + 12 * (i + 1) <= Profile.size(); ++i) {
    const size_t entry = 132 + 12 * i;
    if (std::memcmp(Profile.data() + entry, "desc", 4) != 0) continue;
    const size_t at = BigEndian(Profile, entry + 4, 4), size = BigEndian(Profile, entry + 8, 4);
    if (at > Profile.size() || size > Profile.size() - at || size < 12) return false;
    std::string text;
    if (std::memcmp(Profile.data() + at, "desc", 4) == 0) {
      const size_t length = std::min<size_t>(BigEndian(Profile, at + 8, 4), size - 12);
      text.assign(reinterpret_cast<const char*>(Profile.data() + at + 12), length);
    } else if (std::memcmp(Profile.data() + at, "mluc", 4) == 0 && size >= 28) {
      const size_t length = BigEndian(Profile, at + 20, 4), from = BigEndian(Profile, at + 24, 4);
      for (size_t c = 0; from <= size && c + 1 < length && c + 1 < size - from; c += 2)
        text += static_cast<char>(Profile[at + from + c + 1]);  // UTF-16BE, the ASCII of it
    }
    return text.find("sRGB") != std::string::npos;
  }
  return false;
}

// The size in the first frame header of the segments (any kind of frame).
bool FrameSize(const TJpgMarkers& Markers, int64_t& Width, int64_t& Height) {
  for (int i = 0; i < Markers.Count(); ++i) {
    const TJpgMarker& m = *Markers.GetItem(i);
    const int32_t kind = m.AppCode & 0xFF;
    if (kind < 0xC0 || kind > 0xCF || kind == 0xC4 || kind == 0xC8 || kind == 0xCC || m.Data.size() < 5) continue;
    Height = BigEndian(m.Data, 1, 2);
    Width = BigEndian(m.Data, 3, 2);
    return Width > 0 && Height > 0;
  }
  return false;
}

void AddMissing(TTifIFD& IFD, int32_t Number, TTifTagDataFormat Format, const Variant& Value) {
  if (IFD.FindTag(Number)) return;
  TTifTag* tag = IFD.Tags.Add();
  tag->TagNumber = Number;
  tag->DataFormat = Format;
  tag->SetValue(Value);
}

void AddMissingBytes(TTifIFD& IFD, int32_t Number, std::vector<uint8_t> Bytes) {
  if (IFD.FindTag(Number)) return;
  TTifTag* tag = IFD.Tags.Add();
  tag->TagNumber = Number;
  tag->DataFormat = tdfUndefined;
  tag->Components = static_cast<int32_t>(Bytes.size());
  tag->Data.Bytes() = std::move(Bytes);
  tag->Data.Seek(0);
}

// An Exif directory the writer creates gets what the Exif standard requires
// of it and of IFD0, with the values of the picture it is written into: the
// resolution of its JFIF header (72 dots per inch where it gives none), the
// chroma position libjpeg and JFIF use (centred), the components of a
// compressed picture, its colour space (sRGB unless an ICC profile says
// otherwise) and its size.
void CompleteCreatedExif(TTif& Tif, const TJpgMarkers& Markers) {
  TTifIFD& ifd0 = *Tif.IFDs->GetItem(0);
  int32_t unit = 2, x = 72, y = 72;
  if (const TJpgMarker* jfif = Markers.FindMarker(jmkJFIF); jfif && jfif->Data.size() >= 12) {
    const uint8_t units = jfif->Data[7];
    const auto dx = static_cast<int32_t>(BigEndian(jfif->Data, 8, 2)), dy = static_cast<int32_t>(BigEndian(jfif->Data, 10, 2));
    if ((units == 1 || units == 2) && dx > 0 && dy > 0) {
      unit = units + 1;
      x = dx;
      y = dy;
    }
  }
  AddMissing(ifd0, 282, tdfUnsignedRational, Variant(x));
  AddMissing(ifd0, 283, tdfUnsignedRational, Variant(y));
  AddMissing(ifd0, 296, tdfUnsignedShort, Variant(unit));
  AddMissing(ifd0, 531, tdfUnsignedShort, Variant(int32_t{1}));

  TTifIFD& exif = *Tif.ExifIFD;
  AddMissingBytes(exif, 36864, {'0', '2', '3', '0'});
  AddMissingBytes(exif, 37121, {1, 2, 3, 0});
  AddMissingBytes(exif, 40960, {'0', '1', '0', '0'});
  bool srgb = true;
  if (const TTifTag* icc = Tif.FindTag(34675, tsAll)) {
    std::vector<uint8_t> profile;
    srgb = icc->ValueBytes(profile) && DescribesSRGB(profile);
  }
  AddMissing(exif, 40961, tdfUnsignedShort, Variant(int32_t{srgb ? 1 : 0xFFFF}));
  int64_t width = 0, height = 0;
  if (FrameSize(Markers, width, height)) {
    AddMissing(exif, 40962, tdfUnsignedLong, Variant(width));
    AddMissing(exif, 40963, tdfUnsignedLong, Variant(height));
  }
}

}  // namespace

void TTif::RemoveImageDataTags() {
  for (int32_t number : {37724, 330, 273, 279}) {
    // An uncompressed thumbnail keeps the tags that find its strips.
    TTifTag* tag = nullptr;
    for (int d = 0; d < IFDs->Count() && !tag; ++d)
      if (IFDs->GetItem(d)->ThumbnailStrips.Size() == 0) tag = IFDs->GetItem(d)->FindTag(number);
    if (!tag) tag = FindTag(number, tsAll & ~tsBase);
    RemoveTag(tag);
  }
}

void TTif::WriteJpg(TTifStream& Source, TTifStream& Dest) {
  Source.Seek(0);
  uint8_t soi[2] = {};
  if (Source.Read(soi, 2) != 2 || soi[0] != 0xFF || soi[1] != 0xD8) return;
  const std::string damaged = "The JPEG file \"" + FileName +
                              "\" has a damaged header; its metadata is not rewritten, so that nothing of it is lost.";
  if (JpegMalformed) TifFail(damaged);

  // The segments are read before the document changes, so that a source
  // that cannot be copied faithfully leaves the document as it was.
  TTifStreamByteSource source(Source);
  TJpgMarkers markers;
  markers.ReadFromStream(source, 2);
  if (markers.Malformed()) TifFail(damaged);
  const int64_t imageData = markers.EndPosition();

  RemoveImageDataTags();
  // An Exif directory written without any tag (a pointer made for the ICC
  // profile alone) is as good as created here; one whose tags the user
  // removed stays empty.
  const bool createExif = (!FindTag(34665, tsAll) || ExifIFD->Tags.Count() == 0) && !ExifRemoved;
  EnsureExifPointer();
  if (createExif) CompleteCreatedExif(*this, markers);
  TTifTag* makerNote = FindTag(37500, tsAll);

  // A picture saved anew gets the comment of the one it was made from, and
  // the segments of it that describe the picture (a rewrite finds them in
  // place already).
  if (Comment.Size() > 0 && !markers.FindMarker(jmkComment))
    InsertSegment(markers, 0, kJpgCOM, Comment.Bytes());
  InsertCarriedSegments(JpgSegments, markers);

  const TJpgMarker* oldExif = markers.FindMarker(jmkExif);
  const int64_t oldExifAt = oldExif ? oldExif->FileOffset : -1;
  markers.DeleteMarkers(jmkExif);
  TJpgMarker* exifSegment =
      InsertSegment(markers, 0, GetMarkerCode(jmkExif), std::vector<uint8_t>(kExifHeader, kExifHeader + 6));

  markers.DeleteMarkers(jmkXMP);
  if (!XMPData.empty()) {
    std::string id;
    GetMarkerIdentifier(jmkXMP, id);
    std::vector<uint8_t> data(id.begin(), id.end());
    for (const std::string& line : XMPData) {
      Append(data, line.data(), line.size());
      data.push_back('\n');
    }
    EnsureFits(static_cast<int64_t>(data.size()), "The XMP data", FileName);
    InsertSegment(markers, NewSegmentIndex(markers, exifSegment), GetMarkerCode(jmkXMP), std::move(data));
  }

  markers.DeleteMarkers(jmkICCProfile);
  if (TTifTag* icc = FindTag(34675, tsAll)) {
    const std::vector<uint8_t> profile = TagBytes(*icc);
    if (!profile.empty()) {
      // A profile too large for one segment is spread over numbered chunks.
      constexpr int64_t chunk = kMaxPayload - kICCChunkHeader;
      const int64_t size = static_cast<int64_t>(profile.size());
      const int64_t chunks = (size + chunk - 1) / chunk;
      if (chunks > kMaxICCChunks)
        TifFail("The ICC profile of \"" + FileName + "\" takes " + std::to_string(size) +
                " bytes, more than a JPEG file can hold; the file was not changed.");
      const int first = NewSegmentIndex(markers, exifSegment);
      for (int64_t i = 0; i < chunks; ++i) {
        std::vector<uint8_t> data;
        Append(data, kICCHeader, sizeof kICCHeader);
        data.push_back(static_cast<uint8_t>(i + 1));
        data.push_back(static_cast<uint8_t>(chunks));
        const int64_t from = i * chunk, to = std::min(size, from + chunk);
        Append(data, profile.data() + from, static_cast<size_t>(to - from));
        InsertSegment(markers, first + static_cast<int>(i), GetMarkerCode(jmkICCProfile), std::move(data));
      }
    }
    RemoveTag(icc);
  }

  // IPTC and XMP have segments of their own. The datasets of a TIFF's IPTC
  // tag, when the document has no IPTC resource, stand in for it, so that
  // the rebuilt block keeps their record version and envelope.
  if (const TTifTag* iim = FindTag(33723, tsAll);
      iim && !IPTCResources->FindResource(1028) && iim->Data.Size() > 0 && iim->Data.Data()[0] == 0x1C) {
    TIPTCResource* resource = IPTCResources->Add();
    resource->Code = 1028;
    resource->ResourceName.clear();
    resource->Data.Bytes() = iim->Data.Bytes();
    resource->Data.Seek(0);
  }
  DeleteTag(33723, tsAll);
  DeleteTag(700, tsAll);

  {
    TByteOrderScope intel(*this, tboIntel);
    if (!makerNote) makerNote = MakerNoteFromDngPrivateData(*this);
    // Larger notes cannot go into one segment.
    if (makerNote && makerNote->ValueSize() >= kMaxMakerNote) {
      RemoveTag(makerNote);
      makerNote = nullptr;
    }
    // A directory of the main chain behind IFD0 is there for its thumbnail:
    // it is written with it or not at all.
    for (int d = IFDs->Count() - 1; d >= 1; --d)
      if (IFDs->GetItem(d)->Thumbnail.Size() == 0 && IFDs->GetItem(d)->ThumbnailStrips.Size() == 0) IFDs->Delete(d);
    for (int d = 0; d < IFDs->Count(); ++d) {
      TTifIFD* ifd = IFDs->GetItem(d);
      if (ifd->Thumbnail.Size() > kMaxMainChainData || ifd->ThumbnailStrips.Size() > kMaxMainChainData) {
        ifd->Thumbnail.Clear();
        ifd->ThumbnailStrips.Clear();
        if (d > 0) IFDs->Delete(d--);
        continue;
      }
      for (int i = ifd->Tags.Count() - 1; i >= 0; --i)
        if (ifd->Tags[i]->ValueSize() > kMaxMainChainData) ifd->Tags.Delete(i);
    }

    auto exifPayload = [&] {
      TTifMemoryStream data;
      data.Write(kExifHeader, sizeof kExifHeader);
      WriteMetadataBlock(data, ByteOrder, false);
      return std::move(data.Bytes());
    };
    auto fits = [](const std::vector<uint8_t>& payload) { return static_cast<int64_t>(payload.size()) <= kMaxPayload; };
    std::vector<uint8_t> exif = exifPayload();
    if (!fits(exif)) {
      // What the block can give up to fit one segment, in this order: the
      // gap in front of a maker note kept at its old place, the maker note's
      // largest tags (the note is then rebuilt), the thumbnail with its
      // directory. When even that is not enough, everything is kept and the
      // save fails.
      struct TKeepPlace {
        TTif& tif;
        ~TKeepPlace() { tif.KeepMakerNotePlace = true; }
      } keepPlace{*this};
      KeepMakerNotePlace = false;
      exif = exifPayload();
      if (!fits(exif)) {
        TTifIFD* notes = MakerNotes();
        for (int i = notes->Tags.Count() - 1; i >= 0; --i)
          if (notes->Tags[i]->ValueSize() > kMaxMakerNoteTag) notes->Tags.Delete(i);
        exif = exifPayload();
      }
      if (!fits(exif)) {
        TTif saved;
        saved.AssignObject(*this);
        bool taken = false;
        if (ExifIFD->Thumbnail.Size() > 0) {
          ExifIFD->Thumbnail.Clear();
          taken = true;
        }
        for (int d = IFDs->Count() - 1; d >= 0; --d)
          if (TTifIFD* ifd = IFDs->GetItem(d); ifd->Thumbnail.Size() > 0 || ifd->ThumbnailStrips.Size() > 0) {
            ifd->Thumbnail.Clear();
            ifd->ThumbnailStrips.Clear();
            if (d > 0) IFDs->Delete(d);
            taken = true;
          }
        if (taken) exif = exifPayload();
        if (!fits(exif)) {
          AssignObject(saved);
          EnsureFits(static_cast<int64_t>(exif.size()), "The Exif data", FileName);
        }
      }
    }
    exifSegment->Data = std::move(exif);
  }

  const TIPTCResource* iptcBefore = IPTCResources->FindResource(1028);
  const std::vector<uint8_t> iimBefore = iptcBefore ? iptcBefore->Data.Bytes() : std::vector<uint8_t>();
  BuildResources(false);
  UpdateIPTCDigest(*IPTCResources, iimBefore);
  markers.DeleteMarkers(jmkPhotoshop);
  if (IPTCResources->Count() > 0) {
    TTifMemoryStream data;
    data.Write(kPhotoshopHeader, sizeof kPhotoshopHeader);
    IPTCResources->WriteToStream(&data, tboMotorola);
    EnsureFits(data.Size(), "The Photoshop resources (IPTC)", FileName);
    InsertSegment(markers, NewSegmentIndex(markers, exifSegment), GetMarkerCode(jmkPhotoshop),
                  std::move(data.Bytes()));
  }

  // Where the segments and the image data land. The Exif data may point
  // behind the image data (a camera's preview stored after it), counting
  // from the Exif block's start: when the new segments take less room than
  // the old ones and the Exif segment keeps its place, zero bytes at the end
  // of the Exif segment keep the image data, and all behind it, where it was.
  markers.SortByRank();
  auto layout = [&](std::vector<std::pair<TJpgMarker*, int64_t>>* places) {
    int64_t at = 2;
    for (int i = 0; i < markers.Count(); ++i) {
      TJpgMarker* m = markers.GetItem(i);
      if (m->Data.size() + 2 > 65535) continue;  // not written
      if (places) places->emplace_back(m, at);
      at += 4 + static_cast<int64_t>(m->Data.size());
    }
    return at;
  };
  std::vector<std::pair<TJpgMarker*, int64_t>> places;
  const int64_t shrunk = imageData - layout(&places);
  for (const auto& [m, at] : places)
    if (m == exifSegment && at == oldExifAt && shrunk > 0 &&
        static_cast<int64_t>(m->Data.size()) + shrunk <= kMaxPayload)
      m->Data.resize(m->Data.size() + static_cast<size_t>(shrunk), 0);
  places.clear();
  const int64_t moved = layout(&places) - imageData;
  // A multi-picture index finds the pictures behind the image data by
  // offsets from its own start.
  for (const auto& [m, at] : places)
    if (IsMPFSegment(*m) && m->FileOffset >= 0) ShiftMPFOffsets(*m, moved - (at - m->FileOffset));

  const uint8_t start[2] = {0xFF, 0xD8};
  Dest.Write(start, 2);
  markers.WriteToStream(Dest);
  Source.Seek(imageData);
  const int64_t rest = Source.Size() - imageData;
  TifEnforce(rest <= 0 || Dest.CopyFrom(Source, rest) == rest, "The image data of the JPEG file cannot be copied.");
  // The image browser's datasets behind the image data of the picture it
  // was made from, unless the file ends with them already.
  const int64_t trailer = JpgTrailer.Size();
  std::vector<uint8_t> end;
  if (trailer > 0 && !(rest >= trailer && Source.ReadRange(Source.Size() - trailer, trailer, end) &&
                       end == JpgTrailer.Bytes()))
    Dest.Write(JpgTrailer.Data(), trailer);
}


}  // namespace trovisk
