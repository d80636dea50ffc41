// The embedded ICC profile of real files written out, against exiftool's
// reading of the same files.

#include <gtest/gtest.h>

#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "../ImagingTestHelpers.h"
#include "../ImagingTestSupport.h"
#include "common/TestSupport.h"
#include "common/Unprivileged.h"
#include "imaging/EnJpgGr.h"
#include "imaging/XqvEnTransf.h"
#include "imaging/meta/EmbeddedProfile.h"

namespace trovisk::test {
namespace {

// exiftool -TAG -b FILE: the tag's bytes as exiftool reads them.
std::string ExiftoolBytes(const std::string& Tag, const fs::path& File) {
  // Failures here do not stop the calling test, which goes on with whatever output there was. A
  // file without the tag gives an empty string and still exit code 0.
  EXPECT_TRUE(HaveTool("exiftool")) << "exiftool is missing";
  CommandResult r = RunCommand({"exiftool", "-" + Tag, "-b", File.string()});
  EXPECT_EQ(r.exitCode, 0);
  return r.output;
}

// Covers JPEG, TIFF and NEF input, with a fresh folder for each file so that no earlier profile
// can stand in for a missing one.
TEST(EmbeddedProfile, EqualsExiftoolsProfileOfRealFiles) {
  for (const char* file : {"exif-samples/camera/Canon_40D.jpg", "exiftool/ExifTool.jpg", "exiftool/ExifTool.tif",
                           "exiftool/Nikon.nef"}) {
    SCOPED_TRACE(file);
    TempDir dir;
    const fs::path out = dir / "profile.icc";
    ASSERT_TRUE(ExtractEmbeddedProfile(TestData(file).string(), out.string()));
    const std::string expected = ExiftoolBytes("icc_profile", TestData(file));
    // Keeps the comparison from passing on two empty strings if exiftool found no profile.
    ASSERT_GT(expected.size(), 12u);
    EXPECT_EQ(ReadFileBytes(out), expected);
  }
}

TEST(EmbeddedProfile, WithoutProfileIsFalseAndWritesNothing) {
  TempDir dir;
  const fs::path out = dir / "profile.icc";
  const fs::path photo = TestData("exif-samples/large/phone_4032x3024.jpg");
  // Confirms with exiftool that the photo carries no profile; otherwise the false below would
  // prove nothing.
  ASSERT_EQ(ExiftoolBytes("icc_profile", photo), "");
  EXPECT_FALSE(ExtractEmbeddedProfile(photo.string(), out.string()));
  EXPECT_FALSE(fs::exists(out));
  // A file already there is left as it was.
  WriteFileBytes(out, "old");
  EXPECT_FALSE(ExtractEmbeddedProfile(photo.string(), out.string()));
  EXPECT_EQ(ReadFileBytes(out), "old");
  // An input that does not exist gives false as well, not an exception, and the old target keeps
  // its content.
  EXPECT_FALSE(ExtractEmbeddedProfile((dir / "missing.jpg").string(), out.string()));
  EXPECT_EQ(ReadFileBytes(out), "old");
}

// One DNG gets both profile tags and the other only AsShotICCProfile. The first shows which tag
// wins, the second that the other is used when it stands alone.
TEST(EmbeddedProfile, DngTakesCurrentProfileBeforeAsShot) {
  TempDir dir;
  const fs::path srgb = dir / "srgb.icc", adobe = dir / "adobe.icc";
  WriteFileBytes(srgb, ExiftoolBytes("icc_profile", TestData("exif-samples/camera/Canon_40D.jpg")));
  WriteFileBytes(adobe, ExiftoolBytes("icc_profile", TestData("exiftool/ExifTool.jpg")));
  const fs::path both = dir / "both.dng", asShot = dir / "asshot.dng";
  for (const fs::path& dng : {both, asShot}) {
    fs::copy_file(TestData("exiftool/DNG.dng"), dng);
    // Adds the owner's write bit to those copied from the sample, leaving the others as they are.
    fs::permissions(dng, fs::perms::owner_write, fs::perm_options::add);
  }
  ASSERT_EQ(RunCommand({"exiftool", "-q", "-overwrite_original", "-AsShotICCProfile<=" + adobe.string(),
                        "-CurrentICCProfile<=" + srgb.string(), both.string()})
                .exitCode,
            0);
  ASSERT_EQ(RunCommand({"exiftool", "-q", "-overwrite_original", "-AsShotICCProfile<=" + adobe.string(),
                        asShot.string()})
                .exitCode,
            0);
  // Reads both tags back to prove that exiftool stored each profile unchanged under its own tag
  // before the extraction is judged by them.
  const std::string current = ExiftoolBytes("CurrentICCProfile", both);
  ASSERT_EQ(current, ReadFileBytes(srgb));
  ASSERT_EQ(ExiftoolBytes("AsShotICCProfile", both), ReadFileBytes(adobe));

  const fs::path out = dir / "out.icc";
  ASSERT_TRUE(ExtractEmbeddedProfile(both.string(), out.string()));
  EXPECT_EQ(ReadFileBytes(out), current);
  // Replaced by the next extraction.
  ASSERT_TRUE(ExtractEmbeddedProfile(asShot.string(), out.string()));
  // The target still held the other profile, so equality also shows that no bytes of it are left
  // behind.
  EXPECT_EQ(ReadFileBytes(out), ExiftoolBytes("AsShotICCProfile", asShot));
}

TEST(EmbeddedProfile, UnwritableProfileFileRaises) {
  TempDir dir;
  const std::string photo = TestData("exif-samples/camera/Canon_40D.jpg").string();
  // The parent folders do not exist. A photo with a profile that cannot be written raises, unlike
  // a photo without one, which gives false.
  EXPECT_THROW(ExtractEmbeddedProfile(photo, (dir / "no" / "such" / "p.icc").string()), std::runtime_error);
  // A folder without write permission, as its owner sees it (root writes
  // anywhere); the same user writes beside it.
  const fs::path locked = dir / "locked";
  fs::create_directory(locked);
  // Read and execute without write lets the owner list and enter the folder but not create a file
  // in it.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  test::GiveToNobody(dir.path());
  // The exception is caught inside the callback and turned into a number: 1 for a written profile,
  // 0 for none found, -1 for a failed write.
  const auto extractAsNobody = [&](const fs::path& Target) {
    return test::AsNobody([&] {
      try {
        return ExtractEmbeddedProfile(photo, Target.string()) ? 1 : 0;
      } catch (const std::runtime_error&) {
        return -1;
      }
    });
  };
  EXPECT_EQ(extractAsNobody(locked / "p.icc"), -1);
  EXPECT_FALSE(fs::exists(locked / "p.icc"));
  // The counterpart to the locked folder: the same user reads the same photo and succeeds, so the
  // -1 above comes from the folder and not from the photo being unreadable.
  EXPECT_EQ(extractAsNobody(dir / "p.icc"), 1);
  EXPECT_TRUE(fs::exists(dir / "p.icc"));
  // Removing entries from a folder needs write permission on it, so the rights are restored before
  // dir goes out of scope.
  fs::permissions(locked, fs::perms::owner_all);
}

// A JPEG converted from its own embedded profile equals jpgicc's conversion
// (which reads that profile itself), within jpgicc's re-encoding at
// quality 100.
TEST(EmbeddedProfile, ConversionFromTheOwnProfileEqualsJpgicc) {
  TempDir dir;
  const fs::path adobe = dir / "adobe.icc", nikon = TestData("exiftool/ICC_Profile.icc");
  WriteFileBytes(adobe, ExiftoolBytes("icc_profile", TestData("exiftool/ExifTool.jpg")));
  struct Case {
    const char* file;
    fs::path target;
    TZCSIntent intent;
    bool bpc;
  };
  // The rows vary target profile, rendering intent and black point compensation; only the second
  // turns compensation on.
  const Case cases[] = {{"exif-samples/orientation/landscape_2.jpg", adobe, iiPerceptual, false},
                        {"exif-samples/orientation/landscape_2.jpg", nikon, iiRelative, true},
                        {"exif-samples/camera/Canon_40D.jpg", adobe, iiSaturation, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path own = dir / "own.icc", out = dir / "out.jpg";
    ASSERT_TRUE(ExtractEmbeddedProfile(TestData(c.file).string(), own.string()));
    // The enum value is passed on as jpgicc's intent number, so the comparison holds only while
    // TZCSIntent follows the usual numbering: 0 perceptual, 1 relative, 2 saturation. No input
    // profile is named, which leaves jpgicc to use the embedded one.
    std::vector<std::string> argv{"jpgicc", "-q100", "-o" + c.target.string(), "-t" + std::to_string(int(c.intent))};
    if (c.bpc) argv.push_back("-b");
    argv.push_back(TestData(c.file).string());
    argv.push_back(out.string());
    Tool(argv);
    const ReferencePixels expected = PnmPixels(Tool({"djpeg", "-pnm", out.string()}));

    TJpegGraphic jpeg;
    jpeg.LoadFromFile(TestData(c.file).string());
    TDibGraphic picture;
    picture.Assign(&jpeg);
    // Taken before Apply, which changes the picture in place.
    const std::vector<uint32_t> before = Colors(picture);
    TZCSTransform t;
    t.SourceProfile = own.string();
    t.TargetProfile = c.target.string();
    t.Intent = c.intent;
    t.WBCompensation = c.bpc;
    t.Apply(&picture);
    const std::vector<uint32_t> after = Colors(picture);
    // The sizes must agree before the loop, which indexes all three pixel lists with the same i.
    ASSERT_EQ(expected.width, picture.Width());
    ASSERT_EQ(expected.height, picture.Height());
    ASSERT_EQ(expected.rgb.size(), after.size());
    // Far from the original, close to jpgicc.
    int64_t offOriginal = 0, offJpgicc = 0;
    int worst = 0;
    for (size_t i = 0; i < after.size(); ++i)
      for (int shift : {0, 8, 16}) {
        // Cuts one 8-bit channel out of each packed pixel: 0x102030 shifted by 8 and masked gives
        // 0x20. Which colour a shift selects does not matter as long as the lists are packed
        // alike.
        const int a = (after[i] >> shift) & 0xFF, e = (expected.rgb[i] >> shift) & 0xFF, o = (before[i] >> shift) & 0xFF;
        offJpgicc += std::abs(a - e);
        offOriginal += std::abs(a - o);
        worst = std::max(worst, std::abs(a - e));
      }
    // Three channels per pixel turn the sums into mean differences per channel, in steps of 0 to
    // 255.
    const double channels = 3.0 * static_cast<double>(after.size());
    EXPECT_LT(offJpgicc / channels, 0.3);
    EXPECT_LE(worst, 2);
    // Guards against a transform that does nothing: an unchanged picture gives offOriginal 0,
    // which can never be greater. With a mean of 0.2 from jpgicc, the mean change from the
    // original must exceed 0.6.
    EXPECT_GT(offOriginal / channels, 3 * offJpgicc / channels);
  }
}

}  // namespace
}  // namespace trovisk::test
