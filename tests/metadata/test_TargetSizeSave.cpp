#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestSupport.h"
#include "imaging/EnJpgGr.h"
#include "imaging/EnTransf.h"
#include "metadata/TargetSizeSave.h"
#include "metadata/uztTif.h"

using namespace trovisk;
using trovisk::test::TempDir;
namespace fs = std::filesystem;

namespace {

std::string ReadSaved(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An encoder whose stream size per quality comes from a table; the bytes
// carry the quality so the written file shows which encoding was kept.
struct TableEncoder {
  std::map<int, uint32_t> sizes;
  uint32_t otherwise = 0;
  bool streamArrivedEmpty = true;
  size_t lastCapacity = 0;
  bool capacityKept = true;

  JpegQualityEncoder fn() {
    return [this](int q, std::vector<uint8_t>& stream) {
      streamArrivedEmpty = streamArrivedEmpty && stream.empty();
      capacityKept = capacityKept && stream.capacity() >= lastCapacity;
      auto it = sizes.find(q);
      uint32_t n = it == sizes.end() ? otherwise : it->second;
      stream.assign(n, static_cast<uint8_t>(q));
      lastCapacity = stream.capacity();
    };
  }
};

}  // namespace

TEST(TargetSizeSave, BudgetFromTargetAndMetadata) {
  // The metadata take exactly their measured bytes of the target.
  struct Case {
    uint32_t target, first, afterDrop;
    bool dropExpected;
    uint32_t budget;
  } cases[] = {
      {102400, 10000, 10000, false, 92400},
      {102400, 30000, 9000, true, 93400},
      {20480, 9000, 8000, true, 12480},
      {102400, 20480, 20480, false, 81920},  // exactly a fifth is not above it
      {102400, 20481, 20481, true, 81919},
      {40000, 9000, 9000, true, 31000},
      {20000, 9999, 9999, true, 10240},   // below the minimum
      {30000, 30001, 30001, true, 10240}, // more than the target
      {30000, 30000, 30000, true, 10240}, // budget 0 -> the minimum
      {4000000000u, 3999999999u, 3999999999u, true, 10240},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.target) + "/" + std::to_string(c.first));
    bool dropped = false;
    uint32_t limit = 0;
    TargetSizeMetadata md{[&] { return dropped ? c.afterDrop : c.first; },
                          [&](uint32_t l) { dropped = true; limit = l; }};
    EXPECT_EQ(TargetSizeBudget(c.target, &md), c.budget);
    EXPECT_EQ(dropped, c.dropExpected);
    if (c.dropExpected) { EXPECT_EQ(limit, 2048u); }
  }
  EXPECT_EQ(TargetSizeBudget(102400, nullptr), 102400u);
  EXPECT_EQ(TargetSizeBudget(5000, nullptr), 5000u);  // no minimum without metadata
}

// The file the fitting encoding makes with its metadata is the judge: when
// it is larger than the target, the budget falls by the excess and the
// qualities are tried again from the top.
TEST(TargetSizeSave, AFileLargerThanMeasuredSearchesAgainWithTheExcessHeldBack) {
  TempDir dir;
  // 20000 bytes measured, 20500 added to every encoding: budget 80000, where
  // quality 99 fits but its file is 300 bytes too large; then 79700.
  TargetSizeMetadata md{[] { return 20000u; }, nullptr,
                        [](const std::vector<uint8_t>& encoding) -> uint64_t { return encoding.size() + 20500; }};
  TableEncoder enc{{{100, 90000}, {99, 79800}, {98, 79400}}, 12000};
  auto r = SaveJpegToTargetSize(enc.fn(), (dir / "out.jpg").string(), 100000, &md);
  EXPECT_TRUE(r.fits);
  EXPECT_EQ(r.budget, 79700u);
  EXPECT_EQ(r.search.qualitiesTried, (std::vector<int>{100, 99, 98}));
  EXPECT_EQ(ReadSaved(dir / "out.jpg"), std::string(79400, static_cast<char>(98)));

  // A file that cannot come under the target with the smallest budget is no
  // fit: 99000, then 14000, then the minimum, where nothing fits.
  TargetSizeMetadata growing{[] { return 1000u; }, nullptr,
                             [](const std::vector<uint8_t>& encoding) -> uint64_t { return encoding.size() + 95000; }};
  r = SaveJpegToTargetSize(enc.fn(), (dir / "none.jpg").string(), 100000, &growing);
  EXPECT_FALSE(r.fits);
  EXPECT_EQ(r.budget, MinimumPixelBudget);
  EXPECT_FALSE(fs::exists(dir / "none.jpg"));
}

TEST(TargetSizeSave, StepFromOvershoot) {
  struct Case {
    uint64_t n;
    uint32_t budget;
    int step;
  } cases[] = {
      {60000, 10000, 10}, {12000, 10000, 1}, {50100, 10000, 10}, {50000, 10000, 5},
      {40100, 10000, 5},  {40000, 10000, 4}, {30100, 10000, 4},  {30000, 10000, 3},
      {25100, 10000, 3},  {25000, 10000, 2}, {15100, 10000, 2},  {15000, 10000, 1},
      {15049, 10000, 1},  {15051, 10000, 2},  // rounded to the nearest percent
      {15050, 10000, 1},  {15150, 10000, 2},  // a half goes to the even percent (150, 152)
      {25050, 10000, 2},  {50050, 10000, 5},
      {4294967295u, 10240, 10},  // 64-bit product
      {1, 0, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + "/" + std::to_string(c.budget));
    EXPECT_EQ(QualityStepForOvershoot(c.n, c.budget), c.step);
  }
  EXPECT_EQ(OvershootPercent(15050, 10000), 150u);
  EXPECT_EQ(OvershootPercent(15150, 10000), 152u);
  EXPECT_EQ(OvershootPercent(4294967295u, 10240), 41943040u);
}

TEST(TargetSizeSave, QualitySequence) {
  struct Case {
    const char* name;
    uint32_t budget;
    std::map<int, uint32_t> sizes;
    uint32_t otherwise;
    bool fits;
    std::vector<int> tried;
  } cases[] = {
      {"fits at once, exactly the budget", 10000, {{100, 10000}}, 0, true, {100}},
      {"six times the budget steps by 10", 10000, {{100, 60000}, {90, 9000}}, 0, true, {100, 90}},
      {"1.2 times steps by 1", 10000, {{100, 12000}, {99, 10001}}, 5000, true, {100, 99, 98}},
      {"mixed steps", 20000, {{100, 24000}, {99, 32000}, {97, 52000}, {94, 20001}, {93, 20000}}, 0, true,
       {100, 99, 97, 94, 93}},
      {"never fits: last try at 11", 10000, {{100, 35000}, {96, 45000}}, 100000, false,
       {100, 96, 91, 81, 71, 61, 51, 41, 31, 21, 11}},
      {"never fits: stops at 20", 10000, {}, 60000, false, {100, 90, 80, 70, 60, 50, 40, 30, 20}},
      {"slow fall near the end", 10000, {{100, 60000}, {90, 60000}, {80, 60000}, {70, 60000},
                                         {60, 60000}, {50, 60000}, {40, 60000}}, 14000, false,
       {100, 90, 80, 70, 60, 50, 40, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20}},
      {"fits at the very last try", 10000, {{100, 35000}, {96, 45000}, {11, 10000}}, 100000, true,
       {100, 96, 91, 81, 71, 61, 51, 41, 31, 21, 11}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TableEncoder enc{c.sizes, c.otherwise};
    std::vector<uint8_t> stream;
    JpegQualitySearch s = SearchJpegQuality(enc.fn(), c.budget, stream);
    EXPECT_EQ(s.fits, c.fits);
    EXPECT_EQ(s.qualitiesTried, c.tried);
    EXPECT_EQ(s.quality, c.tried.back());
    EXPECT_TRUE(enc.streamArrivedEmpty);
    EXPECT_TRUE(enc.capacityKept) << "one buffer serves every try";
  }
}

TEST(TargetSizeSave, FileNames) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/p/a.jpeg", "/p/a.jpeg"}, {"/p/a.JPEG", "/p/a.JPEG"}, {"/p/a.jpg", "/p/a.jpg"}, {"/p/a.JpG", "/p/a.JpG"},
      {"/p/a.JPG", "/p/a.JPG"},  {"/p/a.png", "/p/a.JPG"}, {"/p/a", "/p/a.JPG"},
      {"/p.d/a", "/p.d/a.JPG"},  {"/p/a.b.tif", "/p/a.b.JPG"}, {"a.jpgx", "a.JPG"},
  };
  for (const auto& c : cases) EXPECT_EQ(TargetSizeFileName(c.in), c.out) << c.in;
}

TEST(TargetSizeSave, WritesTheFittingStreamOnce) {
  TempDir dir;
  bool dropped = false;
  TargetSizeMetadata md{[&] { return dropped ? 12000u : 40000u; }, [&](uint32_t) { dropped = true; }};
  // target 112000: 40000 > 22400, tags dropped, M = 12000, budget 100000.
  // 600 % of the budget -> 90; 120 % -> 89, which fits.
  TableEncoder enc{{{100, 600000}, {90, 120000}, {89, 100000}}, 0};
  auto r = SaveJpegToTargetSize(enc.fn(), (dir / "out.jpe").string(), 112000, &md);
  EXPECT_TRUE(r.fits);
  EXPECT_TRUE(dropped);
  EXPECT_EQ(r.budget, 100000u);
  EXPECT_EQ(r.search.qualitiesTried, (std::vector<int>{100, 90, 89}));
  EXPECT_EQ(r.fileName, (dir / "out.JPG").string());
  EXPECT_FALSE(fs::exists(dir / "out.jpe"));
  std::string written = ReadSaved(dir / "out.JPG");
  EXPECT_EQ(written, std::string(100000, static_cast<char>(89)));
}

TEST(TargetSizeSave, NothingFitsWritesNothing) {
  TempDir dir;
  TableEncoder enc{{}, 50000};
  auto r = SaveJpegToTargetSize(enc.fn(), (dir / "new.jpg").string(), 20000, nullptr);
  EXPECT_FALSE(r.fits);
  EXPECT_FALSE(fs::exists(dir / "new.jpg"));

  std::ofstream(dir / "old.jpg", std::ios::binary) << "keep me";
  r = SaveJpegToTargetSize(enc.fn(), (dir / "old.jpg").string(), 20000, nullptr);
  EXPECT_FALSE(r.fits);
  EXPECT_EQ(ReadSaved(dir / "old.jpg"), "keep me");
}

TEST(TargetSizeSave, WriteFailureIsReportedAndOriginalKept) {
  TempDir dir;
  std::string original("\xFF\xD8 old picture \xFF\xD9", 17);
  std::ofstream(dir / "photo.jpg", std::ios::binary) << original;
  TableEncoder enc{{}, 1000};
  EXPECT_THROW(SaveJpegToTargetSize(enc.fn(), (dir / "photo.jpg").string(), 20000, nullptr,
                                    [](std::string_view stage) { return stage != "write"; }),
               ETargetSizeSaveError);
  EXPECT_EQ(ReadSaved(dir / "photo.jpg"), original);
}

TEST(TargetSizeSave, EncoderErrorsPassThrough) {
  TempDir dir;
  JpegQualityEncoder failing = [](int, std::vector<uint8_t>&) { throw std::runtime_error("encoder broke"); };
  EXPECT_THROW(SaveJpegToTargetSize(failing, (dir / "x.jpg").string(), 20000, nullptr), std::runtime_error);
  EXPECT_FALSE(fs::exists(dir / "x.jpg"));
}

// ---------------------------------------------------------------- encoding ahead on several cores

namespace {

// A size table that several threads may read at once.
JpegQualityEncoder SizesEncoder(std::map<int, uint32_t> sizes, uint32_t otherwise) {
  return [sizes = std::move(sizes), otherwise](int q, std::vector<uint8_t>& stream) {
    auto it = sizes.find(q);
    stream.assign(it == sizes.end() ? otherwise : it->second, static_cast<uint8_t>(q));
  };
}

void ExpectSameSearch(const JpegQualityEncoder& encode, uint32_t budget, const std::string& what) {
  std::vector<uint8_t> sequentialStream;
  JpegQualitySearch sequential = SearchJpegQuality(encode, budget, sequentialStream);
  for (int threads : {2, 3, 8}) {
    SCOPED_TRACE(what + ", threads " + std::to_string(threads));
    std::vector<uint8_t> stream;
    JpegQualitySearch parallel = SearchJpegQualityParallel(encode, budget, stream, threads);
    EXPECT_EQ(parallel.fits, sequential.fits);
    EXPECT_EQ(parallel.quality, sequential.quality);
    EXPECT_EQ(parallel.qualitiesTried, sequential.qualitiesTried);
    if (sequential.fits) { EXPECT_TRUE(stream == sequentialStream) << "the same encoding is kept"; }
    else { EXPECT_TRUE(stream.empty()); }
    EXPECT_GE(parallel.encodings, static_cast<int>(parallel.qualitiesTried.size()));
  }
}

}  // namespace

TEST(TargetSizeSaveParallel, SameSequenceAsTheSequentialSearch) {
  // The quality-sequence table above, and sizes of every shape: falling
  // smoothly as real encoders do, with bumps, flat, far over, just over.
  ExpectSameSearch(SizesEncoder({{100, 60000}, {90, 9000}}, 0), 10000, "x6 then fits");
  ExpectSameSearch(SizesEncoder({{100, 24000}, {99, 32000}, {97, 52000}, {94, 20001}, {93, 20000}}, 0), 20000, "mixed");
  ExpectSameSearch(SizesEncoder({{100, 35000}, {96, 45000}}, 100000), 10000, "never fits");
  ExpectSameSearch(SizesEncoder({{100, 35000}, {96, 45000}, {11, 10000}}, 100000), 10000, "last try");
  ExpectSameSearch(SizesEncoder({}, 10000), 10000, "fits at once");
  uint32_t seed = 12345;
  auto random = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
  for (int round = 0; round < 40; ++round) {
    std::map<int, uint32_t> sizes;
    double size = 20000 + random() * 2;
    for (int q = 100; q >= 1; --q) {
      size *= 0.90 + (random() % 1000) / 10000.0;  // falls 0 to 10 % a step
      if (round % 3 == 0 && random() % 7 == 0) size *= 1.05;  // a bump upwards
      sizes[q] = static_cast<uint32_t>(size);
    }
    const uint32_t budget = sizes[1 + random() % 100] + (round % 2 ? 0 : 1);
    ExpectSameSearch(SizesEncoder(sizes, 0), budget, "random " + std::to_string(round));
  }
}

TEST(TargetSizeSaveParallel, EncoderErrorsOnlyWhereTheSearchMeetsThem) {
  auto failingAt = [](int bad) {
    return JpegQualityEncoder([bad](int q, std::vector<uint8_t>& stream) {
      if (q == bad) throw std::runtime_error("encoder broke at " + std::to_string(q));
      stream.assign(q > 50 ? 30000 : 9000, 0);
    });
  };
  // 100 -> 300 % -> step 3 -> 97, 94 ...: 99 is encoded ahead but never tried.
  std::vector<uint8_t> stream;
  JpegQualitySearch s = SearchJpegQualityParallel(failingAt(99), 10000, stream, 8);
  EXPECT_TRUE(s.fits);
  EXPECT_EQ(s.qualitiesTried.front(), 100);
  EXPECT_EQ(s.qualitiesTried[1], 97);
  EXPECT_THROW(SearchJpegQualityParallel(failingAt(97), 10000, stream, 8), std::runtime_error);
}

TEST(TargetSizeSaveParallel, RealPicturesGiveTheSameQualitiesAndBytes) {
  struct Case {
    const char* picture;
    std::vector<uint32_t> budgets;
  } cases[] = {
      {"exif-samples/gps/DSCN0010.jpg", {20000, 45000, 150000}},
      {"exif-samples/xmp/BlueSquare.jpg", {6000, 12000, 30000}},
      {"exif-samples/xmp/no_exif.jpg", {10240, 40000, 90000}},
      {"exiftool/NikonD70.jpg", {1500, 2500, 100000}},
  };
  for (const auto& c : cases) {
    TJpegGraphic picture;
    picture.LoadFromFile(trovisk::test::TestData(c.picture).string());
    // The encoder is the graphic's own: the same bytes SaveToStream writes.
    for (int q : {11, 75, 100}) {
      std::ostringstream saved;
      picture.Quality = static_cast<uint8_t>(q);
      picture.SaveToStream(saved);
      std::vector<uint8_t> encoded;
      JpegGraphicEncoder(picture)(q, encoded);
      EXPECT_EQ(std::string(encoded.begin(), encoded.end()), saved.str()) << c.picture << " at " << q;
    }
    for (uint32_t budget : c.budgets)
      ExpectSameSearch(JpegGraphicEncoder(picture), budget, std::string(c.picture) + " in " + std::to_string(budget));
  }
}

// ---------------------------------------------------------------- counted sizes against the plain search

namespace {

// A camera photograph, resized to Longest pixels on its longest side with
// Lanczos3 when given, as a JPEG graphic; grey through cjpeg when asked.
std::unique_ptr<TJpegGraphic> Photograph(const std::string& file, int longest, bool grey, const fs::path& dir) {
  std::string path = trovisk::test::TestData(file).string();
  if (grey) {
    const fs::path ppm = dir / "grey.ppm", jpg = dir / "grey.jpg";
    EXPECT_EQ(trovisk::test::RunCommand({"djpeg", "-grayscale", "-outfile", ppm.string(), path}).exitCode, 0);
    EXPECT_EQ(trovisk::test::RunCommand({"cjpeg", "-grayscale", "-outfile", jpg.string(), ppm.string()}).exitCode, 0);
    path = jpg.string();
  }
  auto picture = std::make_unique<TJpegGraphic>();
  picture->LoadFromFile(path);
  if (longest > 0) {
    TResizeTransform resize;
    const int w = picture->Width(), h = picture->Height();
    resize.Width = w >= h ? longest : static_cast<int>(int64_t{w} * longest / h);
    resize.Height = w >= h ? static_cast<int>(int64_t{h} * longest / w) : longest;
    resize.Interpolated = true;
    resize.Filter = ifLanczos3;
    resize.Apply(picture.get());
  }
  return picture;
}

// The plain search and the file it writes, set apart from the save under test:
// the picture given to a JPEG graphic, each tried quality encoded in turn.
struct PlainFound {
  JpegQualitySearch search;
  std::vector<uint8_t> stream;
};
PlainFound PlainSearch(const TDibGraphic& picture, uint32_t budget) {
  TJpegGraphic jpeg;
  jpeg.Assign(&picture);
  PlainFound plain;
  plain.search = SearchJpegQuality(JpegGraphicEncoder(jpeg), budget, plain.stream);
  return plain;
}

// The plain sequential search inside the save itself (one thread, every
// quality encoded) for the lifetime of the object.
struct PlainSequentialSave {
  PlainSequentialSave() {
    SetTargetSizeCounting(false);
    SetTargetSizeThreadCount(1);
  }
  ~PlainSequentialSave() {
    SetTargetSizeCounting(true);
    SetTargetSizeThreadCount(0);
  }
};

}  // namespace

// The save that counts sizes tries the same qualities as the plain search and
// writes the very file it writes, for photographs at several sizes, grey,
// targets that fit at some quality, a target no quality reaches and one that
// every quality meets.
TEST(TargetSizeSaveCounted, SameQualitiesAndFileAsThePlainSearch) {
  constexpr uint32_t kUnreachable = 1500;         // below any picture's smallest encoding
  constexpr uint32_t kEveryQuality = 20u << 20;   // above any picture's largest
  struct Case {
    const char* picture;
    int longest;
    bool grey;
    std::vector<uint32_t> targets;
  } cases[] = {
      {"exif-samples/large/phone_4032x3024.jpg", 1600, false, {300 * 1024, 100 * 1024, kUnreachable, kEveryQuality}},
      {"exif-samples/large/iphone_hdr_NO.jpg", 1600, false, {300 * 1024, 40 * 1024}},
      {"exif-samples/gps/DSCN0010.jpg", 0, false, {70 * 1024, 30 * 1024, 10 * 1024, kUnreachable, kEveryQuality}},
      {"exif-samples/gps/DSCN0010.jpg", 333, false, {20 * 1024, 6 * 1024}},
      {"exif-samples/camera/Canon_40D.jpg", 0, false, {60 * 1024, 15 * 1024}},
      {"exiftool/NikonD70.jpg", 0, false, {4 * 1024, kUnreachable}},
      {"exif-samples/gps/DSCN0010.jpg", 517, true, {25 * 1024, 9 * 1024, kUnreachable}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const auto picture = Photograph(c.picture, c.longest, c.grey, dir.path());
    for (uint32_t target : c.targets) {
      SCOPED_TRACE(std::string(c.picture) + (c.grey ? " in grey" : "") + " at " + std::to_string(picture->Width()) +
                   "x" + std::to_string(picture->Height()) + ", target " + std::to_string(target));
      const PlainFound plain = PlainSearch(*picture, target);
      std::vector<uint8_t> stream;
      const TargetSizeSaveResult counted = EncodeJpegToTargetSize(*picture, "out.jpg", target, nullptr, stream);
      EXPECT_EQ(counted.search.qualitiesTried, plain.search.qualitiesTried);
      EXPECT_EQ(counted.fits, plain.search.fits);
      EXPECT_EQ(counted.search.quality, plain.search.quality);
      if (plain.search.fits) {
        EXPECT_EQ(counted.search.encodings, 1) << "only the fitting quality is encoded";
        EXPECT_TRUE(stream == plain.stream);
      }
      // The file written, beside the plain stream.
      const fs::path file = dir / "out.jpg";
      fs::remove(file);
      EXPECT_EQ(SaveJpegToTargetSize(*picture, file.string(), target, nullptr), plain.search.fits);
      if (plain.search.fits) {
        EXPECT_TRUE(ReadSaved(file) == std::string(plain.stream.begin(), plain.stream.end()));
      } else {
        EXPECT_FALSE(fs::exists(file));
      }
    }
  }
  EXPECT_EQ(PlainSearch(*Photograph("exif-samples/gps/DSCN0010.jpg", 0, false, dir.path()), kEveryQuality)
                .search.qualitiesTried,
            std::vector<int>{100});
}

// With the source's metadata (its budget, dropped tags, the metadata written
// into the file, the plain save where nothing fits), the file TTif.SaveGraphic
// writes equals the one it writes with the plain sequential search.
TEST(TargetSizeSaveCounted, SaveGraphicWritesThePlainSearchsFile) {
  struct Case {
    const char* picture;
    int longest;
    std::vector<uint32_t> targets;
  } cases[] = {
      {"exif-samples/large/phone_4032x3024.jpg", 1600, {300 * 1024, 1500}},
      {"exif-samples/gps/DSCN0010.jpg", 0, {70 * 1024, 50 * 1024, 20u << 20}},
      {"exif-samples/camera/Canon_40D.jpg", 0, {20 * 1024}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string source = trovisk::test::TestData(c.picture).string();
    const auto picture = Photograph(c.picture, c.longest, false, dir.path());
    for (uint32_t target : c.targets) {
      SCOPED_TRACE(std::string(c.picture) + " at " + std::to_string(target));
      auto save = [&](const fs::path& file) {
        TTif tif;
        tif.FileName = source;
        tif.UseCache = false;
        tif.LoadMetadata(true, false);
        TJpegGraphic graphic;
        graphic.Assign(picture.get());
        return ReadSaved(tif.SaveGraphic(graphic, file.string(), target, 300, true));
      };
      const std::string counted = save(dir / "counted.jpg");
      std::string plain;
      {
        PlainSequentialSave sequential;
        plain = save(dir / "plain.jpg");
      }
      EXPECT_FALSE(counted.empty());
      EXPECT_TRUE(counted == plain) << counted.size() << " bytes against " << plain.size();
    }
  }
}

// A count that misses the encoder's size, or fails, leaves the search to the
// encoder: the result is still the plain search's.
TEST(TargetSizeSaveCounted, AWrongOrFailingCountFallsBackToEncoding) {
  const JpegQualityEncoder encode = SizesEncoder({{100, 60000}, {90, 30000}, {89, 12000}, {88, 9000}}, 100000);
  std::vector<uint8_t> expected;
  const JpegQualitySearch plain = SearchJpegQuality(encode, 10000, expected);
  const std::vector<JpegQualitySize> counts = {
      [](int) -> uint64_t { return 1; },  // everything fits at 100, the encoder says otherwise
      [](int q) -> uint64_t { return q == 100 ? 60000 : 9999; },
      [](int q) -> uint64_t {
        if (q < 100) throw std::runtime_error("no count");
        return 60000;
      },
  };
  for (const JpegQualitySize& count : counts) {
    std::vector<uint8_t> stream;
    const JpegQualitySearch s = SearchJpegQualityCounted(count, encode, 10000, stream, 1);
    EXPECT_EQ(s.qualitiesTried, plain.qualitiesTried);
    EXPECT_EQ(s.quality, plain.quality);
    EXPECT_TRUE(stream == expected);
  }
}
