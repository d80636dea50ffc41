// The libjpeg shim against the libjpeg tools: decodes must equal djpeg's,
// encodes cjpeg's.

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "ImagingTestHelpers.h"
#include "imaging/JpegCodec.h"

namespace trovisk {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// The samples lie row after row without padding, the same layout as the body of a PNM file, so the
// two can be compared as plain strings.
struct Decoded {
  int width = 0, height = 0, components = 0, warnings = 0;
  std::string samples;
};

// The decoded samples against a PGM or PPM that djpeg wrote, byte for byte.
::testing::AssertionResult SameAsPnm(const Decoded& d, const std::string& pnm) {
  std::istringstream in(pnm);
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  in >> magic >> width >> height >> maxval;
  // Exactly one whitespace character separates the header from the samples. Skipping more would
  // swallow leading samples that happen to have the value of a space or a line feed.
  in.get();
  const int components = magic == "P6" ? 3 : 1;
  if (width != d.width || height != d.height || components != d.components)
    return ::testing::AssertionFailure() << "djpeg gives " << magic << " " << width << "x" << height;
  const std::string data = pnm.substr(static_cast<size_t>(in.tellg()));
  if (data == d.samples) return ::testing::AssertionSuccess();
  // Finds the first differing sample for the message. If one side is merely shorter, the loop
  // stops at its length.
  size_t at = 0;
  while (at < data.size() && at < d.samples.size() && data[at] == d.samples[at]) ++at;
  return ::testing::AssertionFailure() << "first difference at sample " << at << " of " << data.size();
}

// The decoder is driven in a fixed order: header, start, every scanline from the top, finish. The
// header has to come first because the output colour space depends on the source's: grey stays
// grey with one component, anything else becomes RGB, matching the choice between PGM and PPM that
// djpeg makes with -pnm.
Decoded Decode(const std::string& bytes) {
  JpegMemoryReader reader(bytes.data(), bytes.size());
  JpegDecoder decoder(reader);
  decoder.ReadHeader();
  bool grey = decoder.SourceColorSpace() == JpegColorSpace::Grayscale;
  decoder.Start(grey ? JpegColorSpace::Grayscale : JpegColorSpace::Rgb);
  Decoded d;
  d.width = decoder.OutputWidth();
  d.height = decoder.OutputHeight();
  d.components = decoder.OutputComponents();
  const size_t rowBytes = static_cast<size_t>(d.width) * d.components;
  d.samples.resize(rowBytes * d.height);
  for (int y = 0; y < d.height; ++y) decoder.ReadScanline(reinterpret_cast<uint8_t*>(d.samples.data()) + y * rowBytes);
  decoder.Finish();
  // Read after Finish, so that damage met anywhere in the stream is included.
  d.warnings = decoder.Warnings();
  return d;
}

// The kinds of JPEG that matter, made by cjpeg from a camera picture, and
// camera files as they are (one of them cut short by its camera).
TEST(JpegCodec, DecodesLikeDjpeg) {
  TempDir dir;
  const auto camera = test::TestData("exif-samples/gps/DSCN0010.jpg");
  // One decoded camera picture is the common source, so the files made from it differ only in
  // their coding options.
  test::WriteFileBytes(dir / "src.ppm", test::Tool({"djpeg", "-ppm", camera.string()}));
  struct Case {
    std::string name;
    std::vector<std::string> cjpeg;
  };
  const std::vector<Case> made = {
      {"baseline.jpg", {"-baseline", "-quality", "85"}},
      {"progressive.jpg", {"-progressive", "-quality", "90"}},
      {"grey.jpg", {"-grayscale", "-quality", "80"}},
      {"422.jpg", {"-sample", "2x1", "-quality", "75"}},
      {"420.jpg", {"-sample", "2x2", "-quality", "75"}},
      {"restart.jpg", {"-restart", "1", "-quality", "70"}},
      {"restart-blocks.jpg", {"-restart", "5B", "-sample", "2x1"}},
      {"optimized.jpg", {"-optimize", "-quality", "95"}},
  };
  std::vector<fs::path> files;
  for (const Case& c : made) {
    std::vector<std::string> argv = {"cjpeg"};
    argv.insert(argv.end(), c.cjpeg.begin(), c.cjpeg.end());
    argv.insert(argv.end(), {"-outfile", (dir / c.name).string(), (dir / "src.ppm").string()});
    test::Tool(argv);
    files.push_back(dir / c.name);
  }
  for (const char* name : {"exif-samples/gps/DSCN0010.jpg", "exif-samples/camera/Canon_40D.jpg", "exiftool/Canon.jpg",
                           "exif-samples/invalid/image01713.jpg", "exif-samples/camera/corrupted.jpg"})
    files.push_back(test::TestData(name));
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    Decoded d = Decode(test::ReadFileBytes(file));
    // djpeg ends with a non-zero status when it had to warn about damaged data, but it still
    // writes the picture. That output is the reference for the damaged files too.
    EXPECT_TRUE(SameAsPnm(d, test::Tool({"djpeg", "-pnm", file.string()}, true)));
  }
}

// A file cut short loads as far as it goes, exactly as djpeg shows it, with
// the damage counted as warnings.
TEST(JpegCodec, TruncatedFileDecodesWhatIsThere) {
  TempDir dir;
  const std::string whole = test::ReadFileBytes(test::TestData("exif-samples/gps/DSCN0010.jpg"));
  // The last fraction removes only the tail of the file, including the end marker, and even that
  // has to be counted as a warning.
  for (double fraction : {0.3, 0.75, 0.999}) {
    SCOPED_TRACE(fraction);
    std::string cut = whole.substr(0, static_cast<size_t>(whole.size() * fraction));
    test::WriteFileBytes(dir / "cut.jpg", cut);
    Decoded d = Decode(cut);
    EXPECT_GT(d.warnings, 0);
    EXPECT_TRUE(SameAsPnm(d, test::Tool({"djpeg", "-ppm", (dir / "cut.jpg").string()}, true)));
  }
}

// Fatal errors come back as exceptions with libjpeg's own text, never as an
// exit of the process.
TEST(JpegCodec, FatalErrorsCarryLibjpegMessage) {
  const std::string whole = test::ReadFileBytes(test::TestData("exiftool/Canon.jpg"));
  struct Case {
    std::string bytes;
    std::string message;
  };
  // An empty message means that the exact text is left open and only has to be non-empty. The
  // numbers in the second message are the first two bytes of the input, G and I.
  const std::vector<Case> cases = {
      {"", "Empty input file"},
      {"GIF89a not a jpeg at all", "Not a JPEG file: starts with 0x47 0x49"},
      {whole.substr(0, 300), ""},  // cut inside the header
      {std::string("\xFF\xD8\xFF\xD9", 4), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    try {
      // Only JpegLibraryError is caught below; any other exception type leaves the loop and fails
      // the test.
      Decode(c.bytes);
      ADD_FAILURE() << "no error";
    } catch (const JpegLibraryError& e) {
      if (!c.message.empty()) {
        EXPECT_EQ(std::string(e.what()), c.message);
      }
      EXPECT_FALSE(std::string(e.what()).empty());
    }
  }
}

// An exception of the byte reader crosses the C frames intact.
TEST(JpegCodec, ReaderExceptionPassesThrough) {
  // The reader is called from within libjpeg's C code, so its exception has to be carried past
  // those frames and arrive with its original type, not turned into a library error.
  struct Failing : JpegByteReader {
    size_t Read(uint8_t*, size_t) override { throw std::out_of_range("disk gone"); }
  } reader;
  JpegDecoder decoder(reader);
  EXPECT_THROW(decoder.ReadHeader(), std::out_of_range);
  // The different type shows that the reader is not simply asked again, since it would throw
  // out_of_range once more.
  EXPECT_THROW(decoder.ReadHeader(), JpegLibraryError);  // the decoder stays failed
}

// From the quantisation tables on, our stream equals cjpeg -baseline
// -quality Q; only the JFIF density before them differs.
TEST(JpegCodec, EncodesLikeCjpeg) {
  TempDir dir;
  const std::string ppm = test::Tool({"djpeg", "-ppm", test::TestData("exif-samples/camera/Canon_40D.jpg").string()});
  test::WriteFileBytes(dir / "src.ppm", ppm);
  // The grey source covers encoding with one component; the others have three.
  const std::string pgm = test::Tool({"djpeg", "-grayscale", "-pnm", test::TestData("exif-samples/camera/Canon_40D.jpg").string()});
  test::WriteFileBytes(dir / "src.pgm", pgm);
  struct Case {
    std::string source;
    int quality;
    bool progressive, optimize;
  };
  // Quality 0 is the lower edge, which libjpeg treats as 1. Table entries are then scaled by 50,
  // so 16 would become 800; baseline coding limits entries to 255, and both encoders have to apply
  // that limit to agree.
  const std::vector<Case> cases = {{"src.ppm", 0, false, false},  {"src.ppm", 50, false, false},
                                   {"src.ppm", 80, false, false}, {"src.ppm", 100, false, false},
                                   {"src.pgm", 75, false, false}, {"src.ppm", 85, true, false},
                                   {"src.ppm", 60, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " " + std::to_string(c.quality));
    std::string input = test::ReadFileBytes(dir / c.source);
    int comps = 0;
    test::ReferencePixels pixels = test::PnmPixels(input, &comps);
    JpegStringWriter writer;
    JpegEncoder encoder(writer);
    JpegEncodeParams params;
    params.width = pixels.width;
    params.height = pixels.height;
    params.components = comps;
    // A density of our own choosing makes the JFIF header differ from cjpeg's on purpose, which is
    // why the comparison starts later in the stream.
    params.xDensity = params.yDensity = 240;
    params.quality = c.quality;
    params.progressive = c.progressive;
    params.optimizeCoding = c.optimize;
    encoder.Start(params);
    // What remains of the file after subtracting the samples is the length of the PNM header, so
    // rows can be passed straight from the file's bytes.
    size_t header = input.size() - static_cast<size_t>(pixels.width) * pixels.height * comps;
    for (int y = 0; y < pixels.height; ++y)
      encoder.WriteScanline(reinterpret_cast<const uint8_t*>(input.data() + header + size_t(y) * pixels.width * comps));
    encoder.Finish();

    std::vector<std::string> argv = {"cjpeg", "-baseline", "-quality", std::to_string(c.quality)};
    if (c.progressive) argv.push_back("-progressive");
    if (c.optimize) argv.push_back("-optimize");
    argv.push_back((dir / c.source).string());
    const std::string reference = test::Tool(argv);
    // FF DB is the marker that opens a quantisation table.
    size_t ours = writer.bytes.find("\xFF\xDB"), theirs = reference.find("\xFF\xDB");
    ASSERT_NE(ours, std::string::npos);
    ASSERT_NE(theirs, std::string::npos);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both binary streams in full.
    EXPECT_TRUE(writer.bytes.substr(ours) == reference.substr(theirs)) << "streams differ";
    // Equal offsets show that the part before the tables has the same length, so no extra segment
    // was written there.
    EXPECT_EQ(ours, theirs);
  }
}

}  // namespace
}  // namespace trovisk
