// Our parsed maker-note values against exiftool's, for every camera file of
// the shared test data and every tag our maker-note tables name. exiftool
// keeps converting some values even with -n (scaled distances, APEX values,
// signed codes of our unsigned items); those are listed with the reason.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "common/TestSupport.h"
#include "JpegExifBlock.h"
#include "metadata/MakerNotes.h"
#include "metadata/TagTables.h"
#include "metadata/uztTif.h"

using namespace trovisk;
using trovisk::test::ExifBlock;
namespace fs = std::filesystem;

namespace {

struct ExiftoolTag {
  std::string group, name, value;
  int id;
};

// exiftool's JSON flattened by python: one "file TAB group TAB id TAB name TAB value" line per tag.
const char* const kFlatten = R"PY(
import json, subprocess, sys
out = subprocess.run(["exiftool", "-MakerNotes:all", "-n", "-a", "-G1", "-j", "-D"] + sys.argv[1:],
                     capture_output=True, check=False).stdout
for f in json.loads(out, object_pairs_hook=lambda p: p):
    src = dict(f)["SourceFile"]
    for k, v in f:
        if ":" not in k or not isinstance(v, list): continue
        d = dict(v)
        if "id" not in d or not isinstance(d["id"], int): continue
        val = d.get("val")
        if isinstance(val, list): val = " ".join(str(x) for x in val)
        print("\t".join([src, k.split(":")[0], str(d["id"]), k.split(":")[1], str(val).replace("\n", " ").replace("\t", " ")]))
)PY";

std::map<std::string, std::vector<ExiftoolTag>> ReadExiftool(const std::vector<std::string>& files) {
  std::vector<std::string> argv{"/usr/bin/python3", "-c", kFlatten};
  argv.insert(argv.end(), files.begin(), files.end());
  const test::CommandResult run = test::RunCommand(argv);
  EXPECT_EQ(run.exitCode, 0);
  std::map<std::string, std::vector<ExiftoolTag>> tags;
  std::istringstream in(run.output);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::istringstream parts(line);
    for (std::string p; std::getline(parts, p, '\t');) f.push_back(p);
    // Tag ids of maker-note directories are 16-bit; longer ones are offsets of other blocks.
    if (f.size() < 4 || f[2].empty() || f[2].size() > 5) continue;
    tags[f[0]].push_back({f[1], f[3], f.size() > 4 ? f[4] : "", std::stoi(f[2])});
  }
  return tags;
}

// The TIFF structure of a JPEG's Exif segment.

// Reads a file's metadata; a JPEG's Exif block is read as the TIFF structure it is.
void LoadMakerFile(TTif& tif, const std::string& file) {
  tif.FileName = file;
  tif.UseCache = false;
  const std::string bytes = test::ReadFileBytes(file);
  if (bytes.size() > 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xD8) {
    TTifMemoryStream block(ExifBlock(bytes));
    if (block.Size() > 8) tif.ReadTif(block, 0, false, true);
  } else {
    tif.LoadMetadata();
  }
}

const char* MakerGroupOf(TMakerNoteMake make) {
  switch (make) {
    case TMakerNoteMake::Canon: return "Canon";
    case TMakerNoteMake::Nikon: return "Nikon";
    case TMakerNoteMake::Casio: return "Casio";
    case TMakerNoteMake::Fuji: return "FujiFilm";
    case TMakerNoteMake::Olympus: return "Olympus";
    case TMakerNoteMake::Minolta: return "Minolta";
    case TMakerNoteMake::Sanyo: return "Sanyo";
    case TMakerNoteMake::Seiko: return "Seiko";
    case TMakerNoteMake::Other: return "";
  }
  return "";
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string p; std::getline(in, p, sep);)
    if (!p.empty() || sep != ' ') out.push_back(p);
  return out;
}

bool ToNumber(const std::string& s, double& v) {
  if (s.empty()) return false;
  const size_t slash = s.find('/');
  try {
    size_t used = 0;
    if (slash != std::string::npos) {
      const double n = std::stod(s.substr(0, slash)), d = std::stod(s.substr(slash + 1));
      v = d == 0 ? n : n / d;
      return true;
    }
    v = std::stod(s, &used);
    return used == s.size();
  } catch (const std::exception&) {
    return false;
  }
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return s;
}

// Equal as texts, or as lists of numbers; our unsigned items equal exiftool's
// signed ones modulo 2^16 and 2^32.
bool SameValue(const std::string& oursRaw, const std::string& theirsRaw) {
  std::string ours = oursRaw;
  std::replace(ours.begin(), ours.end(), ',', ' ');
  ours = Trim(ours);
  const std::string theirs = Trim(theirsRaw);
  if (ours == theirs) return true;
  const std::vector<std::string> a = Split(ours, ' '), b = Split(theirs, ' ');
  if (a.size() != b.size() || a.empty()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    double x, y;
    if (!ToNumber(a[i], x) || !ToNumber(b[i], y)) return false;
    const bool same = std::fabs(x - y) <= 1e-6 * std::max(1.0, std::fabs(y)) || std::fmod(x - y, 65536.0) == 0 ||
                      std::fmod(x - y, 4294967296.0) == 0;
    if (!same) return false;
  }
  return true;
}

// Tags whose exiftool value is converted even with -n, by group and name.
const std::set<std::pair<std::string, std::string>> kConverted = {
    {"Canon", "FocalPlaneXSize"},     // sensor size in mm from 1/1000 inch
    {"Canon", "FocalPlaneYSize"},
    {"Canon", "FocusDistanceUpper"},  // metres from centimetres
    {"Canon", "FocusDistanceLower"},
    {"Canon", "FNumber"},             // Canon aperture codes to f-numbers
    {"Canon", "ExposureTime"},        // Canon shutter codes to seconds
    {"Canon", "BulbDuration"},        // seconds from tenths
    {"Canon", "FileNumber"},          // folder and file number combined
    {"Canon", "OwnerName"},           // cut at its first NUL; our text drops only the NULs
    {"Casio", "ObjectDistance"},      // metres from millimetres
    {"Minolta", "PreviewImageStart"}, // made a file offset (plus the Exif segment's start)
    {"Minolta", "ImageStabilization"},  // a flag taken out of a byte block
    {"Nikon", "ManualFocusDistance"},   // 0/0 shown as "undef"; ours is 0
    {"Nikon", "ExposureDifference"},    // signed bytes over 12 in EV
    {"Nikon", "FlashExposureComp"},
    {"Nikon", "FlashExposureBracketValue"},
};

}  // namespace

TEST(MakerNotesExiftoolTest, ParsedValuesEqualExiftools) {
  ASSERT_TRUE(test::HaveTool("exiftool"));
  std::vector<std::string> files;
  for (const char* folder : {"exiftool", "exif-samples/camera"})
    for (const auto& entry : fs::directory_iterator(test::TestData(folder)))
      if (entry.is_regular_file()) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  const auto exiftool = ReadExiftool(files);

  int compared = 0;
  std::set<std::string> makesCompared;
  for (const std::string& file : files) {
    const auto found = exiftool.find(file);
    if (found == exiftool.end()) continue;
    TTif tif;
    LoadMakerFile(tif, file);
    std::string makeText;
    tif.GetMake(makeText);
    const TMakerNoteMake make = MakerNoteMakeOf(makeText);
    const std::string group = MakerGroupOf(make);
    TTagTable table;
    if (!MakerNoteListTable(make, tif.MakerNotes()->IFDType, -1, table)) continue;
    if (make == TMakerNoteMake::Nikon && tif.MakerNotes()->IFDType != "1") table = NikonTagTable;

    auto theirs = [&](int id, std::string_view name) -> const ExiftoolTag* {
      for (const ExiftoolTag& t : found->second)
        if (t.group == group && t.id == id && t.name == name) return &t;
      return nullptr;
    };
    auto compare = [&](const std::string& ours, int id, std::string_view name) {
      const ExiftoolTag* t = theirs(id, name);
      if (!t || t->value.rfind("(Binary data", 0) == 0) return;
      if (kConverted.count({group, std::string(name)})) return;
      ++compared;
      makesCompared.insert(group);
      EXPECT_TRUE(SameValue(ours, t->value))
          << fs::path(file).filename().string() << " [" << group << "] " << id << " " << name << ": ours \"" << ours
          << "\", exiftool \"" << t->value << "\"";
    };

    for (int i = 0; i < tif.MakerNotes()->Tags.Count(); ++i) {
      const TTifTag* tag = tif.MakerNotes()->Tags[i];
      TTagEntry entry;
      if (!FindTagEntry(table, tag->TagNumber, entry) || IsSkipName(entry.Name)) continue;
      const Variant v = tag->GetValue();
      compare(v.IsNull() ? std::string() : v.AsString(), tag->TagNumber, entry.Name);
    }
    if (make == TMakerNoteMake::Canon) {
      const std::pair<const TTagTable*, int> arrays[] = {
          {&CanonSettingsTable, 1}, {&CanonFocalTable, 2},      {&CanonShotInfoTable, 4},  {&CanonFileInfoTable, 147},
          {&CanonLensInfo1DTable, 13}, {&CanonPanoramaTable, 5}, {&CanonColorInfoTable, 10}};
      for (const auto& [rows, arrayTag] : arrays) {
        const TTifTag* tag = tif.MakerNotes()->FindTag(arrayTag);
        if (!tag) continue;
        const std::vector<std::string> items = Split(tag->GetValue().AsString(), ',');
        for (const TTagEntry& row : *rows)
          if (row.TagNumber < items.size()) compare(items[row.TagNumber], row.TagNumber, row.Name);
      }
    }
  }
  EXPECT_GT(compared, 100);
  EXPECT_EQ(makesCompared, (std::set<std::string>{"Canon", "Casio", "FujiFilm", "Minolta", "Nikon", "Olympus", "Sanyo"}));
}
