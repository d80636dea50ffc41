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
// the value is not set).
void SetTag(TTif& Tif, int32_t TagNumber, TTifTagDataFormat Format, TTifIFD* Directory, const Variant& Value) {
  TTifTag* tag = Tif.FindTag(TagNumber, tsAll);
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

}  // namespace

std::string TTif::SaveGraphic(TDibGraphic& Graphic, const std::string& Name, uint32_t TargetSize, int32_t Dpi,
                              bool UpdateSize) {
  auto* jpeg = dynamic_cast<TJpegGraphic*>(&Graphic);
  const bool toTarget = TargetSize > 1 && jpeg;
  // One name for the fitting and the fallback save, so the caller measures
  // the file that was written.
  const std::string written = toTarget ? TargetSizeFileName(Name) : Name;

  std::vector<uint8_t> encoded;
  bool fits = false;
  if (toTarget) fits = EncodeJpegToTargetSize(Graphic, Name, TargetSize, this, encoded).fits;
  if (!fits) {
    std::ostringstream out;
    Graphic.SaveToStream(out);
    const std::string bytes = out.str();
    encoded.assign(bytes.begin(), bytes.end());
    if (!jpeg) WriteWholeFile(written, encoded);
  }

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

  if (!jpeg) {
    WriteMetadataTo(written);
    return written;
  }

  // The fresh encoding carries no metadata of its own (its main chain would
  // load empty), so the whole document goes into it, as the metadata save
  // writes it, before the file is written once.
  if (!(HasExif() || HasIPTC()) || !RegularFileExists(FileName)) {
    WriteWholeFile(written, encoded);
    return written;
  }
  std::lock_guard lock(MetadataLock());
  FileNameRestorer restore(*this);
  // Where the metadata save would refuse, the picture is still written,
  // without metadata, and the refusal reported.
  std::string refusal;
  if (NeverWrittenExtension(written))
    refusal = "The metadata of \"" + written + "\" can not be written into this kind of file.";
  else if (LoadedPartly)
    refusal = "The metadata of \"" + FileName + "\" was read only partly; load it completely before saving.";
  else if (JpegMalformed)
    refusal = "\"" + FileName + "\" is a damaged JPEG file; its metadata is not written.";
  if (!refusal.empty()) {
    WriteWholeFile(written, encoded);
    TifFail(refusal);
  }
  FileName = written;
  if (ifd0) {
    TTifTag* software = ifd0->FindTag(305);
    if (!software) software = AddTag(ifd0->Tags, 305, tdfAsciiString);
    software->DataFormat = tdfAsciiString;
    software->DataFileName.clear();
    software->SetValue(Variant(SoftwareText()));
  }
  if (!FullDng)
    if (TTifTag* raw = FindTag(50828, tsAll)) raw->Owner()->Remove(raw);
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

  if (const TTifMemoryStream* thumbnail = GetThumbnailStream()) {
    TTifIFD* receiver = nullptr;
    for (int i = 0; i < Target.IFDs->Count() && !receiver; ++i)
      if (Target.IFDs->GetItem(i)->FindTag(513)) receiver = Target.IFDs->GetItem(i);
    if (!receiver && ExifIFD->Tags.Count() > 0) receiver = Target.ExifIFD.get();
    if (!receiver && Target.IFDs->Count() > 2) receiver = Target.IFDs->GetItem(1);
    if (!receiver && Target.IFDs->Count() >= 1) receiver = Target.IFDs->Add();
    if (receiver && &receiver->Thumbnail != thumbnail) {
      receiver->Thumbnail.Bytes() = thumbnail->Bytes();
      receiver->Thumbnail.Seek(0);
    }
  } else if (const TTifMemoryStream* theirs = Target.GetThumbnailStream()) {
    // Found through the document that owns it, so the cast only drops the
    // constness the look-up adds.
    const_cast<TTifMemoryStream*>(theirs)->Clear();
  }

  for (int32_t number : {270, 271, 272, 274, 306, 33432}) CopyTagTo(Target, number, nullptr);
  CopyTagTo(Target, 34675, &Target.ExifIFD->Tags);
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
