/*
 * Builds the fixtures in one pass of the private constructor: ImageMagick draws two JPEGs of
 * different sizes, the samples are copied into a temporary folder, exiftool embeds the JPEGs in
 * some copies and then reads them back into the string members. Get() runs that pass on its first
 * call and returns the same object afterwards, so tests share these files and must not change
 * them.
 */
#pragma once
// Copies of the camera RAW samples with previews put in by exiftool (one
// run for all), and the previews as exiftool reads them back; made once per
// process.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/TestSupport.h"

namespace trovisk::test {

namespace fs = std::filesystem;

struct RawSamples {
  TempDir dir;
  fs::path cr2, nef, dng, mrw;   // with previews
  fs::path strippedCr2, strippedNef, strippedDng;
  std::string cr2Preview, nefJpgFromRaw, dngPreview, dngJpgFromRaw, thm;

  static const RawSamples& Get() {
    static RawSamples samples;
    return samples;
  }

private:
  static std::string Run(const std::vector<std::string>& argv) {
    // An ASSERT cannot be used in a function that returns a value, so a missing tool or failed
    // command is recorded in the test that first calls Get() and the setup carries on.
    EXPECT_TRUE(HaveTool(argv[0])) << argv[0] << " is missing (scripts/setup installs it)";
    CommandResult r = RunCommand(argv);
    EXPECT_EQ(r.exitCode, 0) << argv[0] << " failed";
    return r.output;
  }
  fs::path Copy(const std::string& Sample, const std::string& Name) {
    const fs::path to = dir / Name;
    fs::copy_file(TestData("exiftool/" + Sample), to);
    // copy_file carries the sample's permission bits along, so a copy of a read-only sample would
    // stay read-only.
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
    return to;
  }
  RawSamples() {
    const std::string small = (dir / "small.jpg").string(), large = (dir / "large.jpg").string();
    Run({"convert", "-size", "640x480", "gradient:red-blue", "-quality", "90", small});
    Run({"convert", "-size", "1600x1200", "gradient:green-yellow", "-quality", "85", large});
    cr2 = Copy("CanonRaw.cr2", "preview.cr2");
    nef = Copy("Nikon.nef", "preview.nef");
    dng = Copy("DNG.dng", "preview.dng");
    mrw = Copy("Minolta.mrw", "companion.mrw");
    strippedCr2 = Copy("CanonRaw.cr2", "stripped.cr2");
    strippedNef = Copy("Nikon.nef", "stripped.nef");
    strippedDng = Copy("DNG.dng", "stripped.dng");
    // Shares its stem with companion.mrw and keeps an upper-case extension, which makes the lookup
    // cope with case.
    fs::copy_file(small, dir / "companion.THM");
    thm = ReadFileBytes(small);
    Run({"exiftool", "-q", "-m", "-overwrite_original", "-PreviewImage<=" + small, cr2.string()});
    Run({"exiftool", "-q", "-m", "-overwrite_original", "-JpgFromRaw<=" + large, nef.string()});
    // The DNG gets both previews at different sizes, 640 x 480 and 1600 x 1200, so a loaded width
    // tells which one was chosen.
    Run({"exiftool", "-q", "-m", "-overwrite_original", "-PreviewImage<=" + small, "-JpgFromRaw<=" + large,
         dng.string()});
    cr2Preview = Run({"exiftool", "-b", "-PreviewImage", cr2.string()});
    nefJpgFromRaw = Run({"exiftool", "-b", "-JpgFromRaw", nef.string()});
    dngPreview = Run({"exiftool", "-b", "-PreviewImage", dng.string()});
    dngJpgFromRaw = Run({"exiftool", "-b", "-JpgFromRaw", dng.string()});
  }
};

}  // namespace trovisk::test
