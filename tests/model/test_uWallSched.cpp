// The domain unit's picture routines: colour masks, embedded JPEG pictures
// inside other bytes (camera files set in padding, their Exif thumbnails as
// exiftool extracts them), placeholders and centred text drawn offscreen,
// the non-image formats, and the routines on two threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <future>
#include <sstream>
#include <thread>

#include "common/Poll.h"
#include "common/TestSupport.h"
#include "model/CardReaderVolumes.h"
#include "foundation/omPublicDates.h"
#include "foundation/omPublicFiles.h"
#include "foundation/uPublic.h"
#include "imaging/EnJpgGr.h"
#include "imaging/ImagingTestHelpers.h"
#include "model/ModelTestSupport.h"
#include "model/uWallSched.h"
#include "platform/Volumes.h"

namespace trovisk {
namespace {

using test::TestData;

const std::string kMarker("\xFF\xD8\xFF", 3);

// ---- colour masks ----

TEST(ColorMask, MarksColoursWithinTheTolerance) {
  // Base colour red 200, green 100, blue 25: 10 % of each is 20, 10 and 3
  // (2.5 rounds away from zero), the edges included.
  const TColor base = RGBColor(200, 100, 25);
  struct Case {
    uint8_t r, g, b;
    bool at0, at10;
  } cases[] = {
      {200, 100, 25, true, true},  {220, 110, 28, false, true}, {180, 90, 22, false, true},
      {221, 100, 25, false, false}, {200, 89, 25, false, false}, {200, 100, 29, false, false},
      {200, 100, 21, false, false}, {0, 0, 0, false, false},     {255, 255, 255, false, false},
  };
  TDibGraphic bitmap;
  const int n = static_cast<int>(std::size(cases));
  bitmap.NewImage(n, 2, ifTrueColor, nullptr, 0, 0);
  for (int x = 0; x < n; ++x)
    for (int y = 0; y < 2; ++y) bitmap.SetPixel(x, y, PackRgb(cases[x].r, cases[x].g, cases[x].b));
  for (int tolerance : {0, 10}) {
    SCOPED_TRACE(tolerance);
    TColorMask mask;
    BuildColorMask(bitmap, base, mask, tolerance);
    ASSERT_EQ(mask.size(), static_cast<size_t>(n));
    for (int x = 0; x < n; ++x) {
      ASSERT_EQ(mask[x].size(), 2u);
      for (int y = 0; y < 2; ++y) EXPECT_EQ(mask[x][y], tolerance ? cases[x].at10 : cases[x].at0) << x;
    }
  }

  // A system colour is resolved; a palette bitmap becomes true colour first.
  TDibGraphic palette;
  palette.NewImage(3, 1, ifColor256, nullptr, 0, 0);
  palette.SetPixelIndex(0, 0, 0);
  palette.SetPixelIndex(1, 0, 255);
  palette.SetPixelIndex(2, 0, 0);
  const uint32_t first = palette.GetPixel(0, 0);
  const TColor system = ColorToRGBValue(clBtnFace);
  TColorMask mask;
  BuildColorMask(palette, RGBColor(first >> 16, (first >> 8) & 0xFF, first & 0xFF), mask, 0);
  EXPECT_EQ(palette.ImageFormat, ifTrueColor);
  EXPECT_EQ(palette.GetPixel(0, 0), first);
  EXPECT_EQ(mask, (TColorMask{{true}, {palette.GetPixel(1, 0) == first}, {true}}));
  palette.SetPixel(1, 0, PackRgb(GetRValue(system), GetGValue(system), GetBValue(system)));
  BuildColorMask(palette, clBtnFace, mask, 0);
  EXPECT_TRUE(mask[1][0]);

  // The marked pixels of the source replace the target's, nothing else.
  TDibGraphic target, source;
  target.NewImage(n, 2, ifTrueColor, nullptr, 0, 0);
  source.NewImage(n, 2, ifTrueColor, nullptr, 0, 0);
  target.Fill(0x000000);
  source.Fill(0x0A0B0C);
  BuildColorMask(bitmap, base, mask, 10);
  CopyMaskedPixels(target, source, mask);
  for (int x = 0; x < n; ++x)
    for (int y = 0; y < 2; ++y) EXPECT_EQ(target.GetPixel(x, y), cases[x].at10 ? 0x0A0B0Cu : 0u) << x;
}

// ---- embedded JPEG pictures ----

struct Layout {
  std::string bytes;
  std::vector<int64_t> at;  // where each piece starts
};

// Pieces set one after another with padding before, between and after.
Layout InPadding(const std::vector<std::string>& Pieces, size_t Gap = 3000) {
  Layout l;
  unsigned seed = 7;
  for (const std::string& piece : Pieces) {
    l.bytes += test::Padding(Gap, seed++);
    l.at.push_back(static_cast<int64_t>(l.bytes.size()));
    l.bytes += piece;
  }
  l.bytes += test::Padding(Gap, seed);
  return l;
}

struct Found {
  bool ok = false;
  int64_t start = 0, end = 0;
};

Found Search(const std::string& Bytes, TGraphic* Graphic, int64_t MinPixels = 0, int64_t MaxPixels = 0,
             bool Backwards = false, int64_t MinSize = -1, int64_t MaxSize = -1, int64_t Limit = 0,
             int64_t Start = -1) {
  std::istringstream in(Bytes);
  Found f;
  f.start = Start;
  f.ok = FindEmbeddedJpeg(in, f.start, f.end, Graphic, MinPixels, MaxPixels, Backwards, MinSize, MaxSize, Limit,
                          kMarker);
  return f;
}

// A candidate of exactly Length bytes: the start marker, filler, the end marker.
std::string Candidate(size_t Length) { return kMarker + test::Padding(Length - 5, 11) + "\xFF\xD9"; }

std::string CameraFile(const std::string& Name) { return test::ReadFileBytes(TestData("exif-samples/" + Name)); }

std::string Thumbnail(const std::string& Name) {
  return test::ToolOutput("thumb " + Name, {"exiftool", "-b", "-ThumbnailImage", TestData("exif-samples/" + Name).string()});
}

// The photograph without any metadata (so no nested thumbnail), as jpegtran copies it.
std::string Stripped(const std::string& Name, const std::string& Turn = {}) {
  std::vector<std::string> argv{"jpegtran", "-copy", "none"};
  if (!Turn.empty()) argv.insert(argv.end(), {"-rotate", Turn, "-trim"});
  argv.insert(argv.end(), {"-outfile", "{out}", TestData("exif-samples/" + Name).string()});
  return test::MadeFile("stripped " + Name + Turn + ".jpg", argv);
}

const char* const kCameraFiles[] = {"camera/Canon_40D.jpg", "camera/Nikon_D70.jpg", "camera/Pentax_K10D.jpg",
                                    "camera/Nikon_COOLPIX_P1.jpg", "gps/DSCN0010.jpg"};

TEST(EmbeddedJpeg, CameraThumbnailsAreTheNestedCandidates) {
  for (const char* name : kCameraFiles) {
    SCOPED_TRACE(name);
    const std::string file = CameraFile(name), thumb = Thumbnail(name);
    ASSERT_GT(thumb.size(), 1024u);
    const Layout l = InPadding({file});
    // Without a graphic: the candidate's bytes are the thumbnail, byte for byte.
    Found f = Search(l.bytes, nullptr);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(l.bytes.substr(f.start, f.end - f.start), thumb);
    EXPECT_EQ(f.start, l.at[0] + static_cast<int64_t>(file.find(thumb)));
    // Decoded: the pixels djpeg gives for the extracted thumbnail.
    TJpegGraphic graphic;
    f = Search(l.bytes, &graphic);
    ASSERT_TRUE(f.ok);
    test::TempDir dir;
    test::WriteFileBytes(dir / "thumb.jpg", thumb);
    const test::ReferencePixels expected = test::PnmPixels(test::Tool({"djpeg", (dir / "thumb.jpg").string()}));
    EXPECT_TRUE(test::SamePixels(expected, graphic.Width(), graphic.Height(), test::Pixels(graphic)));
  }
}

TEST(EmbeddedJpeg, CandidatesLongerThan1024BytesWithinTheSizes) {
  struct Case {
    size_t length;
    int64_t minSize, maxSize;
    bool found;
  } cases[] = {
      {1024, -1, -1, false}, {1025, -1, -1, true},   {1025, 1025, 1025, true}, {1025, 1026, -1, false},
      {2000, -1, 1999, false}, {2000, 0, 2000, true}, {8388608, -1, -1, true}, {8388609, -1, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const Layout l = InPadding({Candidate(c.length)});
    const Found f = Search(l.bytes, nullptr, 0, 0, false, c.minSize, c.maxSize);
    EXPECT_EQ(f.ok, c.found);
    if (c.found) {
      EXPECT_EQ(f.start, l.at[0]);
      EXPECT_EQ(f.end, l.at[0] + static_cast<int64_t>(c.length));
    }
  }
  // A start marker without an end marker runs to the end of the stream.
  const std::string open = test::Padding(100, 1) + kMarker + test::Padding(2000, 2);
  const Found f = Search(open, nullptr);
  EXPECT_TRUE(f.ok);
  EXPECT_EQ(f.start, 100);
  EXPECT_EQ(f.end, static_cast<int64_t>(open.size()));
  // Nothing to find.
  EXPECT_FALSE(Search(test::Padding(50000, 3), nullptr).ok);
  EXPECT_FALSE(Search(test::Padding(50000, 3), nullptr, 0, 0, true).ok);
  EXPECT_FALSE(Search("", nullptr).ok);
}

TEST(EmbeddedJpeg, ThumbnailRejectedByPixelsAndTheSearchGoesOn) {
  // DSCN0010's 160 x 120 thumbnail falls short of 307,200 pixels; the
  // 640 x 480 photograph after it has them.
  const std::string camera = CameraFile("gps/DSCN0010.jpg"), plain = Stripped("gps/DSCN0010.jpg");
  const Layout l = InPadding({camera, plain});
  TJpegGraphic graphic;
  Found f = Search(l.bytes, &graphic);
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(graphic.Width(), 160);
  f = Search(l.bytes, &graphic, 307200);
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.start, l.at[1]);
  EXPECT_EQ(f.end, l.at[1] + static_cast<int64_t>(plain.size()));
  EXPECT_EQ(graphic.Width(), 640);
  EXPECT_EQ(graphic.Height(), 480);
  // One pixel more than the photograph has: nothing.
  EXPECT_FALSE(Search(l.bytes, &graphic, 307201).ok);
}

TEST(EmbeddedJpeg, MoreThanTheLargestPixelCountOnlyWhenWiderThan2800) {
  // A noisy wide preview, larger than the in-memory copy threshold so that it is
  // decoded straight from the stream, and the same turned upright.
  const std::string wide = test::MadeFile(
      "wide.jpg", {"convert", "-size", "2900x120", "xc:", "+noise", "Random", "-quality", "98", "{out}"});
  const std::string tall = test::MadeFile(
      "tall.jpg", {"convert", "-size", "2700x130", "xc:", "+noise", "Random", "-quality", "98", "{out}"});
  ASSERT_GT(wide.size(), 364544u);
  struct Case {
    const std::string* bytes;
    int64_t maxPixels;
    bool found;
  } cases[] = {
      {&wide, 100000, true},   // 348,000 pixels, 2,900 wide
      {&tall, 100000, false},  // 351,000 pixels, 2,700 wide
      {&tall, 351000, true},   // at most the largest count
      {&tall, 0, true},        // no largest count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxPixels);
    const Layout l = InPadding({*c.bytes});
    TJpegGraphic graphic;
    const Found f = Search(l.bytes, &graphic, 1, c.maxPixels);
    EXPECT_EQ(f.ok, c.found);
    if (!c.found) continue;
    EXPECT_EQ(f.start, l.at[0]);
    test::TempDir dir;
    test::WriteFileBytes(dir / "p.jpg", *c.bytes);
    const test::ReferencePixels expected = test::PnmPixels(test::Tool({"djpeg", (dir / "p.jpg").string()}));
    EXPECT_TRUE(test::SamePixels(expected, graphic.Width(), graphic.Height(), test::Pixels(graphic)));
  }
}

// Runs Body with a deadline: a search that never ends fails the test instead
// of hanging the suite.
template <class F>
void WithDeadline(F Body) {
  auto done = std::async(std::launch::async, Body);
  if (done.wait_for(test::kPollCeiling) != std::future_status::ready) {
    ADD_FAILURE() << "the search did not end";
    std::_Exit(1);
  }
  done.get();
}

TEST(EmbeddedJpeg, BackwardSearchesEnd) {
  const std::string camera = CameraFile("gps/DSCN0010.jpg"), plain = Stripped("gps/DSCN0010.jpg");
  const std::string damaged = Candidate(3000);
  // Near the start (within the first search window) and far from it.
  for (size_t gap : {size_t{200}, size_t{30000}}) {
    SCOPED_TRACE(gap);
    const Layout l = InPadding({plain, camera, damaged}, gap);
    WithDeadline([&] {
      TJpegGraphic graphic;
      // Every candidate decoded and rejected: the search ends without one.
      EXPECT_FALSE(Search(l.bytes, &graphic, 10000000, 0, true).ok);
      // The damaged one at the end fails; the camera file's thumbnail is the last good one.
      Found f = Search(l.bytes, &graphic, 0, 0, true);
      ASSERT_TRUE(f.ok);
      EXPECT_EQ(f.start, l.at[1] + static_cast<int64_t>(camera.find(Thumbnail("gps/DSCN0010.jpg"))));
      EXPECT_EQ(graphic.Width(), 160);
      // The thumbnail too small: the photograph before the camera file.
      f = Search(l.bytes, &graphic, 300000, 0, true);
      ASSERT_TRUE(f.ok);
      EXPECT_EQ(f.start, l.at[0]);
      EXPECT_EQ(graphic.Width(), 640);
      // Rejected by size only: the search ends too.
      EXPECT_FALSE(Search(l.bytes, nullptr, 0, 0, true, -1, 1100).ok);
    });
  }
}

TEST(EmbeddedJpeg, DamagedCandidatesAndTheSearchLimit) {
  const std::string plain = Stripped("camera/Canon_40D.jpg");
  const Layout l = InPadding({Candidate(3000), plain});
  TJpegGraphic graphic;
  // A candidate that does not decode fails its attempt; the next is taken.
  Found f = Search(l.bytes, &graphic);
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.start, l.at[1]);
  // Without a graphic nothing is decoded, so the first candidate counts.
  f = Search(l.bytes, nullptr);
  EXPECT_EQ(f.start, l.at[0]);
  // The limit ends the search once a failed attempt leaves the start
  // position beyond it: a candidate too short moves it to its end, one that
  // does not decode leaves it at its own start.
  const Layout limited = InPadding({Candidate(500), plain});
  EXPECT_FALSE(Search(limited.bytes, &graphic, 0, 0, false, -1, -1, limited.at[0] + 100).ok);
  EXPECT_TRUE(Search(limited.bytes, &graphic, 0, 0, false, -1, -1, limited.at[1]).ok);
  EXPECT_TRUE(Search(l.bytes, &graphic, 0, 0, false, -1, -1, l.at[0] + 100).ok);
  // A start position given: candidates before it are not seen.
  f = Search(l.bytes, nullptr, 0, 0, false, -1, -1, 0, l.at[0] + 10);
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.start, l.at[1]);
  // A graphic of another class gets the picture through a JPEG decoder.
  TDibGraphic other;
  f = Search(l.bytes, &other);
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(other.Width(), 100);
  EXPECT_EQ(other.Height(), 68);
}

// ---- bitmaps and text ----

bool IsRed(uint32_t c) { return (c >> 16) > 200 && ((c >> 8) & 0xFF) < 60 && (c & 0xFF) < 60; }
bool IsDark(uint32_t c) { return (c >> 16) < 128 && ((c >> 8) & 0xFF) < 128 && (c & 0xFF) < 128; }

TEST(Placeholder, CrossedOutPictureWithItsText) {
  test::GuiApp();
  for (auto [w, h, text] : {std::tuple{100, 100, "missing"}, std::tuple{160, 120, "invalid size"}}) {
    SCOPED_TRACE(text);
    TDibGraphic bitmap;
    bitmap.NewImage(10, 10, ifColor256, nullptr, 0, 0);
    DrawPlaceholder(bitmap, w, h, text);
    ASSERT_EQ(bitmap.Width(), w);
    ASSERT_EQ(bitmap.Height(), h);
    EXPECT_EQ(bitmap.ImageFormat, ifTrueColor);
    // Both diagonals in red, 3 pixels wide.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{w - 1, 0}, std::pair{0, h - 1}, std::pair{w - 1, h - 1}})
      EXPECT_TRUE(IsRed(bitmap.GetPixel(x, y))) << x << "," << y;
    const int row = h * 3 / 4, onLine = w * 3 / 4;
    int red = 0;
    for (int x = onLine - 6; x <= onLine + 6; ++x) red += IsRed(bitmap.GetPixel(x, row));
    EXPECT_GE(red, 3);
    EXPECT_LE(red, 5);
    EXPECT_EQ(bitmap.GetPixel(w / 2, h * 3 / 4), 0xFFFFFFu);  // between the lines: white
    // The text at the top, centred: its dark pixels lie in the top rows around the middle.
    TDibGraphic probe;
    probe.NewImage(1, 1, ifTrueColor, nullptr, 0, 0);
    const int textWidth = probe.Canvas()->TextWidth(text);
    const int left = static_cast<int>(std::lround(w / 2.0 - textWidth / 2.0));
    int firstDark = w, lastDark = -1, lowest = 0;
    for (int y = 0; y < h / 2; ++y)
      for (int x = 0; x < w; ++x)
        if (IsDark(bitmap.GetPixel(x, y))) {
          firstDark = std::min(firstDark, x);
          lastDark = std::max(lastDark, x);
          lowest = std::max(lowest, y);
        }
    ASSERT_GE(lastDark, 0) << "no text";
    EXPECT_NEAR(firstDark, left, 3);
    EXPECT_NEAR(lastDark, left + textWidth, 3);
    EXPECT_LT(lowest, probe.Canvas()->TextHeight(text) + 2);
  }
}

TEST(CenteredText, MarginReturnedAndNothingDrawnOutsideItsBox) {
  test::GuiApp();
  TDibGraphic bitmap;
  bitmap.NewImage(200, 60, ifTrueColor, nullptr, 0, 0);
  bitmap.Fill(0xFFFFFF);
  TCanvas& canvas = *bitmap.Canvas();
  canvas.Font.setPixelSize(14);
  const std::string text = "Wide text";
  const int width = canvas.TextWidth(text), height = canvas.TextHeight(text);
  const TRect rect{20, 10, 180, 50};
  EXPECT_EQ(DrawCenteredText(canvas, text, 8, rect), (160 - width) / 2);
  canvas.Flush();
  const int left = 20 + (160 - width) / 2, top = 18;
  int inside = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 200; ++x) {
      const uint32_t c = bitmap.GetPixel(x, y);
      const bool inBox = x >= left && x < left + canvas.TextWidth(text + " ") && y >= top && y < top + height;
      if (inBox) inside += IsDark(c);
      else EXPECT_EQ(c, 0xFFFFFFu) << x << "," << y;  // transparent background, clipped
    }
  EXPECT_GT(inside, 10);
}

TEST(BitmapMemory, ReleasedAtOnce) {
  TDibGraphic bitmap;
  bitmap.NewImage(64, 64, ifTrueColor, nullptr, 0, 0);
  ReleaseBitmapMemory(&bitmap);
  EXPECT_TRUE(bitmap.IsEmpty());
  EXPECT_EQ(bitmap.Width(), 0);
  ReleaseBitmapMemory(nullptr);
}

TEST(DrivePaths, PathsWithoutMappedShareStay) {
  for (const char* path : {"/home/anna/a.jpg", "\\\\nosuchserver\\noshare\\a.jpg", ""}) {
    std::string result = "x";
    MapUNCToDrivePath(path, result);
    EXPECT_EQ(result, UNCToDrivePath(path));
  }
}

// ---- volumes ----

using DriveVolumes = test::CardReaderVolumes;

TEST_F(DriveVolumes, FactsOfTheMountHoldingTheFile) {
  struct Case {
    const char* file;
    bool read, removable;
    uint32_t serial;
    const char* label;
  } cases[] = {
      {"/media/anna/CARD/DCIM/100CANON/IMG_0001.JPG", true, true, 0x1A2B3C4D, "CARD"},
      {"/media/anna/card/x.jpg", true, false, 0, ""},  // mount points compare exactly
      {"/home/anna/a.jpg", true, false, 0, ""},
      {"/media/anna/PLAIN/a.jpg", true, false, 0, ""},  // no serial number: not taken as removable
      {"relative/a.jpg", false, false, 0, ""},          // no drive part
      {"", false, false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    bool removable = true;
    TVolumeInformation info;
    info.VolumeName = "stale";
    EXPECT_EQ(GetDriveVolumeInfo(c.file, removable, info), c.read);
    EXPECT_EQ(removable, c.removable);
    EXPECT_EQ(info.SerialNumber, c.serial);
    EXPECT_EQ(GetVolumeSerial(c.file), c.serial);
    std::string label = "stale";
    GetVolumeLabel(c.file, label);
    EXPECT_EQ(label, c.label);
  }
}

TEST_F(DriveVolumes, TheCacheAnswersOnlyWhenSwitchedOn) {
  const std::string file = "/media/anna/CARD/a.jpg";
  bool removable = false;
  TVolumeInformation info;
  ASSERT_TRUE(GetDriveVolumeInfo(file, removable, info));  // read, and cached in every case
  // The card's label changes on the medium.
  std::filesystem::remove(root / "dev/disk/by-label/\\x20CARD\\x20\\x20");
  Link("dev/disk/by-label/TRIP", "../../sdb1");
  std::string label;
  GetVolumeLabel(file, label);
  EXPECT_EQ(label, "TRIP");
  UseVolumeCache = true;
  GetVolumeLabel(file, label);
  EXPECT_EQ(label, "TRIP");  // the last read was cached
  std::filesystem::remove(root / "dev/disk/by-label/TRIP");
  GetVolumeLabel(file, label);
  EXPECT_EQ(label, "TRIP");  // answered from the cache
  ASSERT_TRUE(GetDriveVolumeInfo(file, removable, info));
  EXPECT_TRUE(removable);
  // The fixed disk has no serial number and is never cached.
  EXPECT_FALSE(FindCachedVolume("/", removable, info));
  UseVolumeCache = false;
  GetVolumeLabel(file, label);
  EXPECT_EQ(label, "");
}

// ---- screen overlay ----

TEST(ScreenOverlay, BrightensWhereTheOverlayIsNotBlack) {
  test::GuiApp();
  auto makeBase = [](TDibGraphic& base) {
    base.NewImage(40, 30, ifTrueColor, nullptr, 300, 300);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) base.SetPixel(x, y, static_cast<uint32_t>((x * 6) << 16 | (y * 8) << 8 | (x + y) * 3));
  };
  TDibGraphic original;
  makeBase(original);
  auto channel = [](uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
  // Screen by the blender's own rule: 255 - (255 - B)(255 - T) / 256.
  auto screened = [&](uint32_t b, uint32_t t) {
    uint32_t out = 0;
    for (int shift : {16, 8, 0})
      out |= static_cast<uint32_t>(255 - (255 - channel(b, shift)) * (255 - channel(t, shift)) / 256) << shift;
    return out;
  };

  struct Case {
    const char* what;
    uint32_t corner;  // the overlay's bottom-left pixel: its colour is drawn transparently
    int x, y;
  } cases[] = {{"black overlay keyed black", 0x000000, 5, 4},
               {"white key: white pixels are not drawn", 0xFFFFFF, 5, 4},
               {"partly outside the base", 0x000000, 35, 25},
               {"wholly outside the base", 0x000000, 60, -20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDibGraphic overlay;
    overlay.NewImage(10, 8, ifTrueColor, nullptr, 0, 0);
    overlay.Fill(0x000000);
    for (int y = 2; y < 5; ++y)
      for (int x = 2; x < 6; ++x) overlay.SetPixel(x, y, 0xC86432);
    overlay.SetPixel(7, 1, 0xFFFFFF);
    overlay.SetPixel(8, 6, 0x004000);  // dark, but not black
    overlay.SetPixel(0, 7, c.corner);
    TDibGraphic base;
    makeBase(base);
    ScreenOverlay(base, overlay, c.x, c.y);
    EXPECT_FALSE(overlay.Transparent);  // the overlay's own setting is kept
    ASSERT_EQ(base.Width(), 40);
    ASSERT_EQ(base.Height(), 30);
    EXPECT_EQ(base.ImageFormat, ifTrueColor);
    EXPECT_EQ(base.GetXResolution(), 300);
    int changed = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        const int ox = x - c.x, oy = y - c.y;
        uint32_t top = ox >= 0 && ox < 10 && oy >= 0 && oy < 8 ? overlay.GetPixel(ox, oy) : 0;
        if (top == c.corner) top = 0;  // transparent: the black layer shows
        const uint32_t want = top == 0 ? original.GetPixel(x, y) : screened(original.GetPixel(x, y), top);
        ASSERT_EQ(base.GetPixel(x, y), want) << x << "," << y;
        changed += want != original.GetPixel(x, y);
      }
    if (c.x < 40 && c.y >= 0) EXPECT_GE(changed, 9);  // at least the visible part of the square
    else EXPECT_EQ(changed, 0);
  }

  // A black overlay leaves every byte of the base as it was.
  TDibGraphic black;
  black.NewImage(40, 30, ifTrueColor, nullptr, 0, 0);
  black.Fill(0x000000);
  black.SetPixel(0, 29, 0xFFFFFF);  // the transparent colour: every black pixel is drawn
  TDibGraphic base;
  makeBase(base);
  ScreenOverlay(base, black, 0, 0);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(base.GetPixel(x, y), original.GetPixel(x, y)) << x << "," << y;
}

// ---- non-image formats ----

class TBox : public TDibGraphic {
public:
  const char* ClassName() const override { return "TBox"; }
  TDibGraphic* NewInstance() const override { return new TBox; }
};

TEST(NonImageFormats, RegisteredOnlyWhereNoClassServes) {
  std::vector<std::string>& list = NonImageExtensions();
  EXPECT_TRUE(list.empty());  // nothing in the system adds to it
  // Without a substitute class nothing is registered.
  list = {".xyz"};
  RegisterNonImageFormats();
  EXPECT_EQ(GetGraphicClassForFile("*.xyz"), nullptr);

  SetNonImageGraphicClass(GraphicClassOf<TBox>());
  list = {".xyz", ".jpg", ".qqq"};
  const TDibGraphicClass jpeg = GetGraphicClassForFile("*.jpg");
  RegisterNonImageFormats();
  EXPECT_EQ(GetGraphicClassForFile("*.xyz"), GraphicClassOf<TBox>());
  EXPECT_EQ(GetGraphicClassForFile("a.QQQ"), GraphicClassOf<TBox>());
  EXPECT_EQ(GetGraphicClassForFile("*.jpg"), jpeg);
  std::vector<std::string> descriptions;
  for (const TPictureFileFormat& f : PictureFileFormats())
    if (f.GraphicClass == GraphicClassOf<TBox>()) descriptions.push_back(f.Extension + " " + f.Description);
  EXPECT_EQ(descriptions, (std::vector<std::string>{"xyz Supported Non Image File (*.xyz)",
                                                    "qqq Supported Non Image File (*.qqq)"}));
  EXPECT_NE(std::find(GraphicExtensions.begin(), GraphicExtensions.end(), ".XYZ"), GraphicExtensions.end());

  UnregisterNonImageFormats();
  EXPECT_EQ(GetGraphicClassForFile("*.xyz"), nullptr);
  EXPECT_EQ(GetGraphicClassForFile("*.qqq"), nullptr);
  EXPECT_EQ(GetGraphicClassForFile("*.jpg"), jpeg);
  EXPECT_EQ(std::find(GraphicExtensions.begin(), GraphicExtensions.end(), ".XYZ"), GraphicExtensions.end());
  SetNonImageGraphicClass(nullptr);
  list.clear();
}

// ---- threads ----

TEST(PictureRoutines, TwoThreadsAtOnce) {
  test::GuiApp();
  const std::string camera = CameraFile("camera/Nikon_D70.jpg");
  const Layout l = InPadding({camera});
  auto worker = [&](int seed) {
    for (int i = 0; i < 6; ++i) {
      TJpegGraphic graphic;
      const Found f = Search(l.bytes, &graphic, seed);
      EXPECT_TRUE(f.ok);
      TDibGraphic placeholder;
      DrawPlaceholder(placeholder, 60 + seed, 40, "missing");
      EXPECT_TRUE(IsRed(placeholder.GetPixel(0, 0)));
      TColorMask mask;
      BuildColorMask(placeholder, clRed, mask, 5);
      EXPECT_TRUE(mask[0][0]);
      std::string mapped;
      MapUNCToDrivePath("/a/b.jpg", mapped);
      TDibGraphic overlay;
      overlay.NewImage(8, 8, ifTrueColor, nullptr, 0, 0);
      overlay.Fill(0x808080);
      overlay.SetPixel(0, 7, 0x000000);
      ScreenOverlay(placeholder, overlay, seed, seed);
      EXPECT_EQ(placeholder.GetPixel(seed + 6, seed), 0xFFFFFFu);  // white screened stays white
      DrawCenteredText(*placeholder.Canvas(), "x", 2, TRect{0, 0, 60, 40});
      std::string label;
      GetVolumeLabel("/a/b.jpg", label);
      EXPECT_EQ(GetVolumeSerial("relative"), 0u);
      ReleaseBitmapMemory(&placeholder);
    }
  };
  std::thread a(worker, 1), b(worker, 2);
  a.join();
  b.join();
}

}  // namespace
}  // namespace trovisk
