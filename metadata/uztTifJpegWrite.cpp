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
constexpr int32_t kNikonPreviewIFD = 0x0011, kNikonScanIFD = 0x0E10;
const uint8_t kNikonType3Header[10] = {0x4E, 0x69, 0x6B, 0x6F, 0x6E, 0x00, 0x02, 0x0A, 0x00, 0x00};

// Bytes a tag's value takes, also when the value was left in its file.
int64_t DataSize(const TTifTag& Tag) { return Tag.DataFileName.empty() ? Tag.Data.Size() : Tag.Size(); }

std::vector<uint8_t> TagBytes(const TTifTag& Tag) {
  if (Tag.DataFileName.empty()) return Tag.Data.Bytes();
  std::vector<uint8_t> bytes;
  TTifFileStream source(Tag.DataFileName);
  if (!source.ReadRange(static_cast<uint32_t>(Tag.ValueOffset), Tag.Size(), bytes))
    TifFail("The value of tag " + std::to_string(Tag.TagNumber) + " cannot be read from \"" + Tag.DataFileName +
            "\".");
  return bytes;
}

void RemoveTag(TTifTag* Tag) {
  if (Tag && Tag->Owner()) Tag->Owner()->Remove(Tag);
}

void SetTagData(TTifTag& Tag, const TTifMemoryStream& Stream) {
  Tag.Data.Clear();
  Tag.Data.Write(Stream.Data(), Stream.Size());
  Tag.Data.Seek(0);
  Tag.DataFileName.clear();
  Tag.ValueOffset = -1;
  Tag.Components = static_cast<int32_t>(Stream.Size());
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

}  // namespace

void TTif::RemoveImageDataTags() {
  for (int32_t number : {37724, 330, 273, 279}) DeleteTag(number, tsAll);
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
  EnsureExifPointer();
  TTifTag* makerNote = FindTag(37500, tsAll);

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

  // IPTC and XMP have segments of their own.
  DeleteTag(33723, tsAll);
  DeleteTag(700, tsAll);

  {
    TByteOrderScope intel(*this, tboIntel);
    TTifIFD* notes = MakerNotes();
    if (makerNote && DataSize(*makerNote) < kMaxMakerNote) {
      for (int i = notes->Tags.Count() - 1; i >= 0; --i)
        if (DataSize(*notes->Tags[i]) > kMaxMakerNoteTag) notes->Tags.Delete(i);
      std::string make;
      GetMake(make);
      const TMakerNoteMake kind = MakerNoteMakeOf(make);
      if (kind == TMakerNoteMake::Nikon && notes->IFDType == "3" && notes->Tags.Count() > 0) {
        // The sub-directories those pointers lead to are not carried; left
        // in, they would point at whatever lands there.
        for (int i = notes->Tags.Count() - 1; i >= 0; --i) {
          const TTifTag* tag = notes->Tags[i];
          if (tag->DataFormat == tdfIFD || tag->TagNumber == kNikonPreviewIFD || tag->TagNumber == kNikonScanIFD)
            notes->Tags.Delete(i);
        }
        // The Nikon header, then a TIFF structure of its own in the order the
        // old note's header gave (Intel when unknown): undefined blobs inside
        // keep their bytes, and readers decode them in that order.
        const std::vector<uint8_t>& old = makerNote->Data.Bytes();
        TTifByteOrder noteOrder = tboIntel;
        if (old.size() >= 12 && old[10] == 'M' && old[11] == 'M') noteOrder = tboMotorola;
        TTif nested;
        nested.UseCache = false;
        TTifIFD* ifd0 = nested.IFDs->Add();
        ifd0->Assign(*notes);
        ifd0->Name.clear();
        ifd0->SubIFDs->Clear();
        TTifMemoryStream data;
        data.Write(kNikonType3Header, sizeof kNikonType3Header);
        nested.WriteMetadataBlock(data, noteOrder, false);
        SetTagData(*makerNote, data);
      } else if (notes->Tags.Count() == 0) {
        RemoveTag(makerNote);
        makerNote = nullptr;
      } else if (kind == TMakerNoteMake::Canon || (kind == TMakerNoteMake::Minolta && notes->IFDType == "5")) {
        // Written from a copy: the image-directory rules of the writer must
        // not take tags out of the note itself.
        TTifIFD copy;
        copy.Assign(*notes);
        TTifMemoryStream data;
        int64_t next = 0, start = 0;
        copy.WriteToStream(this, &data, false, 0, nullptr, tboIntel, next, start);
        SetTagData(*makerNote, data);
      } else {
        // Notes of other makes and types cannot be rebuilt at a new place.
        RemoveTag(makerNote);
        makerNote = nullptr;
      }
    }
    if (makerNote && DataSize(*makerNote) > kMaxMakerNote) RemoveTag(makerNote);

    for (int d = 0; d < IFDs->Count(); ++d) {
      TTifIFD* ifd = IFDs->GetItem(d);
      if (ifd->Thumbnail.Size() > kMaxMainChainData) ifd->Thumbnail.Clear();
      for (int i = ifd->Tags.Count() - 1; i >= 0; --i)
        if (DataSize(*ifd->Tags[i]) > kMaxMainChainData) ifd->Tags.Delete(i);
    }

    auto exifPayload = [&] {
      TTifMemoryStream data;
      data.Write(kExifHeader, sizeof kExifHeader);
      WriteMetadataBlock(data, ByteOrder, false);
      return std::move(data.Bytes());
    };
    std::vector<uint8_t> exif = exifPayload();
    if (static_cast<int64_t>(exif.size()) > kMaxPayload) {
      // The embedded thumbnail goes first; kept when dropping it is not enough.
      std::vector<std::pair<TTifMemoryStream*, std::vector<uint8_t>>> thumbnails;
      auto take = [&](TTifIFD* ifd) {
        if (ifd->Thumbnail.Size() == 0) return;
        thumbnails.emplace_back(&ifd->Thumbnail, ifd->Thumbnail.Bytes());
        ifd->Thumbnail.Clear();
      };
      take(ExifIFD.get());
      for (int d = 0; d < IFDs->Count(); ++d) take(IFDs->GetItem(d));
      if (!thumbnails.empty()) exif = exifPayload();
      if (static_cast<int64_t>(exif.size()) > kMaxPayload) {
        for (auto& [stream, bytes] : thumbnails) {
          stream->Bytes() = std::move(bytes);
          stream->Seek(0);
        }
        EnsureFits(static_cast<int64_t>(exif.size()), "The Exif data", FileName);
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

  const uint8_t start[2] = {0xFF, 0xD8};
  Dest.Write(start, 2);
  markers.WriteToStream(Dest);
  Source.Seek(imageData);
  const int64_t rest = Source.Size() - imageData;
  TifEnforce(rest <= 0 || Dest.CopyFrom(Source, rest) == rest, "The image data of the JPEG file cannot be copied.");
}

}  // namespace trovisk
