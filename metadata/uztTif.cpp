/*
 * Loads the tags, sub-directories, IPTC, XMP and maker notes of an image file into a tree of
 * objects, turns tag values into text or numbers and back, and writes directories to a stream
 * again. A load starts in LoadMetadata, which holds MetadataLock, tries the cache and otherwise
 * lets ReadContainer choose a parser by the first bytes; ReadTif then follows the directory chain,
 * and each TTifIFD has its TTifTags read their own entries. Numeric tag data is held little-endian
 * in memory and converted only on the way in and out. One read guard is shared by the directories
 * of a load and limits their number, their nesting and the bytes loaded. Writing puts values down
 * before the entry table, because the entries need the offsets that the values received.
 */
#include "metadata/uztTif.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <sstream>
#include <unordered_map>

#include "foundation/omPublicText.h"
#include "foundation/uMyGnuGetText.h"
#include "foundation/uCache.h"
#include "metadata/TagTables.h"
#include "metadata/ValueFormatters.h"
#include "objectmodel/ModelFile.h"
#include "platform/SiblingFile.h"

namespace trovisk {

namespace fs = std::filesystem;

// ---- formats, scopes, byte order ---------------------------------------------

const char* const TifScopeNames[6] = {"Base", "Exif", "IPTC", "InterExif", "Gps", "MakerNotes"};

// The scope bit is the position of the name in TifScopeNames, so "Gps" at index 4 gives 1 << 4 =
// 16, and reordering that array changes the results. The comparison is exact, including case, and
// an unknown name means all scopes.
TTifScope ScopeOfName(const std::string& Name) {
  for (int i = 0; i < 6; ++i)
    if (Name == TifScopeNames[i]) return 1 << i;
  return tsAll;
}

int TifComponentSize(int Format) {
  // Indexed by the TIFF format code. The rationals (5 and 10) count 8 bytes because one component
  // is two 4-byte halves. A size of 0 marks an unknown format, which makes TTifTag::Size() 0, so
  // no data is read for it.
  static const int sizes[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  return Format >= 0 && Format <= 13 ? sizes[Format] : 0;
}

// These values carry their own inner layout, so the format declared in the entry must not lead to
// a byte swap. An IPTC block declared as longs, for instance, would otherwise have its text
// reversed in groups of four; SwapUnit therefore asks here before it looks at the format.
bool IsTifBlobTag(int32_t TagNumber) {
  switch (TagNumber) {
    case 37500:  // maker note
    case 700:    // XMP
    case 33723:  // IPTC
    case 34377:  // Photoshop resources
    case 34675:  // ICC profile
    case 37724:  // DNG image source data
    case 50740:  // DNG private data
      return true;
    default:
      return false;
  }
}

namespace {

// The size of the pieces that a Motorola conversion reverses; 0 for data
// that keeps its bytes.
int SwapUnit(int32_t TagNumber, int Format) {
  if (IsTifBlobTag(TagNumber)) return 0;
  switch (Format) {
    case tdfUnsignedShort:
    case tdfSignedShort:
      return 2;
    case tdfUnsignedLong:
    case tdfSignedLong:
    case tdfSingleFloat:
    case tdfIFD:
    case tdfUnsignedRational:  // each half
    case tdfSignedRational:
      return 4;
    case tdfDoubleFloat:
      return 8;
    default:
      return 0;
  }
}

// The last byte is the most significant one, so 2C 01 with n = 2 gives 300. The caller guarantees
// n readable bytes and at most 8 of them; with n = 0 nothing is read and the result is 0.
uint64_t ReadLE(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

void PutLE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Removes the NULs inside the text as well as those at its end: "a\0b\0" becomes "ab".
std::string StripNuls(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '\0'), s.end());
  return s;
}

std::string BytesText(const TTifMemoryStream& Data) {
  return std::string(reinterpret_cast<const char*>(Data.Data()), static_cast<size_t>(Data.Size()));
}

// The length is passed explicitly because a string built from the pointer alone would end at the
// first NUL.
std::string ExactText(const char* Prefix, size_t N) { return std::string(Prefix, N); }

}  // namespace

// The conversion is its own inverse, so the same call serves reading (file order to little-endian)
// and writing (back to file order). Intel data passes through untouched. Rationals are reversed in
// two separate halves, which keeps the numerator in front of the denominator.
void ConvertTifData(std::vector<uint8_t>& Bytes, int32_t TagNumber, int Format, TTifByteOrder ByteOrder) {
  if (ByteOrder != tboMotorola) return;
  const int unit = SwapUnit(TagNumber, Format);
  if (unit <= 1) return;
  // Only whole units are reversed: 10 bytes with a unit of 4 give 8, and the last two bytes keep
  // their order.
  const size_t whole = Bytes.size() / static_cast<size_t>(unit) * static_cast<size_t>(unit);
  for (size_t pos = 0; pos < whole; pos += static_cast<size_t>(unit))
    std::reverse(Bytes.begin() + static_cast<std::ptrdiff_t>(pos), Bytes.begin() + static_cast<std::ptrdiff_t>(pos + unit));
}

// Refuses a position that was entered before, which ends loops of directories pointing back at
// each other, and refuses everything once the limit is reached. A position refused by the limit is
// not recorded as visited.
bool TTifReadGuard::Enter(int64_t Position) {
  if (Directories >= MaxDirectories) return false;
  if (!Visited.insert(Position).second) return false;
  ++Directories;
  return true;
}

// ---- published properties ------------------------------------------------------

TROVISK_PUBLISHED(TTifTag,
  Published("TagNumber", &TTifTag::TagNumber),
  Published("DataFormat", &TTifTag::DataFormat),
  Published("Components", &TTifTag::Components),
  Published("TagName", &TTifTag::TagName),
  Published("TagDescription", &TTifTag::TagDescription),
  Published("TagValue", &TTifTag::TagValue),
  Published("RawTagValue", &TTifTag::RawTagValue))

TROVISK_PUBLISHED(TTifTags)

TROVISK_PUBLISHED(TTifIFD,
  Published("Tags", &TTifIFD::tags_),
  Published("IFDType", &TTifIFD::IFDType),
  Published("CameraMake", &TTifIFD::CameraMake),
  Published("CharacterSet", &TTifIFD::CharacterSet),
  Published("SubIFDs", &TTifIFD::SubIFDs),
  Published("ImageDataType", &TTifIFD::ImageDataType).WithDefault(tidtStriped))

TROVISK_PUBLISHED(TTifIFDs)

TROVISK_PUBLISHED(TTif,
  Published("FileName", &TTif::FileName),
  Published("ByteOrder", &TTif::ByteOrder).WithDefault(tboUnknown),
  Published("IFDs", &TTif::IFDs),
  Published("ExifIFD", &TTif::ExifIFD),
  Published("ExifInterIFD", &TTif::ExifInterIFD),
  Published("ExifMarkerNotesIFD", &TTif::ExifMarkerNotesIFD),
  Published("GPSIFD", &TTif::GPSIFD),
  Published("IPTCIFD", &TTif::IPTCIFD),
  Published("IPTCResources", &TTif::IPTCResources),
  Published("XMPData", &TTif::xmpLines_),
  Published("ImgDimensions", &TTif::ImgDimensions),
  Published("FullDng", &TTif::FullDng).WithDefault(0),
  Published("Exif", &TTif::Exif),
  Published("IPTC", &TTif::IPTC),
  Published("MakerNotes", &TTif::MakerNotes),
  Published("GPS", &TTif::GPS))

TROVISK_PUBLISHED(TTifs)

TROVISK_PUBLISHED(TTifModel,
  Published("Tifs", &TTifModel::Tifs))

TTifModel::TTifModel(TComponent* Owner) : TXOMModel(Owner), Tifs(Make<TTifs>("Tifs", 0, this)) {}

TTifModel::~TTifModel() { Tifs.reset(); }

// ---- TTifTag -----------------------------------------------------------------

int64_t TTifTag::Size() const {
  // This is the size that the entry announces, not the number of bytes in Data, which may be
  // smaller or empty. Three shorts give 6. Unknown formats, counts of zero or less and products
  // that overflow give 0, which the callers treat as having no value.
  int64_t size = 0;
  if (Components <= 0 || !CheckedMul(Components, TifComponentSize(DataFormat), size)) return 0;
  return size;
}

TTifTag::TTifTag(TTifTag&& Source) noexcept
    : TagNumber(Source.TagNumber),
      DataFormat(Source.DataFormat),
      Components(Source.Components),
      ValueOffset(Source.ValueOffset),
      DataFileName(std::move(Source.DataFileName)),
      DataFilePosition(Source.DataFilePosition),
      DataNotLoaded(Source.DataNotLoaded) {
  // The new tag takes over the identity too, with PreviousGUID equal to GUID as for an unchanged
  // object. Swapping the byte vectors hands over the data without a copy, while the plain numbers
  // of the source stay as they were.
  GUID = std::move(Source.GUID);
  PreviousGUID = GUID;
  std::swap(Data.Bytes(), Source.Data.Bytes());
}

TTifTags* TTifTag::Owner() const { return dynamic_cast<TTifTags*>(Collection()); }

// A tag that belongs to no directory is looked up in the tables of all scopes.
TTifScope TTifTag::Scope() const {
  const TTifTags* owner = Owner();
  return owner && owner->OwnerIFD ? owner->OwnerIFD->Scope() : tsAll;
}

void TTifTag::AssignObject(const TPersistent* Source) {
  if (Source == this) return;
  auto* source = dynamic_cast<const TTifTag*>(Source);
  if (!source) {
    TXOMObject::AssignObject(Source);
    return;
  }
  // The published values are plain numbers: copied directly rather than
  // through the property registry, as tags are copied by the hundred.
  AssignIdentity(Source);
  TagNumber = source->TagNumber;
  DataFormat = source->DataFormat;
  Components = source->Components;
  // The place in the file is copied along with the number and format, so the copy of a value that
  // was left in its file can still fetch it in ValueBytes.
  ValueOffset = source->ValueOffset;
  DataFileName = source->DataFileName;
  DataFilePosition = source->DataFilePosition;
  DataNotLoaded = source->DataNotLoaded;
  Data.Bytes() = source->Data.Bytes();
  Data.Seek(0);
}

namespace {

std::string StreamBytes(const TTifMemoryStream& Stream) {
  return std::string(reinterpret_cast<const char*>(Stream.Data()), static_cast<size_t>(Stream.Size()));
}

void SetStreamBytes(TTifMemoryStream& Stream, const std::string& Bytes) {
  Stream.Bytes().assign(Bytes.begin(), Bytes.end());
  Stream.Seek(0);
}

}  // namespace

void TTifTag::DefineProperties(TFiler& Filer) {
  TXOMObject::DefineProperties(Filer);
  Filer.DefineBinaryProperty(
      "DataStream", [this](const std::string& Bytes) { SetStreamBytes(Data, Bytes); },
      [this] { return StreamBytes(Data); }, Data.Size() > 0);
  // Where a value that was left in its file lies, or that it was never
  // loaded: a cached copy must still find it (or know that it has none).
  Filer.DefineProperty(
      "DataPlace",
      [this](TReader& Reader) {
        // Nothing in the list names its items, so they must be read in exactly the order in which
        // the writer below stores them.
        Reader.ReadListBegin();
        ValueOffset = static_cast<int32_t>(Reader.ReadInteger());
        DataFileName = Reader.ReadString();
        DataFilePosition = Reader.ReadInteger();
        DataNotLoaded = Reader.ReadBoolean();
        Reader.ReadListEnd();
      },
      [this](TWriter& Writer) {
        Writer.WriteListBegin();
        Writer.WriteInteger(ValueOffset);
        Writer.WriteString(DataFileName);
        Writer.WriteInteger(DataFilePosition);
        Writer.WriteBoolean(DataNotLoaded);
        Writer.WriteListEnd();
      },
      ValueOffset != -1 || !DataFileName.empty() || DataNotLoaded);
}

// Counts what is really in memory, unlike Components, which is what the entry announced. An
// incomplete last component is not counted: 7 bytes of shorts give 3.
int64_t TTifTag::ComponentCount() const {
  const int size = TifComponentSize(DataFormat);
  return size > 0 ? Data.Size() / size : 0;
}

// For rationals only the numerator is returned. The bits come back unsigned, so a signed short of
// -1 reads as 65535. An index out of range gives 0, which looks like a stored zero; callers that
// care test Data.Size() first.
uint64_t TTifTag::GetComponent(int64_t Index) const {
  const int size = TifComponentSize(DataFormat);
  if (size <= 0 || Index < 0 || Index >= ComponentCount()) return 0;
  const uint8_t* p = Data.Data() + Index * size;
  if (DataFormat == tdfUnsignedRational || DataFormat == tdfSignedRational) return ReadLE(p, 4);
  return ReadLE(p, size);
}

// The number alone decides; neither the scope nor the format of the tag is looked at.
bool TTifTag::IsRepeatable() const {
  switch (TagNumber) {
    case 12:
    case 20:
    case 25:
    case 80:
    case 118:
      return true;
    default:
      return false;
  }
}

void TTifTag::GetValue(Variant& Value) const { Value = GetValue(); }

// The type of the result depends on format and size: Null for a tag without components, a number
// for a single long or an ordinary single rational, and comma-separated text for lists. Callers
// must therefore check the kind of Variant before using it as a number.
Variant TTifTag::GetValue() const {
  if (Components <= 0) return Variant::Null();
  // The strip tags answer with a fixed text instead of their lists. Code that needs the offsets or
  // lengths themselves has to use GetComponent.
  if (TagNumber == 273) return Variant("Strip offsets");
  if (TagNumber == 279) return Variant("Strip Byte Counts");
  const uint8_t* p = Data.Data();
  const int64_t size = Data.Size();
  auto joined = [&](int unit, bool isSigned) {
    std::string s;
    // A unit cut off at the end of the data is left out, so 5 bytes of shorts give two numbers and
    // nothing is read past the buffer.
    for (int64_t pos = 0; pos + unit <= size; pos += unit) {
      if (!s.empty()) s += ',';
      (void)isSigned;
      s += std::to_string(ReadLE(p + pos, unit));
    }
    return s;
  };
  switch (DataFormat) {
    case tdfUnknown:
      return Variant(std::string());
    case tdfUnsignedByte:
      return Variant(joined(1, false));
    case tdfAsciiString: {
      std::string text = BytesText(Data);
      // A text that starts with the eight-byte ASCII code keeps those bytes, including their three
      // NULs, and loses the NULs only behind them. The code followed by "Hi" and a closing NUL
      // comes back as 10 characters. The size test comes first so that substr and compare stay
      // inside the text.
      if (text.size() >= 8 && strncasecmp(text.c_str(), "ASCII", 5) == 0 && text.compare(5, 3, ExactText("\0\0\0", 3)) == 0)
        return Variant(text.substr(0, 8) + StripNuls(text.substr(8)));
      return Variant(StripNuls(text));
    }
    case tdfUnsignedShort:
      return Variant(joined(2, false));
    case tdfUnsignedLong:
    case tdfIFD:
      if (size < 4) return Variant(std::string());
      // From 4 to 7 bytes there is exactly one complete long, which is returned as a number; two
      // or more become text such as "8,16".
      if (size < 8) return Variant(static_cast<int64_t>(ReadLE(p, 4)));
      return Variant(joined(4, false));
    case tdfUnsignedRational:
    case tdfSignedRational: {
      const bool isSigned = DataFormat == tdfSignedRational;
      if (size < 8) return Variant(std::string());
      auto part = [&](int64_t pos) -> int64_t {
        const uint32_t u = static_cast<uint32_t>(ReadLE(p + pos, 4));
        // The signed case goes through int32_t so that the sign is extended: FF FF FF FF is -1 for
        // a signed rational but 4294967295 for an unsigned one.
        return isSigned ? static_cast<int64_t>(static_cast<int32_t>(u)) : static_cast<int64_t>(u);
      };
      const bool special = TagNumber == 33434 || TagNumber == 37377 || TagNumber == 37380;
      if (size < 16) {
        const int64_t n = part(0), d = part(4);
        // An ordinary single rational becomes a double, so 28/10 gives 2.8. A zero denominator
        // never reaches the division: such a value, like the three special tags, goes on to the
        // text forms below.
        if (d != 0 && !special) return Variant(static_cast<double>(n) / static_cast<double>(d));
        if (isSigned) return Variant(std::to_string(n) + "/" + std::to_string(d));
        int32_t rn = static_cast<int32_t>(n), rd = static_cast<int32_t>(d);
        ReduceFraction(rn, rd);
        if (rd > 1) return Variant(std::to_string(rn) + "/" + std::to_string(rd));
        return Variant(std::to_string(rn));
      }
      std::string s;
      for (int64_t pos = 0; pos + 8 <= size; pos += 8) {
        int64_t n = part(pos), d = part(pos + 4);
        // In a list, values that divide evenly are shortened but keep their denominator: 10/5
        // becomes "2/1" while 3/2 stays as it is. A pair with denominator 0 is shown as "0";
        // testing d first also protects the modulo.
        if (d != 0 && n % d == 0) {
          n /= d;
          d = 1;
        }
        if (!s.empty()) s += ',';
        s += d == 0 ? std::string("0") : std::to_string(n) + "/" + std::to_string(d);
      }
      return Variant(s);
    }
    case tdfUndefined:
      return Variant(BytesText(Data));
    default:
      return Variant(static_cast<int64_t>(ReadLE(p, static_cast<int>(std::min<int64_t>(size, 8)))));
  }
}

// Stays closer to the stored form than GetValue does: a single rational remains a fraction, and a
// single long is text rather than a number. Unknown and IFD formats give an empty text.
std::string TTifTag::RawTagValue() const {
  if (TagNumber == 273) return "Strip offsets";
  if (TagNumber == 279) return "Strip Byte Counts";
  const uint8_t* p = Data.Data();
  const int64_t size = Data.Size();
  auto joined = [&](int unit) {
    std::string s;
    for (int64_t pos = 0; pos + unit <= size; pos += unit) {
      if (!s.empty()) s += ',';
      s += std::to_string(ReadLE(p + pos, unit));
    }
    return s;
  };
  switch (DataFormat) {
    case tdfUnknown:
    case tdfIFD:
      return {};
    case tdfUnsignedByte:
      return joined(1);
    case tdfUnsignedShort:
      return joined(2);
    case tdfAsciiString:
      return StripNuls(BytesText(Data));
    case tdfUnsignedLong:
      return joined(4);
    case tdfUnsignedRational:
    case tdfSignedRational: {
      const bool isSigned = DataFormat == tdfSignedRational;
      auto text = [&](int64_t pos) -> std::pair<int64_t, int64_t> {
        const uint32_t n = static_cast<uint32_t>(ReadLE(p + pos, 4)), d = static_cast<uint32_t>(ReadLE(p + pos + 4, 4));
        if (isSigned) return {static_cast<int32_t>(n), static_cast<int32_t>(d)};
        return {n, d};
      };
      if (size < 8) return {};
      if (size < 16) {
        auto [n, d] = text(0);
        // Signed fractions are shown as stored, without reduction, and also with a denominator of
        // 0.
        if (isSigned) return std::to_string(n) + "/" + std::to_string(d);
        const bool listed =
            TagNumber == 33434 || TagNumber == 37377 || TagNumber == 37378 || TagNumber == 37386 || TagNumber == 37380;
        // Only the listed tags, and pairs with a zero denominator, go through ReduceFraction and
        // drop a denominator of 0 or 1. Other unsigned pairs are shown exactly as stored, so 28/10
        // stays "28/10".
        if (d == 0 || listed) {
          int32_t rn = static_cast<int32_t>(n), rd = static_cast<int32_t>(d);
          ReduceFraction(rn, rd);
          if (rd == 0 || rd == 1) return std::to_string(rn);
          return std::to_string(rn) + "/" + std::to_string(rd);
        }
        return std::to_string(n) + "/" + std::to_string(d);
      }
      std::string s;
      for (int64_t pos = 0; pos + 8 <= size; pos += 8) {
        auto [n, d] = text(pos);
        if (!s.empty()) s += ',';
        s += d == 0 ? std::string("0") : std::to_string(n) + "/" + std::to_string(d);
      }
      return s;
    }
    case tdfUndefined:
      return BytesText(Data);
    default:
      return std::to_string(ReadLE(p, static_cast<int>(std::min<int64_t>(size, 8))));
  }
}

std::string TTifTag::TagName() const {
  TTagEntry entry;
  return FindTagEntryInScope(TagNumber, entry, Scope()) ? std::string(entry.Name) : std::string();
}

// Falls back to the name when the table entry has no description; the result is empty only when
// the number is not in the table of the tag's scope or the entry has neither.
std::string TTifTag::TagDescription() const {
  TTagEntry entry;
  if (!FindTagEntryInScope(TagNumber, entry, Scope())) return {};
  return std::string(entry.Description.empty() ? entry.Name : entry.Description);
}

std::string TTifTag::TagValue() const {
  TTagEntry entry;
  if (!FindTagEntryInScope(TagNumber, entry, Scope())) return {};
  std::string text;
  FormatTagValue(*this, entry, text);
  return text;
}

namespace {

// std::stoll skips leading blanks and stops quietly at the first foreign character, so the extra
// tests are what refuse " 5" and "5x". Its own exceptions, for empty or too large input, are
// swallowed and replaced by the single message thrown below.
int64_t TextToInteger(const std::string& Text) {
  size_t used = 0;
  int64_t v = 0;
  bool ok = false;
  try {
    v = std::stoll(Text, &used, 10);
    ok = used == Text.size() && !Text.empty() && !std::isspace(static_cast<unsigned char>(Text[0]));
  } catch (const std::exception&) {
  }
  if (!ok) throw std::invalid_argument("'" + Text + "' is not a valid integer value");
  return v;
}

}  // namespace

// The encoding follows DataFormat and, for some tags, TagNumber, so both must be set before the
// call. The bytes are built little-endian whatever the file's order, since the write methods
// convert them later. Components is then worked out anew from the bytes; a value that the format
// cannot take leaves the tag with no data and a count of 0.
void TTifTag::SetValue(const Variant& Value) {
  Data.Clear();
  DataNotLoaded = false;
  std::vector<uint8_t> out;
  bool refused = false;
  switch (DataFormat) {
    case tdfUnsignedByte:
    case tdfSignedByte:
      if (TagNumber >= 40091 && TagNumber <= 40095) {
        // The Windows texts: UTF-16LE ended by a NUL character.
        for (char16_t unit : Utf8ToUtf16(Value.AsString())) {
          // Each UTF-16 unit is split low byte first. The components are single bytes here, so "A"
          // is stored as 41 00 00 00 and counts 4.
          out.push_back(static_cast<uint8_t>(unit));
          out.push_back(static_cast<uint8_t>(unit >> 8));
        }
        out.insert(out.end(), {0, 0});
        break;
      }
      out.push_back(static_cast<uint8_t>(Value.AsInt64()));
      break;
    case tdfAsciiString:
    case tdfUndefined: {
      std::string text = Value.AsString();
      const std::string prefix("ASCII\0\0\0", 8);
      // The user comment needs the eight-byte character code in front. A text that already starts
      // with it, as GetValue returns it, is not given a second one.
      if (TagNumber == 37510 && text.compare(0, 8, prefix) != 0) text = prefix + text;
      // The closing NUL belongs to the value and is counted: "Hi" has 3 components. It is not
      // added twice when the text already ends with one.
      if (text.empty() || text.back() != '\0') text.push_back('\0');
      out.assign(text.begin(), text.end());
      break;
    }
    case tdfUnsignedShort:
    case tdfSignedShort: {
      // Only the low 16 bits are kept; a negative number leaves its two's complement, so -1 is
      // stored as FF FF.
      const auto v = static_cast<uint64_t>(Value.AsInt64());
      out.push_back(static_cast<uint8_t>(v));
      out.push_back(static_cast<uint8_t>(v >> 8));
      break;
    }
    case tdfUnsignedLong:
    case tdfSignedLong:
    case tdfIFD:
      PutLE32(out, static_cast<uint32_t>(Value.AsInt64()));
      break;
    case tdfUnsignedRational:
    case tdfSignedRational:
      if (Value.IsNumeric()) {
        const double v = Value.AsDouble();
        double scaled = v;
        int64_t denominator = 1;
        // Looks for a power of ten that makes the number whole: 2.8 becomes 28 with denominator
        // 10. The second condition stops numbers without a finite decimal form and keeps the
        // numerator within 32 bits, so 1/3 ends as 333333333/1000000000.
        while (std::fabs(scaled - std::trunc(scaled)) > 1e-10 && std::fabs(scaled * 10) <= 999999999.0) {
          scaled *= 10;
          denominator *= 10;
        }
        PutLE32(out, static_cast<uint32_t>(static_cast<int64_t>(std::trunc(scaled))));
        PutLE32(out, static_cast<uint32_t>(denominator));
      } else if (Value.IsString() && Value.AsString().find('/', 1) != std::string::npos &&
                 !Value.AsString().empty() && Value.AsString()[0] != '/') {
        const std::string text = Value.AsString();
        const size_t slash = text.find('/');
        // A text such as "1/125" is stored as given, without reduction. Both halves must be
        // complete integers, otherwise TextToInteger throws.
        PutLE32(out, static_cast<uint32_t>(TextToInteger(text.substr(0, slash))));
        PutLE32(out, static_cast<uint32_t>(TextToInteger(text.substr(slash + 1))));
      } else {
        refused = true;
      }
      break;
    default:
      refused = true;
      break;
  }
  if (refused) {
    Components = 0;
    return;
  }
  Data.Write(out.data(), static_cast<int64_t>(out.size()));
  Data.Seek(0);
  const int size = TifComponentSize(DataFormat);
  Components = size > 0 ? static_cast<int32_t>(Data.Size() / size) : 0;
}

// Reads one 12-byte directory entry: number, format, component count, and then either the value
// itself or its offset. Larger values are loaded from ValueStream if there is one, else from
// EntryStream, at Base plus the offset. Whatever could not or should not be loaded leaves the tag
// in place but marked by DataNotLoaded or DataFileName.
void TTifTag::ReadFromStream(const std::string& FileName, TTifStream& EntryStream, const TTifTags* Filter,
                             int32_t MaxTagDataSize, bool FullDng, TTifStream* ValueStream, int64_t Base,
                             TTifByteOrder ByteOrder, TTifReadGuard* Guard) {
  const int64_t entryStart = EntryStream.Position();
  uint8_t entry[12] = {};
  EntryStream.Read(entry, 12);
  // Moves on by a full entry even if the read came up short; the missing bytes then count as the
  // zeros that the buffer started with.
  EntryStream.Seek(entryStart + 12);
  auto number = [&](int offset, int size) {
    uint8_t b[4] = {};
    std::memcpy(b, entry + offset, static_cast<size_t>(size));
    if (ByteOrder == tboMotorola) std::reverse(b, b + size);
    return static_cast<uint32_t>(ReadLE(b, size));
  };
  TagNumber = static_cast<int32_t>(number(0, 2));
  // Only the low byte of the format is considered. A code above 13 becomes tdfUnknown, whose
  // component size is 0, so the tag keeps its number but no data.
  const uint32_t format = number(2, 2) & 0xFF;
  DataFormat = format <= 13 ? static_cast<TTifTagDataFormat>(format) : tdfUnknown;
  Components = static_cast<int32_t>(number(4, 4));
  // These two tags are treated as text whatever the file declares. This has to happen before
  // Size() is used, because the format determines how many bytes the value takes.
  if (TagNumber == 305 || TagNumber == 37510) DataFormat = tdfAsciiString;
  Data.Clear();
  ValueOffset = -1;
  DataFileName.clear();
  DataFilePosition = -1;
  DataNotLoaded = false;

  // A tag outside the filter still exists in the collection, so FindTag finds it, but its Data is
  // empty. Code that follows a pointer tag must therefore test the data and not just the tag.
  if (Filter && !Filter->FindTag(TagNumber)) {
    DataNotLoaded = true;
    return;
  }
  const int64_t size = Size();
  if (size <= 0) return;
  std::vector<uint8_t> bytes;
  // Values of up to four bytes lie in the offset field itself, starting at its first byte. In
  // Motorola order a single short 6 is 00 06 00 00, of which only the first two bytes are taken
  // and later reversed.
  if (size <= 4) {
    bytes.assign(entry + 8, entry + 8 + size);
  } else {
    const uint32_t offset = number(8, 4);
    ValueOffset = static_cast<int32_t>(offset);
    TTifStream& values = ValueStream ? *ValueStream : EntryStream;
    // A value left in the file is copied from there when written: only a
    // value stream that is the file itself tells where (base included).
    const bool inFile = dynamic_cast<TTifFileStream*>(&values) != nullptr;
    auto leaveInFile = [&] {
      DataFileName = FileName;
      int64_t position = 0;
      // The position is remembered only when the whole value fits in the file; otherwise the tag
      // is marked as not loaded and ValueBytes refuses to supply it.
      if (inFile && CheckedAdd(Base, offset, position) && RangeInside(position, size, values.Size()))
        DataFilePosition = position;
      else
        DataNotLoaded = true;
    };
    // A negative limit means that values of any size are loaded.
    if (MaxTagDataSize >= 0 && MaxTagDataSize < size) {
      leaveInFile();
      return;
    }
    // The large DNG values stay in the file they were read from. In any
    // other stream (a JPEG segment, a maker note's own data) the bytes are
    // at hand already and are loaded, so that a save still has them.
    if (TagNumber == 37724 && !FullDng && inFile) {
      leaveInFile();
      return;
    }
    if (TagNumber == 50828 && !FullDng && inFile) {
      // Two bytes of the offset stand in Data while the value itself stays in the file. They are
      // not written out as the value, since ValueBytes looks at DataFileName before it looks at
      // Data.
      const uint8_t placeholder[2] = {static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8)};
      Data.Write(placeholder, 2);
      Data.Seek(0);
      leaveInFile();
      return;
    }
    int64_t at = 0;
    // Marked as missing in advance, so that each of the early returns below leaves the right
    // state; only a successful read takes the mark away.
    DataNotLoaded = true;
    if (!CheckedAdd(Base, offset, at) || !RangeInside(at, size, values.Size())) return;
    // The budget is shared by the tags of one load, so many entries that point at the same large
    // block cannot multiply the memory used. A value that does not fit is skipped without using up
    // the remainder, and later smaller ones may still load. A negative budget means no limit.
    if (Guard && Guard->DataBudget >= 0) {
      if (Guard->DataBudget < size) return;
      Guard->DataBudget -= size;
    }
    if (!values.ReadRange(at, size, bytes)) return;
    DataNotLoaded = false;
  }
  ConvertTifData(bytes, TagNumber, DataFormat, ByteOrder);
  Data.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  Data.Seek(0);
}

// Keeps an entry from announcing data that was never loaded: two shorts with empty Data become 0
// components. Tags that were loaded normally are left alone even if their data is short;
// WriteEntry pads those with zeros.
void TTifTag::CutToLoadedData() {
  if (!DataNotLoaded) return;
  const int unit = TifComponentSize(DataFormat);
  if (unit > 0 && Data.Size() < Size()) Components = static_cast<int32_t>(Data.Size() / unit);
}

// Values from memory come in the in-memory little-endian order, values from the file in the order
// of that file. WriteData relies on this difference and converts only the former.
bool TTifTag::ValueBytes(std::vector<uint8_t>& Bytes) const {
  Bytes.clear();
  if (DataFileName.empty()) {
    Bytes = Data.Bytes();
    return true;
  }
  // A value whose place in the file is unknown is not invented.
  if (DataFilePosition < 0 && DataNotLoaded) return false;
  try {
    // The file is opened anew for each such value, so it must still be there when the tag is
    // written. If it cannot be opened the result is false.
    TTifFileStream source(DataFileName);
    // The offset is held in a signed field; the cast to unsigned keeps places beyond 2 GiB
    // positive.
    return source.ReadRange(DataFilePosition >= 0 ? DataFilePosition : static_cast<uint32_t>(ValueOffset), Size(),
                            Bytes);
  } catch (const ETifError&) {
    return false;
  }
}

// Puts a value of more than four bytes at the current stream position and notes that position in
// ValueOffset. It has to run before WriteEntry, which stores that offset. Smaller values write
// nothing here, since they go into the entry itself, and their ValueOffset is -1.
void TTifTag::WriteData(TTifStream* Stream, TTifByteOrder ByteOrder) {
  if (!Stream) return;
  if (Size() <= 4) {
    CutToLoadedData();
    ValueOffset = -1;
    return;
  }
  std::vector<uint8_t> bytes;
  ValueBytes(bytes);
  if (DataFileName.empty()) ConvertTifData(bytes, TagNumber, DataFormat, ByteOrder);
  // A value that was not in its file is written with the components it has,
  // so that the entry never announces bytes that are not there.
  const int unit = TifComponentSize(DataFormat);
  // An incomplete component is dropped: if ten longs are announced but 18 bytes are at hand, 18 /
  // 4 leaves 4 components and 16 bytes. The division is possible because a Size() above 4 implies
  // a known format.
  if (static_cast<int64_t>(bytes.size()) < Size()) {
    Components = static_cast<int32_t>(bytes.size() / static_cast<size_t>(unit));
    if (!DataFileName.empty()) DataFileName.clear();
  }
  const int64_t size = Size();
  bytes.resize(static_cast<size_t>(size));
  if (size <= 4) {
    Data.Bytes() = bytes;
    // The bytes are in file order at this point, but WriteEntry will convert Data once more.
    // Applying the conversion here turns them back to little-endian, so that they come out right
    // in the entry.
    ConvertTifData(Data.Bytes(), TagNumber, DataFormat, ByteOrder);
    Data.Seek(0);
    ValueOffset = -1;
    return;
  }
  ValueOffset = static_cast<int32_t>(Stream->Position());
  Stream->Write(bytes.data(), size);
}

void TTifTag::WriteEntry(TTifStream* Stream, TTifByteOrder ByteOrder) {
  if (!Stream) return;
  if (Size() <= 4) CutToLoadedData();
  WriteTifShort(*Stream, static_cast<uint32_t>(TagNumber), ByteOrder);
  WriteTifShort(*Stream, static_cast<uint32_t>(DataFormat), ByteOrder);
  WriteTifLong(*Stream, static_cast<uint32_t>(Components), ByteOrder);
  const int64_t size = Size();
  if (size > 4) {
    WriteTifLong(*Stream, static_cast<uint32_t>(ValueOffset), ByteOrder);
    return;
  }
  // The inline value is taken from Data, filled with zeros up to its announced size, converted and
  // then padded to four bytes. One short 6 is written as 00 06 00 00 in Motorola order and 06 00
  // 00 00 in Intel order.
  std::vector<uint8_t> bytes(Data.Bytes().begin(), Data.Bytes().begin() + std::min<int64_t>(size, Data.Size()));
  bytes.resize(static_cast<size_t>(size), 0);
  ConvertTifData(bytes, TagNumber, DataFormat, ByteOrder);
  bytes.resize(4, 0);
  Stream->Write(bytes.data(), 4);
}

// ---- TTifTags ----------------------------------------------------------------

void TTifTags::Remove(TTifTag* Tag) {
  const int i = IndexOf(Tag);
  if (i >= 0) Delete(i);
}

void TTifTags::Assign(const TPersistent& Source) {
  if (&Source == this) return;
  TXOMClassOf::Assign(Source);
  if (auto* source = dynamic_cast<const TTifTags*>(&Source)) SourceFileName = source->SourceFileName;
}

// With several tags of the same number the first one is returned; nullptr means that there is
// none.
TTifTag* TTifTags::FindTag(int32_t TagNumber) const {
  for (int i = 0, n = Count(); i < n; ++i)
    if (TTifTag* tag = GetItem(i); tag->TagNumber == TagNumber) return tag;
  return nullptr;
}

// High is the last index, not a count: with High = 2 three tags are added, or fewer if the table
// is shorter. Only the number is filled in, so the new tags have no value yet.
void TTifTags::AddFromTable(TTagTable Table, int High) {
  for (int i = 0; i <= High && i < static_cast<int>(Table.size()); ++i) Add()->TagNumber = Table[static_cast<size_t>(i)].TagNumber;
}

// TIFF wants the entries of a directory in ascending order. The sort is stable so that repeated
// tags keep their sequence.
void TTifTags::SortByTagNumber() {
  std::vector<TTifTag*> order;
  order.reserve(static_cast<size_t>(Count()));
  for (int i = 0; i < Count(); ++i) order.push_back(GetItem(i));
  auto less = [](const TTifTag* a, const TTifTag* b) { return a->TagNumber < b->TagNumber; };
  if (std::is_sorted(order.begin(), order.end(), less)) return;
  std::stable_sort(order.begin(), order.end(), less);
  // SetIndex moves items within the collection, which is why the wanted order was collected as
  // pointers first. Going upwards, each tag reaches its final place and the moves that follow only
  // affect the places behind it.
  for (size_t i = 0; i < order.size(); ++i) order[i]->SetIndex(static_cast<int>(i));
}

void TTifTags::WriteValues(TTif* Tif, TTifStream* Stream, int64_t Base, TTifIFD* MakerNotesIFD,
                           TTifByteOrder ByteOrder) {
  if (!Stream) return;
  for (int i = 0; i < Count(); ++i) {
    TTifTag* tag = GetItem(i);
    if (tag->Placed) continue;  // written already, at its ValueOffset
    // Values start on a word boundary, as TIFF readers expect.
    if ((tag->Size() > 4 || tag->TagNumber == 37500) && (Stream->Position() & 1)) Stream->Write("", 1);
    // Moves the stream past ranges that are reserved in the output and tells whether it had to.
    // Values that go into the entry itself need no room and are never moved.
    auto clear = [&] {
      const int64_t at = Tif && tag->Size() > 4 ? Tif->ClearOfReserved(*Stream, Stream->Position(), tag->Size())
                                                : Stream->Position();
      if (at == Stream->Position()) return false;
      Stream->Seek(at);
      return true;
    };
    if (MakerNotesIFD && tag->TagNumber == 37500) {
      // Rebuilt for where it lands.
      BuildMakerNoteData(tag, MakerNotesIFD, Stream, ByteOrder, Tif);
      // The first build is needed to learn the size of the maker note, and only then can its place
      // be checked. If the stream had to move, the data is built again for the new position.
      if (clear()) BuildMakerNoteData(tag, MakerNotesIFD, Stream, ByteOrder, Tif);
    } else {
      clear();
    }
    tag->WriteData(Stream, ByteOrder);
    // Turns the stream position into the offset that the entry stores. The mark -1 for inline
    // values must stay as it is, so it is not shifted.
    if (tag->ValueOffset != -1) tag->ValueOffset = static_cast<int32_t>(tag->ValueOffset + Base);
  }
}

void TTifTags::WriteEntries(TTifStream* Stream, TTifByteOrder ByteOrder) {
  if (!Stream) return;
  SortByTagNumber();
  // Tag 0 is a placeholder everywhere but in GPS (GPSVersionID) and maker notes (their version).
  const bool gps = OwnerIFD && (OwnerIFD->Scope() == tsGps || OwnerIFD->Scope() == tsMakerNotes);
  // Goes backwards so that a deletion does not change the indexes still to be visited. The count
  // is written only after this, as it must match the entries that follow.
  for (int i = Count() - 1; i >= 0; --i)
    if (GetItem(i)->TagNumber == 0 && !gps) Delete(i);
  WriteTifShort(*Stream, static_cast<uint32_t>(Count()), ByteOrder);
  for (int i = 0; i < Count(); ++i) GetItem(i)->WriteEntry(Stream, ByteOrder);
}

// ---- TTifIFD -----------------------------------------------------------------

TTifIFD::TTifIFD(std::string Name_) : tags_(Make<TTifTags>(this)), Tags(*tags_), SubIFDs(Make<TTifIFDs>("")) {
  Name = std::move(Name_);
}

TTifIFD::~TTifIFD() = default;

TTifIFDs* TTifIFD::Owner() const { return dynamic_cast<TTifIFDs*>(Collection()); }

void TTifIFD::Clear() {
  Tags.Clear();
  Thumbnail.Clear();
  ThumbnailStrips.Clear();
  CameraMake.clear();
  IFDType.clear();
  MakerNoteState.clear();
  CharacterSet.clear();
}

void TTifIFD::AssignObject(const TPersistent* Source) {
  if (Source == this) return;
  TXOMObject::AssignObject(Source);
  if (auto* source = dynamic_cast<const TTifIFD*>(Source)) {
    // The thumbnail streams and the maker note state are not published properties, so the base
    // class does not copy them.
    Thumbnail.Bytes() = source->Thumbnail.Bytes();
    Thumbnail.Seek(0);
    ThumbnailStrips.Bytes() = source->ThumbnailStrips.Bytes();
    ThumbnailStrips.Seek(0);
    MakerNoteState = source->MakerNoteState;
  }
}

void TTifIFD::DefineProperties(TFiler& Filer) {
  TXOMObject::DefineProperties(Filer);
  Filer.DefineBinaryProperty(
      "ThumbDataStream", [this](const std::string& Bytes) { SetStreamBytes(Thumbnail, Bytes); },
      [this] { return StreamBytes(Thumbnail); }, Thumbnail.Size() > 0);
  Filer.DefineBinaryProperty(
      "ThumbStripsStream", [this](const std::string& Bytes) { SetStreamBytes(ThumbnailStrips, Bytes); },
      [this] { return StreamBytes(ThumbnailStrips); }, ThumbnailStrips.Size() > 0);
  Filer.DefineProperty(
      "MakerNoteState", [this](TReader& Reader) { MakerNoteState = Reader.ReadString(); },
      [this](TWriter& Writer) { Writer.WriteString(MakerNoteState); }, !MakerNoteState.empty());
}

// Goes through all the tags without stopping, so with duplicates the last one wins, in contrast to
// FindTag. A number found in no table gives an empty text.
void TTifIFD::GetTagText(int32_t TagNumber, std::string& Text) const {
  Text.clear();
  for (int i = 0; i < Tags.Count(); ++i) {
    const TTifTag* tag = Tags[i];
    TTagEntry entry;
    if (tag->TagNumber == TagNumber && FindTagEntryInScope(TagNumber, entry, tsAll)) Text = tag->TagValue();
  }
}

// Reads a directory made of a 2-byte count, 12 bytes per entry and a 4-byte offset of the next
// directory, then its thumbnail and its sub-directories. The next offset is returned for the
// caller to follow; 0 means the end of the chain, or that the guard refused this position.
int64_t TTifIFD::ReadFromStream(const std::string& FileName, TTifStream& EntryStream, const TTifTags* Filter,
                                int32_t MaxTagDataSize, bool FullDng, TTifStream* ValueStream, bool SkipThumbnail,
                                int64_t Base, TTifByteOrder ByteOrder, TTifReadGuard* Guard) {
  TTifReadGuard local;
  // Without a guard from the caller, a local one still protects this directory and everything
  // below it.
  if (!Guard) Guard = &local;
  const int64_t start = EntryStream.Position();
  if (!Guard->Enter(start)) return 0;
  TTifByteOrder order = ByteOrder;
  int64_t next = 0;
  Thumbnail.Clear();
  // An error part-way keeps the tags that were read until then. If the next pointer had not been
  // reached, the result stays 0 and the chain ends here.
  try {
    uint32_t count = 0;
    ReadTifShort(EntryStream, count, order);
    // A count above 100 is taken as a sign that the directory uses the other byte order: 12
    // entries read the wrong way round give 0x0C00 = 3072. The corrected order then holds for the
    // entries and sub-directories too. If the count is still above 100, nothing is read.
    if (count > 100) {
      order = order == tboMotorola ? tboIntel : tboMotorola;
      EntryStream.Seek(start);
      ReadTifShort(EntryStream, count, order);
      if (count > 100) return 0;
    }
    // Entries past the end of the stream are not there to read.
    const int64_t fit = std::max<int64_t>(0, (EntryStream.Size() - start - 2) / 12);
    const int64_t entries = std::min<int64_t>(count, fit);
    for (int64_t i = 0; i < entries; ++i) {
      TTifTag* tag = Tags.Add();
      tag->ReadFromStream(FileName, EntryStream, Filter, MaxTagDataSize, FullDng, ValueStream, Base, order, Guard);
      // An entry with such a count is thrown out altogether, except for 37724, which may be that
      // large.
      if (tag->Components > 31457280 && tag->TagNumber != 37724) Tags.Remove(tag);
    }
    // The next pointer is looked for behind the announced number of entries, not behind the number
    // that was really read.
    EntryStream.Seek(start + 2 + 12 * static_cast<int64_t>(count));
    uint32_t nextOffset = 0;
    ReadTifLong(EntryStream, nextOffset, order);
    next = nextOffset;

    const TTifTag* t513 = FindTag(513);
    const TTifTag* t514 = FindTag(514);
    if (!SkipThumbnail && t513 && t514 && t513->Components < 64) {
      const int64_t offset = static_cast<int64_t>(t513->GetComponent(0));
      const int64_t length = static_cast<int64_t>(t514->GetComponent(0));
      int64_t at = 0;
      // GetComponent gives 0 for a tag that was not loaded, so the test for a positive offset also
      // covers missing data.
      if (offset > 0 && CheckedAdd(Base, offset, at) && RangeInside(at, length, EntryStream.Size())) {
        // Kept whatever it holds: it is the camera's, and a directory is
        // written with its thumbnail or not at all.
        std::vector<uint8_t> bytes;
        if (EntryStream.ReadRange(at, length, bytes) && !bytes.empty()) {
          Thumbnail.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
          Thumbnail.Seek(0);
        }
      }
    }
  } catch (const std::exception&) {
  }

  const TTifTag* t330 = FindTag(330);
  // Sub-directories are followed only in a complete load, without filter or size limit. MaxDepth
  // bounds the recursion through this method.
  if (t330 && t330->Data.Size() > 0 && MaxTagDataSize == -1 && !Filter && Guard->Depth < TTifReadGuard::MaxDepth) {
    TTifStream& values = ValueStream ? *ValueStream : EntryStream;
    const int64_t keep = values.Position();
    ++Guard->Depth;
    const int64_t n = t330->ComponentCount();
    for (int64_t i = 0; i < n; ++i) {
      int64_t offset = static_cast<int64_t>(t330->GetComponent(i));
      for (int chained = 0; offset != 0 && chained < 129; ++chained) {
        // The first eight bytes belong to the TIFF header, so no directory can start there.
        // Visited is asked before Add, because ReadFromStream would refuse a known position and
        // leave an empty sub-directory behind.
        if (offset > EntryStream.Size() || offset < Base + 8 || Guard->Visited.count(offset)) break;
        values.Seek(offset);
        TTifIFD* sub = SubIFDs->Add();
        const int64_t following = sub->ReadFromStream(FileName, values, Filter, MaxTagDataSize, FullDng, ValueStream,
                                                      false, 0, order, Guard);
        offset = following;
      }
    }
    --Guard->Depth;
    values.Seek(keep);
  }
  return next;
}

// Leaves room for the entry table at Start, writes everything it refers to behind that room, and
// finally goes back to fill in the table. Start may be moved by reserved ranges, so the caller
// must use the returned value. The next pointer is written as 0 and its place returned in
// NextPointerPos, for the caller to link a following directory.
void TTifIFD::WriteToStream(TTif* Tif, TTifStream* Stream, bool WithImageData, int64_t Base, TTifIFD* MakerNotesIFD,
                            TTifByteOrder ByteOrder, int64_t& NextPointerPos, int64_t& Start) {
  if (!Stream) return;
  // An uncompressed thumbnail brings its strips along.
  if (WithImageData && Tif && (Tif->IsTiffFile() || Tif->IsDngFile()) && ThumbnailStrips.Size() == 0)
    BuildStripList(Tif->FileName);

  auto ensure = [&](int32_t number, TTifTagDataFormat format) {
    TTifTag* tag = FindTag(number);
    if (!tag) {
      tag = Tags.Add();
      tag->TagNumber = number;
      tag->DataFormat = format;
      tag->Components = 1;
      tag->SetValue(Variant(int64_t{0}));
    }
    return tag;
  };
  auto drop = [&](int32_t number) {
    while (TTifTag* tag = FindTag(number)) Tags.Remove(tag);
  };

  if (Thumbnail.Size() > 0) {
    ensure(513, tdfUnsignedLong);
    ensure(514, tdfUnsignedLong);
  } else {
    drop(513);
    drop(514);
  }
  const bool withSubs = SubIFDs->Count() > 0 && Tif && (Tif->IsTiffFile() || Tif->IsRawFile());
  // Without sub-directories to write, a leftover 330 would point to places of the old file.
  if (withSubs) ensure(330, tdfIFD);
  else drop(330);

  // This must count exactly the tags that WriteEntries will keep, including its rule for tag 0;
  // with a smaller number the table would run over the values behind it. The 6 bytes are the count
  // and the next pointer, so three entries take 6 + 36 = 42 bytes.
  int entries = 0;
  for (int i = 0; i < Tags.Count(); ++i)
    if (Tags[i]->TagNumber != 0 || Scope() == tsGps || Scope() == tsMakerNotes) ++entries;
  if (Tif) Start = Tif->ClearOfReserved(*Stream, Start, 6 + 12 * static_cast<int64_t>(entries));
  Stream->Seek(Start + 6 + 12 * static_cast<int64_t>(entries));

  if (StripList) {
    WriteStrips(Stream, ByteOrder, Tif);
  } else if (ThumbnailStrips.Size() > 0) {
    WriteThumbnailStrips(Stream, Tif);
  }

  if (withSubs) {
    // Every sub-directory gets its own start in tag 330, so none is lost to
    // readers that do not follow next pointers of sub-directories.
    TTifTag* t330 = FindTag(330);
    t330->Data.Clear();
    if (t330->DataFormat != tdfUnsignedLong && t330->DataFormat != tdfIFD) t330->DataFormat = tdfIFD;
    std::vector<uint8_t> starts;
    for (int i = 0; i < SubIFDs->Count(); ++i) {
      if (Stream->Position() & 1) Stream->Write("", 1);
      int64_t subStart = Stream->Position();
      int64_t subNext = 0;
      SubIFDs->GetItem(i)->WriteToStream(Tif, Stream, WithImageData, Base, MakerNotesIFD, ByteOrder, subNext, subStart);
      // Taken after the call, because the sub-directory may have been moved away from the position
      // it was offered.
      PutLE32(starts, static_cast<uint32_t>(subStart));
      Stream->Seek(Stream->Size());
    }
    // This comes before WriteValues since two or more starts take over four bytes and have to be
    // written there like any other long value. A single start fits into the entry.
    t330->Data.Write(starts.data(), static_cast<int64_t>(starts.size()));
    t330->Data.Seek(0);
    t330->Components = SubIFDs->Count();
  }

  Tags.WriteValues(Tif, Stream, Base, MakerNotesIFD, ByteOrder);

  // The thumbnail may follow after WriteValues, because 513 and 514 are single longs that lie in
  // their entries, and those are written last.
  if (Thumbnail.Size() > 0) {
    if (Tif) Stream->Seek(Tif->ClearOfReserved(*Stream, Stream->Position(), Thumbnail.Size()));
    const int64_t at = Stream->Position();
    TTifTag* t513 = FindTag(513);
    TTifTag* t514 = FindTag(514);
    t513->DataFormat = tdfUnsignedLong;
    t513->SetValue(Variant(static_cast<int64_t>(at)));
    t514->DataFormat = tdfUnsignedLong;
    t514->SetValue(Variant(static_cast<int64_t>(Thumbnail.Size())));
    Stream->Write(Thumbnail.Data(), Thumbnail.Size());
  }

  const int64_t end = Stream->Position();
  Stream->Seek(Start);
  Tags.WriteEntries(Stream, ByteOrder);
  NextPointerPos = Stream->Position();
  WriteTifLong(*Stream, 0, ByteOrder);
  // The stream is left behind everything written, so that the next directory or value does not
  // land on this one.
  Stream->Seek(std::max(end, Stream->Position()));
  // The strip list serves one write only; the next one builds it again from the file.
  StripList.reset();
}

// ---- TTifIFDs ----------------------------------------------------------------

TTifTag* TTifIFDs::FindTag(int32_t TagNumber) const {
  for (int i = 0, n = Count(); i < n; ++i)
    if (TTifTag* tag = GetItem(i)->FindTag(TagNumber)) return tag;
  return nullptr;
}

// ---- the cache -----------------------------------------------------------------
//
// Parsed documents are kept as streamed models under their key; an entry also
// remembers the file's size and modification time so that a changed file is
// parsed again. Its lock is always taken inside MetadataLock.

namespace {

class TMetadataCacheItem : public TCacheItem {
public:
  int64_t FileSize = 0;
  int64_t ModifiedNs = 0;
};

TCache& MetadataCache() {
  static TCache* cache = [] {  // lives to the end of the process
    auto* c = new TCache("MetadataCache", [] { return new TMetadataCacheItem; });
    c->Capacity = 5000;
    return c;
  }();
  return *cache;
}

// The cache compares names without regard to case (Unicode folding), but keys
// are exact paths: every byte but small ASCII letters, digits and a few signs
// is written as "%" and two hex digits, so no two keys fold alike and a key's
// beginning stays the beginning of its name.
std::string CacheItemName(const std::string& Key) {
  // "/Ab.jpg" becomes "/%41b.jpg". The percent sign itself is written as "%25", so an escaped name
  // cannot be mistaken for a different key.
  static const char hex[] = "0123456789abcdef";
  std::string name;
  name.reserve(Key.size() + 16);
  for (char ch : Key) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '.' || c == '-' || c == '_') {
      name += ch;
    } else {
      name += '%';
      name += hex[c >> 4];
      name += hex[c & 15];
    }
  }
  return name;
}

// Answers false for anything but a regular file, so directories and devices are neither loaded nor
// cached. Seconds and nanoseconds are joined into one number, which makes two changes within the
// same second distinguishable where the file system records them.
bool FileStamp(const std::string& FileName, int64_t& Size, int64_t& ModifiedNs) {
  struct stat st {};
  if (::stat(FileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  Size = st.st_size;
  ModifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

// Gives one name to a file reached through links or relative paths, so that its cache entries are
// found under any of them. For a file that does not exist, the part of the path that does is
// resolved; if that fails too, the name is returned unchanged.
std::string CanonicalName(const std::string& FileName) {
  // An existing file: one resolution of the whole path.
  if (char* resolved = ::realpath(FileName.c_str(), nullptr)) {
    std::string name(resolved);
    // realpath allocated the buffer with malloc, so it must be released with free.
    std::free(resolved);
    return name;
  }
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(FileName, ec), ec);
  return ec || p.empty() ? FileName : p.string();
}

}  // namespace

std::string LowerFileExtension(const std::string& FileName) {
  std::string ext = fs::path(FileName).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::string UpperFileExtension(const std::string& FileName) {
  std::string ext = fs::path(FileName).extension().string();
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

// Accepts both line endings, since a CR before the line feed is removed. NULs at the end are taken
// off first, and a final line feed does not produce an extra empty line.
std::vector<std::string> XMPTextLines(std::string Text) {
  while (!Text.empty() && Text.back() == '\0') Text.pop_back();
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(Text);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The lock is recursive so that a thread already holding it can call another method that takes it.
// It is never deleted and thus remains usable while static objects are destroyed.
std::recursive_mutex& MetadataLock() {
  static std::recursive_mutex* lock = new std::recursive_mutex;
  return *lock;
}

// Cache keys start with the path and go on with the load settings, so removal by prefix clears all
// variants of a file at once. It also takes entries of files whose path merely starts with this
// name, which only costs another parse. Both the given and the resolved name are tried, and errors
// are not passed on.
void RemoveMetadataFromCache(const std::string& FileName) {
  try {
    TCache& cache = MetadataCache();
    std::lock_guard guard(cache.CollectionLock());
    // An empty prefix would match every entry.
    if (!FileName.empty()) cache.RemoveByPrefix(CacheItemName(FileName));
    const std::string canonical = CanonicalName(FileName);
    if (!canonical.empty() && canonical != FileName) cache.RemoveByPrefix(CacheItemName(canonical));
    cache.Trim(10);
  } catch (const std::exception&) {
  }
}

int MetadataCacheCount() {
  TCache& cache = MetadataCache();
  std::lock_guard guard(cache.CollectionLock());
  return cache.Count();
}

void ClearMetadataCache() {
  TCache& cache = MetadataCache();
  std::lock_guard guard(cache.CollectionLock());
  cache.Clear();
}

void GetICCProfileName(const std::string& FileName, std::string& Name) {
  (void)FileName;
  Name = TranslateText("Unnamed");
}

// ---- TTif --------------------------------------------------------------------

TTif::TTif()
    : xmpLines_(Make<TStrings>()),
      IFDs(Make<TTifIFDs>("IFDs")),
      ExifIFD(Make<TTifIFD>("Exif")),
      ExifInterIFD(Make<TTifIFD>("InterExif")),
      ExifMarkerNotesIFD(Make<TTifIFD>("MakerNotes")),
      GPSIFD(Make<TTifIFD>("Gps")),
      IPTCIFD(Make<TTifIFD>("IPTC")),
      IPTCResources(Make<TIPTCResources>()),
      XMPData(xmpLines_->Lines) {}

TTif::~TTif() = default;

// Empties the contents but leaves FileName and the load settings alone, since LoadMetadata calls
// this first and needs them afterwards.
void TTif::Clear() {
  IFDs->Clear();
  for (TTifIFD* ifd : {ExifIFD.get(), ExifInterIFD.get(), ExifMarkerNotesIFD.get(), GPSIFD.get(), IPTCIFD.get()})
    ifd->Clear();
  IPTCResources->Clear();
  XMPData.clear();
  Comment.Clear();
  JpgSegments.Clear();
  JpgTrailer.Clear();
  JpegMalformed = false;
  UserCommentSupplied = false;
  ExifRemoved = false;
}

void TTif::AssignObject(const TPersistent* Source) {
  if (Source == this) return;
  TXOMObject::AssignObject(Source);
  if (auto* source = dynamic_cast<const TTif*>(Source)) {
    for (auto [mine, theirs] : {std::pair{&Comment, &source->Comment}, std::pair{&JpgSegments, &source->JpgSegments},
                                std::pair{&JpgTrailer, &source->JpgTrailer}}) {
      mine->Bytes() = theirs->Bytes();
      mine->Seek(0);
    }
    ExifRemoved = source->ExifRemoved;
    UserCommentSupplied = source->UserCommentSupplied;
  }
}

void TTif::DefineProperties(TFiler& Filer) {
  TXOMObject::DefineProperties(Filer);
  Filer.DefineBinaryProperty(
      "JpgCommentStream", [this](const std::string& Bytes) { SetStreamBytes(Comment, Bytes); },
      [this] { return StreamBytes(Comment); }, Comment.Size() > 0);
  Filer.DefineBinaryProperty(
      "JpgSegmentsStream", [this](const std::string& Bytes) { SetStreamBytes(JpgSegments, Bytes); },
      [this] { return StreamBytes(JpgSegments); }, JpgSegments.Size() > 0);
  Filer.DefineBinaryProperty(
      "JpgTrailerStream", [this](const std::string& Bytes) { SetStreamBytes(JpgTrailer, Bytes); },
      [this] { return StreamBytes(JpgTrailer); }, JpgTrailer.Size() > 0);
  // A cached copy of a damaged JPEG header must stay marked as such.
  Filer.DefineProperty(
      "JpegMalformed", [this](TReader& Reader) { JpegMalformed = Reader.ReadBoolean(); },
      [this](TWriter& Writer) { Writer.WriteBoolean(JpegMalformed); }, JpegMalformed);
  Filer.DefineProperty(
      "UserCommentSupplied", [this](TReader& Reader) { UserCommentSupplied = Reader.ReadBoolean(); },
      [this](TWriter& Writer) { Writer.WriteBoolean(UserCommentSupplied); }, UserCommentSupplied);
}

namespace {

// Takes ownership only of an object of the right class; any other is left to the caller. The
// comparison with the current object matters, because resetting the slot to what it already holds
// would delete it.
template <class T>
void TakeObject(TOwned<T>& Slot, TObject* Object) {
  auto* object = dynamic_cast<T*>(Object);
  if (object && object != Slot.get()) Slot.reset(object);
}

}  // namespace

// Puts a ready-made object in the place of the current one, which is then destroyed. Unknown
// names, properties without a setter and values that hold no object are ignored without an error.
void TTif::SetObjectProperty(const std::string& Name, const Variant& Value) {
  const TPropInfo* prop = ClassType()->FindProperty(Name);
  if (!prop || prop->Kind != tkClass || !prop->HasSetter() || !Value.IsObject()) return;
  TObject* object = Value.AsObject();
  if (!object) return;
  const std::string& name = prop->Name;
  if (name == "IFDs") TakeObject(IFDs, object);
  else if (name == "ExifIFD") TakeObject(ExifIFD, object);
  else if (name == "ExifInterIFD") TakeObject(ExifInterIFD, object);
  else if (name == "ExifMarkerNotesIFD") TakeObject(ExifMarkerNotesIFD, object);
  else if (name == "GPSIFD") TakeObject(GPSIFD, object);
  else if (name == "IPTCIFD") TakeObject(IPTCIFD, object);
  else if (name == "IPTCResources") TakeObject(IPTCResources, object);
  else if (name == "XMPData") {
    // XMPData stays bound to the document's own list: the lines move over.
    auto* lines = dynamic_cast<TStrings*>(object);
    if (lines && lines != xmpLines_.get()) {
      xmpLines_->Lines = std::move(lines->Lines);
      lines->Free();
    }
  }
}

// Swapping leaves both documents complete and each object with exactly one owner. For XMPData only
// the lines change places, because the member is a reference bound to the document's own list.
void TTif::ExchangeObjectProperties(TTif& Other) {
  for (const TPropInfo* prop : ClassType()->Properties()) {
    if (prop->Kind != tkClass || !prop->HasSetter()) continue;
    const std::string& name = prop->Name;
    if (name == "IFDs") std::swap(IFDs, Other.IFDs);
    else if (name == "ExifIFD") std::swap(ExifIFD, Other.ExifIFD);
    else if (name == "ExifInterIFD") std::swap(ExifInterIFD, Other.ExifInterIFD);
    else if (name == "ExifMarkerNotesIFD") std::swap(ExifMarkerNotesIFD, Other.ExifMarkerNotesIFD);
    else if (name == "GPSIFD") std::swap(GPSIFD, Other.GPSIFD);
    else if (name == "IPTCIFD") std::swap(IPTCIFD, Other.IPTCIFD);
    else if (name == "IPTCResources") std::swap(IPTCResources, Other.IPTCResources);
    else if (name == "XMPData") std::swap(xmpLines_->Lines, Other.xmpLines_->Lines);
  }
}

bool TTif::IsJpegFile() const {
  const std::string ext = LowerFileExtension(FileName);
  return ext == ".jpg" || ext == ".jpeg" || ext == ".jpe" || ext == ".thm";
}

bool TTif::IsRawFile() const {
  static const char* const raw[] = {".crw", ".cr2", ".sr2", ".erf", ".raf", ".nef", ".orf", ".srf",
                                    ".dng", ".pef", ".raw", ".mrw", ".x3f", ".dcr", ".thm"};
  const std::string ext = LowerFileExtension(FileName);
  for (const char* e : raw)
    if (ext == e) return true;
  if (ext == ".tif" || ext == ".tiff") {
    const TTifTag* model = IFDs->FindTag(272);
    for (const TTifIFD* ifd : {ExifIFD.get(), GPSIFD.get(), ExifInterIFD.get(), IPTCIFD.get(), ExifMarkerNotesIFD.get()})
      if (!model) model = ifd->FindTag(272);
    if (model) {
      const Variant v = model->GetValue();
      const std::string text = v.IsNull() ? std::string() : v.AsString();
      return strcasecmp(text.c_str(), "Canon EOS-1DS") == 0;
    }
  }
  return false;
}

bool TTif::IsTiffFile() const {
  const std::string ext = LowerFileExtension(FileName);
  return (ext == ".tif" || ext == ".tiff") && !IsRawFile();
}

bool TTif::IsDngFile() const { return LowerFileExtension(FileName) == ".dng"; }

// The settings belong to the key because they change what a load brings in: the same file read
// with a filter or a size limit must not be served for a full load. With no limit (-1), no FullDng
// and no filter the key of /p/a.jpg is "/p/a.jpg-1N".
void TTif::GetCacheKey(std::string& Key) const {
  Key = CanonicalName(FileName) + std::to_string(MaxTagDataSize) + (FullDng ? "Y" : "N");
  if (TagFilter)
    for (int i = 0; i < TagFilter->Count(); ++i) Key += std::to_string(TagFilter->GetItem(i)->TagNumber);
}

bool TTif::LoadFromCache() {
  std::string key;
  GetCacheKey(key);
  TCache& cache = MetadataCache();
  std::lock_guard guard(cache.CollectionLock());
  auto* item = dynamic_cast<TMetadataCacheItem*>(cache.FindItem(CacheItemName(key)));
  if (!item) return false;
  int64_t size = 0, modified = 0;
  // A changed or vanished file makes the entry useless, so it is dropped and the caller parses
  // afresh.
  if (!FileStamp(FileName, size, modified) || size != item->FileSize || modified != item->ModifiedNs) {
    item->Free();
    return false;
  }
  try {
    TOwned<TTifModel> model = Make<TTifModel>();
    ReadComponentStream(item->Data, *model);
    if (model->Tifs->Count() > 0) {
      TTif* cached = model->Tifs->GetItem(0);
      // AssignValues also brings the name stored with the cached copy, which may be a different
      // path to the same file, so the caller's name is put back.
      const std::string keepName = FileName;
      AssignValues(cached);
      Origin = this;  // the cached copy goes with the model
      FileName = keepName;
      // The cached objects change owner; ours go with the model instead.
      ExchangeObjectProperties(*cached);
      for (auto [mine, theirs] : {std::pair{&Comment, &cached->Comment}, std::pair{&JpgSegments, &cached->JpgSegments},
                                  std::pair{&JpgTrailer, &cached->JpgTrailer}}) {
        std::swap(mine->Bytes(), theirs->Bytes());
        mine->Seek(0);
      }
      JpegMalformed = cached->JpegMalformed;
      UserCommentSupplied = cached->UserCommentSupplied;
    }
  } catch (const std::exception&) {
    // An entry that cannot be read back is thrown away and the half-filled document emptied, so
    // that LoadMetadata can go on with the file as if nothing had been cached.
    item->Free();
    Clear();
    return false;
  }
  item->Touch();
  item->SetIndex(0);
  return true;
}

void TTif::StoreInCache() {
  std::string key;
  GetCacheKey(key);
  int64_t size = 0, modified = 0;
  if (!FileStamp(FileName, size, modified)) return;
  TCache& cache = MetadataCache();
  std::lock_guard guard(cache.CollectionLock());
  auto* item = dynamic_cast<TMetadataCacheItem*>(cache.Put(CacheItemName(key), nullptr));
  if (!item) return;
  item->FileSize = size;
  item->ModifiedNs = modified;
  try {
    TOwned<TTifModel> model = Make<TTifModel>();
    // The document joins the model only while it is written, and goes back
    // to its own collection at its old place whatever happens.
    struct Visit {
      TTif& doc;
      TOMClass* home;
      int index;
      ~Visit() {
        doc.SetCollection(home);
        if (home) doc.SetIndex(index);
      }
    } visit{*this, Collection(), Index()};
    // The guard object is declared after the model and is therefore destroyed first. It takes the
    // document out again before the model disposes of its collection, which would otherwise take
    // the document with it.
    SetCollection(model->Tifs.get());
    item->Data = WriteComponentStream(*model);
  } catch (const std::exception&) {
    // a document that cannot be streamed is simply not cached
    item->Free();
    return;
  }
  cache.Trim(3);
}

void TTif::RemoveFromCache(const std::string& Name) { RemoveMetadataFromCache(Name.empty() ? FileName : Name); }

// Returns false for a missing file without throwing, even if IgnoreErrors is off; that flag only
// governs errors while reading. After such an error the tags read so far remain, and LoadedPartly
// is set.
bool TTif::LoadMetadata(bool IgnoreErrors, bool Quick) {
  std::lock_guard lock(MetadataLock());
  Clear();
  LoadedPartly = Quick || TagFilter || MaxTagDataSize >= 0;
  int64_t fileSize = 0, modified = 0;
  if (FileName.empty() || !FileStamp(FileName, fileSize, modified)) return false;
  TTifReadGuard guard;
  // Twice the file size plus 1 MiB may be loaded as tag data, so a file of 10 MiB gets 21 MiB.
  guard.DataBudget = fileSize * 2 + (int64_t{1} << 20);
  // The member points to a local object, so each way out of this method has to set it back to
  // null.
  guard_ = &guard;
  try {
    if (UseCache && LoadFromCache()) {
      guard_ = nullptr;
      return true;
    }
    if (LowerFileExtension(FileName) == ".crw") {
      ReadCRW();
    } else {
      TTifFileStream stream(FileName);
      if (stream.Size() < 8) TifFail("Invalid TIF file.");
      bool stop = false;
      ReadContainer(stream, Quick, stop);
      // Stop means that the container held no metadata that could be located. This counts as
      // success, but the sidecar is not looked for and nothing is cached.
      if (stop) {
        guard_ = nullptr;
        return true;
      }
    }
    if (!IsJpegFile()) {
      const std::string sidecar = FindSiblingIgnoringCase(FileName, ".XMP");
      if (!sidecar.empty()) {
        std::ifstream in(sidecar, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        // A sidecar replaces the XMP found inside the file rather than adding to it.
        XMPData = XMPTextLines(text.str());
      }
    }
    // A quick load leaves out parts of the metadata, and the cache key does not tell it from a
    // full one, so it must not be stored.
    if (UseCache && !Quick) StoreInCache();
  } catch (const std::exception&) {
    guard_ = nullptr;
    LoadedPartly = true;
    if (!IgnoreErrors) throw;
    return false;
  }
  guard_ = nullptr;
  return true;
}

// The first two bytes select the parser, apart from .x3f, which goes by its extension. Whatever is
// not recognised is handed to ReadTif, which returns without a result if the byte order mark is
// missing.
void TTif::ReadContainer(TTifStream& Stream, bool Quick, bool& Stop) {
  uint8_t first[2] = {};
  Stream.Seek(0);
  Stream.Read(first, 2);
  Stream.Seek(0);
  if (LowerFileExtension(FileName) == ".x3f") {
    ReadX3F(Stream);
  } else if (first[0] == '8' && first[1] == 'B') {
    ReadPSD(Stream);
  } else if (first[0] == 'P' && first[1] == 'a') {
    ReadPSP(Stream);
  } else if (first[0] == 0xFF && first[1] == 0xD8) {
    ReadJpeg(Stream, Quick);
  } else if (first[0] == 'F' && first[1] == 'U') {
    std::vector<uint8_t> bytes;
    const int64_t size = Stream.Size();
    int64_t hit = -1;
    uint8_t buffer[65536];
    uint8_t previous = 0;
    for (int64_t pos = 2; pos < size && hit < 0;) {
      Stream.Seek(pos);
      const int64_t n = Stream.Read(buffer, sizeof buffer);
      if (n <= 0) break;
      for (int64_t i = 0; i < n; ++i) {
        // The previous byte is carried over from block to block so that a marker split between two
        // reads is found. If FF is the last byte of the first block, at 65537, then D8 is seen at
        // 65538 and hit becomes 65537.
        if (pos + i > 2 && previous == 0xFF && buffer[i] == 0xD8) {
          hit = pos + i - 1;
          break;
        }
        previous = buffer[i];
      }
      pos += n;
    }
    if (hit < 0) {
      Stop = true;
      return;
    }
    Stream.Seek(hit);
    ReadJpeg(Stream, Quick);
  } else if (first[0] == 0 && first[1] == 'M') {
    std::vector<uint8_t> head(1024, 0);
    const int64_t n = Stream.Read(head.data(), 1024);
    int64_t hit = -1;
    for (int64_t i = 0; i + 1 < n; ++i)
      if (head[static_cast<size_t>(i)] == 'M' && head[static_cast<size_t>(i) + 1] == 'M') {
        hit = i;
        break;
      }
    if (hit < 0) {
      Stop = true;
      return;
    }
    Stream.Seek(hit);
    // The place of the mark serves as Base, because the offsets inside count from there and not
    // from the start of the file. Only the first 1024 bytes are searched for it.
    ReadTif(Stream, hit, Quick, true);
  } else {
    ReadTif(Stream, 0, Quick, true);
  }
}

// Without a byte order mark this returns quietly, with ByteOrder left unknown and no directories.
// A wrong magic number throws, but only if CheckMagic is set.
void TTif::ReadTif(TTifStream& Stream, int64_t Base, bool Quick, bool CheckMagic, TTifStream* ValueStream) {
  ByteOrder = tboUnknown;
  uint8_t mark[2] = {};
  if (Stream.Read(mark, 2) != 2) return;
  if (mark[0] == 'I' && mark[1] == 'I') ByteOrder = tboIntel;
  else if (mark[0] == 'M' && mark[1] == 'M') ByteOrder = tboMotorola;
  else return;
  uint32_t magic = 0;
  ReadTifShort(Stream, magic, ByteOrder);
  if (CheckMagic && magic != 42 && magic != 85 && magic != 20306 && magic != 21330 && magic != 49377)
    TifFail("Invalid TIF file.");
  uint32_t first = 0;
  ReadTifLong(Stream, first, ByteOrder);
  if (first & 0x80000000u) return;

  TTifReadGuard local;
  local.DataBudget = Stream.Size() * 2 + (int64_t{1} << 20);
  // Inside LoadMetadata the guard of the whole load is used, so that nested calls draw on the same
  // budget and limits. A direct call gets a local one.
  TTifReadGuard* guard = guard_ ? guard_ : &local;
  TTifReadGuard* outer = guard_;
  guard_ = guard;
  struct Restore {
    TTifReadGuard*& slot;
    TTifReadGuard* value;
    // Runs on every way out, exceptions included; otherwise guard_ could go on pointing to the
    // local guard after it is gone.
    ~Restore() { slot = value; }
  } restore{guard_, outer};

  const TTifByteOrder order = ByteOrder;
  auto readDirectory = [&](TTifIFD* ifd, int64_t offset, bool skipThumbnail) {
    int64_t at = 0;
    if (!CheckedAdd(Base, offset, at) || at >= Stream.Size()) return int64_t{0};
    // The position is saved and put back, so that reading a directory elsewhere does not disturb
    // the caller.
    const int64_t keep = Stream.Position();
    Stream.Seek(at);
    const int64_t next = ifd->ReadFromStream(FileName, Stream, TagFilter, MaxTagDataSize, FullDng, ValueStream,
                                             skipThumbnail, Base, order, guard);
    Stream.Seek(keep);
    return next;
  };

  int64_t at = 0;
  if (!CheckedAdd(Base, first, at)) return;
  // Visited is tested before a directory is added, so a chain that leads back to itself ends
  // without an empty entry at its tail.
  while (at < Stream.Size() && !guard->Visited.count(at)) {
    TTifIFD* ifd = IFDs->Add();
    Stream.Seek(at);
    const int64_t next = ifd->ReadFromStream(FileName, Stream, TagFilter, MaxTagDataSize, FullDng, ValueStream, Quick,
                                             Base, order, guard);
    if (next == 0 || !CheckedAdd(Base, next, at) || at > Stream.Size()) break;
  }

  // A tag that is missing or was not loaded gives -1, as GetComponent would return 0 for it and
  // that could be taken for an offset.
  auto pointer = [](const TTifTag* tag) { return tag && tag->Data.Size() > 0 ? static_cast<int64_t>(tag->GetComponent(0)) : -1; };
  if (const int64_t exif = pointer(IFDs->FindTag(34665)); exif >= 0) {
    readDirectory(ExifIFD.get(), exif, Quick);
    if (!Quick)
      if (const int64_t inter = pointer(ExifIFD->FindTag(40965)); inter >= 0)
        readDirectory(ExifInterIFD.get(), inter, Quick);
  }
  // A quick load ends here, with the main directories and Exif read but without GPS, IPTC, XMP and
  // maker notes.
  if (Quick) return;
  if (const int64_t gps = pointer(IFDs->FindTag(34853)); gps >= 0) readDirectory(GPSIFD.get(), gps, Quick);

  // IPTC and XMP are blobs kept in file order: no byte reversal to undo.
  if (const TTifTag* iptc = IFDs->FindTag(33723); iptc && iptc->Data.Size() > 0) {
    TIPTCResource resource;
    resource.Data.Bytes() = iptc->Data.Bytes();
    // The IPTC format stores its numbers high byte first whatever the byte order of the
    // surrounding TIFF, hence the fixed argument.
    resource.ParseIntoIFD(IPTCIFD.get(), tboMotorola);
  }
  if (const TTifTag* xmp = IFDs->FindTag(700); xmp && xmp->Data.Size() > 0)
    XMPData = XMPTextLines(StripNuls(BytesText(xmp->Data)));

  // Comes last, when the directories above have been filled, and while guard_ still limits what is
  // read.
  ReadMakerNotes(nullptr, &Stream, Base);
}


}  // namespace trovisk
