// TJPEGImage: lossless transforms byte for byte against jpegtran, decoding at
// every scale and speed against djpeg, compressing against cjpeg, the stored
// forms, libjpeg's error numbers and the progress reports.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

extern "C" {
#include <jerror.h>
}

#include "ImagingTestHelpers.h"
#include "InkJpeg.h"
#include "imaging/EnDiGrphRegistry.h"
#include "imaging/EnJpgGr.h"
#include "imaging/Picture.h"
#include "imaging/RasterImage.h"
#include "imaging/jpegex.h"
#include "objectmodel/ModelEngine.h"
#include "objectmodel/XOM.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TestData;

// jpegtran's and djpeg's option for each transform index.
const std::vector<std::vector<std::string>> kTransformOptions = {
    {"-flip", "horizontal"}, {"-flip", "vertical"}, {"-transpose"}, {"-transverse"},
    {"-rotate", "90"},       {"-rotate", "180"},    {"-rotate", "270"},
};

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Runs shell command lines four at a time; each writes its own output file,
// which the caller checks.
void RunBatch(const std::vector<std::string>& lines, const fs::path& folder) {
  ASSERT_TRUE(test::HaveTool("xargs"));
  std::string script;
  for (const std::string& line : lines) script += line + "\n";
  test::WriteFileBytes(folder / "batch.txt", script);
  test::RunCommand({"xargs", "-a", (folder / "batch.txt").string(), "-d", "\n", "-P", "4", "-I", "{}", "sh", "-c", "{}"});
}

// Calls Work(i) for i in 0..Count-1 on a few threads.
template <class F>
void EachInParallel(size_t Count, F Work) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&] {
      for (size_t i = next++; i < Count; i = next++) Work(i);
    });
  for (std::thread& t : threads) t.join();
}

std::string Command(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& a : argv) line += (line.empty() ? "" : " ") + Quote(a);
  return line + " 2>/dev/null";
}

std::unique_ptr<TJPEGImage> LoadImage(const fs::path& file) {
  auto image = std::make_unique<TJPEGImage>();
  image->LoadFromFile(file.string());
  return image;
}

std::string Saved(TJPEGImage& image) {
  std::ostringstream out;
  image.SaveToStream(out);
  return out.str();
}

// The bitmap's colours, 0x00RRGGBB, rows from the top.
std::vector<uint32_t> BitmapPixels(TBitmap& bitmap) {
  const QImage& image = bitmap.Handle();
  std::vector<uint32_t> out;
  out.reserve(static_cast<size_t>(image.width()) * image.height());
  if (image.format() == QImage::Format_BGR888) {
    for (int y = 0; y < image.height(); ++y) {
      const uint8_t* p = image.constScanLine(y);
      for (int x = 0; x < image.width(); ++x, p += 3) out.push_back(PackRgb(p[2], p[1], p[0]));
    }
    return out;
  }
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) out.push_back(image.pixel(x, y) & 0xFFFFFF);
  return out;
}

::testing::AssertionResult SameAsPnm(const fs::path& pnm, TBitmap& bitmap) {
  if (!fs::exists(pnm)) return ::testing::AssertionFailure() << pnm << " was not written";
  return test::SamePixels(test::PnmPixels(test::ReadFileBytes(pnm)), bitmap.Width(), bitmap.Height(),
                          BitmapPixels(bitmap));
}

// A binary PPM of the bitmap's pixels, for cjpeg.
std::string Ppm(TBitmap& bitmap) {
  std::string out = "P6\n" + std::to_string(bitmap.Width()) + " " + std::to_string(bitmap.Height()) + "\n255\n";
  for (uint32_t c : BitmapPixels(bitmap)) out += {static_cast<char>(c >> 16), static_cast<char>(c >> 8), static_cast<char>(c)};
  return out;
}

// A model file holding objects with their pictures.
class TPictureHolder : public TXOMObject {
  TROVISK_CLASS(TPictureHolder, TXOMObject)
public:
  TOwned<TPicture> Picture = Make<TPicture>();
};
TROVISK_PUBLISHED(TPictureHolder, Published("Picture", &TPictureHolder::Picture))

class TPictureHolders : public TXOMClassOf<TPictureHolder> {
  TROVISK_CLASS(TPictureHolders, TXOMClassOf<TPictureHolder>)
public:
  using TXOMClassOf::TXOMClassOf;
};
TROVISK_PUBLISHED(TPictureHolders)

class TPictureModel : public TXOMModel {
  TROVISK_CLASS(TPictureModel, TXOMModel)
public:
  TOwned<TPictureHolders> Resources;
  void AfterConstruction() override {
    TXOMModel::AfterConstruction();
    if (!Resources) Resources = Make<TPictureHolders>("resources", 0, this);
  }
  ~TPictureModel() override { Resources.reset(); }
};
TROVISK_PUBLISHED(TPictureModel, Published("Resources", &TPictureModel::Resources))

// Pictures made once for the whole suite from a camera file: progressive,
// grey, with restart markers, odd-sized 4:2:0, ink (written by ImageMagick)
// and plain sizes for the size rules.
class JPEGImageTest : public ::testing::Test {
protected:
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // A picture made from a camera file on first use (each test runs in a
  // process of its own, so only what it needs is made).
  static fs::path Made(const std::string& name) {
    if (!dir_) dir_ = new TempDir;
    const fs::path file = *dir_ / name;
    if (fs::exists(file)) return file;
    const std::string camera = TestData("exif-samples/gps/DSCN0010.jpg").string();
    auto cjpeg = [&](std::vector<std::string> options, const std::string& from) {
      options.insert(options.begin(), "cjpeg");
      options.insert(options.end(), {"-outfile", file.string(), Made(from).string()});
      test::Tool(options);
    };
    if (name == "src.ppm") test::WriteFileBytes(file, test::Tool({"djpeg", "-ppm", camera}));
    else if (name == "641x481.ppm" || name == "641x480.ppm" || name == "640x481.ppm")
      test::WriteFileBytes(file, EdgeStretched(test::ReadFileBytes(Made("src.ppm")), name[2] == '1' ? 641 : 640,
                                               name[6] == '1' ? 481 : 480));
    else if (name == "progressive.jpg") cjpeg({"-progressive"}, "src.ppm");
    else if (name == "grey.jpg") cjpeg({"-grayscale"}, "src.ppm");
    else if (name == "restart.jpg") cjpeg({"-restart", "3"}, "src.ppm");
    else if (name == "640x480.jpg") cjpeg({}, "src.ppm");
    else if (name == "odd.jpg") cjpeg({"-sample", "2x2"}, "641x481.ppm");
    else if (name == "w641.jpg") cjpeg({"-sample", "2x2"}, "641x480.ppm");
    else if (name == "h481.jpg") cjpeg({"-sample", "2x2"}, "640x481.ppm");
    else if (name == "cmyk.jpg") test::Tool({"convert", camera, "-colorspace", "CMYK", "-quality", "90", file.string()});
    else if (name == "cmyk-progressive.jpg")
      test::Tool({"convert", camera, "-colorspace", "CMYK", "-interlace", "JPEG", file.string()});
    else if (name == "cut.jpg") {
      const std::string whole = test::ReadFileBytes(camera);
      test::WriteFileBytes(file, whole.substr(0, whole.size() * 2 / 3));
    } else ADD_FAILURE() << "no recipe for " << name;
    return file;
  }

  // A PPM cut or widened to Width x Height, the last column and row repeated.
  static std::string EdgeStretched(const std::string& ppm, int Width, int Height) {
    const test::ReferencePixels p = test::PnmPixels(ppm);
    std::string out = "P6\n" + std::to_string(Width) + " " + std::to_string(Height) + "\n255\n";
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x) {
        const uint32_t c = p.rgb[static_cast<size_t>(std::min(y, p.height - 1)) * p.width + std::min(x, p.width - 1)];
        out += {static_cast<char>(c >> 16), static_cast<char>(c >> 8), static_cast<char>(c)};
      }
    return out;
  }

  // The files every transform is checked on.
  static std::vector<fs::path> TransformFiles() {
    std::vector<fs::path> files;
    for (const char* folder : {"exif-samples/camera", "exif-samples/orientation"})
      for (const auto& e : fs::directory_iterator(TestData(folder))) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    files.push_back(TestData("exif-samples/large/phone_4032x3024.jpg"));
    for (const char* name : {"progressive.jpg", "grey.jpg", "restart.jpg", "odd.jpg", "cmyk.jpg"}) files.push_back(Made(name));
    return files;
  }

  void SetUp() override { interval_ = TJPEGImage::ProgressIntervalMs.load(); }
  void TearDown() override { TJPEGImage::ProgressIntervalMs = interval_; }

private:
  static inline TempDir* dir_ = nullptr;  // the made pictures
  int interval_ = 500;
};

// Every transform of the camera and orientation files, the 12-megapixel
// photograph and the made kinds is jpegtran's file byte for byte, and the
// new size follows the transform with edge blocks trimmed.
TEST_F(JPEGImageTest, TransformsAreJpegtransBytes) {
  const std::vector<fs::path> files = TransformFiles();
  TempDir out;
  std::vector<std::string> lines;
  for (size_t f = 0; f < files.size(); ++f)
    for (int i = 0; i < 7; ++i) {
      std::vector<std::string> argv = {"jpegtran", "-copy", "all", "-trim"};
      argv.insert(argv.end(), kTransformOptions[i].begin(), kTransformOptions[i].end());
      argv.insert(argv.end(), {"-outfile", (out / (std::to_string(f) + "_" + std::to_string(i) + ".jpg")).string(),
                               files[f].string()});
      lines.push_back(Command(argv));
    }
  ASSERT_TRUE(test::HaveTool("jpegtran"));
  std::thread theirs([&] { RunBatch(lines, out.path()); });
  // Ours meanwhile: the transformed bytes and sizes, per file and index.
  struct Result {
    std::string bytes;
    int width = 0, height = 0, sourceWidth = 0, sourceHeight = 0;
    bool sourceKept = false;
  };
  std::vector<Result> ours(files.size() * 7);
  EachInParallel(files.size(), [&](size_t f) {
    const auto source = LoadImage(files[f]);
    for (int i = 0; i < 7; ++i) {
      TJPEGImage image;
      image.Assign(source.get());
      image.Transform(i);
      Result& r = ours[f * 7 + i];
      r.bytes = Saved(image);
      r.width = image.Width();
      r.height = image.Height();
      r.sourceWidth = source->Width();
      r.sourceHeight = source->Height();
    }
    // Shared with the copies, never changed.
    ours[f * 7].sourceKept = source->Data().Data == test::ReadFileBytes(files[f]);
  });
  theirs.join();
  for (size_t f = 0; f < files.size(); ++f) {
    EXPECT_TRUE(ours[f * 7].sourceKept) << files[f];
    for (int i = 0; i < 7; ++i) {
      SCOPED_TRACE(files[f].filename().string() + " transform " + std::to_string(i));
      const Result& r = ours[f * 7 + i];
      const std::string jpegtran = test::ReadFileBytes(out / (std::to_string(f) + "_" + std::to_string(i) + ".jpg"));
      ASSERT_FALSE(jpegtran.empty());
      EXPECT_TRUE(r.bytes == jpegtran);
      TJPEGImage back;
      std::istringstream in(jpegtran);
      back.LoadFromStream(in);
      EXPECT_EQ(r.width, back.Width());
      EXPECT_EQ(r.height, back.Height());
      const bool turned = i >= 2 && i != 5;
      EXPECT_LE(r.width, turned ? r.sourceHeight : r.sourceWidth);
      EXPECT_GE(r.width, (turned ? r.sourceHeight : r.sourceWidth) - 15);
    }
  }
}

// exiftool reads the same application and comment segments and the same
// Orientation in every transformed orientation file.
TEST_F(JPEGImageTest, TransformsKeepSegmentsAndOrientation) {
  TempDir out;
  std::vector<std::string> argv = {"exiftool", "-v1"};
  for (const auto& e : fs::directory_iterator(TestData("exif-samples/orientation"))) {
    argv.push_back(e.path().string());
    const auto source = LoadImage(e.path());
    for (int i = 0; i < 7; ++i) {
      TJPEGImage image;
      image.Assign(source.get());
      image.Transform(i);
      const fs::path file = out / (e.path().stem().string() + "_" + std::to_string(i) + ".jpg");
      image.SaveToFile(file.string());
      argv.push_back(file.string());
    }
  }
  const std::string listing = test::Tool(argv);
  // Per file: its APPn and COM segments with their sizes, and its Orientation.
  std::map<std::string, std::string> segments;
  std::istringstream in(listing);
  std::string line, file;
  while (std::getline(in, line)) {
    if (line.rfind("======== ", 0) == 0) file = line.substr(9);
    else if (line.rfind("JPEG APP", 0) == 0 || line.rfind("JPEG COM", 0) == 0 || line.find("Orientation =") != std::string::npos)
      segments[file] += line + "\n";
  }
  ASSERT_EQ(segments.size(), 16u * 8);
  for (const auto& e : fs::directory_iterator(TestData("exif-samples/orientation"))) {
    const std::string expected = segments[e.path().string()];
    EXPECT_NE(expected.find("Orientation = "), std::string::npos);
    for (int i = 0; i < 7; ++i) {
      const fs::path file = out / (e.path().stem().string() + "_" + std::to_string(i) + ".jpg");
      EXPECT_EQ(segments[file.string()], expected) << file;
    }
  }
}

// The odd sizes of the example: a 90-degree turn trims the source's bottom
// edge, so 641 x 480 keeps its partial column and 640 x 481 loses its row.
TEST_F(JPEGImageTest, EdgeBlocksUnderRotation) {
  struct Case {
    const char* file;
    int width, height;
  };
  for (const Case& c : {Case{"w641.jpg", 480, 641}, Case{"h481.jpg", 480, 640}, Case{"640x480.jpg", 480, 640}}) {
    SCOPED_TRACE(c.file);
    auto image = LoadImage(Made(c.file));
    image->Transform(4);
    EXPECT_EQ(image->Width(), c.width);
    EXPECT_EQ(image->Height(), c.height);
    EXPECT_EQ(image->Bitmap().Width(), c.width);
  }
  TJPEGImage empty;
  bool changed = false;
  empty.OnChange = [&](TObject*) { changed = true; };
  empty.Transform(4);
  EXPECT_TRUE(empty.Empty());
  EXPECT_FALSE(changed);
  auto image = LoadImage(Made("640x480.jpg"));
  const std::string before = image->Data().Data;
  for (int index : {-1, 7}) {
    test::ExpectErrorText<EInvalidGraphicOperation>([&] { image->Transform(index); },
                                                    ("Invalid JPEG transform index " + std::to_string(index)).c_str());
  }
  EXPECT_TRUE(image->Data().Data == before);
}

// Decoding at 1/1, 1/2, 1/4 and 1/8 gives djpeg's pixels: best quality as
// djpeg decodes by default, best speed as with -dct fast -nosmooth. Grey
// files come out quantised to 236 levels, as djpeg -colors 236 gives them.
TEST_F(JPEGImageTest, DecodesLikeDjpegAtEveryScaleAndSpeed) {
  const std::vector<fs::path> files = {
      TestData("exif-samples/camera/Canon_40D.jpg"), TestData("exif-samples/camera/Nikon_D70.jpg"),
      TestData("exif-samples/orientation/portrait_3.jpg"), Made("progressive.jpg"), Made("restart.jpg"),
      Made("odd.jpg"), Made("grey.jpg"), Made("cut.jpg")};
  TempDir out;
  std::vector<std::string> lines;
  auto name = [&](size_t f, int scale, int speed) {
    return out / (std::to_string(f) + "_" + std::to_string(scale) + "_" + std::to_string(speed) + ".pnm");
  };
  for (size_t f = 0; f < files.size(); ++f)
    for (int scale = 0; scale < 4; ++scale)
      for (int speed = 0; speed < 2; ++speed) {
        std::vector<std::string> argv = {"djpeg", "-pnm", "-scale", "1/" + std::to_string(1 << scale)};
        if (speed) argv.insert(argv.end(), {"-dct", "fast", "-nosmooth"});
        if (files[f].filename() == "grey.jpg") {
          argv.insert(argv.end(), {"-colors", "236"});
          if (speed) argv.insert(argv.end(), {"-dither", "ordered"});
        }
        argv.insert(argv.end(), {"-outfile", name(f, scale, speed).string(), files[f].string()});
        lines.push_back(Command(argv));
      }
  ASSERT_TRUE(test::HaveTool("djpeg"));
  std::thread theirs([&] { RunBatch(lines, out.path()); });
  std::vector<std::unique_ptr<TJPEGImage>> sources;
  for (const fs::path& file : files) sources.push_back(LoadImage(file));
  theirs.join();
  for (size_t f = 0; f < files.size(); ++f) {
    const auto& source = sources[f];
    for (int scale = 0; scale < 4; ++scale)
      for (int speed = 0; speed < 2; ++speed) {
        SCOPED_TRACE(files[f].filename().string() + " 1/" + std::to_string(1 << scale) + (speed ? " fast" : ""));
        TJPEGImage image;
        image.Assign(source.get());
        image.SetScale(static_cast<TJPEGScale>(scale));
        image.SetPerformance(speed ? jpBestSpeed : jpBestQuality);
        const int width = image.Width(), height = image.Height();
        TBitmap& bitmap = image.Bitmap();
        EXPECT_EQ(bitmap.Width(), width);
        EXPECT_EQ(bitmap.Height(), height);
        EXPECT_EQ(bitmap.GetPixelFormat(), files[f].filename() == "grey.jpg" ? TPixelFormat::pf8bit : TPixelFormat::pf24bit);
        EXPECT_TRUE(SameAsPnm(name(f, scale, speed), bitmap));
      }
  }
}

// The 12-megapixel photograph at an eighth, fast (the preview road), and at a half.
TEST_F(JPEGImageTest, DecodesTheLargePhotograph) {
  const fs::path file = TestData("exif-samples/large/phone_4032x3024.jpg");
  TempDir out;
  RunBatch({Command({"djpeg", "-pnm", "-scale", "1/8", "-dct", "fast", "-nosmooth", "-outfile",
                     (out / "eighth.pnm").string(), file.string()}),
            Command({"djpeg", "-pnm", "-scale", "1/2", "-outfile", (out / "half.pnm").string(), file.string()})},
           out.path());
  auto image = LoadImage(file);
  image->SetScale(jsEighth);
  image->SetPerformance(jpBestSpeed);
  EXPECT_EQ(image->Width(), 504);
  EXPECT_EQ(image->Height(), 378);
  EXPECT_TRUE(SameAsPnm(out / "eighth.pnm", image->Bitmap()));
  image->SetScale(jsHalf);
  image->SetPerformance(jpBestQuality);
  EXPECT_FALSE(image->HasBitmap());
  EXPECT_EQ(image->Width(), 2016);
  EXPECT_TRUE(SameAsPnm(out / "half.pnm", image->Bitmap()));
}

// Eight-bit output: 236 colours chosen in two passes with Floyd-Steinberg
// dithering, or at best speed in one pass, ordered, as djpeg gives them; a
// palette given beforehand is the colour map (djpeg -map).
TEST_F(JPEGImageTest, EightBitOutputLikeDjpegColors) {
  const fs::path file = TestData("exif-samples/camera/Pentax_K10D.jpg");
  TempDir out;
  TLogPalette palette{};
  palette.palVersion = 0x300;
  palette.palNumEntries = 64;
  std::string map = "P6\n64 1\n255\n";
  for (int i = 0; i < 64; ++i) {
    const auto r = static_cast<uint8_t>((i & 3) * 85), g = static_cast<uint8_t>(((i >> 2) & 3) * 85),
               b = static_cast<uint8_t>((i >> 4) * 85);
    palette.palPalEntry[i] = {r, g, b, 0};
    map += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
  }
  test::WriteFileBytes(out / "map.ppm", map);
  RunBatch({Command({"djpeg", "-pnm", "-colors", "236", "-outfile", (out / "quality.pnm").string(), file.string()}),
            Command({"djpeg", "-pnm", "-colors", "236", "-onepass", "-dither", "ordered", "-dct", "fast", "-nosmooth",
                     "-outfile", (out / "speed.pnm").string(), file.string()}),
            Command({"djpeg", "-pnm", "-map", (out / "map.ppm").string(), "-outfile", (out / "map.pnm").string(),
                     file.string()})},
           out.path());
  for (int speed = 0; speed < 2; ++speed) {
    SCOPED_TRACE(speed ? "speed" : "quality");
    auto image = LoadImage(file);
    image->EightBitOutput = true;
    image->SetPerformance(speed ? jpBestSpeed : jpBestQuality);
    EXPECT_EQ(image->GetPalette(), nullptr);  // it comes with decoding
    TBitmap& bitmap = image->Bitmap();
    EXPECT_EQ(bitmap.GetPixelFormat(), TPixelFormat::pf8bit);
    EXPECT_LE(bitmap.Image.colorCount(), 236);
    EXPECT_TRUE(SameAsPnm(out / (speed ? "speed.pnm" : "quality.pnm"), bitmap));
    ASSERT_NE(image->GetPalette(), nullptr);
    EXPECT_EQ(image->GetPalette()->palNumEntries, bitmap.Image.colorCount());
  }
  auto image = LoadImage(file);
  image->EightBitOutput = true;
  image->SetPalette(&palette);
  EXPECT_EQ(image->GetPalette()->palNumEntries, 64);
  TBitmap& bitmap = image->Bitmap();
  EXPECT_TRUE(SameAsPnm(out / "map.pnm", bitmap));
  EXPECT_EQ(bitmap.Image.colorCount(), 64);
  // A different palette drops the bitmap.
  int changes = 0;
  image->OnChange = [&](TObject*) { ++changes; };
  palette.palNumEntries = 32;
  image->SetPalette(&palette);
  EXPECT_FALSE(image->HasBitmap());
  EXPECT_EQ(changes, 1);
}

// Ink pictures decode into 32-bit bitmaps: blue = max(0, K + Y - 255) and so
// on from the stored values, so no ink (255 everywhere) is white; the
// ImageMagick file gives what the bitmap container's JPEG class gives.
TEST_F(JPEGImageTest, InkIntoThirtyTwoBits) {
  const std::vector<std::array<uint8_t, 4>> blocks = {{255, 255, 255, 255}, {0, 0, 0, 0}, {200, 100, 50, 230}};
  std::istringstream in(test::InkJpeg(blocks, JCS_CMYK));
  TJPEGImage image;
  image.LoadFromStream(in);
  EXPECT_TRUE(image.Data().CMYK);
  TBitmap& bitmap = image.Bitmap();
  EXPECT_EQ(bitmap.GetPixelFormat(), TPixelFormat::pf32bit);
  EXPECT_EQ(bitmap.Image.pixel(3, 3) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(bitmap.Image.pixel(11, 3) & 0xFFFFFF, 0u);
  EXPECT_EQ(bitmap.Image.pixel(19, 3) & 0xFFFFFF, PackRgb(175, 75, 25));

  const fs::path cmyk = Made("cmyk.jpg");
  auto ink = LoadImage(cmyk);
  EXPECT_TRUE(ink->Data().CMYK);
  TJpegGraphic reference;
  reference.LoadFromFile(cmyk.string());
  EXPECT_TRUE(test::SamePixels(test::ReferencePixels{reference.Width(), reference.Height(), test::Pixels(reference)},
                               ink->Bitmap().Width(), ink->Bitmap().Height(), BitmapPixels(ink->Bitmap())));
  // Shown pass by pass, a progressive ink picture ends the same way.
  auto passes = LoadImage(Made("cmyk-progressive.jpg"));
  ASSERT_TRUE(passes->Progressive);
  passes->ProgressivePreview = true;
  TJpegGraphic passesReference;
  passesReference.LoadFromFile(Made("cmyk-progressive.jpg").string());
  EXPECT_TRUE(test::SamePixels(
      test::ReferencePixels{passesReference.Width(), passesReference.Height(), test::Pixels(passesReference)},
      passes->Bitmap().Width(), passes->Bitmap().Height(), BitmapPixels(passes->Bitmap())));
  // Eight-bit output of ink: the colour map's ink turned into colours.
  ink->EightBitOutput = true;
  TBitmap& eight = ink->Bitmap();
  EXPECT_EQ(eight.GetPixelFormat(), TPixelFormat::pf8bit);
  // Dithered, so compared as means over blocks of 16 x 16 pixels.
  const std::vector<uint32_t> colours = BitmapPixels(eight);
  const std::vector<uint32_t> exact = test::Pixels(reference);
  const int w = reference.Width(), h = reference.Height();
  double worst = 0;
  for (int by = 0; by + 16 <= h; by += 16)
    for (int bx = 0; bx + 16 <= w; bx += 16)
      for (int shift : {0, 8, 16}) {
        double sum = 0;
        for (int y = by; y < by + 16; ++y)
          for (int x = bx; x < bx + 16; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            sum += int((colours[i] >> shift) & 0xFF) - int((exact[i] >> shift) & 0xFF);
          }
        worst = std::max(worst, std::abs(sum) / 256);
      }
  EXPECT_LT(worst, 24.0);
}

// A progressive picture shown pass by pass ends with djpeg's pixels, and
// reports the bands of rows it drew.
TEST_F(JPEGImageTest, ProgressivePreview) {
  TJPEGImage::ProgressIntervalMs = 0;
  TempDir out;
  TJPEGImage source;
  source.LoadFromFile(Made("progressive.jpg").string());
  EXPECT_TRUE(source.Progressive);
  for (bool eightBit : {false, true}) {
    SCOPED_TRACE(eightBit ? "eight bit" : "true colour");
    TJPEGImage image;
    image.Assign(&source);
    image.ProgressivePreview = true;
    image.EightBitOutput = eightBit;
    std::vector<TRect> bands;
    std::vector<TProgressStage> stages;
    image.OnGraphicProgress = [&](TObject*, TProgressStage stage, uint8_t, bool redraw, const TRect& r, const std::string&) {
      stages.push_back(stage);
      if (stage == psRunning && redraw) bands.push_back(r);
    };
    TBitmap& bitmap = image.Bitmap();
    test::WriteFileBytes(out / "progressive.jpg", Saved(image));
    std::vector<std::string> argv = {"djpeg", "-pnm"};
    if (eightBit) argv.insert(argv.end(), {"-colors", "236"});
    argv.push_back((out / "progressive.jpg").string());
    test::WriteFileBytes(out / "ref.pnm", test::Tool(argv));
    EXPECT_TRUE(SameAsPnm(out / "ref.pnm", bitmap));
    ASSERT_GE(stages.size(), 2u);
    EXPECT_EQ(stages.front(), psStarting);
    EXPECT_EQ(stages.back(), psEnding);
    EXPECT_FALSE(bands.empty());
    for (const TRect& r : bands) {
      EXPECT_EQ(r.Left, 0);
      EXPECT_EQ(r.Right, bitmap.Width());
      EXPECT_GT(r.Height(), 3);
      EXPECT_LE(r.Bottom, bitmap.Height());
    }
  }
}

// Progress: starting and ending around every decode, compression and
// transform; running reports at most one per interval and only when the
// percent changed; an abort from the handler stops the work quietly.
TEST_F(JPEGImageTest, ProgressAndAbort) {
  const fs::path file = Made("640x480.jpg");
  struct Report {
    TProgressStage stage;
    int percent;
  };
  std::vector<Report> reports;
  auto record = [&](TObject*, TProgressStage stage, uint8_t percent, bool, const TRect&, const std::string&) {
    reports.push_back({stage, percent});
  };
  {
    auto image = LoadImage(file);
    image->OnGraphicProgress = record;
    image->Bitmap();  // well under the 500 ms
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].stage, psStarting);
    EXPECT_EQ(reports[1].stage, psEnding);
    EXPECT_EQ(reports[1].percent, 100);
  }
  TJPEGImage::ProgressIntervalMs = 0;
  reports.clear();
  {
    auto image = LoadImage(file);
    image->OnGraphicProgress = record;
    image->Bitmap();
    ASSERT_GT(reports.size(), 4u);
    int last = 0;
    for (size_t i = 1; i + 1 < reports.size(); ++i) {
      EXPECT_EQ(reports[i].stage, psRunning);
      EXPECT_NE(reports[i].percent, last);
      last = reports[i].percent;
    }
    reports.clear();
    image->Transform(4);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].stage, psStarting);
    EXPECT_EQ(reports[1].stage, psEnding);
  }
  // An abort half-way keeps the rows decoded so far and raises nothing.
  auto image = LoadImage(file);
  image->OnGraphicProgress = [](TObject*, TProgressStage stage, uint8_t percent, bool, const TRect&, const std::string&) {
    if (stage == psRunning && percent >= 50) throw EAbort();
  };
  TBitmap& partial = image->Bitmap();
  ASSERT_EQ(partial.Width(), 640);
  const QImage& pixels = partial.Handle();
  EXPECT_NE(pixels.pixel(320, 10) & 0xFFFFFF, 0u);
  EXPECT_EQ(pixels.pixel(320, 470) & 0xFFFFFF, 0u);  // never reached: black
  // An abort while compressing leaves the picture without bytes, and a save
  // to file leaves the file as it was.
  // (Progressive output makes the passes after the rows that report progress.)
  TJPEGImage fromBitmap;
  fromBitmap.Assign(&partial);
  fromBitmap.Progressive = true;
  fromBitmap.OnGraphicProgress = [](TObject*, TProgressStage stage, uint8_t, bool, const TRect&, const std::string&) {
    if (stage == psRunning) throw EAbort();
  };
  TempDir dir;
  test::WriteFileBytes(dir / "keep.jpg", "old");
  EXPECT_THROW(fromBitmap.SaveToFile((dir / "keep.jpg").string()), EAbort);
  EXPECT_TRUE(test::ReadFileBytes(dir / "keep.jpg") == "old");
  EXPECT_TRUE(fromBitmap.Data().Data.empty());
}

// Compressing a bitmap is cjpeg -baseline -quality Q byte for byte, grey
// with -grayscale and progressive with -progressive.
TEST_F(JPEGImageTest, CompressesLikeCjpeg) {
  TempDir out;
  auto decoded = LoadImage(TestData("exif-samples/gps/DSCN0021.jpg"));
  TBitmap bitmap;
  bitmap.Assign(&decoded->Bitmap());
  test::WriteFileBytes(out / "in.ppm", Ppm(bitmap));
  struct Case {
    int quality;
    bool grey, progressive;
  };
  const std::vector<Case> cases = {{1, false, false},  {50, false, false}, {90, false, false},
                                   {100, false, false}, {75, true, false},  {85, false, true}};
  std::vector<std::string> lines;
  for (size_t i = 0; i < cases.size(); ++i) {
    std::vector<std::string> argv = {"cjpeg", "-baseline", "-quality", std::to_string(cases[i].quality)};
    if (cases[i].grey) argv.push_back("-grayscale");
    if (cases[i].progressive) argv.push_back("-progressive");
    argv.insert(argv.end(), {"-outfile", (out / (std::to_string(i) + ".jpg")).string(), (out / "in.ppm").string()});
    lines.push_back(Command(argv));
  }
  ASSERT_TRUE(test::HaveTool("cjpeg"));
  RunBatch(lines, out.path());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("quality " + std::to_string(cases[i].quality));
    TJPEGImage image;
    image.Assign(&bitmap);
    EXPECT_TRUE(image.Data().Data.empty());
    EXPECT_EQ(image.Width(), bitmap.Width());
    image.Quality = static_cast<uint8_t>(cases[i].quality);
    image.GrayOutput = cases[i].grey;
    image.Progressive = cases[i].progressive;
    const std::string theirs = test::ReadFileBytes(out / (std::to_string(i) + ".jpg"));
    ASSERT_FALSE(theirs.empty());
    EXPECT_TRUE(Saved(image) == theirs);
    EXPECT_EQ(image.Data().Grayscale, cases[i].grey);
  }
  TJPEGImage empty;
  EXPECT_EQ(Saved(empty), "");
}

// A picture loaded and never decoded saves exactly its bytes: to a stream,
// to a file, in its stored form (a 32-bit count and the bytes) and through a
// model file.
TEST_F(JPEGImageTest, NeverDecodedKeepsItsBytes) {
  const fs::path file = TestData("exif-samples/camera/Canon_40D.jpg");
  const std::string bytes = test::ReadFileBytes(file);
  auto image = LoadImage(file);
  EXPECT_TRUE(Saved(*image) == bytes);
  EXPECT_FALSE(image->HasBitmap());
  EXPECT_EQ(image->Width(), 100);
  EXPECT_EQ(image->Height(), 68);
  TempDir dir;
  image->SaveToFile((dir / "copy.jpg").string());
  EXPECT_TRUE(test::ReadFileBytes(dir / "copy.jpg") == bytes);

  std::ostringstream stored;
  image->WriteData(stored);
  const auto n = static_cast<uint32_t>(bytes.size());
  const std::string count = {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                             static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)};
  EXPECT_TRUE(stored.str() == count + bytes);
  TJPEGImage emptyImage;
  std::ostringstream none;
  emptyImage.WriteData(none);
  EXPECT_EQ(none.str(), std::string(4, '\0'));
  std::istringstream cut(count + bytes.substr(0, 100));
  EXPECT_THROW(emptyImage.ReadData(cut), EInvalidGraphic);

  TPicture picture;
  picture.SetGraphic(image.get());
  ASSERT_STREQ(picture.GetGraphic()->ClassName(), "TJPEGImage");
  EXPECT_TRUE(picture.SaveToBytes() == std::string("\x0ATJPEGImage", 11) + count + bytes);

  test::ScopedHome home;
  auto model = Make<TPictureModel>();
  TPictureHolder* resource = model->Resources->Add();
  resource->Picture->SetGraphic(image.get());
  model->SaveToFile((dir / "pictures.ztf").string(), true);
  auto back = Make<TPictureModel>();
  back->LoadFromFile((dir / "pictures.ztf").string(), true);
  ASSERT_EQ(back->Resources->Count(), 1);
  auto* again = dynamic_cast<TJPEGImage*>(back->Resources->GetItem(0)->Picture->GetGraphic());
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(Saved(*again) == bytes);
  EXPECT_EQ(again->Width(), 100);
}

// Sizes before and after decoding at an eighth; the size cannot be set.
TEST_F(JPEGImageTest, SizesAndScale) {
  auto image = LoadImage(Made("640x480.jpg"));
  int changes = 0;
  image->OnChange = [&](TObject*) { ++changes; };
  image->SetScale(jsEighth);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(image->Width(), 80);
  EXPECT_EQ(image->Height(), 60);
  image->Bitmap();  // the first decode also tells of the new palette
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(image->Width(), 80);
  EXPECT_EQ(image->Height(), 60);
  image->SetScale(jsEighth);
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(image->HasBitmap());
  image->SetScale(jsFullSize);
  EXPECT_FALSE(image->HasBitmap());
  EXPECT_EQ(image->Width(), 640);
  EXPECT_EQ(image->Height(), 480);
  for (auto set : {&TJPEGImage::SetWidth, &TJPEGImage::SetHeight})
    test::ExpectErrorText<EInvalidGraphicOperation>([&] { ((*image).*set)(10); }, "Cannot change the size of a JPEG image");
  // Any setting that changes what decoding gives drops the bitmap.
  image->Bitmap();
  image->GrayOutput = true;
  EXPECT_EQ(image->Bitmap().GetPixelFormat(), TPixelFormat::pf8bit);
}

// Corrupt data raises "JPEG error #N" with libjpeg's message number, when
// loading, decoding and transforming; a failed transform keeps the bytes.
TEST_F(JPEGImageTest, LibjpegErrorNumbers) {
  auto load = [](const std::string& bytes) {
    TJPEGImage image;
    std::istringstream in(bytes);
    image.LoadFromStream(in);
  };
  const std::string png = test::ReadFileBytes(TestData("exiftool/PNG.png"));
  test::ExpectErrorText<EJPEG>([&] { load(png); }, ("JPEG error #" + std::to_string(JERR_NO_SOI)).c_str());
  const std::string good = test::ReadFileBytes(Made("progressive.jpg"));
  test::ExpectErrorText<EJPEG>([&] { load(good.substr(0, 2)); },
                               ("JPEG error #" + std::to_string(JERR_NO_IMAGE)).c_str());
  try {
    load(png);
  } catch (const EJPEG& e) {
    EXPECT_EQ(e.ErrorCode, JERR_NO_SOI);
  }

  // A later scan of the progressive file names a component that does not exist.
  std::string bad = good;
  const size_t first = bad.find("\xFF\xDA");
  const size_t second = bad.find("\xFF\xDA", first + 2);
  ASSERT_NE(second, std::string::npos);
  bad[second + 5] = 99;  // the first component selector of that scan
  TJPEGImage image;
  std::istringstream in(bad);
  image.LoadFromStream(in);  // the header is sound
  const std::string expected = "JPEG error #" + std::to_string(JERR_BAD_COMPONENT_ID);
  test::ExpectErrorText<EJPEG>([&] { image.Transform(4); }, expected.c_str());
  EXPECT_TRUE(image.Data().Data == bad);
  EXPECT_EQ(image.Width(), 640);
  test::ExpectErrorText<EJPEG>([&] { image.Bitmap(); }, expected.c_str());
  // The camera file cut short or damaged inside its data decodes and turns
  // with warnings only.
  auto damaged = LoadImage(TestData("exif-samples/camera/corrupted.jpg"));
  EXPECT_NO_THROW(damaged->Transform(5));

  // Too large a header is refused before anything of its size is made.
  const int64_t limit = RasterImage::kMaxPixels;
  RasterImage::kMaxPixels = 640 * 479;
  auto large = LoadImage(Made("640x480.jpg"));
  EXPECT_THROW(large->Bitmap(), EInvalidGraphic);
  EXPECT_THROW(large->Transform(4), EInvalidGraphic);
  RasterImage::kMaxPixels = limit;
}

// Assigning shares the bytes; a bitmap decoded another way is not copied; a
// TBitmap receives the decoded pixels; Equals compares the bytes.
TEST_F(JPEGImageTest, AssignAndEquals) {
  auto a = LoadImage(Made("640x480.jpg"));
  a->SetScale(jsHalf);
  a->Bitmap();
  TJPEGImage b;
  b.Assign(a.get());
  EXPECT_EQ(&a->Data(), &b.Data());
  EXPECT_FALSE(b.HasBitmap());  // b decodes at full size
  EXPECT_TRUE(b.Equals(a.get()));
  b.SetScale(jsHalf);
  b.Assign(a.get());
  EXPECT_TRUE(b.HasBitmap());
  b.Transform(5);
  EXPECT_FALSE(b.Equals(a.get()));
  EXPECT_NE(&a->Data(), &b.Data());
  TJpegGraphic other;
  EXPECT_FALSE(a->Equals(&other));

  TBitmap bitmap;
  a->AssignTo(&bitmap);
  EXPECT_EQ(bitmap.Width(), 320);
  EXPECT_TRUE(bitmap.Image == a->Bitmap().Image);
  TJPEGImage fromBitmap, copy;
  fromBitmap.Assign(&bitmap);
  copy.Assign(&fromBitmap);
  EXPECT_TRUE(copy.Equals(&fromBitmap));  // both share empty data
  EXPECT_EQ(Saved(copy).substr(0, 2), "\xFF\xD8");
  EXPECT_TRUE(fromBitmap.Data().Data.empty());  // compressing one did not fill the other's data
  TDibGraphic dib;
  EXPECT_THROW(a->AssignTo(&dib), EConvertError);
}

// Drawing stretches the decoded bitmap; the bitmap container takes the
// picture through drawing; the clipboard goes through the bitmap; a bitmap
// given to a picture is its content until compressed, whatever the scale.
TEST_F(JPEGImageTest, DrawClipboardAndGivenBitmaps) {
  EXPECT_FALSE(TJPEGImage::DefaultEightBitOutput());  // no palette screens here
  auto image = LoadImage(Made("640x480.jpg"));
  EXPECT_FALSE(image->EightBitOutput);
  const std::vector<uint32_t> decoded = BitmapPixels(image->Bitmap());
  TDibGraphic dib;
  dib.Assign(image.get());
  EXPECT_EQ(test::Pixels(dib), decoded);
  QImage target(320, 240, QImage::Format_RGB32);
  {
    TCanvas canvas(&target);
    image->Draw(canvas, TRect{0, 0, 320, 240});
    canvas.Flush();
  }
  EXPECT_EQ(target.pixel(0, 0) & 0xFFFFFF, decoded[0]);

  uint16_t format = 0;
  QImage data;
  const TLogPalette* palette = nullptr;
  image->SaveToClipboardFormat(format, data, palette);
  EXPECT_EQ(format, CF_BITMAP);
  EXPECT_TRUE(data == image->Bitmap().Image);
  EXPECT_EQ(palette, nullptr);
  TJPEGImage pasted;
  pasted.LoadFromClipboardFormat(CF_BITMAP, &data, nullptr);
  EXPECT_TRUE(pasted.Data().Data.empty());
  EXPECT_EQ(pasted.Width(), 640);
  test::ExpectErrorText<EInvalidGraphic>([&] { pasted.LoadFromClipboardFormat(9, &data, nullptr); },
                                         "Unknown clipboard format, 9");
  pasted.SetScale(jsHalf);
  pasted.SetPerformance(jpBestSpeed);
  EXPECT_FALSE(pasted.Empty());
  EXPECT_EQ(pasted.Width(), 640);
  EXPECT_TRUE(pasted.Bitmap().Image == data);
  pasted.JPEGNeeded();
  EXPECT_FALSE(pasted.Data().Data.empty());
  EXPECT_EQ(pasted.Data().Width, 640);
}

}  // namespace
}  // namespace trovisk
