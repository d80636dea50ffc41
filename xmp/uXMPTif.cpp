// The packet filled from a picture's Exif, TIFF, GPS and IPTC values: the
// tags the mapping links to properties, the GPS values, the flash, the
// descriptive texts, the date created and the keywords.
#include "xmp/uXMPTif.h"

#include <cmath>
#include <set>

#include "foundation/omPublicDates.h"
#include "foundation/omPublicFiles.h"
#include "foundation/omPublicText.h"
#include "macro/uMacroParserTexts.h"
#include "metadata/uztTif.h"
#include "objectmodel/ModelFile.h"
#include "xmp/uMapping.h"
#include "xmp/uXMP.h"
#include "xmp/uXMPDefinitions.h"

namespace trovisk {

namespace {

// Control characters and NULs at the end go along with the blanks. The cast to unsigned matters:
// where char is signed, a byte from 0x80 up would compare as negative and the last letter of a
// UTF-8 text could be cut off.
std::string TrimRight(std::string Text) {
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= ' ') Text.pop_back();
  return Text;
}

// "/photos/a.b.jpg" gives "a.b": the folder goes first, so a dot in a folder's name is never taken
// for the extension. A name that starts with its only dot, such as ".hidden", stays whole.
std::string BaseName(const std::string& FileName) {
  std::string name = FileName;
  if (const size_t slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
  if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

// From is an offset in bytes, not units. The text ends at the first zero unit, and an odd byte at
// the end is ignored. The bytes 41 00 read low byte first give the unit 0x0041, an "A".
std::string DecodeUtf16(const std::vector<uint8_t>& Bytes, size_t From, bool BigEndian) {
  std::u16string units;
  for (size_t i = From; i + 1 < Bytes.size(); i += 2) {
    const char16_t unit = BigEndian ? static_cast<char16_t>(Bytes[i] << 8 | Bytes[i + 1])
                                    : static_cast<char16_t>(Bytes[i] | Bytes[i + 1] << 8);
    if (unit == 0) break;
    units += unit;
  }
  return Utf16ToUtf8(units);
}

// The number alone does not tell where a tag comes from, so the directory that owns its list
// decides. A tag without an owner is not taken for IPTC.
bool IsIPTCTag(const TTif& Tif, const TTifTag& Tag) { return Tag.Owner() && Tag.Owner()->OwnerIFD == Tif.IPTC(); }

// A property's items: the text becomes the only one (an alternative's
// default item keeps its language).
void SetOnlyItem(TMacroParam* Property, const std::string& Text) {
  // Cleared before the test for an empty text, so an empty text leaves the property with no items
  // rather than with its old ones.
  Property->ArrayContent->Clear();
  if (Text.empty()) return;
  TMacroParam* item = Property->AddArrayElement(Variant(Text));
  if (item) TXMP::ValueFromXMPText(item, Text);
}

// Appends without looking for a duplicate; a caller that needs distinct items checks beforehand.
void AddItem(TMacroParam* Property, const std::string& Text) {
  if (TMacroParam* item = Property->AddArrayElement(Variant(Text))) TXMP::ValueFromXMPText(item, Text);
}

// The default item of a language alternative, made when missing.
TMacroParam* DefaultItem(TMacroParam* Property) {
  // The item marked x-default wins, then the first item whatever its language, and only an empty
  // list gets a new item. The result can still be null when no element could be added, so callers
  // test it.
  if (TMacroParam* item = Property->ArrayContent->FindByQualifier(Variant("x-default"), false)) return item;
  if (Property->ArrayContent->Count() > 0) return Property->ArrayContent->GetItem(0);
  return Property->AddArrayElement(Variant::Null());
}

// The structures whose values are opaque bytes in a file: their fields
// cannot be filled from them.
bool IsOpaqueStructureTag(int32_t TagNumber) {
  return TagNumber == 34856 || TagNumber == 41484 || TagNumber == 41995;
}

// The first eight bytes name the character code and the text follows them, so a value of eight
// bytes or fewer has no text. An empty result stands for a missing value, an empty one and one of
// blanks alike.
std::string UserCommentText(const TTif& Tif, const TTifTag& Tag) {
  std::vector<uint8_t> bytes;
  if (!Tag.ValueBytes(bytes) || bytes.size() <= 8) return {};
  const std::string code(bytes.begin(), bytes.begin() + 8);
  std::string text;
  // The length is given because the code ends in a NUL: without it the string would stop after
  // seven characters and never equal the eight bytes taken from the value.
  if (code == std::string("UNICODE\0", 8)) {
    text = DecodeUtf16(bytes, 8, Tif.ByteOrder == tboMotorola);
  } else {
    std::string rest(bytes.begin() + 8, bytes.end());
    if (const size_t nul = rest.find('\0'); nul != std::string::npos) rest.erase(nul);
    text = ExifTextOfBytes(rest);
  }
  return TrimRight(text);
}

// Only the default item is written, so items in other languages stay, and an empty comment changes
// nothing.
void ImportUserComment(const TTif& Tif, const TTifTag& Tag, TMacroParam* Property) {
  const std::string text = UserCommentText(Tif, Tag);
  if (text.empty()) return;
  TMacroParam* item = DefaultItem(Property);
  if (item) TXMP::ValueFromXMPText(item, text);
}

// The mapped tags of one directory. Tags whose number Skip holds are left
// to the directory that had them first.
void ImportMappedTags(TXMP& Packet, const TTif& Tif, const TTifIFD* Directory, const std::set<int32_t>* Skip) {
  // Directory is null when the picture has no such directory; callers pass it on without a test.
  if (!Directory || !MetaMappingModel || !XMPDefinitionModel) return;
  const TTifTags& tags = Directory->Tags;
  for (int i = 0; i < tags.Count(); ++i) {
    const TTifTag* tag = tags[i];
    // The try stands inside the loop so that a value that cannot be converted costs only its own
    // tag and the following ones are still imported.
    try {
      if (Skip && Skip->count(tag->TagNumber)) continue;
      if (IsOpaqueStructureTag(tag->TagNumber)) continue;
      // Tested before AddProperty is reached, so that a comment without text does not leave an
      // empty property in the packet.
      if (tag->TagNumber == 37510 && UserCommentText(Tif, *tag).empty()) continue;
      const TImageMetaMapping* row = MetaMappingModel->Mappings->FindByImageField(std::to_string(tag->TagNumber));
      if (!row) continue;
      // The mapped field has the form "prefix:name". The part before the colon finds the
      // definition group by its Id, while the whole field is the command searched for inside that
      // group.
      const size_t colon = row->MetaField.find(':');
      if (colon == std::string::npos) continue;
      const TMacroParam* group = XMPDefinitionModel->Params->FindById(row->MetaField.substr(0, colon), false);
      if (!group) continue;
      TMacroParam* definition = group->SubParams->FindByCommand(row->MetaField, true);
      if (!definition) continue;
      const bool iptc = IsIPTCTag(Tif, *tag);
      std::string raw = tag->RawTagValue();
      // Exif texts are padded with blanks; IPTC texts are kept as they are.
      if (tag->DataFormat == tdfAsciiString)
        raw = iptc ? IPTCTextOfBytes(raw, Tif.IPTC()->CharacterSet == IPTCCharacterSetUTF8)
                   : TrimRight(ExifTextOfBytes(raw));
      // A text of blanks (a camera's unset artist or copyright) is no value.
      if (tag->DataFormat == tdfAsciiString && Trim(raw).empty()) continue;
      // A tag without a mapping, a definition or a text beyond blanks has been dropped by now,
      // because this call may change the packet.
      TMacroParam* property = Packet.AddProperty(definition, true);
      if (!property) continue;
      // Single values are finished inside this block, each path ending in a continue; what follows
      // it handles arrays only.
      if (!property->IsArray()) {
        switch (tag->TagNumber) {
          case 80:
          case 115:
            // The same number outside the IPTC directory is another tag and takes the general
            // conversion after the switch.
            if (!iptc) break;
            property->ParamContent = Variant(Trim(raw));
            // Writing ParamContent directly goes with clearing ParamValue, here and in the other
            // direct writes, so that no earlier value stays beside the new content.
            property->ParamValue = Variant::Null();
            continue;
          case 37385:
            if (property->ParamType == ptStructure) {
              // std::stol throws on a text that does not start with a number; the handler at the
              // end of the loop then skips the tag.
              ImportFlash(property, static_cast<int>(std::stol(Trim(raw))));
              continue;
            }
            break;
          case 41728:
          case 41729: {
            // The value is taken from the first byte itself, not from the tag's text: a byte of 3
            // gives the number 3. Without any byte the property gets no content here.
            std::vector<uint8_t> bytes;
            tag->ValueBytes(bytes);
            if (bytes.empty()) continue;
            property->ParamContent = Variant(static_cast<int32_t>(bytes[0]));
            property->ParamValue = Variant::Null();
            continue;
          }
          default:
            break;
        }
        // One raw text cannot be spread over a structure's fields, so a structure without a case
        // of its own above is left as AddProperty gave it.
        if (property->ParamType == ptStructure) continue;
        TXMP::ValueFromXMPText(property, raw);
        continue;
      }
      // The order of these branches matters: a repeatable IPTC tag and the two numbers below are
      // picked out before the property's type or the data format is looked at. The list is cleared
      // first, so a second import replaces the items instead of doubling them.
      if (iptc && tag->IsRepeatable()) {
        property->ArrayContent->Clear();
        for (const std::string& part : SplitIPTCCommaText(raw))
          if (const std::string item = TrimRight(part); !item.empty()) AddItem(property, item);
      } else if (tag->TagNumber == 37121) {
        // The bytes in the order the file holds them.
        std::vector<uint8_t> bytes;
        tag->ValueBytes(bytes);
        property->ArrayContent->Clear();
        // Zero bytes are kept as items: the bytes 1, 2, 3, 0 give "1", "2", "3" and "0".
        for (uint8_t b : bytes) AddItem(property, std::to_string(b));
      } else if (tag->TagNumber == 37510) {
        ImportUserComment(Tif, *tag, property);
      } else if (property->ParamType == ptAlternative) {
        // An empty text leaves the alternative alone, and a text replaces the default item only,
        // so other languages survive.
        if (TMacroParam* item = raw.empty() ? nullptr : DefaultItem(property)) TXMP::ValueFromXMPText(item, raw);
      } else if (tag->DataFormat != tdfAsciiString && tag->DataFormat != tdfUndefined) {
        // A number list: one item per number.
        property->ArrayContent->Clear();
        for (const std::string& part : SplitCommaText(raw)) AddItem(property, part);
      } else {
        SetOnlyItem(property, raw);
      }
    } catch (const std::exception&) {
      // This tag is skipped.
    }
  }
}

// "51,30,12N": degrees, minutes and whole seconds and the reference's first
// letter. The seconds are rounded on the whole coordinate, so that 59.99
// seconds carry into the minute. Empty when a part is missing, has no
// denominator, or the reference is empty.
std::string CoordinateText(TTif& Tif, int32_t TagNumber, int32_t ReferenceTag) {
  const TTifTag* tag = Tif.FindTag(TagNumber, tsGps);
  // Three rationals of eight bytes each, numerator then denominator, make 24 bytes. This size test
  // is what allows the denominator reads below, whose last byte for the third part is at offset
  // 23.
  if (!tag || (tag->DataFormat != tdfUnsignedRational && tag->DataFormat != tdfSignedRational) ||
      tag->Data.Size() < 24)
    return {};
  std::string reference;
  Tif.GetTagText(ReferenceTag, tsGps, reference);
  reference = Trim(reference);
  if (reference.empty()) return {};
  double value = 0;
  for (int part = 0; part < 3; ++part) {
    const uint64_t numerator = tag->GetComponent(part);
    const uint8_t* p = tag->Data.Data() + part * 8 + 4;
    // The denominator is put together low byte first from the second half of the rational. For a
    // signed rational both halves are cast to int32_t before the division, so that a negative
    // number keeps its sign.
    const uint32_t denominator = static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
    if (denominator == 0) return {};
    const double number = tag->DataFormat == tdfSignedRational
                              ? static_cast<double>(static_cast<int32_t>(numerator)) /
                                    static_cast<int32_t>(denominator)
                              : static_cast<double>(numerator) / denominator;
    value += number / (part == 0 ? 1 : part == 1 ? 60 : 3600);
  }
  // Written as a negated comparison so that a NaN is refused as well as a negative value. The
  // direction comes from the reference letter alone.
  if (!(value >= 0) || value > 360) return {};
  // With 10 degrees, 20 minutes and 59.99 seconds the total is 37259.99, rounded to 37260. That
  // splits into 10, 21 and 0, so a reference of "N" gives "10,21,00N".
  const int64_t seconds = std::llround(value * 3600);
  auto two = [](int64_t v) { return v < 10 ? "0" + std::to_string(v) : std::to_string(v); };
  return two(seconds / 3600) + "," + two(seconds / 60 % 60) + "," + two(seconds % 60) +
         static_cast<char>(std::toupper(static_cast<unsigned char>(reference[0])));
}

// The GPS time stamp names a moment in universal time; it is kept as the
// local time of that moment.
Variant TimeStamp(TTif& Tif) {
  std::string date, time;
  Tif.GetTagText(29, tsGps, date);
  Tif.GetTagText(7, tsGps, time);
  date = Trim(date);
  time = Trim(time);
  // Only the lengths of "YYYY:MM:DD" and "HH:MM:SS" are checked. A time of another length becomes
  // midnight, so a date alone still gives a moment.
  if (date.size() != 10) date = "0000:00:00";
  if (time.size() != 8) time = "00:00:00";
  const double utc = ISO8601ToDateTime(date + " " + time);
  if (utc == 0) return Variant::Null();
  // Dates count in days, with 25569 for 1 January 1970, so 25570.5 becomes 129600 seconds. The
  // zone's offset is asked for that very moment, not for today, and its seconds are turned back
  // into a part of a day.
  const auto seconds = static_cast<int64_t>(std::llround((utc - 25569.0) * 86400.0));
  return Variant::FromDate(utc + LocalZoneOffsetAt(seconds) / 86400.0);
}

void ImportGPS(TXMP& Packet, TTif& Tif) {
  if (!XMPDefinitionModel || !XMPDefinitionModel->Params->FindById("exif", false)) return;
  enum Kind { Text, Value, Coordinate, Time };
  struct Row {
    const char* Name;
    int32_t Tag, Reference;
    Kind How;
  };
  // Reference is used by the Coordinate rows only. The time row lists 7 for the reader's sake:
  // TimeStamp fetches both tags itself, and since the loop looks for tag 29, a time without a date
  // tag is not imported.
  static constexpr Row rows[] = {
      {"exif:GPSVersionID", 0, 0, Text},           {"exif:GPSLatitude", 2, 1, Coordinate},
      {"exif:GPSLongitude", 4, 3, Coordinate},     {"exif:GPSAltitudeRef", 5, 0, Value},
      {"exif:GPSAltitude", 6, 0, Value},           {"exif:GPSTimeStamp", 29, 7, Time},
      {"exif:GPSSatellites", 8, 0, Text},          {"exif:GPSStatus", 9, 0, Value},
      {"exif:GPSMeasureMode", 10, 0, Value},       {"exif:GPSDOP", 11, 0, Value},
      {"exif:GPSSpeedRef", 12, 0, Value},          {"exif:GPSSpeed", 13, 0, Value},
      {"exif:GPSTrackRef", 14, 0, Value},          {"exif:GPSTrack", 15, 0, Value},
      {"exif:GPSImgDirectionRef", 16, 0, Value},   {"exif:GPSImgDirection", 17, 0, Value},
      {"exif:GPSMapDatum", 18, 0, Text},           {"exif:GPSDestLatitude", 20, 19, Coordinate},
      {"exif:GPSDestLongitude", 22, 21, Coordinate}, {"exif:GPSDestBearingRef", 23, 0, Value},
      {"exif:GPSDestBearing", 24, 0, Value},       {"exif:GPSDestDistanceRef", 25, 0, Value},
      {"exif:GPSDestDistance", 26, 0, Value},      {"exif:GPSProcessingMethod", 27, 0, Text},
      {"exif:GPSAreaInformation", 28, 0, Text},    {"exif:GPSDifferential", 30, 0, Value},
  };
  // One try surrounds the whole table, unlike the one per tag in ImportMappedTags, so an exception
  // also ends the import of the rows after it.
  try {
    for (const Row& row : rows) {
      const TTifTag* tag = Tif.FindTag(row.Tag, tsGps);
      if (!tag) continue;
      Variant value;
      switch (row.How) {
        case Text: {
          std::string text;
          Tif.GetTagText(row.Tag, tsGps, text);
          value = Variant(ExifTextOfBytes(text));
          break;
        }
        case Value: {
          // The value's own text by the property's type; a rational stays
          // the exact fraction.
          std::string text = tag->RawTagValue();
          if (tag->DataFormat == tdfAsciiString) text = ExifTextOfBytes(text);
          // Setting null first yields the property itself, whose type then decides how
          // ValueFromXMPText reads the text.
          TMacroParam* property = Packet.SetPropertyValue(XMPNamespaceExif, row.Name, Variant::Null());
          if (property) TXMP::ValueFromXMPText(property, Trim(text));
          continue;
        }
        case Coordinate:
          value = Variant(CoordinateText(Tif, row.Tag, row.Reference));
          break;
        case Time:
          value = TimeStamp(Tif);
          // A moment that could not be read leaves the property as it was.
          if (value.IsNull()) continue;
          break;
      }
      Packet.SetPropertyValue(XMPNamespaceExif, row.Name, value);
    }
  } catch (const std::exception&) {
    // What was imported stays.
  }
}

// The texts of the picture's description, title, creator and copyright.
void ImportTexts(TXMP& Packet, TTif& Tif) {
  struct Row {
    int32_t Tag;
    const char* Name;
  };
  static constexpr Row rows[] = {{270, "dc:description"}, {40091, "dc:title"}, {315, "dc:creator"}, {33432, "dc:rights"}};
  for (const Row& row : rows) {
    const TTifTag* tag = Tif.FindTag(row.Tag, tsBase | tsExif);
    if (!tag) continue;
    std::string text;
    // This tag holds UTF-16 with the low byte first whatever the byte order of the file, so
    // Tif.ByteOrder is not asked, unlike for the user comment.
    if (row.Tag == 40091) {
      std::vector<uint8_t> bytes;
      if (tag->ValueBytes(bytes)) text = DecodeUtf16(bytes, 0, false);
    } else {
      text = TrimRight(ExifTextOfBytes(tag->RawTagValue()));
    }
    // A camera's unset text (blanks) gives no value.
    if (Trim(text).empty()) continue;
    Packet.SetPropertyValue(XMPNamespaceDC, row.Name, Variant(text));
  }
}

// The value starts out null and stays so if nothing is found. Null, empty and blank values all
// count as missing, which lets the file name step in as the title.
bool HasText(const TXMP& Packet, const char* Name) {
  Variant value;
  Packet.GetPropertyValue(XMPNamespaceDC, Name, value);
  return !value.IsNull() && !value.IsEmpty() && !Trim(value.AsString()).empty();
}

void ImportKeywords(TXMP& Packet, const TTif& Tif) {
  if (!XMPDefinitionModel || !XMPDefinitionModel->FindParam("dc", "dc:subject", true)) return;
  std::vector<std::string> names;
  // Collects the trimmed names in the order they are met. One that SameText finds equal to an
  // earlier name is dropped, so the first spelling stays.
  auto add = [&](const std::string& Name) {
    const std::string name = Trim(Name);
    if (name.empty()) return;
    for (const std::string& n : names)
      if (SameText(n, name)) return;
    names.push_back(name);
  };
  if (const TTifIFD* iptc = Tif.IPTC())
    for (int i = 0; i < iptc->Tags.Count(); ++i)
      if (const TTifTag* tag = iptc->Tags[i]; tag->TagNumber == 118)
        for (const std::string& part :
             SplitIPTCCommaText(IPTCTextOfBytes(tag->RawTagValue(), iptc->CharacterSet == IPTCCharacterSetUTF8)))
          add(part);
  if (const TMacroParam* people = Packet.FindProperty(XMPNamespaceMediaPro, "mediapro:People"))
    for (int i = 0; i < people->ArrayContent->Count(); ++i) {
      const Variant& v = people->ArrayContent->GetItem(i)->ParamContent;
      if (!v.IsNull() && !v.IsEmpty()) add(v.AsString());
    }
  // An empty bag is not made.
  if (names.empty()) return;
  // Existing keywords are kept and only missing ones are appended. A new property is made only
  // after the names are known.
  TMacroParam* subject = Packet.FindProperty(XMPNamespaceDC, "dc:subject");
  if (!subject) subject = Packet.AddDefinedProperty("dc:subject");
  if (!subject || !subject->IsArray()) return;
  for (const std::string& name : names) {
    bool present = false;
    for (int i = 0; i < subject->ArrayContent->Count() && !present; ++i) {
      const Variant& v = subject->ArrayContent->GetItem(i)->ParamContent;
      // Compared exactly here, while the collected names were compared by SameText among
      // themselves.
      present = !v.IsNull() && !v.IsEmpty() && v.AsString() == name;
    }
    if (!present) AddItem(subject, name);
  }
}

}  // namespace

// Everything from the first NUL on is dropped. Valid UTF-8, which includes plain ASCII, is kept;
// otherwise the whole text is read as Windows-1252, so a lone byte E9 becomes "é".
std::string ExifTextOfBytes(const std::string& Bytes) {
  std::string text = Bytes;
  if (const size_t nul = text.find('\0'); nul != std::string::npos) text.erase(nul);
  return IsValidUtf8(text) ? text : Windows1252ToUtf8(text);
}

// The record's declared character set decides here: without Utf8 even bytes that happen to be
// valid UTF-8 are read as Windows-1252, so C3 A9 becomes "Ã©" and not "é".
std::string IPTCTextOfBytes(const std::string& Bytes, bool Utf8) {
  std::string text = Bytes;
  if (const size_t nul = text.find('\0'); nul != std::string::npos) text.erase(nul);
  // Bytes that are no UTF-8 in a UTF-8 record are read as Windows-1252 too.
  return Utf8 && IsValidUtf8(text) ? text : Windows1252ToUtf8(text);
}

// Splits the bit field over the structure's fields by position, so the order of the definition's
// fields must match the indexes below; positions the structure lacks are skipped. A value of 89
// gives true, 0, 3, false, true.
void ImportFlash(TMacroParam* Flash, int Value) {
  TMacroParams& fields = *Flash->CustomParams;
  auto set = [&](int Index, const Variant& V) {
    if (Index < fields.Count()) {
      fields.GetItem(Index)->ParamContent = V;
      fields.GetItem(Index)->ParamValue = Variant::Null();
    }
  };
  set(0, Variant((Value & 1) != 0));
  set(1, Variant(static_cast<int32_t>((Value >> 1) & 3)));
  set(2, Variant(static_cast<int32_t>((Value >> 3) & 3)));
  set(3, Variant((Value & 0x20) != 0));
  set(4, Variant((Value & 0x40) != 0));
}

// The steps run in a fixed order because later ones write over earlier ones where they meet in the
// same property. Each flag switches its own block, but the keywords are imported whatever the
// flags.
void TXMP::ImportFromTif(TTif& Tif, bool ImportBasic, bool ImportExif, bool ImportIPTC) {
  if (ImportBasic) {
    // The file name serves as the title only when the packet has none; a mapped tag or ImportTexts
    // can still replace it later.
    if (!HasText(*this, "dc:title")) SetPropertyValue(XMPNamespaceDC, "dc:title", Variant(BaseName(Tif.FileName)));
    // The picture's own directory comes first; a later one (the thumbnail's)
    // only adds what the earlier ones did not have.
    std::set<int32_t> earlier;
    for (int i = 0; i < Tif.IFDs->Count(); ++i) {
      const TTifIFD* directory = Tif.IFDs->GetItem(i);
      ImportMappedTags(*this, Tif, directory, i > 0 ? &earlier : nullptr);
      // Entered after the directory's own import, so its tags do not block one another. Tags
      // without a mapping are entered too.
      for (int t = 0; t < directory->Tags.Count(); ++t) earlier.insert(directory->Tags[t]->TagNumber);
    }
  }
  if (ImportExif) {
    if (Tif.HasExif()) {
      ImportMappedTags(*this, Tif, Tif.Exif(), nullptr);
      std::string text;
      // A camera that names neither leaves them out.
      Tif.GetLensInfo(text);
      if (!Trim(text).empty()) SetPropertyValue(XMPNamespaceAux, "aux:Lens", Variant(ExifTextOfBytes(text)));
      Tif.GetISO(text);
      if (!Trim(text).empty()) SetPropertyValue(XMPNamespaceExif, "exif:ISOSpeedRatings", Variant(text));
    }
    if (Tif.HasGPS()) ImportGPS(*this, Tif);
  }
  if (ImportIPTC) {
    ImportTexts(*this, Tif);
    // Runs after ImportTexts, so a mapped IPTC value has the last word over a text taken from the
    // picture's own tags.
    ImportMappedTags(*this, Tif, Tif.IPTC(), nullptr);
    double date = Tif.GetDateTaken();
    // Zero means that no date is known; the file's own date then stands in, and if that is zero
    // too the property is left alone.
    if (date == 0) date = GetFileAge(Tif.FileName);
    if (date != 0) SetPropertyValue(XMPNamespacePhotoshop, "photoshop:DateCreated", Variant::FromDate(date));
    if (!HasText(*this, "dc:title")) SetPropertyValue(XMPNamespaceDC, "dc:title", Variant(BaseName(Tif.FileName)));
  }
  // Comes last because it also reads mediapro:People from the packet, which must already hold what
  // the steps above brought in.
  ImportKeywords(*this, Tif);
}

// The picture is loaded into a local object that lives for this call only. The name is set before
// LoadMetadata, which takes none, and serves again for the title and the date.
void TXMP::ImportFromImageFile(const std::string& FileName_, bool ImportBasic, bool ImportExif, bool ImportIPTC) {
  TTif tif;
  tif.FileName = FileName_;
  tif.LoadMetadata(true);
  ImportFromTif(tif, ImportBasic, ImportExif, ImportIPTC);
}

bool TXMP::ImportBasicAndExifFromFile(const std::string& FileName_) {
  ImportFromImageFile(FileName_, true, true, false);
  return true;
}

// With both other flags off, the title still falls back to the file name through the IPTC block of
// ImportFromTif.
bool TXMP::ImportIPTCFromFile(const std::string& FileName_) {
  ImportFromImageFile(FileName_, false, false, true);
  return true;
}

}  // namespace trovisk
