/*
 * Reads camera fields out of a CRW file and writes them into a TIFF document as Exif tags. Loading
 * finds the image-properties record through the directory at the end of the heap, copies it into
 * Block_ and reads each field at the offset its table row gives. Shutter and ISO codes then become
 * texts, and the focal length is replaced by the value of its own record when that is found.
 * FillTif only uses the loaded fields, so a load must come first, as in TTif::ReadCRW.
 */
#include "metadata/uCRWExif.h"

#include <fstream>
#include <iterator>

#include "metadata/uztTif.h"

namespace trovisk {

namespace {

constexpr int64_t kHeapStart = 26;  // the CRW header is 26 bytes long
constexpr uint16_t kImagePropsRecord = 0x300a;

// Does no bounds check, so callers test the range first. Count may be at most 4, as v holds 32
// bits; the bytes 34 12 give 0x1234.
uint32_t LittleEndian(const std::vector<uint8_t>& Bytes, int64_t Pos, int Count) {
  uint32_t v = 0;
  for (int i = Count - 1; i >= 0; --i) v = v << 8 | Bytes[static_cast<size_t>(Pos + i)];
  return v;
}

// Comparing with Size - Count instead of adding Pos + Count keeps large values from overflowing; a
// Count above Size makes the right side negative, and the test fails.
bool Inside(int64_t Pos, int64_t Count, int64_t Size) { return Pos >= 0 && Count >= 0 && Pos <= Size - Count; }

struct TFieldDef {
  int32_t Offset;
  uint8_t Kind;
  int32_t Length;
};

// Rows are offset, kind and length, and a row's place is its field index: row 3 (offset 498) is
// fiMake and row 7 (offset 688) is fiShutter. Adding or removing a row in the middle would shift
// the fi constants that point behind it.
constexpr TFieldDef kFieldDefs[TCRWExif::FieldCount] = {
    {0, 1, 4},      {376, 2, 32},  {466, 2, 32},  {498, 2, 6},   {504, 2, 25},  {530, 2, 32},  {566, 1, 4},
    {688, 0, 2},    {692, 0, 2},   {686, 0, 2},   {648, 0, 2},   {738, 0, 2},   {712, 0, 2},   {736, 0, 2},
    {672, 0, 2},    {732, 0, 2},   {662, 0, 2},   {702, 0, 2},   {708, 0, 2},   {658, 0, 2},   {656, 0, 2},
    {682, 0, 2},    {684, 0, 2},   {744, 0, 2},   {746, 0, 2},   {5422, 0, 2},  {674, 0, 2},   {724, 0, 2},
    {726, 0, 2},    {728, 0, 2},   {782, 0, 2},   {706, 0, 2},   {5620, 0, 2},  {12, 0, 2},    {676, 0, 2},
    {678, 0, 2},    {3868, 0, 2},  {3870, 0, 2},  {3872, 0, 2},  {3874, 0, 2},  {3876, 0, 2},  {3878, 0, 2},
    {3880, 0, 2},   {3882, 0, 2},  {3884, 0, 2},  {3886, 0, 2},  {3888, 0, 2},  {3890, 0, 2},  {3892, 0, 2},
    {3894, 0, 2},   {690, 0, 2},   {0, 0, 2},     {748, 1, 4},   {5338, 0, 2},  {0, 0, 2},
};

struct TCode {
  uint32_t Code;
  const char* Text;
};

// A step of 32 halves the time: 0 is 1.0, 32 is 0.5, 64 is 1/4. Longer times are negative 16-bit
// codes seen as unsigned, so 65504 stands for -32 and means 2.0; the field has to be read unsigned
// to match.
constexpr TCode kShutterCodes[] = {
    {0, "1.0"},       {12, "0.8"},      {16, "0.7"},      {20, "0.6"},      {32, "0.5"},      {44, "0.4"},
    {48, "0.3"},      {52, "0.3"},      {64, "1/4"},      {76, "1/5"},      {80, "1/6"},      {84, "1/6"},
    {96, "1/8"},      {108, "1/10"},    {112, "1/10"},    {116, "1/13"},    {128, "1/15"},    {140, "1/20"},
    {144, "1/20"},    {148, "1/25"},    {160, "1/30"},    {172, "1/40"},    {176, "1/45"},    {180, "1/50"},
    {192, "1/60"},    {196, "1/60"},    {204, "1/80"},    {208, "1/90"},    {212, "1/100"},   {224, "1/125"},
    {236, "1/160"},   {240, "1/180"},   {244, "1/200"},   {256, "1/250"},   {268, "1/320"},   {272, "1/350"},
    {276, "1/400"},   {288, "1/500"},   {300, "1/640"},   {304, "1/750"},   {308, "1/800"},   {320, "1/1000"},
    {332, "1/1250"},  {336, "1/1500"},  {340, "1/1600"},  {352, "1/2000"},  {364, "1/2500"},  {368, "1/3000"},
    {372, "1/3200"},  {384, "1/4000"},  {65328, "bulb"},  {65376, "30.0"},  {65388, "25.0"},  {65392, "20.0"},
    {65396, "20.0"},  {65408, "15.0"},  {65420, "13.0"},  {65424, "10.0"},  {65428, "10.0"},  {65440, "8.0"},
    {65452, "6.0"},   {65456, "6.0"},   {65460, "5.0"},   {65472, "4.0"},   {65484, "3.2"},   {65488, "3.0"},
    {65492, "2.5"},   {65504, "2.0"},   {65516, "1.6"},   {65520, "1.5"},   {65524, "1.3"},   {65532, "1.0"},
};

// A step of 32 doubles the speed: 160 is 100, 192 is 200. ISOText prints a code not listed here as
// a plain number.
constexpr TCode kISOCodes[] = {{160, "100"}, {192, "200"}, {224, "400"}, {256, "800"}, {268, "1000"}};

struct TRecord {
  int64_t Start = 0;  // where the record's data lies in the file
  int64_t Length = 0;
};

// A record of the heap [HeapStart, HeapEnd) by its type and id (the low 14
// bits of its tag), from the heap's directory, whose offset is the heap's
// last 4 bytes. A record kept inside its directory entry gives the entry's 8
// data bytes. Files do not always put their records in the same order, so
// records are looked up rather than assumed at a place.
bool FindRecord(const std::vector<uint8_t>& Bytes, int64_t HeapStart, int64_t HeapEnd, uint16_t Id, TRecord& Record) {
  if (HeapStart < 0 || HeapEnd > static_cast<int64_t>(Bytes.size()) || HeapEnd - HeapStart < 4) return false;
  // Offsets count from HeapStart, not from the start of the file, which lets the same function
  // search a heap nested in a record.
  const int64_t dir = HeapStart + LittleEndian(Bytes, HeapEnd - 4, 4);
  if (!Inside(dir, 2, HeapEnd)) return false;
  const int64_t count = LittleEndian(Bytes, dir, 2);
  // An entry is 10 bytes: a 2-byte tag, a 4-byte length and a 4-byte offset. Checking the whole
  // directory here keeps the unchecked reads of the loop in range.
  if (!Inside(dir + 2, count * 10, HeapEnd)) return false;
  for (int64_t i = 0; i < count; ++i) {
    const int64_t entry = dir + 2 + i * 10;
    const uint16_t tag = static_cast<uint16_t>(LittleEndian(Bytes, entry, 2));
    if ((tag & 0x3fff) != Id) continue;
    // The top two bits tell where the data is. Tag 0x5029 has id 0x1029 and storage bits 0x4000,
    // so its data are the 8 bytes after the tag.
    if ((tag & 0xc000) == 0x4000) {
      Record = {entry + 2, 8};
      return true;
    }
    if ((tag & 0xc000) != 0) return false;
    const int64_t length = LittleEndian(Bytes, entry + 2, 4);
    const int64_t offset = LittleEndian(Bytes, entry + 6, 4);
    // The limit is dir, not HeapEnd: a record has to end before the directory starts.
    if (!Inside(HeapStart + offset, length, dir)) return false;
    Record = {HeapStart + offset, length};
    return true;
  }
  return false;
}

constexpr uint16_t kExifInformationRecord = 0x300b;
constexpr uint16_t kFocalLengthRecord = 0x1029;

}  // namespace

std::string TCRWExif::ShutterText(uint32_t Code) {
  for (const TCode& c : kShutterCodes)
    if (c.Code == Code) return c.Text;
  return "unknown";
}

std::string TCRWExif::ISOText(uint32_t Code) {
  for (const TCode& c : kISOCodes)
    if (c.Code == Code) return c.Text;
  return std::to_string(Code);
}

void TCRWExif::ResetFields() {
  for (int i = 0; i < FieldCount; ++i) {
    TField& f = Fields_[static_cast<size_t>(i)];
    // A fresh field drops the values of an earlier load, so a load that fails shows none of them.
    f = TField{};
    f.Offset = kFieldDefs[i].Offset;
    f.Kind = kFieldDefs[i].Kind;
    f.Length = kFieldDefs[i].Length;
  }
}

void TCRWExif::ReadFields() {
  const int64_t size = static_cast<int64_t>(Block_.size());
  for (TField& f : Fields_) {
    switch (f.Kind) {
      case 0:
        if (Inside(f.Offset, 2, size)) {
          f.IntValue = static_cast<int32_t>(LittleEndian(Block_, f.Offset, 2));
          f.Text = std::to_string(f.IntValue);
        }
        break;
      case 1: {
        const int count = f.Length < 0 ? 0 : (f.Length > 4 ? 4 : f.Length);
        if (count > 0 && Inside(f.Offset, count, size)) {
          f.IntValue = static_cast<int32_t>(LittleEndian(Block_, f.Offset, count));
          f.Text = std::to_string(f.IntValue);
        }
        break;
      }
      case 2:
        // Unlike the numbers, a text that crosses the end of the block is cut there instead of
        // dropped.
        if (f.Offset >= 0 && f.Offset < size && f.Length > 0) {
          const int64_t count = std::min<int64_t>(f.Length, size - f.Offset);
          std::string text(Block_.begin() + f.Offset, Block_.begin() + f.Offset + count);
          const size_t nul = text.find('\0');
          if (nul != std::string::npos) text.resize(nul);
          f.RawText = f.Text = text;
        }
        break;
      case 3:
        if (Inside(f.Offset, 8, size)) {
          f.RawText = std::to_string(static_cast<int32_t>(LittleEndian(Block_, f.Offset, 4))) + "/" +
                      std::to_string(static_cast<int32_t>(LittleEndian(Block_, f.Offset + 4, 4)));
          f.Text = f.RawText;
        }
        break;
      default:
        break;
    }
  }
  // These overwrite the plain numbers set in the loop, so they have to follow it. The two tables
  // differ: 192 is "1/60" as a shutter code but "200" as an ISO code.
  TField& shutter = Fields_[fiShutter];
  shutter.Text = ShutterText(static_cast<uint32_t>(shutter.IntValue));
  TField& iso = Fields_[fiISO];
  iso.Text = ISOText(static_cast<uint32_t>(iso.IntValue));
}

bool TCRWExif::LoadFromBytes(const std::vector<uint8_t>& FileBytes) {
  Block_.clear();
  ResetFields();
  const int64_t size = static_cast<int64_t>(FileBytes.size());
  if (size < 8) return false;
  const int64_t a = static_cast<int32_t>(LittleEndian(FileBytes, size - 8, 4));
  const int64_t b = static_cast<int32_t>(LittleEndian(FileBytes, size - 4, 4));
  // With unusable offsets the load still succeeds, leaving the block empty and the field values at
  // their defaults.
  if (a + kHeapStart < 0 || b + kHeapStart < 0 || b < a) return true;
  // This range is the fallback for a heap in which no image-properties record is found.
  int64_t start = a + kHeapStart, end = b + kHeapStart;
  TRecord props;
  const bool haveProps = FindRecord(FileBytes, kHeapStart, size, kImagePropsRecord, props);
  if (haveProps) {
    start = props.Start;
    end = props.Start + props.Length;
  }
  // The heap cannot reach beyond the file.
  if (start > size) start = size;
  if (end > size) end = size;
  Block_.assign(FileBytes.begin() + start, FileBytes.begin() + end);
  ReadFields();
  // The focal length sits at its fixed place only in some layouts; its own
  // record says it in all.
  TRecord exifInfo, focal;
  // Each record found is searched as a heap of its own: 0x300a, then 0x300b, then 0x1029. This has
  // to run after ReadFields, which would otherwise overwrite the result.
  if (haveProps && FindRecord(FileBytes, props.Start, props.Start + props.Length, kExifInformationRecord, exifInfo) &&
      FindRecord(FileBytes, exifInfo.Start, exifInfo.Start + exifInfo.Length, kFocalLengthRecord, focal) &&
      focal.Length >= 4) {
    TField& f = Fields_[fiFocalLength];
    // The value is the second 16-bit word, bytes 2 and 3, hence the test for at least 4 bytes.
    f.IntValue = static_cast<int32_t>(LittleEndian(FileBytes, focal.Start + 2, 2));
    f.Text = std::to_string(f.IntValue);
  }
  return true;
}

bool TCRWExif::LoadFromFile(const std::string& FileName) {
  Block_.clear();
  ResetFields();
  std::ifstream in(FileName, std::ios::binary);
  if (!in) return false;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  return LoadFromBytes(bytes);
}

namespace {

// Format applies to a newly added tag; one already present keeps its own.
TTifTag* FoundOrAdded(TTifIFD& IFD, int32_t TagNumber, TTifTagDataFormat Format) {
  if (TTifTag* tag = IFD.FindTag(TagNumber)) return tag;
  TTifTag* tag = IFD.Tags.Add();
  tag->TagNumber = TagNumber;
  tag->DataFormat = Format;
  return tag;
}

}  // namespace

void TCRWExif::FillTif(TTif& Tif) const {
  // The Exif pointer makes the document say it has Exif; its value is set
  // when the document is written.
  if (Tif.IFDs->Count() == 0) Tif.IFDs->Add();
  TTifIFD& first = *Tif.IFDs->GetItem(0);
  // Looked up first so that a pointer already in the document is not reset to 0.
  if (!first.FindTag(34665)) FoundOrAdded(first, 34665, tdfUnsignedLong)->SetValue(Variant(int64_t{0}));
  FoundOrAdded(first, 271, tdfAsciiString)->SetValue(Variant(Fields_[fiMake].Text));
  FoundOrAdded(first, 272, tdfAsciiString)->SetValue(Variant(Fields_[fiModel].Text));
  TTifIFD& exif = *Tif.ExifIFD;
  FoundOrAdded(exif, 37386, tdfUnsignedRational)->SetValue(Variant(Fields_[fiFocalLength].IntValue));
  FoundOrAdded(exif, 37378, tdfUnsignedRational)->SetValue(Variant(Fields_[fiAperture].IntValue));
  FoundOrAdded(exif, 37377, tdfUnsignedRational)->SetValue(Variant(Fields_[fiShutter].Text));
  FoundOrAdded(exif, 33434, tdfUnsignedRational)->SetValue(Variant(Fields_[fiShutter].Text));
  // A file whose heap was not read has no ISO text: the tag stays empty.
  TTifTag* iso = FoundOrAdded(exif, 34855, tdfUnsignedShort);
  try {
    iso->SetValue(Variant(Fields_[fiISO].Text));
  } catch (const std::exception&) {
    // The tag was found or added before the attempt, so it is emptied here whatever it held.
    iso->Data.Clear();
    iso->Components = 0;
  }
}

void TTif::ReadCRW() {
  TCRWExif crw;
  // A file that cannot be read leaves the document untouched.
  if (crw.LoadFromFile(FileName)) crw.FillTif(*this);
}

}  // namespace trovisk
