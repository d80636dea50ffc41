#include "metadata/CameraFacts.h"

#include <cctype>
#include <charconv>

#include "foundation/omPublicText.h"
#include "metadata/ValueFormatters.h"

namespace trovisk {

namespace {

std::string UpperText(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Upper-case words of a name: runs of letters and digits.
std::vector<std::string> Words(std::string_view s) {
  std::vector<std::string> words;
  std::string w;
  for (char c : s) {
    if (IsNameChar(c)) {
      w += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    } else if (!w.empty()) {
      words.push_back(std::move(w));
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
  if (name.empty() || name.size() > Model.size()) return false;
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

struct TCameraRow {
  const char* Make;  // the make of the row's group
  const char* Models[3];
  int Width, Height;
};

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

constexpr const char* kMakeOrder[] = {"NIKON", "CANON", "MINOLTA", "PANAS", "EPSON CORP", "SONY"};

bool ParseNumber(const std::string& s, int64_t& v) {
  const char* b = s.data();
  const char* e = b + s.size();
  auto [p, ec] = std::from_chars(b, e, v);
  return ec == std::errc() && p == e;
}

bool ParseDouble(const std::string& s, double& v) {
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

bool Usable(const std::string& Date) { return !Date.empty() && Date.rfind("0000", 0) != 0; }

}  // namespace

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
  auto part = [&](size_t from, size_t count, int64_t& v) {
    return Text.size() >= from - 1 + count && ParseNumber(Text.substr(from - 1, count), v);
  };
  int64_t y, mo, d, h, mi, s;
  if (!part(1, 4, y) || !part(6, 2, mo) || !part(9, 2, d) || !part(12, 2, h) || !part(15, 2, mi) || !part(18, 2, s))
    return 0;
  int64_t ms = 0;
  if (Text.size() >= 21) {
    const std::string digits = Text.substr(20, 3);
    int64_t f;
    if (!ParseNumber(digits, f) || f < 0) return 0;
    ms = digits.size() == 1 ? f * 100 : digits.size() == 2 ? f * 10 : f;
  }
  TDateTime date;
  if (!TryEncodeDate(static_cast<int>(y), static_cast<int>(mo), static_cast<int>(d), date)) return 0;
  if (h > 23 || mi > 59 || s > 59) return 0;
  try {
    return ComposeDateTime(date, EncodeTime(static_cast<int>(h), static_cast<int>(mi), static_cast<int>(s),
                                            static_cast<int>(ms)));
  } catch (const std::exception&) {
    return 0;
  }
}

void DateTimeToExif(TDateTime DateTime, std::string& Text) { Text = DateTimeToExifText(DateTime); }

std::string LargerOfPair(const std::string& Text) {
  const size_t comma = Text.find(',');
  if (comma == std::string::npos) return Text;
  double a, b;
  if (!ParseDouble(Text.substr(0, comma), a) || !ParseDouble(Text.substr(comma + 1), b)) return Text;
  return a >= b ? Text.substr(0, comma) : Text.substr(comma + 1);
}

std::string CanonLensText(std::string Short, std::string Long) {
  double s, l;
  if (IsNumericText(Short, false) && IsNumericText(Long, false) && ParseDouble(Short, s) && ParseDouble(Long, l) &&
      l < s)
    std::swap(Short, Long);
  return Short + "-" + Long + " mm";
}

std::string ChooseDateTaken(const TDateTakenSource& Original, const TDateTakenSource& Digitized,
                            const TDateTakenSource& Modified) {
  TDateTakenSource pick = Original;
  if (!Usable(pick.Date)) pick = Digitized;
  if (!Usable(pick.Date)) pick = Modified;
  if (!Usable(pick.Date)) return {};
  std::string text = pick.Date;
  if (IsNumericText(pick.SubSecs, false)) text += ":" + pick.SubSecs;
  return text;
}

void AppendInlineList(const std::string& Line, std::vector<std::string>& Strings) {
  const size_t at = Line.find("INLINE;");
  if (at == std::string::npos) {
    Strings.push_back(Line);
    return;
  }
  for (std::string& item : SplitCommaText(Line.substr(at + 7))) Strings.push_back(std::move(item));
  Strings.emplace_back();
}

}  // namespace trovisk
