// Saving a picture as a new file together with a document's metadata.
//
// A JPEG picture is encoded into memory, the document's metadata is inserted
// there, and the file is written once; other formats are written first and
// their metadata merged into the file afterwards.
#include <sys/stat.h>

#include <sstream>

#include "imaging/EnJpgGr.h"
#include "metadata/SafeRewrite.h"
#include "metadata/TargetSizeSave.h"
#include "metadata/uIPTCTable.h"
#include "metadata/uztTif.h"

namespace trovisk {

namespace {

bool RegularFileExists(const std::string& Name) {
  struct stat st {};
  return !Name.empty() && ::stat(Name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Same rule as the metadata save: these containers are never written.
bool NeverWrittenExtension(const std::string& Name) {
  const size_t dot = Name.find_last_of('.');
  const size_t slash = Name.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string ext = Name.substr(dot);
  for (char& c : ext) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return ext == ".SRF" || ext == ".MRW" || ext == ".RAF";
}

// Replaces the file's contents safely and makes the cache forget it at once.
void WriteWholeFile(const std::string& Name, const std::vector<uint8_t>& Bytes) {
  const SafeRewriteResult result = SafeRewriteFile(Name, Bytes);
  if (!result) TifFail("The picture could not be saved: " + result.error);
  RemoveMetadataFromCache(Name);
  if (result.path != Name) RemoveMetadataFromCache(result.path);
}

TTifTag* AddTag(TTifTags& Tags, int32_t TagNumber, TTifTagDataFormat Format) {
  TTifTag* tag = Tags.Add();
  tag->TagNumber = TagNumber;
  tag->DataFormat = Format;
  return tag;
}

// The tag wherever the document holds it; else a new one in Directory (none:
// the value is not set). Of the main chain only IFD0 describes the picture:
// the directories behind it hold thumbnails and reduced pictures, whose
// size and resolution are their own.
void SetTag(TTif& Tif, int32_t TagNumber, TTifTagDataFormat Format, TTifIFD* Directory, const Variant& Value) {
  TTifTag* tag = Tif.IFDs->Count() > 0 ? Tif.IFDs->GetItem(0)->FindTag(TagNumber) : nullptr;
  if (!tag) tag = Tif.FindTag(TagNumber, tsAll & ~tsBase);
  if (!tag) {
    if (!Directory) return;
    tag = AddTag(Directory->Tags, TagNumber, Format);
  }
  tag->DataFileName.clear();  // the new value lives in the document, not in the old file
  tag->SetValue(Value);
}

// The document's own file name, back in place at the end of a scope.
class FileNameRestorer {
public:
  explicit FileNameRestorer(TTif& Tif) : tif_(Tif), name_(Tif.FileName) {}
  ~FileNameRestorer() { tif_.FileName = name_; }
  FileNameRestorer(const FileNameRestorer&) = delete;
  FileNameRestorer& operator=(const FileNameRestorer&) = delete;

private:
  TTif& tif_;
  std::string name_;
};

// Tags of a main-chain directory that describe its own image data; a DNG's
// tags that describe its raw data would make any other file pass for a DNG
// (its camera's names, lens, original file name and private data, which
// holds the maker note, describe the photograph).
bool DescribesImageData(int32_t TagNumber) {
  switch (TagNumber) {
    case 254: case 255: case 256: case 257: case 258: case 259: case 262: case 263: case 264: case 265:
    case 266: case 273: case 277: case 278: case 279: case 280: case 281: case 284: case 290: case 291:
    case 292: case 293: case 317: case 320: case 322: case 323: case 324: case 325:
    case 330: case 332: case 338: case 339: case 340: case 341: case 347: case 513: case 514: case 529:
    case 530: case 531: case 532:
      return true;
    default:
      break;
  }
  if (TagNumber >= 50706 && TagNumber <= 52600)
    return !(TagNumber == 50708 || TagNumber == 50709 || TagNumber == 50735 || TagNumber == 50736 ||
             TagNumber == 50740 || TagNumber == 50827);
  return false;
}

// The size in the frame header of a JPEG stream.
bool JpegFrameSize(const std::vector<uint8_t>& Bytes, int64_t& Width, int64_t& Height) {
  if (Bytes.size() < 4 || Bytes[0] != 0xFF || Bytes[1] != 0xD8) return false;
  size_t at = 2;
  while (at + 4 <= Bytes.size()) {
    if (Bytes[at] != 0xFF) return false;
    const uint8_t marker = Bytes[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return false;  // no frame before the scan
    const size_t length = static_cast<size_t>(Bytes[at + 2]) << 8 | Bytes[at + 3];
    if (length < 2) return false;
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (length < 7 || at + 9 > Bytes.size()) return false;
      Height = static_cast<int64_t>(Bytes[at + 5]) << 8 | Bytes[at + 6];
      Width = static_cast<int64_t>(Bytes[at + 7]) << 8 | Bytes[at + 8];
      return Width > 0 && Height > 0;
    }
    at += 2 + length;
  }
  return false;
}

}  // namespace

std::string TTif::SaveGraphic(TDibGraphic& Graphic, const std::string& Name, uint32_t TargetSize, int32_t Dpi,
                              bool UpdateSize) {
  auto* jpeg = dynamic_cast<TJpegGraphic*>(&Graphic);
  const bool toTarget = TargetSize > 1 && jpeg;
  // One name for the fitting and the fallback save, so the caller measures
  // the file that was written.
  const std::string written = toTarget ? TargetSizeFileName(Name) : Name;

  // The document as the new file will carry it, before the size is sought:
  // the search holds back exactly what it adds to the picture.
  TTifIFD* ifd0 = IFDs->Count() > 0 ? IFDs->GetItem(0) : nullptr;
  if (Dpi > 0) {
    SetTag(*this, 296, tdfUnsignedShort, ifd0, Variant(int32_t{2}));
    SetTag(*this, 282, tdfUnsignedRational, ifd0, Variant(Dpi));
    SetTag(*this, 283, tdfUnsignedRational, ifd0, Variant(Dpi));
  }
  if (UpdateSize) {
    TTifIFD* exif = HasExif() ? ExifIFD.get() : nullptr;
    const auto width = static_cast<int64_t>(Graphic.GetWidth()), height = static_cast<int64_t>(Graphic.GetHeight());
    SetTag(*this, 256, tdfUnsignedLong, ifd0, Variant(width));
    SetTag(*this, 40962, tdfUnsignedLong, exif, Variant(width));
    SetTag(*this, 257, tdfUnsignedLong, ifd0, Variant(height));
    SetTag(*this, 40963, tdfUnsignedLong, exif, Variant(height));
  }

  // The fresh encoding of a JPEG carries no metadata of its own (its main
  // chain would load empty), so the whole document goes into it, as the
  // metadata save writes it, before the file is written once. Where the
  // metadata save would refuse, the picture is still written, without
  // metadata, and the refusal reported.
  const bool carry = jpeg && HasMetadataToCarry() && RegularFileExists(FileName);
  std::string refusal;
  if (carry) {
    if (NeverWrittenExtension(written))
      refusal = "The metadata of \"" + written + "\" can not be written into this kind of file.";
    else if (LoadedPartly)
      refusal = "The metadata of \"" + FileName + "\" was read only partly; load it completely before saving.";
    else if (JpegMalformed)
      refusal = "\"" + FileName + "\" is a damaged JPEG file; its metadata is not written.";
  }
  const bool inserts = carry && refusal.empty();
  if (inserts) {
    if (ifd0) {
      TTifTag* software = ifd0->FindTag(305);
      if (!software) software = AddTag(ifd0->Tags, 305, tdfAsciiString);
      software->DataFormat = tdfAsciiString;
      software->DataFileName.clear();
      software->SetValue(Variant(SoftwareText()));
    }
    if (!FullDng)
      if (TTifTag* raw = FindTag(50828, tsAll)) raw->Owner()->Remove(raw);
    // The empty user comment reading gives a picture without one is no value
    // of the photograph: a new file does not get it.
    if (UserCommentSupplied)
      if (TTifTag* comment = ExifIFD->FindTag(37510); comment && IsSuppliedUserComment(*comment))
        ExifIFD->Tags.Remove(comment);
  }

  std::vector<uint8_t> encoded;
  bool fits = false;
  SavedQuality = 0;
  if (toTarget) {
    const TargetSizeSaveResult sought =
        EncodeJpegToTargetSize(Graphic, Name, TargetSize, inserts ? this : nullptr, encoded);
    fits = sought.fits;
    if (fits) SavedQuality = sought.search.quality;
  }
  if (!fits && jpeg) SavedQuality = jpeg->Quality;
  if (!fits) {
    // Other formats write the resolution into their own header, which the
    // metadata merged afterwards leaves as it is.
    auto& header = Graphic.BitmapInfo.bmiHeader;
    struct Restore {
      decltype(header)& h;
      const decltype(header.biXPelsPerMeter) x, y;
      ~Restore() {
        h.biXPelsPerMeter = x;
        h.biYPelsPerMeter = y;
      }
    } restore{header, header.biXPelsPerMeter, header.biYPelsPerMeter};
    if (!jpeg && Dpi > 0 && Dpi <= UINT16_MAX) {
      Graphic.SetXResolution(static_cast<uint16_t>(Dpi));
      Graphic.SetYResolution(static_cast<uint16_t>(Dpi));
    }
    std::ostringstream out;
    Graphic.SaveToStream(out);
    const std::string bytes = out.str();
    encoded.assign(bytes.begin(), bytes.end());
    if (!jpeg) WriteWholeFile(written, encoded);
  }

  if (!jpeg) {
    WriteMetadataTo(written);
    return written;
  }
  if (!inserts) {
    WriteWholeFile(written, encoded);
    if (!refusal.empty()) TifFail(refusal);
    return written;
  }
  std::lock_guard lock(MetadataLock());
  FileNameRestorer restore(*this);
  FileName = written;
  TTifMemoryStream source(std::move(encoded)), dest;
  WriteJpg(source, dest);
  TifEnforce(dest.Size() > 0, "Nothing could be written.");
  WriteWholeFile(written, dest.Bytes());
  return written;
}

void TTif::WriteMetadataTo(const std::string& Name) {
  FileNameRestorer restore(*this);
  if (!(HasExif() || HasIPTC())) return;
  if (!RegularFileExists(Name) || !RegularFileExists(FileName)) return;
  TTif written;
  written.FileName = Name;
  written.UseCache = false;  // the file has just been written
  written.LoadMetadata(true, false);
  if (written.IFDs->Count() == 0) {
    FileName = Name;
    SaveMetadata();
  } else {
    CopyMetadataTo(written);
    written.SaveMetadata();
  }
}

void TTif::CopyMetadataTo(TTif& Target) {
  if (const TTifTag* pointer = IFDs->FindTag(34665)) {
    if (TTifTag* theirs = Target.IFDs->FindTag(34665)) {
      theirs->Assign(*pointer);
    } else {
      if (Target.IFDs->Count() == 0) Target.IFDs->Add();
      Target.IFDs->GetItem(0)->Tags.Add()->Assign(*pointer);
    }
  }

  Target.ExifIFD->Assign(*ExifIFD);
  Target.ExifInterIFD->Assign(*ExifInterIFD);
  Target.ExifMarkerNotesIFD->Assign(*ExifMarkerNotesIFD);
  Target.GPSIFD->Assign(*GPSIFD);
  Target.IPTCIFD->Assign(*IPTCIFD);
  Target.XMPData = XMPData;

  for (int32_t number : {270, 271, 272, 274, 306, 33432}) CopyTagTo(Target, number, nullptr);

  // The ICC profile goes where readers of the target look for it: IFD0.
  if (const TTifTag* profile = FindTag(34675, tsAll); profile && Target.IFDs->Count() > 0) {
    while (TTifTag* theirs = Target.FindTag(34675, tsAll)) theirs->Owner()->Remove(theirs);
    Target.IFDs->GetItem(0)->Tags.Add()->Assign(*profile);
  }

  // Every other tag of the first directory is the user's too (artist, print
  // settings, host ...) and arrives where the target has none of its own;
  // what describes the old image data stays the encoder's, and the pointers
  // are set when the target is written.
  if (IFDs->Count() > 0 && Target.IFDs->Count() > 0) {
    const TTifIFD& mine = *IFDs->GetItem(0);
    TTifIFD& theirs = *Target.IFDs->GetItem(0);
    for (int i = 0; i < mine.Tags.Count(); ++i) {
      const TTifTag* tag = mine.Tags[i];
      const int32_t n = tag->TagNumber;
      if (DescribesImageData(n) || n == 305 || n == 34665 || n == 34853 || theirs.FindTag(n)) continue;
      theirs.Tags.Add()->Assign(*tag);
    }
  }

  // A JPEG's Photoshop segment: in a TIFF file the IPTC record (with the
  // version of its record, which the directory does not hold) has a tag of
  // its own, the other resources (print settings, guides, the IPTC digest
  // ...) another.
  if (IPTCResources->Count() > 0 && Target.IFDs->Count() > 0) {
    TTifIFD& theirs = *Target.IFDs->GetItem(0);
    if (const TIPTCResource* iim = IPTCResources->FindResource(1028); iim && !theirs.FindTag(33723)) {
      TTifTag* tag = theirs.Tags.Add();
      tag->TagNumber = 33723;
      tag->DataFormat = tdfUnsignedLong;  // as image editors write it
      std::vector<uint8_t>& bytes = tag->Data.Bytes();
      bytes = iim->Data.Bytes();
      bytes.resize((bytes.size() + 3) / 4 * 4, 0);
      tag->Data.Seek(0);
      tag->Components = static_cast<int32_t>(bytes.size() / 4);
    }
    TIPTCResources others;
    for (int i = 0; i < IPTCResources->Count(); ++i) {
      const TIPTCResource* resource = IPTCResources->GetItem(i);
      // The IPTC record, the copy of the Exif data and the XMP packet are
      // written from the document.
      if (resource->Code != 1028 && resource->Code != 1058 && resource->Code != 1060)
        others.Add()->Assign(*resource);
    }
    if (others.Count() > 0 && !theirs.FindTag(34377)) {
      TTifMemoryStream block;
      others.WriteToStream(&block, tboMotorola);
      TTifTag* tag = theirs.Tags.Add();
      tag->TagNumber = 34377;
      tag->DataFormat = tdfUnsignedByte;
      tag->Data.Bytes() = block.Bytes();
      tag->Data.Seek(0);
      tag->Components = static_cast<int32_t>(tag->Data.Size());
    }
  }

  // The thumbnails last, so that the tags above find the target's own
  // directories rather than the thumbnail's. An uncompressed one (the strips
  // of a JPEG's IFD1) arrives with its directory as a reduced picture of the
  // first, so that TIFF readers do not take it for a page.
  for (int i = 1; i < IFDs->Count() && Target.IFDs->Count() >= 1; ++i) {
    const TTifIFD* own = IFDs->GetItem(i);
    if (own->ThumbnailStrips.Size() == 0) continue;
    TTifIFD* reduced = Target.IFDs->Add();
    reduced->Assign(*own);
    if (!reduced->FindTag(254)) {
      TTifTag* tag = reduced->Tags.Add();
      tag->TagNumber = 254;
      tag->DataFormat = tdfUnsignedLong;
      tag->SetValue(Variant(int64_t{1}));
    }
  }
  if (const TTifMemoryStream* thumbnail = GetThumbnailStream()) {
    TTifIFD* receiver = nullptr;
    for (int i = 0; i < Target.IFDs->Count() && !receiver; ++i)
      if (Target.IFDs->GetItem(i)->FindTag(513)) receiver = Target.IFDs->GetItem(i);
    // A thumbnail with a directory of its own in the chain (a camera's IFD1)
    // arrives with that directory's tags, behind the target's pictures: the
    // Exif directory or a page of the target is no place for it.
    // There it is marked as a reduced picture of the first, with its size,
    // so that TIFF readers do not take it for a page.
    const TTifIFD* own = nullptr;
    int64_t width = 0, height = 0;
    for (int i = 1; i < IFDs->Count() && !own; ++i) {
      const TTifIFD* d = IFDs->GetItem(i);
      if (&d->Thumbnail == thumbnail && !d->FindTag(273) && !d->FindTag(324) &&
          JpegFrameSize(thumbnail->Bytes(), width, height))
        own = d;
    }
    if (!receiver && own && Target.IFDs->Count() >= 1) {
      TTifIFD* reduced = Target.IFDs->Add();
      reduced->Assign(*own);
      auto ensure = [&](int32_t number, TTifTagDataFormat format, int64_t value) {
        if (reduced->FindTag(number)) return;
        TTifTag* tag = reduced->Tags.Add();
        tag->TagNumber = number;
        tag->DataFormat = format;
        tag->SetValue(Variant(value));
      };
      ensure(254, tdfUnsignedLong, 1);
      ensure(256, tdfUnsignedLong, width);
      ensure(257, tdfUnsignedLong, height);
    } else {
      if (!receiver && ExifIFD->Tags.Count() > 0) receiver = Target.ExifIFD.get();
      if (!receiver && Target.IFDs->Count() > 2) receiver = Target.IFDs->GetItem(1);
      if (!receiver && Target.IFDs->Count() >= 1) receiver = Target.IFDs->Add();
      if (receiver && &receiver->Thumbnail != thumbnail) {
        receiver->Thumbnail.Bytes() = thumbnail->Bytes();
        receiver->Thumbnail.Seek(0);
      }
    }
  } else if (const TTifMemoryStream* theirs = Target.GetThumbnailStream()) {
    // Found through the document that owns it, so the cast only drops the
    // constness the look-up adds.
    const_cast<TTifMemoryStream*>(theirs)->Clear();
  }
}

void TTif::CopyTagTo(TTif& Target, int32_t TagNumber, TTifTags* TargetTags) {
  const TTifTag* mine = IFDs->FindTag(TagNumber);
  if (!mine) return;
  if (TTifTag* theirs = Target.IFDs->FindTag(TagNumber)) theirs->Owner()->Remove(theirs);
  if (!TargetTags) {
    // A target without any directory gets its IFD0 rather than losing the tag.
    if (Target.IFDs->Count() == 0) Target.IFDs->Add();
    TargetTags = &Target.IFDs->GetItem(0)->Tags;
  }
  TargetTags->Add()->Assign(*mine);
}

}  // namespace trovisk
