// The packet's values written into a picture's metadata document: the IPTC
// datasets the mapping links to properties, the IPTC date, time, urgency and
// program, the descriptive Exif texts and the dates.
#include <cmath>
#include <map>

#include "foundation/omPublicDates.h"
#include "foundation/omPublicFiles.h"
#include "foundation/omPublicText.h"
#include "foundation/uPublic.h"
#include "macro/uMacroParserTexts.h"
#include "metadata/CameraFacts.h"
#include "metadata/TagDictionary.h"
#include "metadata/uztTif.h"
#include "objectmodel/ModelFile.h"
#include "xmp/uMapping.h"
#include "xmp/uXMP.h"
#include "xmp/uXMPDefinitions.h"
#include "xmp/uXMPTif.h"

namespace trovisk {

namespace {

// Copies the values of an XMP packet into the IPTC record and the TIFF and Exif tags of a
// picture's document. ExportToTif drives it: the mapping rows go first, then the fixed IPTC
// fields, which overwrite what a row wrote to the same dataset, then the descriptive texts and the
// dates. The IPTC steps share one TIPTCRecord, which finds or adds datasets, encodes and cuts
// their texts, and may turn the whole record into UTF-8 midway. A property missing from the packet
// leaves its target alone, while one whose text is empty mostly removes it.
constexpr char kProgramName[] = "Zelto V3 - Personal Image Manager";

// The longest value of each record-2 dataset by the IIM.
size_t IIMLimit(int32_t Dataset) {
  // Limits count encoded bytes, not characters. The date sets hold 8 (CCYYMMDD) and the time sets
  // 11, which "143015+0200" fills exactly.
  static const std::map<int32_t, size_t> limits = {
      {5, 64},   {7, 64},   {8, 3},    {10, 1},   {12, 236}, {15, 3},   {20, 32},  {22, 32},  {25, 64},
      {26, 3},   {27, 64},  {30, 8},   {35, 11},  {37, 8},   {38, 11},  {40, 256}, {42, 2},   {45, 10},
      {47, 8},   {50, 8},   {55, 8},   {60, 11},  {62, 8},   {63, 11},  {65, 32},  {70, 10},  {75, 1},
      {80, 32},  {85, 32},  {90, 32},  {92, 32},  {95, 32},  {100, 3},  {101, 64}, {103, 32}, {105, 256},
      {110, 32}, {115, 32}, {116, 128}, {118, 128}, {120, 2000}, {121, 256}, {122, 32}, {130, 2}, {131, 1},
      {135, 3},
  };
  const auto found = limits.find(Dataset);
  // 0 stands for a dataset without a listed limit; Set then leaves the text whole.
  return found == limits.end() ? 0 : found->second;
}

bool IsDigits(const std::string& Text) {
  return !Text.empty() && Text.find_first_not_of("0123456789") == std::string::npos;
}

// The IPTC record of a document and the character set its texts are in.
class TIPTCRecord {
public:
  // Keeps a reference only, so the document must outlive the record.
  explicit TIPTCRecord(TTif& Tif) : tif_(Tif) {}

  TTifTag* Find(int32_t Dataset) const { return tif_.IPTC()->FindTag(Dataset); }
  TTifTag* FindOrAdd(int32_t Dataset) {
    TTifTag* tag = Find(Dataset);
    if (!tag) {
      tag = tif_.IPTC()->Tags.Add();
      tag->TagNumber = Dataset;
      // The format matters beyond this tag: Encode converts just the tdfAsciiString tags when the
      // record changes to UTF-8.
      tag->DataFormat = tdfAsciiString;
    }
    return tag;
  }
  // Loops because a dataset can occur more than once in the record.
  void Remove(int32_t Dataset) {
    while (TTifTag* tag = Find(Dataset)) tif_.IPTC()->Tags.Remove(tag);
  }
  // Items are cut to the dataset's limit one by one.
  void Set(int32_t Dataset, const std::vector<std::string>& Items, bool Repeatable) {
    std::vector<std::string> encoded;
    // Encode can change the character set while the items are being encoded. With "Zürich" and
    // "Łódź" in a record without a set, the first becomes Windows-1252 bytes, then the second
    // forces UTF-8, so the first must be encoded again. The second pass finds a UTF-8 record and
    // changes nothing more.
    const std::string before = tif_.IPTC()->CharacterSet;
    for (const std::string& item : Items) encoded.push_back(Encode(item));
    if (tif_.IPTC()->CharacterSet != before) {
      // The record became UTF-8 on the way: every item in it.
      encoded.clear();
      for (const std::string& item : Items) encoded.push_back(Encode(item));
    }
    // Cutting comes after encoding because the length depends on it: 32 letters "é" fit a limit of
    // 32 in Windows-1252, but only 16 of them do in UTF-8.
    const size_t limit = IIMLimit(Dataset);
    const bool utf8 = IsUtf8();
    for (std::string& item : encoded)
      if (limit) item = CutIIMText(item, limit, utf8);
    FindOrAdd(Dataset)->SetValue(Variant(Repeatable ? IPTCCommaText(encoded) : encoded.empty() ? std::string()
                                                                                               : encoded[0]));
  }
  void Set(int32_t Dataset, const std::string& Text) { Set(Dataset, std::vector<std::string>{Text}, false); }

private:
  bool IsUtf8() const { return tif_.IPTC()->CharacterSet == IPTCCharacterSetUTF8; }
  // The bytes of a text in the record's character set. A record without
  // one whose texts Windows-1252 cannot hold becomes a UTF-8 record.
  std::string Encode(const std::string& Text) {
    if (IsUtf8()) return Text;
    std::string bytes;
    // An empty CharacterSet is treated as Windows-1252. When the conversion fails, the bytes
    // gathered so far are dropped and the record is switched below.
    if (tif_.IPTC()->CharacterSet.empty() && Utf8ToWindows1252(Text, bytes)) return bytes;
    if (!tif_.IPTC()->CharacterSet.empty()) return Text;  // a set of its own: the text as it is
    // The texts already in the record are converted before the new one is returned, so that old
    // and new values do not end up in different encodings under one character set.
    TTifTags& tags = tif_.IPTC()->Tags;
    for (int i = 0; i < tags.Count(); ++i)
      if (TTifTag* tag = tags[i]; tag->DataFormat == tdfAsciiString)
        tag->SetValue(Variant(Windows1252ToUtf8(tag->RawTagValue())));
    tif_.IPTC()->CharacterSet = IPTCCharacterSetUTF8;
    return Text;
  }
  TTif& tif_;
};

std::string ValueText(const TMacroParam* Property) {
  std::string text;
  Property->GetValueText(text);
  return text;
}

// The full name is passed along with its prefix: "dc:title" is looked up with "dc" and "dc:title".
// Null when the packet has no such property.
TMacroParam* PacketProperty(const TXMP& Packet, const std::string& Name) {
  const size_t colon = Name.find(':');
  return colon == std::string::npos ? Packet.Model->FindByCommand(Name, true)
                                    : Packet.Model->FindParam(Name.substr(0, colon), Name, true);
}

// The ISO text of a date-time property; empty when it holds no date.
std::string ISOText(const TMacroParam* Property) {
  const Variant& value = Property->ParamContent;
  if (value.IsNull() || value.IsEmpty()) return {};
  // The text is handed on unchecked; XMPDateToIIM decides whether it names a day.
  if (value.IsString()) return value.StringRef();
  if (value.AsDouble() == 0) return {};
  return DateTimeToISO8601(value.AsDouble());
}

bool IsIIMDate(int32_t Dataset) { return Dataset == 30 || Dataset == 37 || Dataset == 47 || Dataset == 55 || Dataset == 62; }
bool IsIIMTime(int32_t Dataset) { return Dataset == 35 || Dataset == 38 || Dataset == 60 || Dataset == 63; }

void ExportMappedDatasets(const TXMP& Packet, TIPTCRecord& Record) {
  // Without a loaded mapping only the mapped datasets are skipped; the fixed fields are still
  // written by the other steps.
  if (!MetaMappingModel) return;
  const TImageMetaMappings& rows = *MetaMappingModel->Mappings;
  for (int i = 0; i < rows.Count(); ++i) {
    const TImageMetaMapping* row = rows.GetItem(i);
    const TMacroParam* property = PacketProperty(Packet, row->MetaField);
    // A missing property says nothing about the dataset, unlike an empty one, which removes it
    // below.
    if (!property) continue;
    int32_t dataset = 0;
    try {
      // std::stol throws on a field without a leading number or with one out of range; that row is
      // skipped and the others still run.
      dataset = static_cast<int32_t>(std::stol(Trim(row->ImageField)));
    } catch (const std::exception&) {
      continue;
    }
    TTagEntry entry;
    if (!FindIPTCTagEntry(dataset, entry)) continue;
    // A temporary tag, never added to the record, that only answers whether this dataset number is
    // repeatable.
    TTifTag probe;
    probe.TagNumber = dataset;
    if (IsIIMDate(dataset) || IsIIMTime(dataset)) {
      // Dates and times only in their IIM forms; a value without a day
      // leaves the dataset as it is.
      std::string date, time;
      if (!XMPDateToIIM(ISOText(property), date, time)) continue;
      if (IsIIMDate(dataset)) Record.Set(dataset, date);
      else if (!time.empty()) Record.Set(dataset, time);
      continue;
    }
    if (probe.IsRepeatable() && property->IsArray()) {
      std::vector<std::string> items;
      for (int k = 0; k < property->ArrayContent->Count(); ++k)
        if (std::string text = ValueText(property->ArrayContent->GetItem(k)); !text.empty()) items.push_back(text);
      // An array whose items are all empty counts as an empty value.
      if (items.empty()) Record.Remove(dataset);
      else Record.Set(dataset, items, true);
    } else if (const std::string text = ValueText(property); text.empty()) {
      Record.Remove(dataset);
    } else {
      Record.Set(dataset, text);
    }
  }
}

// Runs after the mapping rows, so a usable photoshop:DateCreated wins over whatever a row put into
// datasets 55 and 60.
void ExportDateCreated(const TXMP& Packet, TIPTCRecord& Record) {
  const TMacroParam* property = Packet.FindProperty(XMPNamespacePhotoshop, "photoshop:DateCreated");
  if (!property) return;
  std::string date, time;
  if (!XMPDateToIIM(ISOText(property), date, time)) return;
  Record.Set(55, date);
  // An old time must not stay beside a new date it does not belong to.
  if (time.empty()) Record.Remove(60);
  else Record.Set(60, time);
}

void ExportUrgency(const TXMP& Packet, TIPTCRecord& Record) {
  const TMacroParam* property = Packet.FindProperty(XMPNamespaceXap, "xap:Rating");
  if (!property || property->ParamContent.IsEmptyOrNull()) return;
  double rating;
  try {
    rating = property->ParamContent.IsString() ? XMPTextToFloat(Trim(property->ParamContent.StringRef()))
                                               : property->ParamContent.AsDouble();
  } catch (const std::exception&) {
    return;
  }
  // Only whole numbers from 0 to 8 are written, one digit for the one byte dataset 10 holds; -1
  // and 2.5 leave it unchanged. The negated range test also turns away NaN, which fails every
  // comparison.
  if (!(rating >= 0 && rating <= 8) || rating != std::floor(rating)) return;
  Record.Set(10, std::to_string(static_cast<int>(rating)));
}

// The tag in the main chain or the Exif directory, else added to Fallback.
TTifTag* FindOrAddTag(TTif& Tif, int32_t TagNumber, TTifScope Scope, TTifIFD* Fallback, TTifTagDataFormat Format) {
  // A tag that is found keeps its own format; Format applies only to a new one. The result is null
  // when nothing is found and no Fallback is given.
  TTifTag* tag = Tif.FindTag(TagNumber, Scope);
  if (!tag && Fallback) {
    tag = Fallback->Tags.Add();
    tag->TagNumber = TagNumber;
    tag->DataFormat = Format;
  }
  return tag;
}

void RemoveTag(TTifTag* Tag) {
  // Accepts null, so callers can pass the result of a search directly.
  if (Tag && Tag->Owner()) Tag->Owner()->Remove(Tag);
}

void ExportTexts(const TXMP& Packet, TTif& Tif) {
  struct Row {
    const char* URI;
    const char* Name;
    int32_t Tag;
    TTifTagDataFormat Format;
  };
  static constexpr Row rows[] = {
      {XMPNamespaceDC, "dc:description", 270, tdfAsciiString},
      {XMPNamespaceDC, "dc:title", 40091, tdfUnsignedByte},
      {XMPNamespaceDC, "dc:creator", 315, tdfAsciiString},
      {XMPNamespaceDC, "dc:rights", 33432, tdfAsciiString},
      {XMPNamespacePhotoshop, "photoshop:headline", 37510, tdfUndefined},
  };
  // A picture without directories gets its first one: these tags belong
  // there, not into the Exif directory.
  TTifIFD* fallback = nullptr;
  // Evaluated only when a tag has to be added, so a packet without texts to write creates no
  // directory here.
  auto first = [&] {
    if (!fallback) fallback = Tif.IFDs->Count() > 0 ? Tif.IFDs->GetItem(0) : Tif.IFDs->Add();
    return fallback;
  };
  for (const Row& row : rows) {
    const TMacroParam* property = Packet.FindProperty(row.URI, row.Name);
    if (!property) continue;
    const std::string text = ValueText(property);
    // An empty property clears the picture's text instead of storing an empty tag.
    if (text.empty()) {
      RemoveTag(Tif.FindTag(row.Tag, tsBase | tsExif));
      continue;
    }
    TTifTag* tag = Tif.FindTag(row.Tag, tsBase | tsExif);
    // The user comment is a tag of the Exif directory.
    if (!tag) tag = FindOrAddTag(Tif, row.Tag, tsBase | tsExif, row.Tag == 37510 ? Tif.Exif() : first(), row.Format);
    // The Windows title is always UTF-16 in bytes.
    if (row.Tag == 40091) tag->DataFormat = tdfUnsignedByte;
    tag->SetValue(Variant(text));
  }
}

void ExportDates(const TXMP& Packet, TTif& Tif) {
  // ExportTexts runs earlier and may have added the first directory; if there is still none, no
  // dates are written.
  if (Tif.IFDs->Count() == 0) return;
  struct Row {
    const char* URI;
    const char* Name;
    int32_t Tag;
  };
  static constexpr Row rows[] = {
      {XMPNamespacePhotoshop, "photoshop:DateCreated", 306},
      {XMPNamespaceExif, "exif:DateTimeOriginal", 36867},
      {XMPNamespaceExif, "exif:DateTimeDigitized", 36868},
  };
  for (const Row& row : rows) {
    const TMacroParam* property = Packet.FindProperty(row.URI, row.Name);
    if (!property) continue;
    const Variant& value = property->ParamContent;
    double date;
    // The date is chosen in steps: a text is parsed, a date or float is taken as it is, and any
    // other content falls back to GetDateTaken. If that yields 0, the file's age is used.
    if (value.IsString()) date = ISO8601ToDateTime(value.StringRef());
    else if (value.IsDate() || value.IsFloat()) date = value.AsDouble();
    else date = Tif.GetDateTaken();
    if (date == 0) date = GetFileAge(Tif.FileName);
    std::string text;
    DateTimeToExif(date, text);
    // Tag 306 may sit in the main chain or the Exif directory and is added to the first directory;
    // the other two are searched for and added only in the Exif directory.
    TTifTag* tag = row.Tag == 306 ? FindOrAddTag(Tif, 306, tsBase | tsExif, Tif.IFDs->GetItem(0), tdfAsciiString)
                                  : FindOrAddTag(Tif, row.Tag, tsExif, Tif.Exif(), tdfAsciiString);
    tag->SetValue(Variant(text));
  }
}

}  // namespace

bool Utf8ToWindows1252(const std::string& Text, std::string& Bytes) {
  // Entry i is the character of byte 0x80 + i: 0x2019 is entry 18 and becomes 0x92. A 0 marks a
  // byte without a character and cannot match, since unit 0 is already taken by the ASCII branch.
  static const char16_t high[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
                                    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};
  Bytes.clear();
  // Works on UTF-16 units: a character beyond U+FFFF arrives as two surrogates, neither of which
  // is in the table, so the text is refused.
  for (char16_t unit : Utf8ToUtf16(Text)) {
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
      Bytes += static_cast<char>(unit);
      continue;
    }
    int found = -1;
    for (int i = 0; i < 32 && found < 0; ++i)
      if (high[i] == unit) found = i;
    // Bytes then holds the part converted so far and is of no use to the caller.
    if (found < 0) return false;
    Bytes += static_cast<char>(0x80 + found);
  }
  return true;
}

std::string CutIIMText(const std::string& Text, size_t Limit, bool Utf8) {
  if (Text.size() <= Limit) return Text;
  // Text[end] is the first byte dropped. While it is a UTF-8 continuation byte the cut would split
  // a character, so it moves back: "abé" with a limit of 3 becomes "ab".
  size_t end = Limit;
  if (Utf8)
    while (end > 0 && (static_cast<unsigned char>(Text[end]) & 0xC0) == 0x80) --end;
  return Text.substr(0, end);
}

// "2024-05-06T14:30:15.25+02" gives the date 20240506 and the time 143015+0200. A text with a day
// but no time succeeds with an empty Time, which callers must handle.
bool XMPDateToIIM(const std::string& Text, std::string& Date, std::string& Time) {
  const std::string text = Trim(Text);
  size_t t = text.find('T');
  // Also accepts a space as the separator, and with the colons dropped below, the Exif form
  // "2024:05:06 14:30:15".
  if (t == std::string::npos && text.size() > 10 && text[10] == ' ') t = 10;
  std::string datePart = text.substr(0, t), timePart = t == std::string::npos ? std::string() : text.substr(t + 1);
  std::string digits;
  for (char c : datePart)
    if (c != '-' && c != ':') digits += c;
  // A partial date such as "2024-05" leaves six digits and is refused.
  if (digits.size() != 8 || !IsDigits(digits) || digits == "00000000") return false;
  int year = std::stoi(digits.substr(0, 4)), month = std::stoi(digits.substr(4, 2)), day = std::stoi(digits.substr(6, 2));
  TDateTime encoded;
  // Eight digits can still name no day, as 20230230 does.
  if (!TryEncodeDate(year, month, day, encoded)) return false;
  std::string time;
  if (!timePart.empty()) {
    // The zone: "Z", or a sign and hours with or without minutes.
    std::string zone;
    // Searched in the time part only, so the hyphens of the date are not mistaken for a zone's
    // sign.
    const size_t sign = timePart.find_first_of("+-Z");
    if (sign != std::string::npos) {
      zone = timePart.substr(sign);
      timePart.erase(sign);
    }
    // The zone has to be off by now: erasing from the dot to the end would otherwise take it along
    // with the fraction.
    if (const size_t dot = timePart.find('.'); dot != std::string::npos) timePart.erase(dot);
    std::string clock;
    for (char c : timePart)
      if (c != ':') clock += c;
    // A time without seconds gets "00": "14:30" becomes 143000.
    if (clock.size() == 4) clock += "00";
    if (clock.size() != 6 || !IsDigits(clock)) return false;
    if (zone.empty()) {
      const double moment = encoded + std::stoi(clock.substr(0, 2)) / 24.0 + std::stoi(clock.substr(2, 2)) / 1440.0;
      // The offset is brought to minutes. -210 gives "-0330": the sign is written separately and
      // the hours and minutes come from the absolute value.
      const int offset = LocalZoneOffsetOf(moment) / 60;
      const int a = std::abs(offset);
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "%c%02d%02d", offset < 0 ? '-' : '+', a / 60, a % 60);
      zone = buffer;
    } else if (zone == "Z") {
      zone = "+0000";
    } else {
      std::string z;
      for (char c : zone.substr(1))
        if (c != ':') z += c;
      // A zone of hours alone gets its minutes: "+02" becomes "+0200".
      if (z.size() == 2) z += "00";
      if (z.size() != 4 || !IsDigits(z)) return false;
      zone = zone.substr(0, 1) + z;
    }
    time = clock + zone;
  }
  // Assigned only after every check has passed, which keeps both outputs untouched on failure.
  Date = digits;
  Time = time;
  return true;
}

// The order matters: the mapping rows come first so that the fixed fields have the last word on
// datasets 10, 55, 60, 65 and 70. An exception ends the export with false, and values written
// before it stay in the document.
bool TXMP::ExportToTif(TTif& Tif) {
  try {
    TIPTCRecord record(Tif);
    ExportMappedDatasets(*this, record);
    ExportDateCreated(*this, record);
    ExportUrgency(*this, record);
    record.Set(65, kProgramName);
    std::string version;
    GetVersionText(version);
    if (!version.empty()) record.Set(70, version);
    ExportTexts(*this, Tif);
    ExportDates(*this, Tif);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace trovisk
