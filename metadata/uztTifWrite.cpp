// Writing a document back into its file, and the TIFF layout writer.
//
// Every save builds the complete new file in memory and hands it to
// SafeRewriteFile, so the file on disk is either the old one byte for byte or
// the new one. TIFF-based RAW files keep every old byte: the new directories
// are appended and only the header's IFD0 offset is changed, so previews, raw
// data and anything else other offsets point at stay where they are.

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "foundation/omPublic.h"
#include "foundation/omPublicText.h"
#include "metadata/TifRewrittenTail.h"
#include "metadata/MakerNotes.h"
#include "metadata/uztTif.h"

namespace trovisk {

namespace fs = std::filesystem;

namespace {

const char* const DefaultSoftwareText = "https://www.trovisk.com";

// The most a structure grows to put a maker note back at its old offset.
constexpr int64_t kMaxMakerNoteGap = 65536;
// Zero bytes written behind a note kept at its old place.
constexpr int64_t kMakerNoteTail = 16;

SafeRewriteFault& SaveFault() {
  static SafeRewriteFault fault;
  return fault;
}

// Containers whose layout the writer does not know: their metadata sits in
// places a TIFF writer would not keep.
bool NeverWritten(const std::string& FileName) {
  static const char* const never[] = {".srf", ".mrw", ".raf", ".crw", ".x3f"};
  const std::string ext = LowerFileExtension(FileName);
  for (const char* e : never)
    if (ext == e) return true;
  return false;
}

std::string XMPText(const std::vector<std::string>& Lines) {
  std::string text;
  for (size_t i = 0; i < Lines.size(); ++i) {
    if (i) text += '\n';
    text += Lines[i];
  }
  return text;
}

void SetData(TTifTag& Tag, const std::vector<uint8_t>& Bytes) {
  Tag.Data.Clear();
  Tag.Data.Write(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  Tag.Data.Seek(0);
  Tag.DataFileName.clear();
  const int size = TifComponentSize(Tag.DataFormat);
  Tag.Components = size > 0 ? static_cast<int32_t>(Tag.Data.Size() / size) : 0;
}

// A directory pointer: one 4-byte value, whatever format it was read with.
void SetPointer(TTifTag& Tag, int64_t Position) {
  if (Tag.DataFormat != tdfIFD) Tag.DataFormat = tdfUnsignedLong;
  std::vector<uint8_t> bytes(4);
  for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint64_t>(Position) >> (8 * i));
  SetData(Tag, bytes);
}

TTifTag* AddTag(TTifIFD& IFD, int32_t TagNumber, TTifTagDataFormat Format) {
  TTifTag* tag = IFD.Tags.Add();
  tag->TagNumber = TagNumber;
  tag->DataFormat = Format;
  return tag;
}

TIPTCResource* EnsureResource(TIPTCResources& Resources, int32_t Code) {
  if (TIPTCResource* found = Resources.FindResource(Code)) return found;
  TIPTCResource* resource = Resources.Add();
  resource->Code = Code;
  resource->ResourceName.clear();
  return resource;
}

void RemoveResources(TIPTCResources& Resources, int32_t Code) {
  for (int i = Resources.Count() - 1; i >= 0; --i)
    if (Resources[i]->Code == Code) Resources.Delete(i);
}

void SetResourceData(TIPTCResource& Resource, const std::vector<uint8_t>& Bytes) {
  Resource.Data.Clear();
  Resource.Data.Write(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  Resource.Data.Seek(0);
}

// One IIM dataset of a block: its record, number, and where it and its data lie.
struct TIIMDataset {
  uint8_t Record = 0, Number = 0;
  size_t From = 0, DataFrom = 0, To = 0;
};

// The datasets of an IIM block, up to the first byte that begins none.
std::vector<TIIMDataset> IIMDatasets(const std::vector<uint8_t>& IIM) {
  std::vector<TIIMDataset> datasets;
  size_t pos = 0;
  while (pos + 5 <= IIM.size() && IIM[pos] == 0x1C) {
    size_t size = static_cast<size_t>(IIM[pos + 3]) << 8 | IIM[pos + 4];
    size_t start = pos + 5;
    if (size & 0x8000) {
      const size_t lengthBytes = size & 0x7FFF;
      if (lengthBytes < 1 || lengthBytes > 4 || start + lengthBytes > IIM.size()) break;
      size = 0;
      for (size_t i = 0; i < lengthBytes; ++i) size = size << 8 | IIM[start + i];
      start += lengthBytes;
    }
    if (size > IIM.size() - start) break;
    datasets.push_back({IIM[pos + 1], IIM[pos + 2], pos, start, start + size});
    pos = start + size;
  }
  return datasets;
}

// The bytes of the datasets that Keep selects, one after the other.
template <class P>
std::vector<uint8_t> IIMBytes(const std::vector<uint8_t>& IIM, const std::vector<TIIMDataset>& Datasets, P Keep) {
  std::vector<uint8_t> bytes;
  for (const TIIMDataset& d : Datasets)
    if (Keep(d))
      bytes.insert(bytes.end(), IIM.begin() + static_cast<std::ptrdiff_t>(d.From),
                   IIM.begin() + static_cast<std::ptrdiff_t>(d.To));
  return bytes;
}

// The values of the record-2 datasets the IPTC directory holds (not the
// record version, not empty ones), in the order a build writes them.
std::vector<std::pair<uint8_t, std::vector<uint8_t>>> DirectoryValues(const std::vector<uint8_t>& IIM) {
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> values;
  for (const TIIMDataset& d : IIMDatasets(IIM)) {
    size_t to = d.To;
    while (to > d.DataFrom && IIM[to - 1] == 0) --to;
    if (d.Record == 2 && d.Number != 0 && to > d.DataFrom)
      values.emplace_back(d.Number, std::vector<uint8_t>(IIM.begin() + static_cast<std::ptrdiff_t>(d.DataFrom),
                                                         IIM.begin() + static_cast<std::ptrdiff_t>(to)));
  }
  std::stable_sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return values;
}

// The IPTC directory holds the datasets of record 2 but its version; a
// block built from it keeps what else the old block held: the record
// version (2:00) and the envelope (record 1, with the character set that
// marks the texts as UTF-8) in front, the records behind record 2 (an
// application's own, such as an image browser's) behind it. When the
// directory holds what the old block held, the old block stays as it was,
// its datasets in their order.
// The envelope's character set (1:90) is the directory's: a block whose
// directory names another gets it in place of the old one.
std::string CharacterSetOf(const std::vector<uint8_t>& IIM) {
  std::string set;
  for (const TIIMDataset& d : IIMDatasets(IIM))
    if (d.Record == 1 && d.Number == 90)
      set.assign(IIM.begin() + static_cast<std::ptrdiff_t>(d.DataFrom), IIM.begin() + static_cast<std::ptrdiff_t>(d.To));
  return set;
}

void KeepRecordVersion(const std::vector<uint8_t>& Old, TIPTCResource& Built, const std::string& CharacterSet) {
  std::vector<uint8_t>& data = Built.Data.Bytes();
  if (!Old.empty() && DirectoryValues(Old) == DirectoryValues(data) && CharacterSetOf(Old) == CharacterSet) {
    data = Old;
    Built.Data.Seek(0);
    return;
  }
  const std::vector<TIIMDataset> old = IIMDatasets(Old), built = IIMDatasets(data);
  auto has = [&](auto keep) { return std::any_of(built.begin(), built.end(), keep); };
  auto version = [](const TIIMDataset& d) { return d.Record == 2 && d.Number == 0; };
  auto envelope = [](const TIIMDataset& d) { return d.Record < 2; };
  auto later = [](const TIIMDataset& d) { return d.Record > 2; };
  std::vector<uint8_t> front, behind;
  if (!has(envelope)) {
    // The old envelope without its character set; the directory's goes
    // among the record's datasets in number order.
    auto oldOne = [&](const TIIMDataset& d) {
      front.insert(front.end(), Old.begin() + static_cast<std::ptrdiff_t>(d.From),
                   Old.begin() + static_cast<std::ptrdiff_t>(d.To));
    };
    for (const TIIMDataset& d : old)
      if (envelope(d) && !(d.Record == 1 && d.Number >= 90)) oldOne(d);
    if (!CharacterSet.empty() && CharacterSet.size() < 0x8000) {
      front.insert(front.end(), {0x1C, 0x01, 90, static_cast<uint8_t>(CharacterSet.size() >> 8),
                                 static_cast<uint8_t>(CharacterSet.size())});
      front.insert(front.end(), CharacterSet.begin(), CharacterSet.end());
    }
    for (const TIIMDataset& d : old)
      if (envelope(d) && d.Record == 1 && d.Number > 90) oldOne(d);
  }
  if (!has(version)) {
    const std::vector<uint8_t> v = IIMBytes(Old, old, version);
    front.insert(front.end(), v.begin(), v.end());
  }
  if (!has(later)) behind = IIMBytes(Old, old, later);
  if (!behind.empty()) {
    // In front of the zero bytes that end the built datasets.
    const size_t end = built.empty() ? 0 : built.back().To;
    data.insert(data.begin() + static_cast<std::ptrdiff_t>(end), behind.begin(), behind.end());
  }
  data.insert(data.begin(), front.begin(), front.end());
  if (data.size() & 1) data.push_back(0);
  Built.Data.Seek(0);
}

// Directories start on a word boundary, as TIFF readers expect.
void AlignToWord(TTifStream& Stream) {
  Stream.Seek(Stream.Size());
  if (Stream.Position() & 1) Stream.Write("", 1);
}

uint32_t ReadBigLong(TTifStream& Stream) {
  uint32_t value = 0;
  ReadTifLong(Stream, value, tboMotorola);
  return value;
}

// The file's first bytes decide the writer; a TIFF must carry the TIFF magic.
enum class TSaveKind { Refused, Jpeg, Psd, Tiff };

TSaveKind KindOfFile(const std::vector<uint8_t>& Bytes, TTifByteOrder& Order) {
  Order = tboUnknown;
  if (Bytes.size() >= 2 && Bytes[0] == 0xFF && Bytes[1] == 0xD8) return TSaveKind::Jpeg;
  if (Bytes.size() >= 26 && std::memcmp(Bytes.data(), "8BPS", 4) == 0) return TSaveKind::Psd;
  if (Bytes.size() >= 8) {
    if (Bytes[0] == 'I' && Bytes[1] == 'I' && Bytes[2] == 42 && Bytes[3] == 0) Order = tboIntel;
    if (Bytes[0] == 'M' && Bytes[1] == 'M' && Bytes[2] == 0 && Bytes[3] == 42) Order = tboMotorola;
    if (Order != tboUnknown) return TSaveKind::Tiff;
  }
  return TSaveKind::Refused;
}

// While a RAW file gets its structures appended, the old bytes stay where
// they are, so what the writer would otherwise drop or move can keep
// pointing at them: the maker note (whose inner offsets may count from the
// file's start) and previews the reader did not take as thumbnails.
class TAppendInPlace {
public:
  TAppendInPlace(TTif& Tif, const std::vector<uint8_t>& Old) : tif_(Tif) {
    TTifTag* note = Tif.ExifIFD->FindTag(37500);
    if (note && note->DataFileName.empty() && note->ValueOffset > 0 && note->Data.Size() > 4 &&
        note->Data.Size() == note->Size() && RangeInside(note->ValueOffset, note->Size(), static_cast<int64_t>(Old.size())) &&
        std::equal(note->Data.Bytes().begin(), note->Data.Bytes().end(), Old.begin() + note->ValueOffset)) {
      note_ = note;
      saved_.Assign(*note);
      // Nothing is written for a value of no size; the entry is patched after.
      note->DataFormat = tdfUnknown;
    }
    for (int i = 0; i < Tif.IFDs->Count(); ++i) TakePreviews(*Tif.IFDs->GetItem(i), Old);
  }
  TAppendInPlace(const TAppendInPlace&) = delete;
  TAppendInPlace& operator=(const TAppendInPlace&) = delete;
  ~TAppendInPlace() {
    if (note_) {
      const int32_t offset = saved_.ValueOffset;
      note_->Assign(saved_);
      note_->ValueOffset = offset;
    }
    for (TTifIFD* ifd : previews_) ifd->Thumbnail.Clear();
  }
  // Points the written maker-note entry back at the note's old bytes.
  void PatchMakerNote(TTifMemoryStream& Stream, TTifByteOrder Order) {
    if (!note_) return;
    const TTifTag* exif = tif_.IFDs->FindTag(34665);
    const int index = tif_.ExifIFD->Tags.IndexOf(note_);
    if (!exif || index < 0) return;
    const int64_t entry = static_cast<int64_t>(exif->GetComponent(0)) + 2 + 12 * static_cast<int64_t>(index);
    Stream.Seek(entry + 2);
    WriteTifShort(Stream, static_cast<uint32_t>(saved_.DataFormat), Order);
    WriteTifLong(Stream, static_cast<uint32_t>(saved_.Components), Order);
    WriteTifLong(Stream, static_cast<uint32_t>(saved_.ValueOffset), Order);
    Stream.Seek(Stream.Size());
  }

private:
  void TakePreviews(TTifIFD& IFD, const std::vector<uint8_t>& Old) {
    const TTifTag* start = IFD.FindTag(513);
    const TTifTag* length = IFD.FindTag(514);
    if (IFD.Thumbnail.Size() == 0 && start && length) {
      const auto at = static_cast<int64_t>(start->GetComponent(0));
      const auto size = static_cast<int64_t>(length->GetComponent(0));
      if (at > 0 && size > 0 && RangeInside(at, size, static_cast<int64_t>(Old.size()))) {
        IFD.Thumbnail.Write(Old.data() + at, size);
        IFD.Thumbnail.Seek(0);
        previews_.push_back(&IFD);
      }
    }
    for (int i = 0; i < IFD.SubIFDs->Count(); ++i) TakePreviews(*IFD.SubIFDs->GetItem(i), Old);
  }

  TTif& tif_;
  TTifTag* note_ = nullptr;
  TTifTag saved_;
  std::vector<TTifIFD*> previews_;
};

}  // namespace

std::string TTif::SoftwareText() {
  try {
    const Variant value = ReadStoreValue("Metadata", "SoftwareText", Variant(std::string(DefaultSoftwareText)));
    if (value.IsString()) return value.AsString();
  } catch (const std::exception&) {
  }
  return DefaultSoftwareText;
}

void TTif::SetSaveFault(SafeRewriteFault Fault) { SaveFault() = std::move(Fault); }

void TTif::WriteTiffHeader(TTifStream& Stream, TTifByteOrder ByteOrder) {
  const char* mark = ByteOrder == tboMotorola ? "MM" : "II";
  Stream.Write(mark, 2);
  WriteTifShort(Stream, 42, ByteOrder);
  WriteTifLong(Stream, 0, ByteOrder);
}

void TTif::WriteTiffStructure(TTifStream& Stream, TTifByteOrder ByteOrder, bool WithXMPAndIPTC, bool WithImageData) {
  if (ByteOrder == tboUnknown) ByteOrder = tboIntel;
  // Where the next directory goes: behind the one before, on a word boundary.
  int64_t P = Stream.Position();
  auto next = [&] {
    P += P & 1;
    Stream.Seek(P);
    return P;
  };

  if (ExifMarkerNotesIFD->CameraMake.empty())
    if (const TTifTag* make = FindTag(271, tsAll)) ExifMarkerNotesIFD->CameraMake = make->RawTagValue();

  // A maker note written as it is goes back to the offset it had: many notes
  // count their inner offsets from the TIFF header, and even those that do
  // not may point at data of their own (a preview) that no directory
  // describes. Directories and values fill the room around it, and a few
  // zero bytes follow it: some cameras point a last value or sub-directory
  // just past the note's end, which then reads as empty rather than as
  // whatever comes next.
  TTifTag* placedNote = nullptr;
  if (TTifTag* note = IFDs->FindTag(34665) ? ExifIFD->FindTag(37500) : nullptr;
      note && KeepMakerNotePlace && note->DataFileName.empty() && note->Size() > 4 &&
      note->Data.Size() == note->Size() && note->ValueOffset >= P && note->ValueOffset - P <= kMaxMakerNoteGap &&
      MakerNoteKeepsItsBytes(*note, *ExifMarkerNotesIFD)) {
    std::vector<uint8_t> range = note->Data.Bytes();
    range.resize(range.size() + kMakerNoteTail, 0);
    Stream.Seek(note->ValueOffset);
    Stream.Write(range.data(), static_cast<int64_t>(range.size()));
    Reserved = {&Stream, note->ValueOffset, Stream.Position()};
    note->Placed = true;
    placedNote = note;
  }
  struct Unplace {
    TTif& tif;
    TTifTag* note;
    ~Unplace() {
      tif.Reserved = {};
      if (note) note->Placed = false;
    }
  } unplace{*this, placedNote};

  // GPS directory first.
  TTifTag* gps = IFDs->FindTag(34853);
  if (!gps && GPSIFD->Tags.Count() > 0 && IFDs->Count() > 0) {
    gps = AddTag(*IFDs->GetItem(0), 34853, tdfUnsignedLong);
    gps->Components = 1;
  }
  if (gps) {
    int64_t following = 0, start = next();
    GPSIFD->WriteToStream(this, &Stream, false, 0, nullptr, ByteOrder, following, start);
    SetPointer(*gps, start);
    P = Stream.Position();
  }

  if (WithXMPAndIPTC) {
    TTifTag* xmp = IFDs->FindTag(700);
    if (!XMPData.empty()) {
      if (!xmp && IFDs->Count() > 0) xmp = AddTag(*IFDs->GetItem(0), 700, tdfUnsignedByte);
      // Blobs are held in file order, so no byte reversal is needed here.
      if (xmp) {
        const std::string text = XMPText(XMPData);
        SetData(*xmp, std::vector<uint8_t>(text.begin(), text.end()));
      }
    } else {
      while (TTifTag* tag = IFDs->FindTag(700)) tag->Owner()->Remove(tag);
    }

    if (IPTCIFD->Tags.Count() > 0 && IFDs->Count() > 0) {
      TTifTag* iptc = IFDs->FindTag(33723);
      if (!iptc) iptc = AddTag(*IFDs->GetItem(0), 33723, tdfUnsignedLong);
      TIPTCResource resource;
      resource.Code = 1028;
      resource.BuildFromIFD(IPTCIFD.get(), tboMotorola);
      KeepRecordVersion(iptc->Data.Bytes(), resource, IPTCIFD->CharacterSet);
      std::vector<uint8_t> bytes;
      if (IsTiffFile() || IsRawFile()) {
        // A TIFF file's tag holds the IIM datasets themselves.
        bytes = resource.Data.Bytes();
      } else {
        TTifMemoryStream block;
        resource.WriteToStream(&block, tboMotorola);
        bytes = block.Bytes();
      }
      // Zero bytes pad the datasets to whole components, so none is cut off.
      const int unit = std::max(1, TifComponentSize(iptc->DataFormat));
      bytes.resize((bytes.size() + static_cast<size_t>(unit) - 1) / static_cast<size_t>(unit) * static_cast<size_t>(unit), 0);
      SetData(*iptc, bytes);
    }
  }

  if (TTifTag* exif = IFDs->FindTag(34665)) {
    if (TTifTag* inter = ExifIFD->FindTag(40965)) {
      int64_t following = 0, start = next();
      ExifInterIFD->WriteToStream(this, &Stream, false, 0, nullptr, ByteOrder, following, start);
      SetPointer(*inter, start);
      P = Stream.Position();
    }
    // UserComment is read as text but is of the undefined type in the file.
    std::vector<TTifTag*> comments;
    for (int i = 0; i < ExifIFD->Tags.Count(); ++i)
      if (ExifIFD->Tags[i]->TagNumber == 37510 && ExifIFD->Tags[i]->DataFormat == tdfAsciiString) {
        comments.push_back(ExifIFD->Tags[i]);
        comments.back()->DataFormat = tdfUndefined;
      }
    struct Comments {
      std::vector<TTifTag*>& tags;
      ~Comments() {
        for (TTifTag* comment : tags) comment->DataFormat = tdfAsciiString;
      }
    } restoreComments{comments};
    int64_t following = 0, start = next();
    ExifIFD->WriteToStream(this, &Stream, false, 0, ExifMarkerNotesIFD.get(), ByteOrder, following, start);
    P = Stream.Position();
    exif->DataFormat = tdfUnsignedLong;
    SetPointer(*exif, start);
  }

  int64_t pointer = 4;
  for (int i = 0; i < IFDs->Count(); ++i) {
    int64_t following = 0, start = next();
    IFDs->GetItem(i)->WriteToStream(this, &Stream, WithImageData, 0, nullptr, ByteOrder, following, start);
    P = Stream.Position();
    Stream.Seek(pointer);
    WriteTifLong(Stream, static_cast<uint32_t>(start), ByteOrder);
    pointer = following;
  }
  Stream.Seek(Stream.Size());
}

int64_t TTif::ClearOfReserved(const TTifStream& Stream, int64_t At, int64_t Size) const {
  if (Reserved.Stream != &Stream || Size <= 0 || At >= Reserved.To || At + Size <= Reserved.From) return At;
  return Reserved.To + (Reserved.To & 1);
}

void TTif::WriteMetadataBlock(TTifStream& Stream, TTifByteOrder ByteOrder, bool WithXMPAndIPTC) {
  TTifMemoryStream block;
  WriteTiffHeader(block, ByteOrder);
  WriteTiffStructure(block, ByteOrder, WithXMPAndIPTC, false);
  Stream.Write(block.Data(), block.Size());
}

void TTif::WriteTiff(TTifStream& Source, TTifStream& Dest, TTifByteOrder ByteOrder) {
  (void)Source;  // the strips are copied from FileName by the directory writer
  WriteTiffHeader(Dest, ByteOrder);
  WriteTiffStructure(Dest, ByteOrder, true, true);
}

void TTif::WritePsd(TTifStream& Source, TTifStream& Dest) {
  Source.Seek(0);
  TifEnforce(Dest.CopyFrom(Source, 26) == 26, "Invalid PSD file.");
  const uint32_t colourLength = ReadBigLong(Source);
  TifEnforce(RangeInside(30, colourLength, Source.Size()), "Invalid PSD file.");
  Source.Seek(26);
  TifEnforce(Dest.CopyFrom(Source, 4 + static_cast<int64_t>(colourLength)) == 4 + static_cast<int64_t>(colourLength),
             "Invalid PSD file.");
  const uint32_t resourcesLength = ReadBigLong(Source);
  const int64_t resourcesStart = Source.Position();
  TifEnforce(RangeInside(resourcesStart, resourcesLength, Source.Size()), "Invalid PSD file.");
  const int64_t after = resourcesStart + resourcesLength;

  BuildResources(true);
  TTifMemoryStream resources;
  IPTCResources->WriteToStream(&resources, tboMotorola);
  TifEnforce(resources.Size() <= 0xFFFFFFFFll, "The image resources are too large for a PSD file.");
  WriteTifLong(Dest, static_cast<uint32_t>(resources.Size()), tboMotorola);
  Dest.Write(resources.Data(), resources.Size());

  Source.Seek(after);
  const int64_t rest = Source.Size() - after;
  TifEnforce(Dest.CopyFrom(Source, rest) == rest, "Invalid PSD file.");
}

void TTif::BuildResources(bool WithXMP) {
  if (FindTag(34665, tsAll)) {
    if (LowerFileExtension(FileName) == ".psd") {
      // The profile read from resource 1039 stays there, not also in the Exif block.
      std::unique_ptr<TTifTag> profile;
      TTifTag* icc = IFDs->FindTag(34675);
      const TIPTCResource* iccResource = IPTCResources->FindResource(1039);
      if (icc && iccResource && icc->Data.Size() <= iccResource->Data.Size() &&
          std::equal(icc->Data.Bytes().begin(), icc->Data.Bytes().end(), iccResource->Data.Bytes().begin())) {
        profile = std::make_unique<TTifTag>();
        profile->Assign(*icc);
        TTifTags* owner = icc->Owner();
        owner->Remove(icc);
        icc = nullptr;
        try {
          TTifMemoryStream block;
          WriteMetadataBlock(block, ByteOrder == tboUnknown ? tboIntel : ByteOrder, false);
          SetResourceData(*EnsureResource(*IPTCResources, 1058), block.Bytes());
        } catch (...) {
          owner->Add()->Assign(*profile);
          throw;
        }
        owner->Add()->Assign(*profile);
      } else {
        TTifMemoryStream block;
        WriteMetadataBlock(block, ByteOrder == tboUnknown ? tboIntel : ByteOrder, false);
        SetResourceData(*EnsureResource(*IPTCResources, 1058), block.Bytes());
      }
    } else {
      RemoveResources(*IPTCResources, 1058);
    }
  }
  if (WithXMP && !XMPData.empty()) {
    const std::string text = XMPText(XMPData);
    SetResourceData(*EnsureResource(*IPTCResources, 1060), std::vector<uint8_t>(text.begin(), text.end()));
  } else {
    RemoveResources(*IPTCResources, 1060);
  }
  if (IPTCIFD->Tags.Count() > 0) {
    TIPTCResource* iptc = EnsureResource(*IPTCResources, 1028);
    const std::vector<uint8_t> old = iptc->Data.Bytes();
    iptc->BuildFromIFD(IPTCIFD.get(), tboMotorola);
    KeepRecordVersion(old, *iptc, IPTCIFD->CharacterSet);
  } else {
    RemoveResources(*IPTCResources, 1028);
  }
}

bool TTif::SaveMetadata() {
  const std::string name = FileName;
  if (name.empty()) TifFail("The metadata has no file to be saved to.");
  if (NeverWritten(name)) TifFail("The metadata of \"" + name + "\" can not be written into this kind of file.");
  std::lock_guard lock(MetadataLock());

  if (LoadedPartly)
    TifFail("The metadata of \"" + name + "\" was read only partly; load it completely before saving.");
  if (JpegMalformed)
    TifFail("\"" + name + "\" is a damaged JPEG file; its metadata is not written back.");

  struct stat st {};
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) TifFail("The file \"" + name + "\" does not exist.");
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) TifFail("The file \"" + name + "\" is read-only.");

  TTifMemoryStream original;
  {
    TTifFileStream file(name);
    TifEnforce(original.CopyFrom(file, file.Size()) == file.Size(), "The file could not be read.");
    original.Seek(0);
  }
  TTifByteOrder order = tboUnknown;
  const TSaveKind kind = KindOfFile(original.Bytes(), order);
  if (kind == TSaveKind::Refused || (kind == TSaveKind::Tiff && !IsTiffFile() && !IsRawFile()))
    TifFail("The metadata of \"" + name + "\" can not be written into this kind of file.");
  // A TIFF is written from its directories: without them the picture would go.
  if (kind == TSaveKind::Tiff && IFDs->Count() == 0)
    TifFail("The metadata of \"" + name + "\" holds no image directory; load it completely before saving.");

  // A RAW file this program saved before carries its Software text; only
  // then are the structures at its end ours to write over.
  bool savedHere = false;
  if (kind == TSaveKind::Tiff && IsRawFile() && IFDs->Count() > 0)
    if (const TTifTag* software = IFDs->GetItem(0)->FindTag(305)) {
      const Variant value = software->GetValue();
      savedHere = value.IsString() && Trim(value.AsString()) == Trim(SoftwareText());
    }

  if (IFDs->Count() > 0) {
    TTifIFD* ifd0 = IFDs->GetItem(0);
    TTifTag* software = ifd0->FindTag(305);
    if (!software) software = AddTag(*ifd0, 305, tdfAsciiString);
    software->DataFormat = tdfAsciiString;
    software->DataFileName.clear();
    software->SetValue(Variant(SoftwareText()));
  }

  if (!FullDng)
    if (TTifTag* raw = FindTag(50828, tsAll)) {
      if (IsDngFile()) {
        TTif full;
        full.FileName = name;
        full.FullDng = true;
        full.LoadMetadata(true, false);
        TTifTag* real = full.FindTag(50828, tsAll);
        TifEnforce(real && !full.LoadedPartly, "The original raw data of the DNG file could not be read.");
        raw->Assign(*real);
      } else {
        raw->Owner()->Remove(raw);
      }
    }

  TTifMemoryStream written;
  switch (kind) {
    case TSaveKind::Jpeg:
      WriteJpg(original, written);
      break;
    case TSaveKind::Psd:
      WritePsd(original, written);
      break;
    case TSaveKind::Tiff:
      if (IsRawFile()) {
        // Appended after every byte the camera wrote; the header's IFD0
        // offset is the one old field that changes. What an earlier save
        // appended is written over, so saving again does not grow the file.
        written.Bytes() = original.Bytes();
        if (const int64_t tail = savedHere ? RewrittenTailStart(original.Bytes(), order) : -1; tail > 0)
          written.Bytes().resize(static_cast<size_t>(tail));
        AlignToWord(written);
        TAppendInPlace inPlace(*this, original.Bytes());
        WriteTiffStructure(written, order, true, false);
        inPlace.PatchMakerNote(written, order);
      } else {
        WriteTiff(original, written, order);
      }
      break;
    case TSaveKind::Refused:
      break;
  }
  TifEnforce(written.Size() > 0, "Nothing could be written.");

  const SafeRewriteResult result = SafeRewriteFile(name, written.Bytes(), SaveFault());
  if (!result) TifFail("The metadata could not be saved: " + result.error);
  RemoveFromCache(name);
  if (result.path != name) RemoveFromCache(result.path);
  return true;
}

}  // namespace trovisk
