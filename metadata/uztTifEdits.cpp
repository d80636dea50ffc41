// Changes to a loaded document before it is saved: stripping Exif, GPS,
// IPTC or XMP, making sure an Exif pointer exists, storing an ICC profile,
// deleting single tags and dropping large ones.

#include <algorithm>

#include "metadata/uztTif.h"

namespace trovisk {

namespace {

// Searched as far as the scope allows: main chain, Exif, interoperability,
// maker notes, IPTC, GPS.
TTifTag* FindTagInScope(const TTif& Tif, int32_t TagNumber, TTifScope Scope) {
  if (Scope & tsBase)
    if (TTifTag* tag = Tif.IFDs->FindTag(TagNumber)) return tag;
  const std::pair<TTifScope, TTifIFD*> parts[] = {{tsExif, Tif.ExifIFD.get()},
                                                  {tsInterExif, Tif.ExifInterIFD.get()},
                                                  {tsMakerNotes, Tif.ExifMarkerNotesIFD.get()},
                                                  {tsIPTC, Tif.IPTCIFD.get()},
                                                  {tsGps, Tif.GPSIFD.get()}};
  for (const auto& [bit, ifd] : parts)
    if (Scope & bit)
      if (TTifTag* tag = ifd->FindTag(TagNumber)) return tag;
  return nullptr;
}

void EmptyDirectory(TTifIFD& IFD) {
  IFD.Tags.Clear();
  IFD.Thumbnail.Clear();
  IFD.ThumbnailStrips.Clear();
}

TTifIFD* FirstDirectory(TTif& Tif) { return Tif.IFDs->Count() > 0 ? Tif.IFDs->GetItem(0) : Tif.IFDs->Add(); }

}  // namespace

void TTif::EnsureExifPointer() {
  if (FindTagInScope(*this, 34665, tsAll)) return;
  TTifTag* tag = FirstDirectory(*this)->Tags.Add();
  tag->TagNumber = 34665;
  tag->DataFormat = tdfUnsignedLong;
}

void TTif::SetICCProfile(const std::vector<uint8_t>& Profile) {
  if (Profile.size() < 12) return;
  if (IFDs->Count() == 0) EnsureExifPointer();
  ReplaceTagData(34675, Profile);
}

void TTif::ReplaceTagData(int32_t TagNumber, const std::vector<uint8_t>& Bytes) {
  if (TTifTag* old = FindTagInScope(*this, TagNumber, tsAll)) old->Owner()->Remove(old);
  TTifTag* tag = FirstDirectory(*this)->Tags.Add();
  tag->TagNumber = TagNumber;
  tag->DataFormat = tdfUndefined;
  tag->Data.Bytes() = Bytes;
  tag->Data.Seek(0);
  tag->Components = static_cast<int32_t>(Bytes.size());
}

bool TTif::DeleteTag(int32_t TagNumber, TTifScope Scope) {
  TTifTag* tag = FindTagInScope(*this, TagNumber, Scope);
  if (!tag) return false;
  tag->Owner()->Remove(tag);
  return true;
}

bool TTif::RemoveExif() {
  if (!FindTagInScope(*this, 34665, tsAll)) return false;
  for (int32_t number : {34665, 40965, 37500, 270, 271, 272, 274, 306, 33432}) DeleteTag(number, tsAll);
  for (TTifIFD* ifd : {ExifIFD.get(), ExifInterIFD.get(), ExifMarkerNotesIFD.get()}) EmptyDirectory(*ifd);
  for (int i = 0; i < IFDs->Count(); ++i) {
    IFDs->GetItem(i)->Thumbnail.Clear();
    IFDs->GetItem(i)->ThumbnailStrips.Clear();
  }
  // The camera's other segments (picture info, vendor blocks) go with it.
  JpgSegments.Clear();
  ExifRemoved = true;
  // IFD0 of a plain TIFF holds the picture's own tags.
  const int keep = IsTiffFile() ? 1 : 0;
  for (int i = IFDs->Count() - 1; i >= keep; --i) IFDs->Delete(i);
  return true;
}

bool TTif::RemoveGPS() {
  const bool had = DeleteTag(34853, tsAll);
  EmptyDirectory(*GPSIFD);
  return had;
}

bool TTif::RemoveIPTC() {
  if (!FindTagInScope(*this, 33723, tsAll) && IPTCIFD->Tags.Count() == 0 && JpgTrailer.Size() == 0) return false;
  DeleteTag(33723, tsAll);
  EmptyDirectory(*IPTCIFD);
  // The image browser's datasets behind the image data go too.
  JpgTrailer.Clear();
  return true;
}

bool TTif::RemoveXMP() {
  if (XMPData.empty()) return false;
  XMPData.clear();
  return true;
}

void TTif::DropLargeTags(int64_t Limit) {
  // A value left in the file is copied into the block when written, so it counts.
  auto drop = [&](TTifIFD& ifd) {
    for (int i = ifd.Tags.Count() - 1; i >= 0; --i)
      if (ifd.Tags.GetItem(i)->ValueSize() > Limit) ifd.Tags.Delete(i);
  };
  for (int i = 0; i < IFDs->Count(); ++i) drop(*IFDs->GetItem(i));
  for (TTifIFD* ifd : {ExifIFD.get(), ExifInterIFD.get(), ExifMarkerNotesIFD.get(), GPSIFD.get(), IPTCIFD.get()})
    drop(*ifd);
}

}  // namespace trovisk
