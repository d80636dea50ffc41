// Rewriting the metadata segments of real JPEG files, checked against
// exiftool's readings, djpeg's pixels and a plain walk of the written bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestSupport.h"
#include "metadata/uztTif.h"

using namespace trovisk;
using namespace trovisk::test;

namespace {

using Bytes = std::vector<uint8_t>;

const std::string kXmpId("http://ns.adobe.com/xap/1.0/\0", 29);

// ---- the written bytes ------------------------------------------------------

struct JpegSegment {
  int code = 0;
  std::string data;
  bool Is(int c, const std::string& prefix) const { return code == c && data.compare(0, prefix.size(), prefix) == 0; }
};

// The segments up to and including the start-of-scan header, and where the
// compressed data begins.
std::vector<JpegSegment> Segments(const std::string& bytes, size_t* scanData = nullptr) {
  std::vector<JpegSegment> out;
  size_t pos = 2;
  while (pos + 4 <= bytes.size() && static_cast<uint8_t>(bytes[pos]) == 0xFF) {
    const int marker = static_cast<uint8_t>(bytes[pos + 1]);
    if (marker == 0xD9) break;
    const size_t length = static_cast<uint8_t>(bytes[pos + 2]) << 8 | static_cast<uint8_t>(bytes[pos + 3]);
    out.push_back({0xFF00 | marker, bytes.substr(pos + 4, length - 2)});
    pos += 2 + length;
    if (marker == 0xDA) break;
  }
  if (scanData) *scanData = pos;
  return out;
}

std::string ScanData(const std::string& bytes) {
  size_t at = 0;
  Segments(bytes, &at);
  return bytes.substr(at);
}

int CountSegments(const std::string& bytes, int code, const std::string& prefix) {
  int n = 0;
  for (const JpegSegment& s : Segments(bytes))
    if (s.Is(code, prefix)) ++n;
  return n;
}

// The entries of the Exif block's IFD0 and Exif directory: tag -> raw value
// (out-of-line values resolved).
struct Entry {
  int format = 0;
  uint32_t count = 0;
  std::string value;
};
using EntryDirectory = std::map<int, Entry>;

struct ExifWalk {
  EntryDirectory ifd0, exif;
};

ExifWalk WalkExif(const std::string& file) {
  ExifWalk walk;
  std::string block;
  for (const JpegSegment& s : Segments(file))
    if (s.Is(0xFFE1, std::string("Exif\0\0", 6))) {
      block = s.data.substr(6);
      break;
    }
  if (block.size() < 8) return walk;
  const bool intel = block[0] == 'I';
  auto u = [&](size_t at, int n) -> uint32_t {
    if (at + static_cast<size_t>(n) > block.size()) return 0;
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      const uint32_t b = static_cast<uint8_t>(block[at + static_cast<size_t>(intel ? n - 1 - i : i)]);
      v = v << 8 | b;
    }
    return v;
  };
  static const int sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  auto read = [&](uint32_t at, EntryDirectory& dir) {
    const uint32_t n = u(at, 2);
    for (uint32_t i = 0; i < n; ++i) {
      const size_t e = at + 2 + 12 * i;
      Entry entry;
      const int tag = static_cast<int>(u(e, 2));
      entry.format = static_cast<int>(u(e + 2, 2));
      entry.count = u(e + 4, 4);
      const size_t size = entry.format < 14 ? static_cast<size_t>(sizes[entry.format]) * entry.count : 0;
      const size_t from = size <= 4 ? e + 8 : u(e + 8, 4);
      if (from + size <= block.size()) entry.value = block.substr(from, size);
      dir[tag] = entry;
    }
  };
  read(u(4, 4), walk.ifd0);
  if (walk.ifd0.count(34665) && walk.ifd0[34665].value.size() == 4) {
    const std::string& v = walk.ifd0[34665].value;
    uint32_t at = 0;
    for (int i = 0; i < 4; ++i) at = at << 8 | static_cast<uint8_t>(v[static_cast<size_t>(intel ? 3 - i : i)]);
    read(at, walk.exif);
  }
  return walk;
}

// ---- exiftool ----------------------------------------------------------------

// "family0:family1" -> "tag=value" lines, in exiftool's order.
using ReadingSet = std::multiset<std::string>;

// One exiftool run over many files (one command each, marked by an echo):
// the lines of each file, as "family0:family1|tag=value".
std::map<std::string, ReadingSet> ExiftoolLines(const std::vector<fs::path>& files, const std::vector<std::string>& options) {
  std::vector<std::string> argv = {"exiftool"};
  for (size_t i = 0; i < files.size(); ++i) {
    if (i > 0) argv.push_back("-execute");
    argv.insert(argv.end(), {"-echo", "@@ " + files[i].string(), files[i].string()});
  }
  argv.insert(argv.end(), {"-common_args", "-q", "-a", "-G0:1", "-n", "-s"});
  argv.insert(argv.end(), options.begin(), options.end());
  const CommandResult r = RunCommand(argv);
  std::map<std::string, ReadingSet> out;
  for (const auto& f : files) out[f.string()];
  std::string current;
  std::istringstream in(r.output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("@@ ", 0) == 0) {
      current = line.substr(3);
      continue;
    }
    if (line.empty() || line[0] != '[') continue;
    const size_t close = line.find(']');
    std::string group = line.substr(1, close - 1);
    if (group.find(':') == std::string::npos) group += ":" + group;
    std::istringstream rest(line.substr(close + 1));
    std::string tag, colon;
    rest >> tag >> colon;
    std::string value;
    std::getline(rest, value);
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    out[current].insert(group + "|" + tag + "=" + value);
  }
  return out;
}

ReadingSet ExiftoolOne(const fs::path& file, const std::vector<std::string>& options = {}) {
  auto all = ExiftoolLines({file}, options);
  return all.empty() ? ReadingSet() : all.begin()->second;
}

bool InGroup(const std::string& line, const std::string& prefix) { return line.rfind(prefix, 0) == 0; }

std::set<std::string> Groups(const ReadingSet& reading) {
  std::set<std::string> groups;
  for (const auto& l : reading) groups.insert(l.substr(0, l.find('|')));
  return groups;
}

bool HasGroup(const ReadingSet& reading, const std::string& prefix) {
  for (const auto& g : Groups(reading))
    if (InGroup(g, prefix)) return true;
  return false;
}

void LoadForWrite(TTif& tif, const fs::path& file);

// What a rewrite changes by design, and why; a line beginning with one of
// these is left out of the comparison.
struct TExpectedChange {
  const char* prefix;
  const char* reason;
};
const TExpectedChange kAlwaysChanged[] = {
    {"File:", "file facts and the Exif byte order"},
    {"ExifTool:", "the reader's own lines"},
    {"Composite:", "derived from other lines"},
    {"EXIF:IFD0|Software=", "set on every save"},
    {"EXIF:IFD1|ThumbnailOffset=", "the thumbnail moves"},
    {"EXIF:IFD0|StripOffsets=", "image-data tags are removed"},
    {"EXIF:IFD0|StripByteCounts=", "image-data tags are removed"},
    {"EXIF:IFD0|SubIFDs=", "image-data tags are removed"},
    {"EXIF:IFD0|ApplicationNotes=", "XMP has its own segment"},
    {"EXIF:IFD0|IPTC-NAA=", "IPTC has its own segment"},
    {"EXIF:ExifIFD|UserComment=", "the reader gives every picture an (empty) comment"},
    {"Photoshop:Photoshop|IPTCDigest=", "recomputed for the rebuilt IPTC block (checked by validation)"},
    {"MPF:MPImage1|MPImageStart=", "a position from the file's start; the index follows its pictures"},
    {"MPF:MPImage2|MPImageStart=", "a position from the file's start; the index follows its pictures"},
};
struct TSourceFacts {
  bool thumbnailKept = true;   // an IFD1 whose thumbnail cannot be read is not written
  bool iptcDatasets = true;    // an IPTC block of nothing but its envelope and version is not written
  bool exifCreated = false;    // no Exif directory: the writer makes one, with its required tags
  bool ifd0Created = false;    // no IFD0 either: the writer makes one, with its required tags
};

ReadingSet Comparable(const ReadingSet& reading, const TSourceFacts& facts) {
  ReadingSet out;
  for (const std::string& line : reading) {
    auto matches = [&](const TExpectedChange& c) { return InGroup(line, c.prefix); };
    bool skip = std::any_of(std::begin(kAlwaysChanged), std::end(kAlwaysChanged), matches);
    if (!facts.thumbnailKept) skip = skip || InGroup(line, "EXIF:IFD1|");
    if (!facts.iptcDatasets) skip = skip || InGroup(line, "IPTC:");
    if (facts.exifCreated) skip = skip || InGroup(line, "EXIF:ExifIFD|");
    if (facts.ifd0Created) skip = skip || InGroup(line, "EXIF:IFD0|");
    if (!skip) out.insert(line);
  }
  return out;
}

// Warnings of the rewritten file that the source did not have. Expected:
// the required tags of a directory the writer created because the source
// had none.
std::vector<std::string> NewWarnings(const ReadingSet& before, const ReadingSet& after, const ReadingSet& reading,
                                     const TSourceFacts& facts) {
  std::vector<std::string> out;
  for (const std::string& w : after) {
    if (!InGroup(w, "ExifTool:ExifTool|Warning=") || before.count(w)) continue;
    bool created = false;
    for (const char* dir : {"IFD0", "ExifIFD"})
      if (w.find(std::string("Missing required JPEG ") + dir + " tag") != std::string::npos &&
          !HasGroup(reading, std::string("EXIF:") + dir))
        created = true;
    if (!created) out.push_back(w);
  }
  return out;
}

TSourceFacts FactsOf(const fs::path& source) {
  TSourceFacts facts;
  TTif tif;
  LoadForWrite(tif, source);
  const TTifIFD* ifd1 = tif.IFDs->Count() > 1 ? tif.IFDs->GetItem(1) : nullptr;
  facts.thumbnailKept = !ifd1 || ifd1->Thumbnail.Size() > 0;
  facts.iptcDatasets = tif.IPTCIFD->Tags.Count() > 0;
  facts.exifCreated = !tif.FindTag(34665, tsAll);
  facts.ifd0Created = tif.IFDs->Count() == 0;
  return facts;
}

std::string Difference(const ReadingSet& a, const ReadingSet& b) {
  std::string text;
  for (const auto& l : a)
    if (!b.count(l)) text += "  - " + l + "\n";
  for (const auto& l : b)
    if (!a.count(l)) text += "  + " + l + "\n";
  return text;
}

// ---- rewriting -----------------------------------------------------------------

void LoadForWrite(TTif& tif, const fs::path& file) {
  tif.FileName = file.string();
  tif.UseCache = false;
  tif.LoadMetadata(true, false);
}

// Copies Source into Folder, loads it, applies Edit and saves it back.
fs::path Rewrite(const fs::path& source, const TempDir& folder, const std::function<void(TTif&)>& edit = {},
                 const std::string& name = {}) {
  const fs::path copy = folder / (name.empty() ? source.filename().string() : name);
  fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
  TTif tif;
  LoadForWrite(tif, copy);
  if (edit) edit(tif);
  EXPECT_TRUE(tif.SaveMetadata()) << copy;
  return copy;
}

// Loads Source, applies Edit and writes into memory.
std::string WriteToMemory(const fs::path& source, const std::function<void(TTif&)>& edit = {}) {
  TTif tif;
  LoadForWrite(tif, source);
  if (edit) edit(tif);
  TTifFileStream in(source.string());
  TTifMemoryStream out;
  tif.WriteJpg(in, out);
  return std::string(out.Bytes().begin(), out.Bytes().end());
}

std::vector<fs::path> WriteCameraJpegs() {
  std::vector<fs::path> files;
  for (const char* folder : {"exiftool", "exif-samples/camera", "exif-samples/gps", "exif-samples/large",
                             "exif-samples/orientation", "exif-samples/xmp"})
    for (const auto& e : fs::directory_iterator(TestData(folder)))
      if (e.path().extension() == ".jpg" && e.path().filename() != "corrupted.jpg") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

TTifTag* AddWriteTag(TTifIFD& ifd, int32_t number, TTifTagDataFormat format, const std::string& bytes) {
  TTifTag* tag = ifd.Tags.Add();
  tag->TagNumber = number;
  tag->DataFormat = format;
  tag->Data.Bytes().assign(bytes.begin(), bytes.end());
  tag->Data.Seek(0);
  tag->Components = static_cast<int32_t>(bytes.size());
  return tag;
}

}  // namespace

// ---- edits that need no writer -------------------------------------------------

TEST(JpegRewrite, RemoveImageDataTagsTakesTheFirstOfEachInAnyScope) {
  TTif tif;
  TTifIFD* ifd0 = tif.IFDs->Add();
  TTifIFD* ifd1 = tif.IFDs->Add();
  for (int32_t n : {273, 279, 330, 37724, 256}) AddWriteTag(*ifd0, n, tdfUnsignedLong, std::string(4, '\0'));
  for (int32_t n : {273, 279}) AddWriteTag(*ifd1, n, tdfUnsignedLong, std::string(4, '\0'));
  AddWriteTag(*tif.ExifIFD, 37724, tdfUndefined, "abc");
  tif.RemoveImageDataTags();
  auto numbers = [](const TTifIFD& ifd) {
    std::vector<int32_t> n;
    for (int i = 0; i < ifd.Tags.Count(); ++i) n.push_back(ifd.Tags[i]->TagNumber);
    return n;
  };
  EXPECT_EQ(numbers(*ifd0), std::vector<int32_t>({256}));
  EXPECT_EQ(numbers(*ifd1), std::vector<int32_t>({273, 279}));
  EXPECT_EQ(numbers(*tif.ExifIFD), std::vector<int32_t>({37724}));
}

TEST(JpegRewrite, SourceThatIsNoJpegGetsNothingWritten) {
  TTif tif;
  tif.XMPData = {"<x/>"};
  TTifMemoryStream in(Bytes{'I', 'I', 42, 0, 8, 0, 0, 0}), out;
  tif.WriteJpg(in, out);
  EXPECT_EQ(out.Size(), 0);
  EXPECT_EQ(tif.IFDs->Count(), 0);
}

// A header that cannot be copied faithfully is refused before anything
// changes, whether the reader noticed it or the file changed since.
TEST(JpegRewrite, DamagedHeaderIsNeverRewritten) {
  const std::string good = ReadFileBytes(TestData("exiftool/Canon.jpg"));
  struct Case {
    const char* name;
    std::function<std::string(std::string)> damage;
    bool readerNotices;
  };
  const Case cases[] = {
      {"truncated inside the Exif segment", [](std::string b) { return b.substr(0, 600); }, true},
      {"length field below 2", [](std::string b) {
         b[4] = 0;
         b[5] = 1;
         return b;
       }, true},
      {"stand-alone marker in the header", [](std::string b) { return b.substr(0, 2) + "\xFF\xD0" + b.substr(2); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir / "x.jpg";
    const std::string damaged = c.damage(good);
    WriteFileBytes(file, damaged);
    TTif tif;
    LoadForWrite(tif, file);
    EXPECT_EQ(tif.JpegMalformed, c.readerNotices);
    TTifFileStream in(file.string());
    TTifMemoryStream out;
    EXPECT_THROW(tif.WriteJpg(in, out), ETifError);
    EXPECT_EQ(out.Size(), 0);

    // The same damage met only when the segments are read again: the document
    // of the good file is not touched either.
    TTif fresh;
    LoadForWrite(fresh, TestData("exiftool/Canon.jpg"));
    ASSERT_FALSE(fresh.JpegMalformed);
    AddWriteTag(*fresh.IFDs->GetItem(0), 700, tdfUnsignedByte, "<x/>");
    const int tags = fresh.IFDs->GetItem(0)->Tags.Count();
    TTifFileStream again(file.string());
    TTifMemoryStream out2;
    EXPECT_THROW(fresh.WriteJpg(again, out2), ETifError);
    EXPECT_EQ(out2.Size(), 0);
    EXPECT_EQ(fresh.IFDs->GetItem(0)->Tags.Count(), tags);
    EXPECT_EQ(ReadFileBytes(file), damaged);
  }
}

// Broken files from outside: a save either keeps every byte of the image
// data or fails and leaves the file as it was; never a crash.
TEST(JpegRewrite, BrokenFilesKeepTheirImageDataOrStayUntouched) {
  std::vector<fs::path> files = {TestData("exif-samples/camera/corrupted.jpg")};
  for (const auto& e : fs::directory_iterator(TestData("exif-samples/invalid"))) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  int refused = 0;
  for (const fs::path& source : files) {
    SCOPED_TRACE(source.string());
    TempDir dir;
    const fs::path file = dir / source.filename();
    fs::copy_file(source, file);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    TTif tif;
    LoadForWrite(tif, file);
    const std::string original = ReadFileBytes(source);
    bool saved = false;
    try {
      saved = tif.SaveMetadata();
    } catch (const ETifError& e) {
      EXPECT_STRNE(e.what(), "");
    }
    if (saved) {
      EXPECT_EQ(ScanData(ReadFileBytes(file)), ScanData(original));
    } else {
      ++refused;
      EXPECT_EQ(ReadFileBytes(file), original);
    }
  }
  RecordProperty("refused", refused);
}

// ---- whole rewrites of real files ---------------------------------------------

// Every camera file: the compressed data and pixels stay, exiftool reads the
// same values except where the rewrite changes them by design, and validation
// finds nothing new.
TEST(JpegRewrite, CameraFilesKeepPixelsAndValues) {
  ASSERT_TRUE(HaveTool("exiftool") && HaveTool("djpeg"));
  TempDir dir;
  const std::vector<fs::path> sources = WriteCameraJpegs();
  std::vector<fs::path> written;
  for (const fs::path& source : sources) written.push_back(Rewrite(source, dir));
  const auto before = ExiftoolLines(sources, {});
  const auto after = ExiftoolLines(written, {});
  const auto warningsBefore = ExiftoolLines(sources, {"-validate", "-warning"});
  const auto warningsAfter = ExiftoolLines(written, {"-validate", "-warning"});
  for (size_t i = 0; i < sources.size(); ++i) {
    SCOPED_TRACE(sources[i].string());
    const std::string original = ReadFileBytes(sources[i]), rewritten = ReadFileBytes(written[i]);
    EXPECT_EQ(ScanData(original), ScanData(rewritten));
    EXPECT_EQ(RunCommand({"djpeg", "-ppm", sources[i].string()}).output,
              RunCommand({"djpeg", "-ppm", written[i].string()}).output);

    const TSourceFacts facts = FactsOf(sources[i]);
    const ReadingSet a = Comparable(before.at(sources[i].string()), facts);
    const ReadingSet b = Comparable(after.at(written[i].string()), facts);
    EXPECT_EQ(a, b) << Difference(a, b);
    EXPECT_EQ(NewWarnings(warningsBefore.at(sources[i].string()), warningsAfter.at(written[i].string()),
                          before.at(sources[i].string()), facts),
              std::vector<std::string>());

    const ExifWalk walk = WalkExif(rewritten);
    EXPECT_EQ(walk.exif.count(37500) > 0, WalkExif(original).exif.count(37500) > 0);
    for (int n : {33723, 700, 273, 279, 330, 37724}) {
      EXPECT_FALSE(walk.ifd0.count(n)) << n;
      EXPECT_FALSE(walk.exif.count(n)) << n;
    }
  }
}

// A Nikon type-3 note keeps its bytes while nothing in it changed (they hold
// every value, also those of its preview and scan directories); once a tag
// of it changed it is rebuilt behind the camera's own header as a TIFF
// structure in the order the camera wrote it (the blobs inside keep their
// bytes).
TEST(JpegRewrite, NikonType3NoteKeepsItsBytesUntilItChanges) {
  const struct {
    const char* file;
    std::string tiffHeader;
  } cases[] = {{"exiftool/NikonD70.jpg", std::string("MM\0*\0\0\0\x08", 8)},
               {"exif-samples/camera/Nikon_COOLPIX_P1.jpg", std::string("II*\0\x08\0\0\0", 8)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    const std::string original = WalkExif(ReadFileBytes(TestData(c.file))).exif.at(37500).value;
    const ExifWalk kept = WalkExif(ReadFileBytes(Rewrite(TestData(c.file), dir, {}, "kept.jpg")));
    ASSERT_TRUE(kept.exif.count(37500));
    EXPECT_EQ(kept.exif.at(37500).value, original);

    const ExifWalk walk = WalkExif(ReadFileBytes(Rewrite(TestData(c.file), dir, [](TTif& t) {
      ASSERT_GT(t.MakerNotes()->Tags.Count(), 1);
      t.MakerNotes()->Tags.Delete(1);
    }, "edited.jpg")));
    ASSERT_TRUE(walk.exif.count(37500));
    const std::string& note = walk.exif.at(37500).value;
    ASSERT_GE(note.size(), 18u);
    EXPECT_NE(note, original);
    EXPECT_EQ(note.substr(0, 10), original.substr(0, 10));
    EXPECT_EQ(note.substr(10, 8), c.tiffHeader);
    EXPECT_EQ(walk.exif.at(37500).count, note.size());
  }
}

TEST(JpegRewrite, CommentAndJfifStayUnchangedCommentFirst) {
  const fs::path source = TestData("exif-samples/camera/Nikon_D70.jpg");
  const std::vector<JpegSegment> original = Segments(ReadFileBytes(source));
  TempDir dir;
  const fs::path file = Rewrite(source, dir, [](TTif& tif) {
    tif.Comment.Clear();
    tif.Comment.Write("changed", 7);
  });
  const std::vector<JpegSegment> segments = Segments(ReadFileBytes(file));
  auto find = [](const std::vector<JpegSegment>& s, int code, const std::string& prefix) {
    return std::find_if(s.begin(), s.end(), [&](const JpegSegment& x) { return x.Is(code, prefix); });
  };
  const auto com = find(original, 0xFFFE, "");
  const auto jfif = find(original, 0xFFE0, std::string("JFIF\0", 5));
  ASSERT_TRUE(com != original.end() && jfif != original.end());
  ASSERT_GE(segments.size(), 3u);
  EXPECT_EQ(segments[0].code, 0xFFFE);
  EXPECT_EQ(segments[0].data, com->data);
  EXPECT_EQ(segments[1].code, 0xFFE0);
  EXPECT_EQ(segments[1].data, jfif->data);
  EXPECT_TRUE(segments[2].Is(0xFFE1, std::string("Exif\0\0", 6)));
  EXPECT_EQ(CountSegments(ReadFileBytes(file), 0xFFFE, ""), 1);
}

// After each removal and a save, exiftool finds nothing of the removed part;
// an emptied XMP or IPTC part leaves no segment behind.
// The envelope's character set (ESC % G, UTF-8) comes back with a rebuilt
// IPTC block, so a caption edited in UTF-8 reads as written elsewhere.
TEST(JpegRewrite, IPTCEnvelopeKeepsTheCharacterSet) {
  ASSERT_TRUE(HaveTool("exiftool"));
  const fs::path source = TestData("exif-samples/xmp/no_exif.jpg");
  const std::string caption = "Gr\xC3\xBC\xC3\x9F" "e aus Z\xC3\xBCrich";
  TempDir dir;
  const fs::path file = Rewrite(source, dir, [&](TTif& tif) {
    TTifTag* tag = tif.IPTCIFD->FindTag(120);
    ASSERT_NE(tag, nullptr);
    tag->SetValue(Variant(caption));
  });
  const CommandResult r =
      RunCommand({"exiftool", "-s3", "-IPTC:CodedCharacterSet", "-IPTC:Caption-Abstract", file.string()});
  EXPECT_EQ(r.output, "UTF8\n" + caption + "\n");
  // The envelope stands in front of the application record, as it was.
  const std::string bytes = ReadFileBytes(file);
  const size_t envelope = bytes.find(std::string("\x1C\x01\x5A\x00\x03\x1B%G", 8));
  ASSERT_NE(envelope, std::string::npos);
  EXPECT_EQ(bytes.find("\x1C\x02"), envelope + 8);
}

// The IPTC block keeps every dataset it was read with: as it stood while the
// directory holds what it held, else rebuilt with the records besides the
// application record (the envelope in front, an application's own behind).
TEST(JpegRewrite, IPTCBlockKeepsEveryRecord) {
  auto dataset = [](int record, int number, const std::string& value) {
    return std::string{'\x1C', static_cast<char>(record), static_cast<char>(number), '\0',
                       static_cast<char>(value.size())} +
           value;
  };
  const std::string envelope = dataset(1, 90, "\x1B%G"), version = dataset(2, 0, std::string("\0\x04", 2));
  const std::string browser = dataset(3, 10, "x") + dataset(221, 1, "yz");
  // Out of order, of odd size, and with an empty dataset.
  const std::string block = envelope + version + dataset(2, 120, "Caption") + dataset(2, 5, "Title") +
                            dataset(2, 25, "one") + dataset(2, 40, "") + dataset(2, 25, "two words") + browser;
  ASSERT_EQ(block.size() % 2, 1u);
  auto document = [&](TTif& tif) {
    tif.FileName = "x.jpg";
    TIPTCResource* resource = tif.IPTCResources->Add();
    resource->Code = 1028;
    resource->Data.Bytes() = Bytes(block.begin(), block.end());
    tif.ApplyResources();
    ASSERT_EQ(tif.IPTCIFD->Tags.Count(), 3);
  };
  auto built = [](TTif& tif) {
    tif.BuildResources(false);
    const Bytes& b = tif.IPTCResources->FindResource(1028)->Data.Bytes();
    return std::string(b.begin(), b.end());
  };
  TTif same;
  document(same);
  EXPECT_EQ(built(same), block);

  TTif changed;
  document(changed);
  changed.IPTCIFD->FindTag(5)->SetValue(Variant(std::string("New title")));
  std::string expected = envelope + version + dataset(2, 5, "New title") + dataset(2, 25, "one") +
                         dataset(2, 25, "two words") + dataset(2, 120, "Caption") + browser + std::string(2, '\0');
  if (expected.size() % 2) expected += '\0';
  EXPECT_EQ(built(changed), expected);
}

TEST(JpegRewrite, RemovedPartsAreGoneAfterSave) {
  struct Case {
    const char* name;
    const char* file;
    std::function<bool(TTif&)> edit;
    std::vector<std::string> gone;  // exiftool groups that must be absent
    int code;                       // segment that must be absent (0: none checked)
    std::string prefix;
  };
  const Case cases[] = {
      {"RemoveExif", "exif-samples/camera/Canon_40D.jpg", [](TTif& t) { return t.RemoveExif(); },
       {"EXIF:ExifIFD", "EXIF:InteropIFD", "EXIF:IFD1", "MakerNotes:"}, 0, ""},
      {"RemoveGPS", "exif-samples/gps/DSCN0010.jpg", [](TTif& t) { return t.RemoveGPS(); }, {"EXIF:GPS"}, 0, ""},
      {"RemoveIPTC", "exiftool/GPS.jpg", [](TTif& t) { return t.RemoveIPTC(); }, {"IPTC:", "Photoshop:"}, 0xFFED,
       "Photoshop 3.0"},
      {"RemoveIPTC with other resources", "exif-samples/xmp/BlueSquare.jpg", [](TTif& t) { return t.RemoveIPTC(); },
       {"IPTC:"}, 0, ""},
      {"RemoveXMP", "exiftool/XMP.jpg", [](TTif& t) { return t.RemoveXMP(); }, {"XMP:"}, 0xFFE1, kXmpId},
  };
  ASSERT_TRUE(HaveTool("exiftool"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path source = TestData(c.file);
    const ReadingSet before = ExiftoolOne(source);
    for (const auto& g : c.gone)
      if (g != "MakerNotes:" && g != "Photoshop:") {
        ASSERT_TRUE(HasGroup(before, g)) << g;
      }
    const fs::path file = Rewrite(source, dir, [&](TTif& t) { EXPECT_TRUE(c.edit(t)); });
    const ReadingSet after = ExiftoolOne(file);
    // A removed Exif directory stays empty: none of the tags a created one gets.
    for (const auto& g : c.gone) EXPECT_FALSE(HasGroup(after, g)) << g;
    if (c.code) {
      EXPECT_EQ(CountSegments(ReadFileBytes(file), c.code, c.prefix), 0);
    }
    // Everything else stays.
    ReadingSet rest_before, rest_after;
    auto rest = [&](const ReadingSet& r, ReadingSet& out) {
      for (const auto& l : Comparable(r, FactsOf(source)))
        if (std::none_of(c.gone.begin(), c.gone.end(), [&](const std::string& g) { return InGroup(l, g); }))
          out.insert(l);
    };
    rest(before, rest_before);
    rest(after, rest_after);
    if (std::string(c.name) != "RemoveExif") {
      EXPECT_EQ(rest_before, rest_after) << Difference(rest_before, rest_after);
    }
  }
}

// Notes of 65535 bytes or more are not written; smaller ones are rebuilt.
TEST(JpegRewrite, MakerNoteSizeLimit) {
  ASSERT_TRUE(HaveTool("exiftool"));
  const fs::path source = TestData("exiftool/Canon.jpg");
  ReadingSet original;
  for (const auto& l : ExiftoolOne(source))
    if (InGroup(l, "MakerNotes:")) original.insert(l);
  ASSERT_FALSE(original.empty());
  struct Case {
    int64_t size;
    bool written;
  };
  for (const Case c : {Case{70000, false}, Case{65536, false}, Case{65534, true}}) {
    SCOPED_TRACE(c.size);
    TempDir dir;
    const fs::path file = Rewrite(source, dir, [&](TTif& t) {
      TTifTag* note = t.FindTag(37500, tsAll);
      ASSERT_TRUE(note);
      note->Data.Bytes().resize(static_cast<size_t>(c.size));
      note->Components = static_cast<int32_t>(c.size);
    });
    ReadingSet notes;
    for (const auto& l : ExiftoolOne(file))
      if (InGroup(l, "MakerNotes:")) notes.insert(l);
    if (c.written)
      EXPECT_EQ(notes, original) << Difference(original, notes);
    else
      EXPECT_TRUE(notes.empty());
    EXPECT_EQ(WalkExif(ReadFileBytes(file)).exif.count(37500) > 0, c.written);
  }
}

// What does not fit one segment: the Exif block gives up its thumbnail when
// that is enough; otherwise the save fails and the file stays as it was.
TEST(JpegRewrite, OversizedSegmentsAreNeverDroppedSilently) {
  const fs::path source = TestData("exif-samples/camera/Canon_40D.jpg");
  {
    SCOPED_TRACE("Exif block fits without its thumbnail");
    TempDir dir;
    const fs::path file = Rewrite(source, dir, [](TTif& t) {
      ASSERT_TRUE(t.HasThumbnail());
      TTifMemoryStream& thumb = t.IFDs->GetItem(1)->Thumbnail;
      thumb.Bytes().resize(20000, 0x55);
      AddWriteTag(*t.ExifIFD, 42016, tdfAsciiString, std::string(50000, 'u'));
    });
    TTif back;
    LoadForWrite(back, file);
    EXPECT_FALSE(back.HasThumbnail());
    ASSERT_TRUE(back.FindTag(42016, tsExif));
    EXPECT_EQ(back.FindTag(42016, tsExif)->Data.Size(), 50000);
    EXPECT_EQ(back.FindTag(271, tsBase)->GetValue().AsString(), "Canon");
  }
  struct Case {
    const char* name;
    std::function<void(TTif&)> edit;
  };
  const Case failing[] = {
      {"Exif block too large even without its thumbnail",
       [](TTif& t) { AddWriteTag(*t.ExifIFD, 42016, tdfAsciiString, std::string(70000, 'u')); }},
      {"XMP too large", [](TTif& t) { t.XMPData = {"<x:xmpmeta>", std::string(70000, ' '), "</x:xmpmeta>"}; }},
      {"IPTC too large", [](TTif& t) { AddWriteTag(*t.IPTCIFD, 120, tdfAsciiString, std::string(70000, 'c')); }},
  };
  for (const Case& c : failing) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(WriteToMemory(source, c.edit), ETifError);
    TempDir dir;
    const fs::path file = dir / "x.jpg";
    fs::copy_file(source, file);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    TTif tif;
    LoadForWrite(tif, file);
    c.edit(tif);
    bool saved = false;
    try {
      saved = tif.SaveMetadata();
    } catch (const ETifError&) {
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadFileBytes(file), ReadFileBytes(source));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  }
}

// A profile too large for one segment is spread over numbered chunks and
// read back whole.
TEST(JpegRewrite, IccProfileSpreadOverChunks) {
  ASSERT_TRUE(HaveTool("exiftool"));
  std::string profile = ReadFileBytes(TestData("exiftool/ICC_Profile.icc"));
  for (const size_t size : {profile.size(), size_t{150000}}) {
    SCOPED_TRACE(size);
    std::string p = profile;
    p.resize(size, '\0');
    for (int i = 0; i < 4; ++i) p[static_cast<size_t>(i)] = static_cast<char>(size >> (24 - 8 * i));
    TempDir dir;
    const fs::path file = Rewrite(TestData("exif-samples/camera/Canon_40D.jpg"), dir,
                                  [&](TTif& t) { t.SetICCProfile(Bytes(p.begin(), p.end())); });
    const std::vector<JpegSegment> segments = Segments(ReadFileBytes(file));
    std::vector<const JpegSegment*> chunks;
    for (const JpegSegment& s : segments)
      if (s.Is(0xFFE2, std::string("ICC_PROFILE\0", 12))) chunks.push_back(&s);
    const size_t expected = (size + 65518) / 65519;
    ASSERT_EQ(chunks.size(), expected);
    std::string joined;
    for (size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_EQ(static_cast<uint8_t>(chunks[i]->data[12]), i + 1);
      EXPECT_EQ(static_cast<uint8_t>(chunks[i]->data[13]), expected);
      joined += chunks[i]->data.substr(14);
    }
    EXPECT_EQ(joined, p);
    TempDir out;
    RunCommand({"exiftool", "-q", "-q", "-b", "-ICC_Profile", "-w", (out.path() / "%f.icc").string(), file.string()});
    EXPECT_EQ(ReadFileBytes(out / (file.stem().string() + ".icc")), p);
  }
}

// Tags 33723 and 700 go to their own segments, never into the Exif block.
TEST(JpegRewrite, IptcAndXmpTagsNeverInTheExifBlock) {
  TempDir dir;
  const fs::path file = Rewrite(TestData("exiftool/XMP.jpg"), dir, [](TTif& t) {
    AddWriteTag(*t.IFDs->GetItem(0), 700, tdfUnsignedByte, "<x:xmpmeta/>");
    AddWriteTag(*t.IFDs->GetItem(0), 33723, tdfUndefined, std::string("\x1C\x02\x00\x00\x02\x00\x02", 7));
  });
  const std::string bytes = ReadFileBytes(file);
  const ExifWalk walk = WalkExif(bytes);
  ASSERT_FALSE(walk.ifd0.empty());
  EXPECT_FALSE(walk.ifd0.count(700));
  EXPECT_FALSE(walk.ifd0.count(33723));
  EXPECT_EQ(CountSegments(bytes, 0xFFE1, kXmpId), 1);
}

// Pictures behind the image data stay found: a multi-picture index's
// offsets follow a header that grew, and a header that shrank keeps the image
// data, and everything behind it, where it was (a camera's preview there is
// found by an offset from the Exif block).
TEST(JpegRewrite, PicturesBehindTheImageDataStayFound) {
  ASSERT_TRUE(HaveTool("exiftool"));
  const std::string main = ReadFileBytes(TestData("exiftool/Canon.jpg"));
  const std::string second = ReadFileBytes(TestData("exif-samples/camera/Canon_40D.jpg"));
  // An index in front of the first segment behind the Exif block: "MPF", a
  // TIFF header, a directory of version, count and the list of two pictures.
  const std::vector<JpegSegment> segments = Segments(main);
  size_t insertAt = 2;
  for (const JpegSegment& s : segments) {
    insertAt += 4 + s.data.size();
    if (s.Is(0xFFE1, std::string("Exif\0\0", 6))) break;
  }
  auto le = [](uint32_t v, int n) {
    std::string b;
    for (int i = 0; i < n; ++i) b += static_cast<char>(v >> (8 * i));
    return b;
  };
  const uint32_t listAt = 8 + 2 + 3 * 12 + 4;  // from the index's TIFF header
  std::string index = std::string("MPF\0II*\0", 8) + le(8, 4) + le(3, 2);
  index += le(0xB000, 2) + le(7, 2) + le(4, 4) + "0100";
  index += le(0xB001, 2) + le(4, 2) + le(1, 4) + le(2, 4);
  index += le(0xB002, 2) + le(7, 2) + le(32, 4) + le(listAt, 4);
  index += le(0, 4);
  const size_t segmentLength = 2 + index.size() + 32;
  const size_t headerAt = insertAt + 4 + 4;  // marker, length, "MPF\0"
  const size_t secondAt = main.size() + 4 + index.size() + 32;
  index += le(0x030000, 4) + le(static_cast<uint32_t>(secondAt), 4) + le(0, 4) + le(0, 4);
  index += le(0, 4) + le(static_cast<uint32_t>(second.size()), 4) + le(static_cast<uint32_t>(secondAt - headerAt), 4) +
           le(0, 4);
  std::string file = main.substr(0, insertAt) + "\xFF\xE2" + static_cast<char>(segmentLength >> 8) +
                     static_cast<char>(segmentLength & 0xFF) + index + main.substr(insertAt) + second;
  ASSERT_EQ(file.size(), secondAt + second.size());

  TempDir dir;
  const fs::path source = dir / "source.jpg";
  WriteFileBytes(source, file);
  fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write);
  const std::string picture = "-MPImage2";
  ASSERT_EQ(RunCommand({"exiftool", "-b", picture, source.string()}).output, second);
  for (const bool grow : {false, true}) {
    SCOPED_TRACE(grow ? "the header grew" : "the header shrank");
    const fs::path written = Rewrite(source, dir, [&](TTif& t) {
      if (grow) {
        t.XMPData.assign(100, std::string(80, ' '));
      } else {
        TTifTags& exif = t.Exif()->Tags;
        int largest = -1;
        for (int i = 0; i < exif.Count(); ++i)
          if (exif[i]->TagNumber != 37500 && (largest < 0 || exif[i]->Size() > exif[largest]->Size())) largest = i;
        ASSERT_GT(exif[largest]->Size(), 200);
        exif.Delete(largest);
      }
    }, grow ? "grown.jpg" : "shrunk.jpg");
    const std::string bytes = ReadFileBytes(written);
    EXPECT_EQ(bytes.size() > file.size(), grow);
    EXPECT_EQ(bytes.size() == file.size(), !grow);
    EXPECT_EQ(bytes.substr(bytes.size() - second.size()), second);
    EXPECT_EQ(RunCommand({"exiftool", "-b", picture, written.string()}).output, second);
  }
}

// ---- what a new picture takes along ---------------------------------------------

namespace {

// A JPEG file's image without its APPn and COM segments, behind the given ones:
// what the encoder makes of a picture.
std::string PlainCopy(const std::string& bytes, const std::string& segments = {}) {
  std::string out = bytes.substr(0, 2) + segments;
  size_t scan = 0;
  for (const JpegSegment& s : Segments(bytes, &scan))
    if (!((s.code >= 0xFFE0 && s.code <= 0xFFEF) || s.code == 0xFFFE)) {
      const size_t length = s.data.size() + 2;
      out += std::string{'\xFF', static_cast<char>(s.code & 0xFF), static_cast<char>(length >> 8),
                         static_cast<char>(length & 0xFF)} +
             s.data;
    }
  return out + bytes.substr(scan);
}

std::string SegmentBytes(int code, const std::string& payload) {
  const size_t length = payload.size() + 2;
  return std::string{'\xFF', static_cast<char>(code & 0xFF), static_cast<char>(length >> 8),
                     static_cast<char>(length & 0xFF)} +
         payload;
}

// The document of Source written into Picture (a fresh encoding), as a new
// picture gets it.
std::string WriteInto(TTif& tif, const std::string& picture) {
  TTifMemoryStream in(Bytes(picture.begin(), picture.end())), out;
  tif.WriteJpg(in, out);
  return std::string(out.Bytes().begin(), out.Bytes().end());
}

// The segments of a file that are neither the document's own nor the
// encoder's tables: code and payload, in file order.
std::vector<std::string> OtherSegments(const std::string& bytes) {
  std::vector<std::string> out;
  for (const JpegSegment& s : Segments(bytes)) {
    const bool app = s.code >= 0xFFE0 && s.code <= 0xFFEF;
    if (!app || s.Is(0xFFE1, std::string("Exif\0\0", 6)) || s.Is(0xFFE1, kXmpId) || s.Is(0xFFE2, "ICC_PROFILE") ||
        s.Is(0xFFED, std::string("Photoshop 3.0\0", 14)))
      continue;
    out.push_back(std::to_string(s.code) + ":" + s.data);
  }
  return out;
}

void SetFileTime(const fs::path& file, time_t seconds) {
  const fs::file_time_type when = fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(seconds));
  fs::last_write_time(file, when);
}

}  // namespace

// Of the segments of a JPEG file, a new picture made from it gets those that
// describe the picture, once and in their order, also from a cached
// document; those of the old encoding and pixels stay behind. A rewrite in
// place keeps every segment as it was.
TEST(JpegRewrite, NewPictureTakesTheSegmentsThatDescribeThePicture) {
  ClearMetadataCache();
  TempDir dir;
  const fs::path file = dir / "ExifTool.jpg";
  fs::copy_file(TestData("exiftool/ExifTool.jpg"), file);
  SetFileTime(file, 1000000000);
  const std::string original = ReadFileBytes(file);
  TTif first;
  first.FileName = file.string();
  ASSERT_TRUE(first.LoadMetadata());
  // The cached document answers the second load: a changed byte of the
  // picture-info segment (same size and time) is not read again.
  std::string changed = original;
  const size_t info = changed.find("[picture info]");
  ASSERT_NE(info, std::string::npos);
  changed[info + 1] = 'P';
  WriteFileBytes(file, changed);
  SetFileTime(file, 1000000000);
  TTif tif;
  tif.FileName = file.string();
  ASSERT_TRUE(tif.LoadMetadata());
  ASSERT_EQ(tif.JpgSegments.Bytes(), first.JpgSegments.Bytes());

  const std::string written = WriteInto(tif, PlainCopy(original));
  std::vector<std::string> expected;
  for (const std::string& s : OtherSegments(original)) {
    const int code = std::stoi(s.substr(0, s.find(':')));
    const std::string data = s.substr(s.find(':') + 1);
    auto begins = [&](const char* id) { return data.rfind(id, 0) == 0; };
    const bool oldEncoding = (code == 0xFFE0 && (begins("JFIF") || begins("JFXX") || begins("AVI1"))) ||
                             (code == 0xFFE2 && (begins("FPXR") || begins("MPF"))) ||
                             (code == 0xFFE6 && begins("NITF")) || (code == 0xFFE8 && begins("SPIFF")) ||
                             code == 0xFFEB || code == 0xFFEF || (code == 0xFFEE && begins("Adobe"));
    if (!oldEncoding) expected.push_back(s);
  }
  ASSERT_GE(expected.size(), 10u);
  std::vector<std::string> got = OtherSegments(written);
  // Segments with a writing rank of their own come in rank order: compare
  // those of one code among themselves.
  auto byCode = [](std::vector<std::string> v) {
    std::stable_sort(v.begin(), v.end(),
                     [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
    return v;
  };
  EXPECT_TRUE(byCode(got) == byCode(expected)) << got.size() << " segments, expected " << expected.size();
  // All of them stand in front of the encoder's tables.
  bool tables = false;
  for (const JpegSegment& s : Segments(written)) {
    if (s.code == 0xFFDB) tables = true;
    if (s.code >= 0xFFE0 && s.code <= 0xFFEF) {
      EXPECT_FALSE(tables) << std::hex << s.code;
    }
  }

  // A rewrite of the new picture, and of the original, changes none of them.
  const fs::path again = dir / "again.jpg";
  WriteFileBytes(again, written);
  const fs::path rewritten = Rewrite(again, dir, {}, "again2.jpg");
  EXPECT_TRUE(OtherSegments(ReadFileBytes(rewritten)) == got);
  // (A rewrite writes the segments in their ranks, and moves the offsets of
  // the multi-picture index with the image data.)
  auto sortedWithoutIndex = [](std::vector<std::string> v) {
    v.erase(std::remove_if(v.begin(), v.end(), [](const std::string& s) { return s.rfind("65506:MPF", 0) == 0; }),
            v.end());
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_TRUE(sortedWithoutIndex(OtherSegments(ReadFileBytes(Rewrite(TestData("exiftool/ExifTool.jpg"), dir)))) ==
              sortedWithoutIndex(OtherSegments(original)));

  // Removing the Exif data removes the camera's other segments from a new picture.
  TTif removed;
  LoadForWrite(removed, TestData("exiftool/ExifTool.jpg"));
  ASSERT_TRUE(removed.RemoveExif());
  EXPECT_EQ(OtherSegments(WriteInto(removed, PlainCopy(original))).size(), 0u);
  ClearMetadataCache();
}

// An image browser's datasets behind the image data go behind the new
// picture's, once; removing the IPTC data removes them.
TEST(JpegRewrite, IIMTrailerTravelsOnce) {
  const fs::path source = TestData("exiftool/PhotoMechanic.jpg");
  const std::string original = ReadFileBytes(source);
  const size_t signature = original.rfind("cbipcbbl");
  ASSERT_EQ(signature, original.size() - 8);
  const size_t length = static_cast<uint8_t>(original[signature - 1]);
  const std::string trailer = original.substr(original.size() - 12 - length);
  ASSERT_EQ(trailer[0], '\x1C');
  TTif tif;
  LoadForWrite(tif, source);
  EXPECT_EQ(std::string(tif.JpgTrailer.Bytes().begin(), tif.JpgTrailer.Bytes().end()), trailer);
  const std::string picture = PlainCopy(original.substr(0, original.size() - trailer.size()));
  const std::string written = WriteInto(tif, picture);
  EXPECT_EQ(written.substr(written.size() - trailer.size()), trailer);
  EXPECT_EQ(written.find("cbipcbbl"), written.size() - 8);
  TempDir dir;
  const std::string rewritten = ReadFileBytes(Rewrite(source, dir));
  EXPECT_EQ(rewritten.find("cbipcbbl"), rewritten.size() - 8);
  EXPECT_EQ(rewritten.substr(rewritten.size() - trailer.size()), trailer);

  TTif removed;
  LoadForWrite(removed, source);
  ASSERT_TRUE(removed.RemoveIPTC());
  EXPECT_EQ(WriteInto(removed, picture).find("cbipcbbl"), std::string::npos);
}

// An Exif directory the writer creates gets the tags the standard requires,
// with the values of the picture it goes into: the resolution of its JFIF
// header, its size, and its colour space from the ICC profile.
TEST(JpegRewrite, CreatedExifDirectoryGetsTheRequiredTags) {
  const std::string image = PlainCopy(ReadFileBytes(TestData("exiftool/IPTC.jpg")));
  auto jfif = [](char units, int x, int y) {
    return SegmentBytes(0xFFE0, std::string("JFIF\0\x01\x02", 7) + units + static_cast<char>(x >> 8) +
                                    static_cast<char>(x & 0xFF) + static_cast<char>(y >> 8) +
                                    static_cast<char>(y & 0xFF) + std::string(2, '\0'));
  };
  auto profile = [](const fs::path& path) {
    const std::string bytes = ReadFileBytes(path);
    return Bytes(bytes.begin(), bytes.end());
  };
  auto profileOf = [](const fs::path& jpeg) {
    TTif source;
    LoadForWrite(source, jpeg);
    const TTifTag* icc = source.FindTag(34675, tsAll);
    return icc ? icc->Data.Bytes() : Bytes();
  };
  // A version 4 profile names itself in a multi-language description.
  auto mluc = [](const std::string& name) {
    std::string text;
    for (char c : name) text += std::string{'\0', c};
    std::string desc = std::string("mluc\0\0\0\0\0\0\0\x01\0\0\0\x0C", 16) + "enUS" +
                       std::string{'\0', '\0', '\0', static_cast<char>(text.size())} + std::string("\0\0\0\x1C", 4) +
                       text;
    std::string icc(128, '\0');
    icc += std::string("\0\0\0\x01", 4) + "desc" + std::string("\0\0\0\x90", 4) +
           std::string{'\0', '\0', '\0', static_cast<char>(desc.size())} + desc;
    return Bytes(icc.begin(), icc.end());
  };
  struct Case {
    const char* name;
    std::string header;
    Bytes icc;
    uint32_t unit, x, y, colorSpace;
  };
  const Case cases[] = {
      {"no JFIF, no profile", "", {}, 2, 72, 72, 1},
      {"300 dots per inch, Adobe RGB", jfif(1, 300, 300), profile(TestData("exiftool/ICC_Profile.icc")), 2, 300, 300,
       0xFFFF},
      {"118 dots per cm, sRGB", jfif(2, 118, 118), profileOf(TestData("exif-samples/camera/Canon_40D.jpg")), 3, 118,
       118, 1},
      {"aspect ratio only, version 4 sRGB", jfif(0, 1, 1), mluc("sRGB built-in"), 2, 72, 72, 1},
      {"version 4 wide gamut", "", mluc("Wide Gamut RGB"), 2, 72, 72, 0xFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTif tif;
    LoadForWrite(tif, TestData("exiftool/IPTC.jpg"));
    ASSERT_EQ(tif.IFDs->Count(), 0);
    if (!c.icc.empty()) tif.SetICCProfile(c.icc);
    const ExifWalk walk = WalkExif(WriteInto(tif, image.substr(0, 2) + c.header + image.substr(2)));
    auto number = [](const EntryDirectory& dir, int tag) -> uint32_t {
      if (!dir.count(tag)) return 0;
      const std::string& v = dir.at(tag).value;
      uint32_t n = 0;
      for (size_t i = std::min<size_t>(v.size(), 4); i-- > 0;) n = n << 8 | static_cast<uint8_t>(v[i]);
      return n;
    };
    EXPECT_EQ(number(walk.ifd0, 296), c.unit);
    EXPECT_EQ(number(walk.ifd0, 282), c.x);
    EXPECT_EQ(number(walk.ifd0, 283), c.y);
    EXPECT_EQ(number(walk.ifd0, 531), 1u);
    EXPECT_EQ(walk.exif.count(36864) ? walk.exif.at(36864).value : "", "0230");
    EXPECT_EQ(walk.exif.count(37121) ? walk.exif.at(37121).value : "", std::string("\x01\x02\x03\0", 4));
    EXPECT_EQ(walk.exif.count(40960) ? walk.exif.at(40960).value : "", "0100");
    EXPECT_EQ(number(walk.exif, 40961), c.colorSpace);
    EXPECT_EQ(number(walk.exif, 40962), 8u);
    EXPECT_EQ(number(walk.exif, 40963), 8u);
  }
  // A document with an Exif directory of its own is left as it is.
  const fs::path edited = TestData("exif-samples/camera/Canon_40D_photoshop_import.jpg");
  TTif camera;
  LoadForWrite(camera, edited);
  ASSERT_TRUE(camera.Exif()->Tags.Count() > 0 && !camera.Exif()->FindTag(40960));
  EXPECT_FALSE(WalkExif(WriteInto(camera, PlainCopy(ReadFileBytes(edited)))).exif.count(40960));
}
