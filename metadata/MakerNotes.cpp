#include "metadata/MakerNotes.h"

#include <algorithm>
#include <cstring>

#include "foundation/md5.h"
#include "metadata/TagTables.h"
#include "metadata/uztTif.h"

namespace trovisk {

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool StartsWith(std::string_view Data, std::string_view Prefix) {
  return Data.size() >= Prefix.size() && Data.substr(0, Prefix.size()) == Prefix;
}

using namespace std::string_view_literals;
constexpr std::string_view kCasioHeader = "QVC\0\0\0"sv;
constexpr std::string_view kNikonType3 = "Nikon\0\x02"sv;
constexpr std::string_view kNikonType1 = "Nikon\0\x01"sv;
constexpr int32_t kNikonPreviewIFD = 0x0011, kNikonScanIFD = 0x0E10;

// The Minolta note types that carry no directory we read: "1" to "4", or
// empty for a note of the plain directory kind.
std::string MinoltaHeaderType(std::string_view Data) {
  const std::string_view head = Data.substr(0, 8);
  if (StartsWith(head, "MLY")) return "1";
  if (StartsWith(head, "KC")) return "2";
  if (StartsWith(head, "+M+M+M+M")) return "3";
  if (StartsWith(head, "MINOL")) return "4";
  return {};
}

}  // namespace

TMakerNoteMake MakerNoteMakeOf(std::string_view CameraMake) {
  std::string prefix;
  for (size_t i = 0; i < CameraMake.size() && i < 5; ++i) prefix += Upper(CameraMake[i]);
  if (prefix == "CANON") return TMakerNoteMake::Canon;
  if (prefix == "OLYMP") return TMakerNoteMake::Olympus;
  if (prefix == "CASIO") return TMakerNoteMake::Casio;
  if (prefix == "FUJIF") return TMakerNoteMake::Fuji;
  if (prefix == "SEIKO") return TMakerNoteMake::Seiko;
  if (prefix == "SANYO") return TMakerNoteMake::Sanyo;
  if (prefix == "MINOL" || prefix == "KONIC") return TMakerNoteMake::Minolta;
  if (prefix == "NIKON") return TMakerNoteMake::Nikon;
  return TMakerNoteMake::Other;
}

TMakerNoteLayout DetectMakerNote(TMakerNoteMake Make, std::string_view Data) {
  TMakerNoteLayout l;
  auto standard = [&](int64_t start, std::string type = {}, TTifByteOrder order = tboUnknown) {
    l.Reading = TMakerNoteReading::Standard;
    l.Start = start;
    l.IFDType = std::move(type);
    l.ByteOrder = order;
  };
  auto own = [&](int64_t start, int64_t base, TTifByteOrder order) {
    l.Reading = TMakerNoteReading::OwnData;
    l.Start = start;
    l.OwnBase = base;
    l.ByteOrder = order;
  };
  switch (Make) {
    case TMakerNoteMake::Canon:
      standard(0);
      break;
    case TMakerNoteMake::Olympus:
      standard(8);
      break;
    case TMakerNoteMake::Casio:
      if (Data.size() < 6) break;
      if (StartsWith(Data, kCasioHeader))
        standard(6, "2", tboMotorola);
      else
        standard(0, "1", tboMotorola);
      break;
    case TMakerNoteMake::Fuji:
      // Value offsets count from the start of the note, as the header's own
      // directory offset does.
      own(12, 0, tboIntel);
      break;
    case TMakerNoteMake::Seiko:
    case TMakerNoteMake::Sanyo:
      own(8, 0, tboUnknown);
      break;
    case TMakerNoteMake::Minolta: {
      if (Data.empty()) break;
      const std::string type = MinoltaHeaderType(Data);
      if (!type.empty())
        l.IFDType = type;
      else
        standard(0, "5");
      break;
    }
    case TMakerNoteMake::Nikon:
      if (Data.empty()) break;
      if (StartsWith(Data, kNikonType3)) {
        l.Reading = TMakerNoteReading::NestedTiff;
        l.Start = 10;
        l.IFDType = "3";
      } else if (StartsWith(Data, kNikonType1)) {
        standard(8, "1");
      } else if (Data.size() >= 7) {
        standard(0, "2");
      }
      break;
    case TMakerNoteMake::Other:
      own(0, 0, tboUnknown);
      break;
  }
  return l;
}

TMakerNoteRebuildPlan PlanMakerNoteRebuild(TMakerNoteMake Make, std::string_view Data) {
  TMakerNoteRebuildPlan p;
  auto directory = [&](int64_t header, TTifByteOrder order) {
    p.Rebuild = TMakerNoteRebuild::Directory;
    p.HeaderLength = header;
    p.ByteOrder = order;
  };
  switch (Make) {
    case TMakerNoteMake::Canon:
      directory(0, tboUnknown);
      break;
    case TMakerNoteMake::Olympus:
      directory(8, tboUnknown);
      break;
    case TMakerNoteMake::Casio:
      if (Data.size() < 6) break;
      directory(StartsWith(Data, kCasioHeader) ? 6 : 0, tboMotorola);
      break;
    case TMakerNoteMake::Fuji:
      directory(12, tboIntel);
      break;
    case TMakerNoteMake::Minolta:
      if (Data.size() < 8 || !MinoltaHeaderType(Data).empty()) break;
      directory(0, tboUnknown);
      break;
    case TMakerNoteMake::Nikon:
      if (Data.size() < 7) break;
      if (StartsWith(Data, kNikonType3)) {
        p.Rebuild = TMakerNoteRebuild::NestedTiff;
        p.HeaderLength = 10;
      } else {
        directory(StartsWith(Data, kNikonType1) ? 8 : 0, tboIntel);
      }
      break;
    case TMakerNoteMake::Seiko:
    case TMakerNoteMake::Sanyo:
    case TMakerNoteMake::Other:
      break;
  }
  return p;
}

bool MakerNoteTextTable(TMakerNoteMake Make, TTagTable& Table) {
  switch (Make) {
    case TMakerNoteMake::Nikon: Table = NikonTagTable; return true;
    case TMakerNoteMake::Canon: Table = CanonTagTable; return true;
    case TMakerNoteMake::Olympus: Table = OlympusTagTable; return true;
    case TMakerNoteMake::Casio: Table = CasioTagTable; return true;
    case TMakerNoteMake::Fuji: Table = FujiTagTable; return true;
    case TMakerNoteMake::Seiko: Table = SeikoTagTable; return true;
    case TMakerNoteMake::Sanyo: Table = SanyoTagTable; return true;
    case TMakerNoteMake::Minolta: Table = MinoltaTagTable; return true;
    case TMakerNoteMake::Other: return false;
  }
  return false;
}

bool MakerNoteListTable(TMakerNoteMake Make, std::string_view IFDType, int ExifVersion, TTagTable& Table) {
  if (Make != TMakerNoteMake::Nikon) return MakerNoteTextTable(Make, Table);
  if (IFDType == "1")
    Table = NikonType1TagTable;
  else if (IFDType == "2" || IFDType == "3")
    Table = NikonTagTable;
  else
    Table = ExifVersion <= 210 ? NikonType1TagTable : NikonTagTable;
  return true;
}

bool MakerNoteIsSelfContained(TMakerNoteMake Make, std::string_view Data) {
  switch (Make) {
    case TMakerNoteMake::Nikon:
      return StartsWith(Data, kNikonType3);
    case TMakerNoteMake::Fuji:
      return StartsWith(Data, "FUJIFILM");
    case TMakerNoteMake::Olympus:
      return StartsWith(Data, "OLYMPUS\0II"sv) || StartsWith(Data, "OLYMPUS\0MM"sv);
    case TMakerNoteMake::Other:
      return StartsWith(Data, "Apple iOS\0"sv);
    default:
      return false;
  }
}

// ---- parsing and rebuilding in a document ------------------------------------

std::string MakerNoteState(const TTifIFD& Notes, const std::vector<uint8_t>& NoteBytes) {
  TMD5Context context;
  MD5Begin(context);
  auto add = [&](const void* p, size_t n) { MD5Add(context, p, n); };
  auto number = [&](int64_t v) { add(&v, sizeof v); };
  number(static_cast<int64_t>(Notes.IFDType.size()));
  add(Notes.IFDType.data(), Notes.IFDType.size());
  number(Notes.Tags.Count());
  for (int i = 0; i < Notes.Tags.Count(); ++i) {
    const TTifTag* tag = Notes.Tags[i];
    number(tag->TagNumber);
    number(tag->DataFormat);
    number(tag->Components);
    number(tag->Data.Size());
    add(tag->Data.Data(), static_cast<size_t>(tag->Data.Size()));
  }
  number(static_cast<int64_t>(NoteBytes.size()));
  add(NoteBytes.data(), NoteBytes.size());
  TMD5Digest digest;
  MD5End(context, digest);
  return DigestToText(digest, "0123456789abcdef");
}

bool MakerNoteKeepsItsBytes(const TTifTag& Note, const TTifIFD& Notes) {
  const std::vector<uint8_t>& bytes = Note.Data.Bytes();
  const std::string_view head(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const TMakerNoteMake make = MakerNoteMakeOf(Notes.CameraMake);
  if (Notes.Tags.Count() == 0 || Notes.CameraMake.empty()) return true;
  if (PlanMakerNoteRebuild(make, head).Rebuild == TMakerNoteRebuild::Unchanged) return true;
  return !Notes.MakerNoteState.empty() && Notes.MakerNoteState == MakerNoteState(Notes, bytes);
}

namespace {

// A maker note's own tags 513 and 514 mean other things (Olympus keeps its
// JPEG quality and macro mode there): only a picture is taken as thumbnail.
bool LooksLikePicture(const std::vector<uint8_t>& Bytes) {
  return Bytes.size() >= 2 && ((Bytes[0] == 0xFF && Bytes[1] == 0xD8) || (Bytes[0] == 'I' && Bytes[1] == 'I') ||
                               (Bytes[0] == 'M' && Bytes[1] == 'M'));
}

}  // namespace

// DNG keeps the original file's maker note inside its private data:
// "Adobe", NUL, "MakN", a 4-byte length, the note's byte order, the note's
// offset in its original file, then the note. Values of the note point into
// the original file, so they are found at (offset - original offset) within
// the note.
bool UnwrapDngMakerNote(const std::vector<uint8_t>& Data, std::vector<uint8_t>& Note, int64_t& Base,
                        TTifByteOrder& Order) {
  static const char kHead[] = "Adobe\0MakN";
  if (Data.size() < 20 || std::memcmp(Data.data(), kHead, 10) != 0) return false;
  const uint32_t length = static_cast<uint32_t>(Data[10]) << 24 | static_cast<uint32_t>(Data[11]) << 16 |
                          static_cast<uint32_t>(Data[12]) << 8 | Data[13];
  if (Data[14] == 'I' && Data[15] == 'I')
    Order = tboIntel;
  else if (Data[14] == 'M' && Data[15] == 'M')
    Order = tboMotorola;
  else
    return false;
  const uint32_t original = static_cast<uint32_t>(Data[16]) << 24 | static_cast<uint32_t>(Data[17]) << 16 |
                            static_cast<uint32_t>(Data[18]) << 8 | Data[19];
  const size_t available = Data.size() - 20;
  const size_t size = length >= 6 && length - 6 <= available ? length - 6 : available;
  Note.assign(Data.begin() + 20, Data.begin() + 20 + static_cast<std::ptrdiff_t>(size));
  Base = -static_cast<int64_t>(original);
  return true;
}

namespace {

// Writes a maker-note directory at Start: the entries, a zero next pointer,
// then the values, their offsets counted from Base. The rules of image
// directories do not apply here: tags 513 and 514 are no thumbnail pointers
// in a maker note (Olympus keeps its JPEG quality and macro mode there) and
// must not be dropped.
void WriteNoteDirectory(TTifIFD& IFD, TTifMemoryStream& Stream, int64_t Start, int64_t Base, TTifByteOrder Order) {
  IFD.Tags.SortByTagNumber();
  // Tags whose value could not be read (it lay outside the data) are not
  // written: that would fill the note with up to hundreds of megabytes of
  // zeros a crafted count asks for. Tag 0 is kept: in a note it is real (a
  // version, as Minolta's "MLT0").
  for (int i = IFD.Tags.Count() - 1; i >= 0; --i) {
    const TTifTag* tag = IFD.Tags[i];
    if (tag->DataFileName.empty() && tag->Data.Size() < tag->Size()) IFD.Tags.Delete(i);
  }
  if (Stream.Size() < Start) Stream.SetSize(Start);
  Stream.Seek(Start + 2 + 12 * static_cast<int64_t>(IFD.Tags.Count()) + 4);
  for (int i = 0; i < IFD.Tags.Count(); ++i) {
    TTifTag* tag = IFD.Tags[i];
    tag->WriteData(&Stream, Order);
    if (tag->ValueOffset != -1) tag->ValueOffset = static_cast<int32_t>(tag->ValueOffset + Base);
  }
  const int64_t end = Stream.Position();
  Stream.Seek(Start);
  IFD.Tags.WriteEntries(&Stream, Order);
  WriteTifLong(Stream, 0, Order);
  Stream.Seek(end);
}

}  // namespace

void TTif::ReadMakerNotes(TTifTag* Tag, TTifStream* ValueStream, int64_t Base) {
  if (!Tag) Tag = FindTag(50740, tsAll);
  if (!Tag) Tag = FindTag(37500, tsAll);
  if (!Tag) return;
  std::string make;
  GetMake(make);
  TTifIFD* notes = ExifMarkerNotesIFD.get();
  notes->CameraMake = make;
  if (make.empty()) return;

  std::vector<uint8_t> data = Tag->Data.Bytes();
  TTifByteOrder order = ByteOrder;
  if (Tag->TagNumber == 50740) {
    std::vector<uint8_t> note;
    int64_t noteBase = 0;
    TTifByteOrder noteOrder = tboUnknown;
    if (!UnwrapDngMakerNote(data, note, noteBase, noteOrder)) return;
    // The note is alone in its own data: its values are there too.
    data = std::move(note);
    ValueStream = nullptr;
    Base = noteBase;
    order = noteOrder;
  }
  // However the parse ends, the directory now says what these bytes say.
  struct Agreed {
    TTifIFD& notes;
    const std::vector<uint8_t> bytes;
    ~Agreed() {
      if (!LooksLikePicture(notes.Thumbnail.Bytes())) notes.Thumbnail.Clear();
      notes.MakerNoteState = MakerNoteState(notes, bytes);
    }
  } agreed{*notes, data};

  const std::string_view head(reinterpret_cast<const char*>(data.data()), data.size());
  const TMakerNoteLayout layout = DetectMakerNote(MakerNoteMakeOf(make), head);
  if (layout.Reading == TMakerNoteReading::None) {
    if (!layout.IFDType.empty()) notes->IFDType = layout.IFDType;
    return;
  }
  notes->Tags.Clear();
  notes->SubIFDs->Clear();
  notes->Thumbnail.Clear();
  TTifMemoryStream note(std::move(data));
  if (layout.ByteOrder != tboUnknown) order = layout.ByteOrder;

  // Directory positions of the note are its own, not the file's: a guard of
  // their own, sharing only what data may still be read.
  TTifReadGuard guard;
  guard.DataBudget = guard_ ? guard_->DataBudget : -1;
  struct Budget {
    TTifReadGuard& inner;
    TTifReadGuard* outer;
    ~Budget() {
      if (outer && outer->DataBudget >= 0) outer->DataBudget = inner.DataBudget;
    }
  } budget{guard, guard_};

  switch (layout.Reading) {
    case TMakerNoteReading::Standard:
      if (layout.Start >= note.Size()) return;
      note.Seek(layout.Start);
      notes->ReadFromStream(FileName, note, TagFilter, MaxTagDataSize, FullDng, ValueStream ? ValueStream : &note,
                            false, Base, order, &guard);
      break;
    case TMakerNoteReading::OwnData:
      if (layout.Start >= note.Size()) return;
      note.Seek(layout.Start);
      notes->ReadFromStream(FileName, note, nullptr, -1, false, &note, false, layout.OwnBase, order, &guard);
      break;
    case TMakerNoteReading::NestedTiff: {
      notes->IFDType = layout.IFDType;
      // A complete TIFF structure, of which only the first directory is
      // taken: no pointers to Exif, GPS or sub-directories are followed and
      // no maker note is looked for inside it, so a crafted note cannot
      // lead the reader on without end.
      uint8_t header[8] = {};
      note.Seek(layout.Start);
      if (note.Read(header, 8) != 8) return;
      TTifByteOrder nested;
      if (header[0] == 'I' && header[1] == 'I')
        nested = tboIntel;
      else if (header[0] == 'M' && header[1] == 'M')
        nested = tboMotorola;
      else
        return;
      note.Seek(layout.Start + 2);
      uint32_t magic = 0, first = 0;
      ReadTifShort(note, magic, nested);
      if (magic != 42) TifFail("Invalid TIF file.");
      ReadTifLong(note, first, nested);
      int64_t at = 0;
      if (!CheckedAdd(layout.Start, first, at) || at >= note.Size()) return;
      guard.Depth = TTifReadGuard::MaxDepth;
      note.Seek(at);
      TTifIFD first_ifd;
      first_ifd.ReadFromStream(FileName, note, TagFilter, MaxTagDataSize, FullDng, &note, false, layout.Start, nested,
                               &guard);
      first_ifd.SubIFDs->Clear();
      notes->Tags.Assign(first_ifd.Tags);
      notes->Thumbnail.Bytes() = first_ifd.Thumbnail.Bytes();
      notes->Thumbnail.Seek(0);
      return;
    }
    case TMakerNoteReading::None:
      break;
  }
  notes->IFDType = layout.IFDType;
}

void BuildMakerNoteData(TTifTag* MakerNoteTag, TTifIFD* MakerNotesIFD, TTifStream* OuterStream,
                        TTifByteOrder ByteOrder, TTif* Tif) {
  (void)Tif;
  if (!MakerNoteTag || !MakerNotesIFD || !OuterStream) return;
  if (MakerNotesIFD->Tags.Count() == 0 || MakerNotesIFD->CameraMake.empty()) return;
  const std::vector<uint8_t>& old = MakerNoteTag->Data.Bytes();
  const std::string_view head(reinterpret_cast<const char*>(old.data()), old.size());
  const TMakerNoteMake make = MakerNoteMakeOf(MakerNotesIFD->CameraMake);
  const TMakerNoteRebuildPlan plan = PlanMakerNoteRebuild(make, head);
  if (plan.Rebuild == TMakerNoteRebuild::Unchanged) return;
  // Bytes that still hold every value, at a place where their offsets stay
  // valid, are written as they are; a note whose offsets count from the file
  // is rebuilt for its new place.
  if (MakerNoteKeepsItsBytes(*MakerNoteTag, *MakerNotesIFD) && MakerNoteIsSelfContained(make, head)) return;

  std::vector<uint8_t> header(static_cast<size_t>(plan.HeaderLength), 0);
  std::copy_n(old.begin(), std::min(old.size(), header.size()), header.begin());
  TTifMemoryStream data;
  data.Write(header.data(), static_cast<int64_t>(header.size()));
  TTifIFD copy;
  copy.Assign(*MakerNotesIFD);
  if (plan.Rebuild == TMakerNoteRebuild::NestedTiff) {
    // The sub-directories those pointers lead to are not carried by the
    // directory; left in, they would point at whatever lands there.
    for (int i = copy.Tags.Count() - 1; i >= 0; --i) {
      const TTifTag* tag = copy.Tags[i];
      if (tag->DataFormat == tdfIFD || tag->TagNumber == kNikonPreviewIFD || tag->TagNumber == kNikonScanIFD)
        copy.Tags.Delete(i);
    }
    // Header, then a TIFF structure whose offsets count from its own start.
    // It keeps the order its own header gave: undefined blobs inside keep
    // their bytes, and readers decode them in the order of that header.
    TTifByteOrder order = ByteOrder == tboUnknown ? tboIntel : ByteOrder;
    if (old.size() >= 12 && old[10] == 'M' && old[11] == 'M') order = tboMotorola;
    if (old.size() >= 12 && old[10] == 'I' && old[11] == 'I') order = tboIntel;
    TTifMemoryStream nested;
    const uint8_t mark = order == tboMotorola ? 'M' : 'I';
    nested.Write(&mark, 1);
    nested.Write(&mark, 1);
    WriteTifShort(nested, 42, order);
    WriteTifLong(nested, 8, order);
    WriteNoteDirectory(copy, nested, 8, 0, order);
    data.Write(nested.Data(), nested.Size());
  } else {
    const TTifByteOrder order = plan.ByteOrder == tboUnknown ? ByteOrder : plan.ByteOrder;
    // Fuji counts value offsets from the start of the note, as its reader
    // does; the others from the stream the note lands in.
    const int64_t base = make == TMakerNoteMake::Fuji ? 0 : OuterStream->Position();
    WriteNoteDirectory(copy, data, plan.HeaderLength, base, order);
  }
  MakerNoteTag->Data.Clear();
  MakerNoteTag->Data.Write(data.Data(), data.Size());
  MakerNoteTag->Data.Seek(0);
  const int size = TifComponentSize(MakerNoteTag->DataFormat);
  MakerNoteTag->Components = static_cast<int32_t>(data.Size() / (size > 0 ? size : 1));
  // The rebuilt bytes hold the directory at the place they are written to.
  MakerNotesIFD->MakerNoteState = MakerNoteState(*MakerNotesIFD, MakerNoteTag->Data.Bytes());
}

}  // namespace trovisk
