#pragma once
// The camera photograph the filter and colour suites compare on, and the
// numpy reference (colour_reference.py) run over it: one process per test.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImagingTestHelpers.h"
#include "ImagingTestSupport.h"
#include "imaging/EnJpgGr.h"
#include "imaging/EnTransf.h"

namespace trovisk::test {

inline const char* kPhoto = "exif-samples/gps/DSCN0010.jpg";

inline void LoadPhoto(TDibGraphic& g) {
  TJpegGraphic jpeg;
  jpeg.LoadFromFile(TestData(kPhoto).string());
  g.Assign(&jpeg);
  ASSERT_EQ(g.ImageFormat, ifTrueColor);
}

// The photograph's middle, Width x Height pixels: enough of a real picture
// for pixel-for-pixel comparisons that stay quick under the sanitizers.
inline void LoadPhotoMiddle(TDibGraphic& g, int Width = 240, int Height = 180) {
  LoadPhoto(g);
  TCropTransform crop;
  crop.UseRect = true;
  crop.Left = (g.Width() - Width) / 2;
  crop.Top = (g.Height() - Height) / 2;
  crop.Right = crop.Left + Width;
  crop.Bottom = crop.Top + Height;
  crop.Apply(&g);
  ASSERT_EQ(g.Width(), Width);
}

// Runs the reference with Mode on the picture (written as in.ppm in Dir) and
// the further arguments; returns what it printed.
inline std::string RunColourReference(const TDibGraphic& Picture, const TempDir& Dir, const std::string& Mode,
                                      const std::vector<std::string>& Args) {
  const fs::path script = fs::path(TROVISK_IMAGING_TESTS) / "colour_reference.py";
  EXPECT_TRUE(fs::exists("/usr/bin/python3")) << "python3 is missing";
  const fs::path in = Dir / "in.ppm";
  WritePpm(Picture, in);
  std::vector<std::string> argv{"/usr/bin/python3", script.string(), Mode, in.string()};
  argv.insert(argv.end(), Args.begin(), Args.end());
  CommandResult r = RunCommand(argv);
  EXPECT_EQ(r.exitCode, 0) << "the numpy reference failed";
  return r.output;
}

// The reference's picture number Index written with Prefix.
inline ReferencePixels ReferencePicture(const std::string& Prefix, size_t Index) {
  ReferencePixels ref;
  ref.rgb = ReadPpm(Prefix + std::to_string(Index) + ".ppm", ref.width, ref.height);
  return ref;
}

// The picture's colours equal the reference's, pixel for pixel.
inline ::testing::AssertionResult SameAsReference(const ReferencePixels& Expected, const TDibGraphic& Actual) {
  return SamePixels(Expected, Actual.Width(), Actual.Height(), Colors(Actual));
}

}  // namespace trovisk::test
