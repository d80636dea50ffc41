// What the rest of the system asks of a loaded document: tags by number and
// scope, their values and display texts, values by dictionary name, and
// whether the document has Exif, GPS, IPTC, XMP, a thumbnail or a profile.

#include <strings.h>

#include <algorithm>

#include "metadata/CameraFacts.h"
#include "metadata/MakerNotes.h"
#include "metadata/TagTables.h"
#include "metadata/ValueFormatters.h"
#include "metadata/uztTif.h"

namespace trovisk {

namespace {

// Bytes up to and including the space count as blank, so tabs, line ends and zero bytes go too.
// The cast keeps bytes of 0x80 and above, which would compare as negative where char is signed and
// be cut off. Text made of blanks alone gives an empty string, because b runs up to e.
std::string Trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

bool SameText(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The Canon tables whose rows name items of an array tag, with that tag.
struct TArrayTable {
  const TTagTable* Table;
  int32_t ArrayTag;
};
// GetTagTextByName walks these rows in order and stops at the first table that knows the name, so
// the order decides if a name occurs in two tables. The number is the Canon maker-note tag whose
// array holds the items.
const TArrayTable kCanonArrays[] = {
    {&CanonSettingsTable, 1},   {&CanonFocalTable, 2},      {&CanonShotInfoTable, 4}, {&CanonFileInfoTable, 147},
    {&CanonLensInfo1DTable, 13}, {&CanonPanoramaTable, 5}, {&CanonColorInfoTable, 10},
};

// The entry of a number for the text of one tag: Exif, GPS, IPTC, then the
// make's own maker-note table.
bool TextEntry(TTif& Tif, int32_t TagNumber, TTifScope Scope, TTagEntry& Entry) {
  bool found = false;
  if (Scope & (tsBase | tsExif)) found = FindTagEntry(ExifTagTable, TagNumber, Entry);
  if (!found && (Scope & tsGps)) found = FindTagEntry(GPSTagTable, TagNumber, Entry);
  if (!found && (Scope & tsIPTC)) found = FindTagEntry(IPTCTagTable, TagNumber, Entry);
  // GetMake comes back into this function with tag 271 and tsAll. An earlier table has to resolve
  // 271 before this branch is reached, or the two would call each other without end.
  if (!found && (Scope & tsMakerNotes)) {
    std::string make;
    Tif.GetMake(make);
    TTagTable table;
    if (MakerNoteTextTable(MakerNoteMakeOf(make), table)) found = FindTagEntry(table, TagNumber, Entry);
  }
  return found;
}

}  // namespace

// There is no document here to ask for its make, so the maker-note tables are simply tried in the
// listed order. A number used by several makes resolves to the first table that has it, with the
// Nikon tables ahead of the Canon ones.
bool FindTagEntryInScope(int32_t TagNumber, TTagEntry& Entry, TTifScope Scope) {
  if ((Scope & (tsBase | tsExif | tsInterExif)) && FindTagEntry(ExifTagTable, TagNumber, Entry)) return true;
  if ((Scope & tsGps) && FindTagEntry(GPSTagTable, TagNumber, Entry)) return true;
  if ((Scope & tsIPTC) && FindTagEntry(IPTCTagTable, TagNumber, Entry)) return true;
  if (Scope & tsMakerNotes) {
    for (const TTagTable* table :
         {&NikonType1TagTable, &NikonTagTable, &CanonTagTable, &CanonSettingsTable, &CanonShotInfoTable,
          &CanonFocalTable, &CanonPanoramaTable, &CanonLensInfo1DTable, &CanonColorInfoTable, &CanonFileInfoTable})
      if (FindTagEntry(*table, TagNumber, Entry)) return true;
  }
  return false;
}

void FormatTagValue(const TTifTag& Tag, const TTagEntry& Entry, std::string& Text) {
  const Variant value = Tag.GetValue();
  try {
    Text = FormatValueThroughEntry(Entry, value);
  } catch (const std::exception&) {
    // A pattern that cannot take the value shows the value itself.
    Text = value.IsNull() ? std::string() : value.AsString();
  }
}

// The main directories are searched first, then the others in the order of the list below. A
// number present in several directories of the scope therefore yields the earliest one. The result
// points at the document's own tag, and null means that no directory in scope holds it.
TTifTag* TTif::FindTag(int32_t TagNumber, TTifScope Scope) const {
  if (Scope & tsBase)
    if (TTifTag* tag = IFDs->FindTag(TagNumber)) return tag;
  const std::pair<TTifScope, TTifIFD*> parts[] = {{tsExif, ExifIFD.get()},
                                                  {tsInterExif, ExifInterIFD.get()},
                                                  {tsMakerNotes, ExifMarkerNotesIFD.get()},
                                                  {tsIPTC, IPTCIFD.get()},
                                                  {tsGps, GPSIFD.get()}};
  for (const auto& [bit, ifd] : parts)
    if ((Scope & bit) && ifd)
      if (TTifTag* tag = ifd->FindTag(TagNumber)) return tag;
  return nullptr;
}

void TTif::GetTagValue(int32_t TagNumber, TTifScope Scope, Variant& Value) const {
  if (const TTifTag* tag = FindTag(TagNumber, Scope))
    tag->GetValue(Value);
  else
    Value = Variant(std::string());
}

// Two lookups must both succeed: the dictionary entry says how to show the number, and FindTag
// supplies the value. If either fails, Text stays empty, except that a known 34855 without text
// falls back to GetISO.
void TTif::GetTagText(int32_t TagNumber, TTifScope Scope, std::string& Text) {
  Text.clear();
  TTagEntry entry;
  if (!TextEntry(*this, TagNumber, Scope, entry)) return;
  if (const TTifTag* tag = FindTag(TagNumber, Scope)) FormatTagValue(*tag, entry, Text);
  if (Text.empty() && entry.TagNumber == 34855) GetISO(Text);
}

void TTif::GetMake(std::string& Text) { GetTagText(271, tsAll, Text); }
void TTif::GetModel(std::string& Text) { GetTagText(272, tsAll, Text); }

// Names computed from several sources are answered first and ignore Scope. The rest go through the
// dictionaries to a tag number, whose tag is then looked up in the same Scope. Unknown names leave
// Text empty.
void TTif::GetTagTextByName(const std::string& Name, TTifScope Scope, std::string& Text) {
  Text.clear();
  std::string make;
  // The make is read only when a branch needs it and then kept for later calls. An empty make is
  // asked for again each time.
  auto makeOf = [&] {
    if (make.empty()) GetMake(make);
    return MakerNoteMakeOf(make);
  };
  std::string name = Name;
  if (SameText(name, "LensInformation") || SameText(name, "LensInfo")) {
    // A DNG's own lens tag, else a Nikon's maker note: a Nikon DNG without
    // the tag must not be sent back here by GetLensInfo.
    if ((IsDngFile() && FindTag(50736, tsAll)) || makeOf() != TMakerNoteMake::Nikon) {
      GetLensInfo(Text);
      return;
    }
    name = "LensInformation";
  }
  if (SameText(name, "ISO") || SameText(name, "ISOSpeedRatings")) return GetISO(Text);
  if (SameText(name, "ImageDimension")) return GetImageDimensions(Text);
  if (SameText(name, "JPGComment")) return GetJpgComment(Text);
  if (SameText(name, "XMPExists")) {
    Text = HasXMP() ? "Yes" : "No";
    return;
  }

  TTagEntry entry;
  bool found = false;
  if (Scope & (tsBase | tsExif)) found = FindTagEntryByName(ExifTagTable, name, entry);
  if (!found && (Scope & tsGps)) found = FindTagEntryByName(GPSTagTable, name, entry);
  if (!found && (Scope & tsIPTC)) found = FindTagEntryByName(IPTCTagTable, name, entry);
  if (!found && (Scope & tsMakerNotes)) {
    switch (makeOf()) {
      case TMakerNoteMake::Canon:
        found = FindTagEntryByName(CanonTagTable, name, entry);
        // A name that is no Canon tag of its own may be one item inside an array tag. The first
        // array table that knows it settles the answer, even if the item then turns out to be
        // absent and Text stays empty.
        if (!found)
          for (const TArrayTable& array : kCanonArrays)
            if (FindTagEntryByName(*array.Table, name, entry)) {
              GetMakerNoteSubValue(array.ArrayTag, entry, Text);
              return;
            }
        break;
      case TMakerNoteMake::Minolta:
        found = FindTagEntryByName(MinoltaTagTable, name, entry) ||
                FindTagEntryByName(MinoltaSettingsTable, name, entry) ||
                FindTagEntryByName(OlympusTagTable, name, entry);
        break;
      case TMakerNoteMake::Other:
        break;
      default: {
        TTagTable table;
        if (MakerNoteTextTable(makeOf(), table)) found = FindTagEntryByName(table, name, entry);
        break;
      }
    }
  }
  if (!found) return;
  if (const TTifTag* tag = FindTag(entry.TagNumber, Scope)) FormatTagValue(*tag, entry, Text);
  if (Text.empty() && entry.TagNumber == 34855) GetISO(Text);
}

// The whole array is formatted as one comma-separated list and the wanted item is picked out by
// its label. This works only while the label chosen here is the one that the formatted list uses.
void TTif::GetMakerNoteSubValue(int32_t ArrayTag, const TTagEntry& Entry, std::string& Text) {
  Text.clear();
  const std::string label(Entry.Description.empty() ? Entry.Name : Entry.Description);
  const TTifTag* tag = ExifMarkerNotesIFD->FindTag(ArrayTag);
  TTagEntry arrayEntry;
  if (!tag || !FindTagEntry(CanonTagTable, ArrayTag, arrayEntry)) return;
  std::string list;
  FormatTagValue(*tag, arrayEntry, list);
  // Whatever precedes the marker is dropped along with its seven characters, so that the first
  // item starts with its label.
  const size_t at = list.find("INLINE;");
  if (at != std::string::npos) list = list.substr(at + 7);
  // An item is "label = value"; a label that only begins another label
  // ("ISO" and "ISO Setting") must not take that one's value.
  const std::string head = label + " = ";
  // With the label "ISO", the list "ISO Setting = 3,ISO = 100" gives "100": the first item differs
  // from "ISO = " at its fifth character. Case is ignored, and if a label occurs twice the last
  // item wins.
  for (const std::string& item : SplitCommaText(list))
    if (item.size() >= head.size() && strncasecmp(item.c_str(), head.c_str(), head.size()) == 0)
      Text = Trimmed(item.substr(head.size()));
}

// The bytes are copied by length without conversion, so embedded zero bytes survive.
void TTif::GetJpgComment(std::string& Text) const {
  Text.assign(reinterpret_cast<const char*>(Comment.Data()), static_cast<size_t>(Comment.Size()));
}

// The Exif directory's thumbnail takes precedence over those of the main directories, which are
// tried in order. The stream still belongs to its directory, so the caller must not free it or
// keep it beyond the document.
const TTifMemoryStream* TTif::GetThumbnailStream() const {
  if (ExifIFD->Thumbnail.Size() > 0) return &ExifIFD->Thumbnail;
  for (int i = 0; i < IFDs->Count(); ++i)
    if (IFDs->GetItem(i)->Thumbnail.Size() > 0) return &IFDs->GetItem(i)->Thumbnail;
  return nullptr;
}

namespace {
const TTifTag* ProfileTag(const TTif& Tif) {
  // The order is a preference: 34675 is used only when neither of the other two tags is present.
  for (int32_t number : {50833, 50831, 34675})
    if (const TTifTag* tag = Tif.FindTag(number, tsAll)) return tag;
  return nullptr;
}
}  // namespace

// Stream is emptied first, so it stays empty when there is no profile to give. A tag of 12 bytes
// or fewer does not count as one. After the copy the stream is rewound for reading from the start.
void TTif::GetICCProfile(TTifMemoryStream& Stream) const {
  Stream.Clear();
  const TTifTag* tag = ProfileTag(*this);
  if (tag && tag->Data.Size() > 12) {
    Stream.Write(tag->Data.Data(), tag->Data.Size());
    Stream.Seek(0);
  }
}

bool TTif::HasExif() const { return FindTag(34665, tsAll) != nullptr; }
// Either sign is enough: the tag 34853 in some directory, or entries in the GPS directory itself.
// HasIPTC works the same way.
bool TTif::HasGPS() const { return FindTag(34853, tsAll) || GPSIFD->Tags.Count() > 0; }
bool TTif::HasIPTC() const { return FindTag(33723, tsAll) || IPTCIFD->Tags.Count() > 0; }
bool TTif::HasXMP() const { return !XMPData.empty(); }
// This is narrower than HasMetadata, which accepts any main directory. A TIFF with nothing but its
// IFD0 has metadata but none to carry, and XMPData is not consulted here.
bool TTif::HasMetadataToCarry() const {
  if (HasExif() || HasIPTC() || HasGPS() || Comment.Size() > 0 || JpgSegments.Size() > 0) return true;
  // IFD0 of a TIFF describes its own strips; a JPEG's holds values.
  return IsJpegFile() && IFDs->Count() > 0 && IFDs->GetItem(0)->Tags.Count() > 0;
}
bool TTif::HasMetadata() const { return IFDs->Count() > 0 || HasExif() || HasIPTC() || HasXMP() || HasGPS(); }
bool TTif::HasThumbnail() const {
  const TTifMemoryStream* thumb = GetThumbnailStream();
  return thumb && thumb->Size() > 0;
}
bool TTif::HasICCProfile() const {
  for (int32_t number : {50833, 50831, 34675})
    if (const TTifTag* tag = FindTag(number, tsAll); tag && tag->Data.Size() > 12) return true;
  return false;
}

}  // namespace trovisk
