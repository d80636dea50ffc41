/*
 * Works out what a picture's tags say about it: ISO, lens, exposure time, date taken, pixel
 * dimensions, a short summary and the full tag listing. The free functions hold the text rules and
 * need no document; the TTif methods fetch tag texts and pass them through those rules. ISO, lens
 * and maker note listing depend on the camera make, which GetMake and MakerNoteMakeOf settle
 * first. For Canon the ISO is searched for in the finished listing, so a change to the listing's
 * line format also changes GetISO.
 */
#include "metadata/CameraFacts.h"

#include <strings.h>

#include <cctype>
#include <charconv>
#include <cstdio>

#include "foundation/omPublicText.h"
#include "metadata/MakerNotes.h"
#include "metadata/TagTables.h"
#include "metadata/ValueFormatters.h"
#include "metadata/uztTif.h"

namespace trovisk {

namespace {

std::string UpperText(std::string_view s) {
  std::string u(s);
  // toupper is undefined for negative values, which a plain char above 127 may have, hence the
  // cast.
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Upper-case words of a name: runs of letters and digits.
std::vector<std::string> Words(std::string_view s) {
  // Punctuation only separates, so "DMC-FZ30" becomes DMC and FZ30 and equals "dmc fz30".
  std::vector<std::string> words;
  std::string w;
  for (char c : s) {
    if (IsNameChar(c)) {
      w += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    } else if (!w.empty()) {
      words.push_back(std::move(w));
      // A moved-from string has no specified content, so it is cleared before the next word.
      w.clear();
    }
  }
  if (!w.empty()) words.push_back(std::move(w));
  return words;
}

// Whether the words of Name stand together in Model, followed by nothing
// but words that name no other camera.
bool ModelMatches(const std::vector<std::string>& Model, std::string_view Name) {
  const std::vector<std::string> name = Words(Name);
  // A name without words would match anywhere, so it is refused here.
  if (name.empty() || name.size() > Model.size()) return false;
  // A place whose tail fails does not end the search; later places are still tried. "Canon EOS
  // DIGITAL REBEL XT" does not match "REBEL", since XT follows, but does match "REBEL XT".
  for (size_t at = 0; at + name.size() <= Model.size(); ++at) {
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) same = Model[at + i] == name[i];
    if (!same) continue;
    bool tailOk = true;
    for (size_t i = at + name.size(); i < Model.size() && tailOk; ++i)
      tailOk = Model[i] == "DIGITAL" || Model[i] == "IS";
    if (tailOk) return true;
  }
  return false;
}

// One pixel size shared by up to three model names; unused name slots are null and are skipped by
// the lookup.
struct TCameraRow {
  const char* Make;  // the make of the row's group
  const char* Models[3];
  int Width, Height;
};

// The first matching row wins. Make must be spelled exactly as in kMakeOrder, because rows are
// picked by equality with an entry there; a row with another spelling would never be reached.
constexpr TCameraRow kCameras[] = {
    {"NIKON", {"D2XS"}, 4288, 2848},
    {"NIKON", {"D200"}, 3872, 2592},
    {"NIKON", {"D70S"}, 3008, 2000},
    {"NIKON", {"D70"}, 3008, 2000},
    {"NIKON", {"D50"}, 3008, 2000},
    {"NIKON", {"D2HS", "D2H"}, 2464, 1632},
    {"NIKON", {"D2X"}, 4288, 2848},
    {"NIKON", {"D1H"}, 2000, 1312},
    {"NIKON", {"D1X"}, 3008, 1960},
    {"NIKON", {"D100"}, 3008, 2000},
    {"NIKON", {"D1"}, 2000, 1312},
    {"CANON", {"30D", "1DM2"}, 3504, 2336},
    {"CANON", {"5D"}, 4368, 2912},
    {"CANON", {"20D"}, 3504, 2336},
    {"CANON", {"400D"}, 3906, 2602},
    {"CANON", {"REBEL XTi", "Kiss Digital X"}, 3906, 2602},
    {"CANON", {"350D", "REBEL XT", "Kiss Digital N"}, 3456, 2304},
    {"CANON", {"300D", "REBEL", "Kiss"}, 3072, 2048},
    {"CANON", {"1DS MARK II"}, 4992, 3328},
    {"CANON", {"1DMARK2"}, 3504, 2336},
    {"CANON", {"1DS"}, 4064, 2704},
    {"CANON", {"10D"}, 3072, 2048},
    {"CANON", {"POWERSHOT G1"}, 2048, 1536},
    {"CANON", {"POWERSHOT G2", "POWERSHOT G3"}, 2272, 1704},
    {"CANON", {"POWERSHOT G5"}, 2592, 1944},
    {"CANON", {"POWERSHOT G6"}, 3072, 2304},
    {"CANON", {"POWERSHOT S80"}, 3264, 2448},
    {"CANON", {"POWERSHOT S70"}, 3072, 2304},
    {"CANON", {"POWERSHOT S60"}, 2592, 1944},
    {"CANON", {"POWERSHOT S50"}, 2592, 1944},
    {"CANON", {"POWERSHOT S45", "POWERSHOT S40"}, 2272, 1704},
    {"CANON", {"POWERSHOT S30"}, 2048, 1536},
    {"CANON", {"POWERSHOT S3"}, 2816, 2112},
    {"CANON", {"POWERSHOT S2"}, 2592, 1944},
    {"CANON", {"POWERSHOT S1"}, 2048, 1536},
    {"CANON", {"POWERSHOT PRO1"}, 3264, 2448},
    {"CANON", {"POWERSHOT PRO90"}, 1856, 1392},
    {"MINOLTA", {"DYNAX 7D"}, 3008, 2000},
    {"PANAS", {"DMC-FZ30"}, 3264, 2448},
    {"EPSON CORP", {"R-D1"}, 3008, 2000},
    {"SONY", {"DSC-R1"}, 3888, 2592},
};

// These are searched for inside the upper-cased make, so they must be upper case themselves. A
// shortened entry such as "PANAS" also finds "Panasonic".
constexpr const char* kMakeOrder[] = {"NIKON", "CANON", "MINOLTA", "PANAS", "EPSON CORP", "SONY"};

// The whole text must be the number: empty text, leading spaces, a plus sign, trailing characters
// and values beyond 64 bits all fail. A minus sign is accepted, so callers check the range.
bool ParseNumber(const std::string& s, int64_t& v) {
  const char* b = s.data();
  const char* e = b + s.size();
  auto [p, ec] = std::from_chars(b, e, v);
  return ec == std::errc() && p == e;
}

bool ParseDouble(const std::string& s, double& v) {
  // Spaces and control characters, NULs included, are cut from both ends first, because from_chars
  // accepts none of them.
  const std::string t = [&] {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
  }();
  if (t.empty()) return false;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  return ec == std::errc() && p == t.data() + t.size();
}

// A year of 0000 counts as no date, so the next source gets its turn.
bool Usable(const std::string& Date) { return !Date.empty() && Date.rfind("0000", 0) != 0; }

}  // namespace

// Width and Height are written only on a match; after false they hold whatever the caller put
// there.
bool LookupCameraSize(std::string_view Make, std::string_view Model, int& Width, int& Height) {
  const std::string make = UpperText(Make);
  const std::vector<std::string> model = Words(Model);
  for (const char* group : kMakeOrder) {
    if (make.find(group) == std::string::npos) continue;
    for (const TCameraRow& row : kCameras) {
      if (std::string_view(row.Make) != group) continue;
      for (const char* name : row.Models) {
        if (name && ModelMatches(model, name)) {
          Width = row.Width;
          Height = row.Height;
          return true;
        }
      }
    }
  }
  return false;
}

TDateTime ExifTextToDateTime(const std::string& Text) {
  // Positions count from 1. In "2006:05:14 10:20:30" the month is at 6, the hour at 12 and the
  // seconds at 18. The separators between the fields are not checked.
  auto part = [&](size_t from, size_t count, int64_t& v) {
    return Text.size() >= from - 1 + count && ParseNumber(Text.substr(from - 1, count), v);
  };
  int64_t y, mo, d, h, mi, s;
  if (!part(1, 4, y) || !part(6, 2, mo) || !part(9, 2, d) || !part(12, 2, h) || !part(15, 2, mi) || !part(18, 2, s))
    return 0;
  int64_t ms = 0;
  // The 20th character is the separator, so sub-seconds need at least 21; a text of 20 characters
  // still converts, with 0 milliseconds.
  if (Text.size() >= 21) {
    const std::string digits = Text.substr(20, 3);
    int64_t f;
    if (!ParseNumber(digits, f) || f < 0) return 0;
    // The digits are a decimal fraction: "5" is 500 ms, "25" is 250 ms and "125" is 125 ms.
    ms = digits.size() == 1 ? f * 100 : digits.size() == 2 ? f * 10 : f;
  }
  TDateTime date;
  // The date is checked on its own, so a day that does not exist, such as 30 February, gives 0.
  if (!TryEncodeDate(static_cast<int>(y), static_cast<int>(mo), static_cast<int>(d), date)) return 0;
  if (h > 23 || mi > 59 || s > 59) return 0;
  // An exception from the encoding ends as 0 too, so callers have a single failure value to test.
  try {
    return ComposeDateTime(date, EncodeTime(static_cast<int>(h), static_cast<int>(mi), static_cast<int>(s),
                                            static_cast<int>(ms)));
  } catch (const std::exception&) {
    return 0;
  }
}

void DateTimeToExif(TDateTime DateTime, std::string& Text) { Text = DateTimeToExifText(DateTime); }

// "0,400" gives "400". On a tie the left side is taken. Only the first comma splits, so in "1,2,3"
// the right side "2,3" is no number and the text comes back whole. The chosen side keeps its own
// spaces.
std::string LargerOfPair(const std::string& Text) {
  const size_t comma = Text.find(',');
  if (comma == std::string::npos) return Text;
  double a, b;
  if (!ParseDouble(Text.substr(0, comma), a) || !ParseDouble(Text.substr(comma + 1), b)) return Text;
  return a >= b ? Text.substr(0, comma) : Text.substr(comma + 1);
}

std::string CanonLensText(std::string Short, std::string Long, const std::string& Units) {
  // A maker note that names neither focal length names no lens.
  if (Trim(Short).empty() && Trim(Long).empty()) return {};
  double s, l, units;
  // The focal lengths count in units per millimetre (1 for most lenses).
  if (IsNumericText(Units, false) && ParseDouble(Units, units) && units > 1 && IsNumericText(Short, false) &&
      IsNumericText(Long, false) && ParseDouble(Short, s) && ParseDouble(Long, l)) {
    const auto millimetres = [](double Value) {
      char text[32];
      std::snprintf(text, sizeof text, "%.1f", Value);
      std::string out = text;
      // Whole numbers lose their decimal: 70.0 is shown as "70", while 17.5 stays.
      if (out.size() > 2 && out.compare(out.size() - 2, 2, ".0") == 0) out.resize(out.size() - 2);
      return out;
    };
    // With 32 units per millimetre, 560 and 2240 become "17.5" and "70".
    Short = millimetres(s / units);
    Long = millimetres(l / units);
  }
  // This runs after the conversion, so it compares the lengths as they will be shown. When either
  // is no number the order stays as given.
  if (IsNumericText(Short, false) && IsNumericText(Long, false) && ParseDouble(Short, s) && ParseDouble(Long, l) &&
      l < s)
    std::swap(Short, Long);
  return Short + "-" + Long + " mm";
}

std::string ChooseDateTaken(const TDateTakenSource& Original, const TDateTakenSource& Digitized,
                            const TDateTakenSource& Modified) {
  // Date and sub-seconds are copied as a pair, so the fraction of one tag is never joined to the
  // date of another.
  TDateTakenSource pick = Original;
  if (!Usable(pick.Date)) pick = Digitized;
  if (!Usable(pick.Date)) pick = Modified;
  if (!Usable(pick.Date)) return {};
  std::string text = pick.Date;
  // After a date of 19 characters the ":" is the 20th, which puts the digits where
  // ExifTextToDateTime looks for them.
  if (IsNumericText(pick.SubSecs, false)) text += ":" + pick.SubSecs;
  return text;
}

// Whatever stands before the marker, label included, is dropped. Each item becomes a line of its
// own, so GetISO can also find an "ISO = " item that came from an inline list.
void AppendInlineList(const std::string& Line, std::vector<std::string>& Strings) {
  const size_t at = Line.find("INLINE;");
  if (at == std::string::npos) {
    Strings.push_back(Line);
    return;
  }
  for (std::string& item : SplitCommaText(Line.substr(at + 7))) Strings.push_back(std::move(item));
  Strings.emplace_back();
}

// ---- facts of a document ------------------------------------------------------

namespace {

// Cuts spaces and control characters, so NULs that pad a text tag go as well.
std::string TrimmedText(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// A missing tag and a null value both give an empty text, so callers can pass the result of
// FindTag directly.
std::string ValueText(const TTifTag* Tag) {
  if (!Tag) return {};
  const Variant v = Tag->GetValue();
  return v.IsNull() ? std::string() : v.AsString();
}

// ExifVersion (tag 36864) as an integer, -1 when absent or no number.
int ExifVersionNumber(const TTif& Tif) {
  // "0220" becomes 220. The upper bound keeps the value well inside an int before the cast.
  int64_t v;
  const std::string text = TrimmedText(ValueText(Tif.FindTag(36864, tsAll)));
  return !text.empty() && ParseNumber(text, v) && v >= 0 && v < 1000000 ? static_cast<int>(v) : -1;
}

}  // namespace

void TTif::GetISO(std::string& Text) {
  Text.clear();
  // The standard ISO tag settles the answer whenever it is present, even with an empty text; maker
  // notes are consulted only without it.
  if (const TTifTag* tag = FindTag(34855, tsAll)) {
    Text = ValueText(tag);
    return;
  }
  std::string make;
  GetMake(make);
  switch (MakerNoteMakeOf(make)) {
    case TMakerNoteMake::Nikon:
      // The maker notes are read on demand when their directory is still empty; without this the
      // search for tag 2 would find nothing in a file whose notes had not been loaded.
      if (ExifMarkerNotesIFD->Tags.Count() == 0) ReadMakerNotes(nullptr, nullptr, 0);
      // The value may be a pair such as "0,400", of which the larger number is the ISO.
      if (const TTifTag* tag = ExifMarkerNotesIFD->FindTag(2)) Text = LargerOfPair(ValueText(tag));
      break;
    case TMakerNoteMake::Canon: {
      std::vector<std::string> lines;
      // The whole listing is built to find one line. ListTags must therefore not call GetISO, or a
      // Canon file without the standard tag would recurse without end.
      ListTags(lines, tsAll);
      for (const std::string& line : lines)
        if (line.size() >= 6 && strncasecmp(line.c_str(), "ISO = ", 6) == 0) {
          // The label is cut off: "ISO = 400" gives "400".
          Text = line.substr(line.find(" = ") + 3);
          break;
        }
      break;
    }
    default:
      break;
  }
}

void TTif::GetLensInfo(std::string& Text) {
  Text.clear();
  // The DNG lens tag comes before the maker notes and applies whatever the make.
  if (FindTag(50736, tsAll)) {
    GetTagTextByName("DNGLensInfo", tsAll, Text);
    return;
  }
  std::string make;
  GetMake(make);
  switch (MakerNoteMakeOf(make)) {
    case TMakerNoteMake::Nikon:
      GetTagTextByName("LensInformation", tsMakerNotes, Text);
      break;
    case TMakerNoteMake::Canon: {
      std::string shortFocal, longFocal, units;
      GetTagTextByName("LensShortFocal", tsMakerNotes, shortFocal);
      GetTagTextByName("LensLongFocal", tsMakerNotes, longFocal);
      GetTagTextByName("LensFocalUnits", tsMakerNotes, units);
      // The three raw texts go through CanonLensText, which returns an empty text when both focal
      // lengths are blank.
      Text = CanonLensText(shortFocal, longFocal, units);
      break;
    }
    case TMakerNoteMake::Minolta:
      GetTagTextByName("LensID", tsMakerNotes, Text);
      break;
    default:
      break;
  }
}

void TTif::GetExposureTime(std::string& Text) {
  GetTagTextByName("ExposureTime", tsAll, Text);
  // The shutter speed tag stands in only when the exposure time gives no text.
  if (Text.empty()) GetTagTextByName("ShutterSpeedValue", tsAll, Text);
}

void TTif::GetDateTakenText(std::string& Text) {
  auto source = [&](int32_t date, int32_t subSecs) {
    TDateTakenSource s;
    GetTagText(date, tsAll, s.Date);
    GetTagText(subSecs, tsAll, s.SubSecs);
    return s;
  };
  // Each date tag goes with its own sub-second tag, in order of preference: original, digitised,
  // then the file's date.
  Text = ChooseDateTaken(source(36867, 37521), source(36868, 37522), source(306, 37520));
}

// 0 stands for no date, whether the tags are missing or their text does not convert.
double TTif::GetDateTaken() {
  std::string text;
  GetDateTakenText(text);
  if (text.empty() || text.rfind("0000", 0) == 0) return 0;
  return ExifTextToDateTime(text);
}

void TTif::GetImageDimensions(std::string& Text) {
  Text.clear();
  // For a JPEG the text already held in ImgDimensions is returned and the tags are not consulted.
  // A ".thm" file takes the tag route below, although it is a JPEG.
  if (IsJpegFile() && LowerFileExtension(FileName) != ".thm") {
    Text = ImgDimensions;
    return;
  }
  if (IFDs->Count() == 0) return;
  const TTifIFD* d = IFDs->GetItem(0);
  // A DNG usually keeps a small preview in its first directory and the full image in a
  // sub-directory, so the sizes are taken from there.
  if (IsDngFile() && d->SubIFDs->Count() > 0) d = d->SubIFDs->GetItem(0);
  std::string w, h;
  d->GetTagText(256, w);
  d->GetTagText(257, h);
  // Width and height fall back separately: first the size tags of the chosen directory, then the
  // Exif pixel dimensions of the whole document, then the same Exif tags in the chosen directory.
  if (w.empty()) GetTagText(40962, tsAll, w);
  if (h.empty()) GetTagText(40963, tsAll, h);
  if (w.empty()) d->GetTagText(40962, w);
  if (h.empty()) d->GetTagText(40963, h);
  if (IsRawFile()) {
    std::string make, model;
    GetMake(make);
    GetModel(model);
    int width, height;
    // For a RAW file of a known camera the table replaces sizes found in the tags, which may
    // describe a preview.
    if (LookupCameraSize(make, model, width, height)) {
      w = std::to_string(width);
      h = std::to_string(height);
    }
  }
  if (!w.empty()) {
    Text = w + "x" + h;
    // A picture stored on its side is given as it is viewed: 3872x2592 with orientation 6 becomes
    // "2592x3872".
    if (const TTifTag* orientation = FindTag(274, tsAll)) {
      const std::string o = TrimmedText(ValueText(orientation));
      if (o != "1" && o != "3") Text = h + "x" + w;
    }
  }
  // The result is kept in ImgDimensions, but the early return for a document without directories
  // leaves the old text there.
  ImgDimensions = Text;
}

void TTif::GetSummary(const std::string& Separator, bool WithLabels, std::string& Text) {
  std::string make, model;
  GetMake(make);
  GetModel(model);
  Text = TrimmedText(make);
  if (!Text.empty()) Text += "-";
  Text += TrimmedText(model);
  // The separator goes in front of an item, and only when text is already there, so the summary
  // neither begins nor ends with one.
  auto add = [&](const char* label, const char* shortLabel, const std::string& value) {
    if (!Text.empty()) Text += Separator;
    if (WithLabels)
      Text += label;
    else
      Text += shortLabel;
    Text += value;
  };
  // The first ten characters of "yyyy:mm:dd hh:nn:ss" are the date without the time.
  if (const TTifTag* date = FindTag(306, tsAll)) add("Date/Time: ", "", ValueText(date).substr(0, 10));
  auto formatted = [&](int32_t number, const char* label, const char* shortLabel) {
    const TTifTag* tag = FindTag(number, tsAll);
    TTagEntry entry;
    // A tag that is absent or has no entry in the Exif table adds nothing, not even its label.
    if (!tag || !FindTagEntry(ExifTagTable, number, entry)) return;
    std::string text;
    FormatTagValue(*tag, entry, text);
    add(label, shortLabel, text);
  };
  formatted(37386, "Focal Length: ", "");
  formatted(33437, "F-Number: ", "");
  formatted(33434, "Exposure Time: ", "");
  std::string iso;
  GetISO(iso);
  // An ISO of 400 is shown as "ISO: 400" with labels and as "ISO-400" without.
  if (!iso.empty()) add("ISO: ", "ISO-", iso);
  formatted(37385, "Flash: ", "Flash-");
}

void TTif::ListIFDTags(TTagTable Table, const TTifIFD& Directory, std::vector<std::string>& Strings) {
  // Set once a tag has been listed, so an empty directory adds no separator line.
  bool appended = false;
  try {
    for (int i = 0; i < Directory.Tags.Count(); ++i) {
      const TTifTag* tag = Directory.Tags[i];
      TTagEntry entry;
      // Left out are values of 3073 bytes or more, tag number 0, tags without a table entry and
      // names marked to be skipped. The size test comes first, so large blocks are never
      // formatted.
      if (tag->Size() >= 3073 || tag->Data.Size() >= 3073 || tag->TagNumber == 0 ||
          !FindTagEntry(Table, tag->TagNumber, entry) || IsSkipName(entry.Name))
        continue;
      std::string text;
      FormatTagValue(*tag, entry, text);
      const std::string label(entry.Description.empty() ? entry.Name : entry.Description);
      // The " = " between label and text is what GetISO splits at; keep the two in step.
      AppendInlineList(label + " = " + text, Strings);
      appended = true;
    }
  } catch (const std::exception&) {
    // A directory that cannot be listed ends its listing; the rest goes on.
  }
  if (appended) Strings.emplace_back(" ");
}

void TTif::ListMakerNoteTags(std::vector<std::string>& Strings) {
  std::string make;
  GetMake(make);
  TTagTable table;
  // The table depends on the make, the type of the maker note directory and the Exif version.
  // Without a table no tags are listed, but the separator line below is still added.
  if (MakerNoteListTable(MakerNoteMakeOf(make), ExifMarkerNotesIFD->IFDType, ExifVersionNumber(*this), table))
    ListIFDTags(table, *ExifMarkerNotesIFD, Strings);
  Strings.emplace_back(" ");
}

void TTif::ListIPTCTags(std::vector<std::string>& Strings) { ListIFDTags(IPTCTagTable, *IPTCIFD, Strings); }

// Lines are appended, and the caller clears the list. Scope is a set of bits, so several sections
// can be asked for at once, and they come out in the order of the tests below.
void TTif::ListTags(std::vector<std::string>& Strings, TTifScope Scope) {
  if (!HasMetadata() || !HasExif()) return;
  if (ByteOrder == tboIntel) Strings.emplace_back("Intel Byte Order");
  if (ByteOrder == tboMotorola) Strings.emplace_back("Motorola Byte Order");
  if (Scope & tsBase) {
    Strings.push_back(std::string("Extensible Metadata (XMP) Exists?") + " = " + (HasXMP() ? "Yes" : "No"));
    for (int i = 0; i < IFDs->Count(); ++i) ListIFDTags(ExifTagTable, *IFDs->GetItem(i), Strings);
  }
  if (Scope & tsExif) {
    ListIFDTags(ExifTagTable, *ExifIFD, Strings);
    if (IsJpegFile()) {
      std::string comment;
      GetJpgComment(comment);
      Strings.push_back("JPG Comment = " + comment);
      Strings.emplace_back();
    }
  }
  if (Scope & tsGps) ListIFDTags(GPSTagTable, *GPSIFD, Strings);
  // The maker note table is chosen by make, so a document without the make tag (271) skips this
  // section.
  if ((Scope & tsMakerNotes) && FindTag(271, tsAll)) ListMakerNoteTags(Strings);
  if (Scope & tsIPTC) {
    Strings.emplace_back(" ");
    if (HasIPTC()) {
      Strings.emplace_back(" IPTC Segment Available!\r\n");
      ListIPTCTags(Strings);
    }
  }
}

}  // namespace trovisk
