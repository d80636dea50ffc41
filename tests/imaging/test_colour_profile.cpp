// The colour-profile transform between real profiles of the shared camera
// files, against Little CMS's own tificc on a TIFF of the same pixels.

#include <gtest/gtest.h>

#include <sstream>

#include "ColourReference.h"
#include "imaging/ParallelRows.h"
#include "imaging/XqvEnTransf.h"

namespace trovisk::test {
namespace {

// The profiles of real files, as exiftool reads them out.
class ProfileFiles {
public:
  ProfileFiles() {
    EXPECT_TRUE(HaveTool("exiftool")) << "exiftool is missing";
    Extract("exif-samples/camera/Canon_40D.jpg", Srgb);      // sRGB IEC61966-2.1
    Extract("exiftool/ExifTool.jpg", Adobe);                 // Adobe RGB (1998)
    fs::copy_file(TestData("exiftool/ICC_Profile.icc"), Nikon);  // Nikon Adobe RGB 4.0.0.3000
  }
  // Has to stay above the paths: members are initialised in the order of declaration, and the
  // paths are built from Dir.
  TempDir Dir;
  const fs::path Srgb = Dir / "srgb.icc", Adobe = Dir / "adobe.icc", Nikon = Dir / "nikon.icc";

private:
  // A void function of its own because the ASSERT macros return from where they stand, which a
  // constructor does not allow.
  void Extract(const char* file, const fs::path& to) {
    CommandResult r = RunCommand({"exiftool", "-icc_profile", "-b", TestData(file).string()});
    ASSERT_EQ(r.exitCode, 0);
    // An ICC profile begins with a header of 128 bytes, so output no longer than that holds no
    // usable profile, as when the picture carries none.
    ASSERT_GT(r.output.size(), 128u);
    WriteFileBytes(to, r.output);
  }
};

// The photograph's middle above rows of saturated and dark colours, where
// the intents and the black-point compensation differ most.
void TestPicture(TDibGraphic& g) {
  TDibGraphic photo;
  LoadPhotoMiddle(photo, 256, 160);
  g.NewImage(256, 224, ifTrueColor, nullptr, 72, 72);
  for (int y = 0; y < 224; ++y)
    for (int x = 0; x < 256; ++x) {
      if (y < 160) {
        g.SetPixel(x, y, photo.GetPixel(x, y));
        continue;
      }
      // The 64 rows from 160 to 223 form four bands of 16, so band stays within 0 to 3: row 223
      // gives 63 / 16 = 3. The width of 256 lets v run over the whole byte range.
      const int band = (y - 160) / 16, v = x;
      const uint32_t colours[4] = {PackRgb(v, 255 - v, 0), PackRgb(0, v, 255), PackRgb(v, 0, v / 2),
                                   PackRgb(v / 8, v / 8, v / 6)};
      g.SetPixel(x, y, colours[band]);
    }
}

// What tificc makes of Picture with the arguments (profiles, intent, ...):
// the pixels written as a TIFF by ppm2tiff (no primaries of its own), read
// back by ImageMagick.
ReferencePixels Tificc(const TDibGraphic& Picture, const std::vector<std::string>& Args, const TempDir& Dir) {
  const fs::path ppm = Dir / "in.ppm", tif = Dir / "in.tif", out = Dir / "out.tif", back = Dir / "out.ppm";
  WritePpm(Picture, ppm);
  Tool({"ppm2tiff", ppm.string(), tif.string()});
  // The folder is used for several calls. Without this an output left by an earlier call could be
  // taken for the result of a tificc run that wrote nothing.
  fs::remove(out);
  std::vector<std::string> argv{"tificc"};
  // The switches go before the two file names, input first and output last.
  argv.insert(argv.end(), Args.begin(), Args.end());
  argv.push_back(tif.string());
  argv.push_back(out.string());
  Tool(argv);
  Tool({"convert", out.string(), back.string()});
  ReferencePixels ref;
  ref.rgb = ReadPpm(back, ref.width, ref.height);
  return ref;
}

// Apply works in place, so the picture is copied first and stays as the original to compare with.
// Whatever Out held before is replaced, and Out is returned so that a call can stand inside an
// expectation.
TDibGraphic& Converted(TZCSTransform& t, const TDibGraphic& Picture, TDibGraphic& Out) {
  Out.Assign(&Picture);
  t.Apply(&Out);
  return Out;
}

TEST(ZCSTransform, FlagWords) {
  TZCSTransform t;
  EXPECT_EQ(t.GetTransformFlags(), 0);
  t.WBCompensation = true;
  t.Precalculation = pcHighRes;
  t.SoftProofing = {spSoftProofing, spGamutWarning};
  // The Little CMS flag bits add up: 0x2000 for black-point compensation, 0x0400 for high
  // resolution, 0x4000 for soft proofing and 0x1000 for the gamut warning make 0x7400.
  EXPECT_EQ(t.GetTransformFlags(), 0x7400);
  TZCSTransform each;
  each.NoTransForm = true;
  EXPECT_EQ(each.GetTransformFlags(), 0x0200);
  // The flags combine, so each setting is put back before the next is tried; otherwise its bit
  // would show in the following words.
  each.NoTransForm = false;
  const std::pair<TZCSPrecalculation, int> precalculations[] = {
      {pcNone, 0x0100}, {pcNormal, 0}, {pcHighRes, 0x0400}, {pcLowRes, 0x0800}};
  for (auto [p, flag] : precalculations) {
    each.Precalculation = p;
    EXPECT_EQ(each.GetTransformFlags(), flag);
  }
  each.Precalculation = pcNormal;
  each.SoftProofing = {spGamutWarning};
  EXPECT_EQ(each.GetTransformFlags(), 0x1000);
  // The defaults.
  EXPECT_EQ(each.Intent, iiPerceptual);
  EXPECT_EQ(each.ProofIntent, iiAbsolute);
  EXPECT_EQ(each.InputFormat, ifBGR8);
  EXPECT_EQ(each.OutputFormat, ifBGR8);
}

// Every intent with and without black-point compensation, between three
// real profiles, equals tificc with the same profiles and switches.
TEST(ZCSTransform, IntentsAndBlackPointEqualTificc) {
  ProfileFiles p;
  TDibGraphic picture;
  TestPicture(picture);
  TempDir dir;
  const std::pair<fs::path, fs::path> pairs[] = {{p.Srgb, p.Adobe}, {p.Nikon, p.Srgb}};
  // Two pairs, four intents and two compensation settings make 16 conversions.
  for (const auto& [from, to] : pairs)
    for (TZCSIntent intent : {iiPerceptual, iiRelative, iiSaturation, iiAbsolute})
      for (bool bpc : {false, true}) {
        SCOPED_TRACE(testing::Message() << from.filename() << " to " << to.filename() << " intent " << int(intent)
                                        << " bpc " << bpc);
        TZCSTransform t;
        t.SourceProfile = from.string();
        t.TargetProfile = to.string();
        t.Intent = intent;
        t.WBCompensation = bpc;
        TDibGraphic out;
        Converted(t, picture, out);
        // The enum value goes straight to tificc's -t switch, so the order of TZCSIntent has to
        // match its numbers: 0 perceptual, 1 relative, 2 saturation, 3 absolute.
        std::vector<std::string> args{"-i" + from.string(), "-o" + to.string(), "-t" + std::to_string(int(intent))};
        if (bpc) args.push_back("-b");
        const ReferencePixels ref = Tificc(picture, args, dir);
        EXPECT_TRUE(SameAsReference(ref, out));
        // Guards against an agreement in which neither side converted anything.
        EXPECT_NE(Colors(out), Colors(picture));
      }
}

TEST(ZCSTransform, PrecalculationsProofAndThreadsEqualTificc) {
  ProfileFiles p;
  TDibGraphic picture;
  TestPicture(picture);
  TempDir dir;
  struct Case {
    TZCSPrecalculation precalculation;
    const char* switchText;
  };
  // The normal precalculation, tificc's -c1, is its default and is what the test of the intents
  // runs with.
  for (Case c : {Case{pcNone, "-c0"}, Case{pcHighRes, "-c2"}, Case{pcLowRes, "-c3"}}) {
    SCOPED_TRACE(c.switchText);
    TZCSTransform t;
    t.SourceProfile = p.Adobe.string();
    t.TargetProfile = p.Srgb.string();
    t.Intent = iiRelative;
    t.Precalculation = c.precalculation;
    TDibGraphic out;
    Converted(t, picture, out);
    EXPECT_TRUE(SameAsReference(
        Tificc(picture, {"-i" + p.Adobe.string(), "-o" + p.Srgb.string(), "-t1", c.switchText}, dir), out));
  }
  // Soft proofing through a third profile with its own intent.
  TZCSTransform proof;
  // The reference's switches mirror these settings one by one: -t0 is the intent, -p the proof
  // profile and -m1 the proof intent. The proof intent is set because its default is absolute.
  proof.SourceProfile = p.Srgb.string();
  proof.TargetProfile = p.Adobe.string();
  proof.ProofProfile = p.Nikon.string();
  proof.Intent = iiPerceptual;
  proof.ProofIntent = iiRelative;
  proof.SoftProofing = {spSoftProofing};
  TDibGraphic out;
  Converted(proof, picture, out);
  EXPECT_TRUE(SameAsReference(Tificc(picture, {"-i" + p.Srgb.string(), "-o" + p.Adobe.string(), "-t0",
                                               "-p" + p.Nikon.string(), "-m1"},
                                     dir),
                              out));
  // One thread or many: the same bytes.
  TZCSTransform t;
  t.SourceProfile = p.Srgb.string();
  t.TargetProfile = p.Nikon.string();
  TDibGraphic big, one, many;
  // The whole photograph is used here, giving the threads more rows to share than the small test
  // picture would.
  LoadPhoto(big);
  SetTransformThreadCount(1);
  Converted(t, big, one);
  SetTransformThreadCount(4);
  Converted(t, big, many);
  SetTransformThreadCount(0);
  EXPECT_EQ(RowBytes(one), RowBytes(many));
  // Two untouched copies would be equal as well, so the conversion must also have changed the
  // bytes.
  EXPECT_NE(RowBytes(one), RowBytes(big));
}

TEST(ZCSTransform, LayoutsPaletteResolutionAndProgress) {
  ProfileFiles p;
  TDibGraphic picture;
  TestPicture(picture);
  TempDir dir;
  // Bytes taken as red, green, blue: tificc on the picture with red and
  // blue exchanged, given back the same way.
  TDibGraphic swapped;
  swapped.Assign(&picture);
  // The length covers the pixels alone, three bytes each, and leaves out any padding at the end of
  // the row.
  for (int y = 0; y < swapped.Height(); ++y) TDibGraphic::SwapRedBlue(swapped.GetScanline(y), 3 * swapped.Width());
  TZCSTransform t;
  t.SourceProfile = p.Srgb.string();
  t.TargetProfile = p.Adobe.string();
  t.InputFormat = ifRGB8;
  t.OutputFormat = ifRGB8;
  TDibGraphic out;
  Converted(t, picture, out);
  // The output bytes are in red, green, blue order too and must be exchanged again before they can
  // be compared as an ordinary picture.
  for (int y = 0; y < out.Height(); ++y) TDibGraphic::SwapRedBlue(out.GetScanline(y), 3 * out.Width());
  EXPECT_TRUE(SameAsReference(Tificc(swapped, {"-i" + p.Srgb.string(), "-o" + p.Adobe.string()}, dir), out));

  // A palette picture converts as its true-colour copy does, keeping the
  // exact resolution, and reports 100 %.
  TDibGraphic palette, trueColour;
  RandomPicture(palette, 30, 20, ifColor256, 21, nullptr, 300);
  // 300 dots per inch is 11811 pixels per metre. With 11812 a resolution passed through whole dots
  // per inch would come back as 11811 and be noticed.
  palette.BitmapInfo.bmiHeader.biXPelsPerMeter = 11812;
  // The copy has to be made before Apply, which turns the palette picture itself into true colour.
  TrueColorOf(palette, trueColour);
  TZCSTransform plain;
  plain.SourceProfile = p.Srgb.string();
  plain.TargetProfile = p.Adobe.string();
  std::vector<int> seen;
  plain.OnProgress = [&](TObject*, int percent) { seen.push_back(percent); };
  plain.Apply(&palette);
  // Cleared so that the second conversion adds nothing to the recorded percentages, which are
  // expected to hold a single 100.
  plain.OnProgress = nullptr;
  plain.Apply(&trueColour);
  EXPECT_EQ(palette.ImageFormat, ifTrueColor);
  EXPECT_EQ(RowBytes(palette), RowBytes(trueColour));
  EXPECT_EQ(palette.BitmapInfo.bmiHeader.biXPelsPerMeter, 11812);
  EXPECT_EQ(seen, std::vector<int>{100});

  // The null transform hands the bytes through.
  TZCSTransform null;
  null.SourceProfile = p.Srgb.string();
  null.TargetProfile = p.Adobe.string();
  null.NoTransForm = true;
  // The two profiles differ, so without the null setting the bytes would change, as they do in the
  // conversions above.
  EXPECT_EQ(RowBytes(Converted(null, picture, out)), RowBytes(picture));
}

// Cases that leave the picture exactly as it was.
TEST(ZCSTransform, UntouchedWhenProfilesOrLayoutsCannotServe) {
  ProfileFiles p;
  TDibGraphic picture;
  TestPicture(picture);
  const fs::path link = p.Dir / "link.icc", corrupt = p.Dir / "corrupt.icc", truncated = p.Dir / "short.icc";
  // The link has another name but leads to the same file, so comparing the path texts alone would
  // miss that source and target are one.
  fs::create_symlink(p.Srgb, link);
  // At 600 bytes the file is longer than a profile header, so its content and not its length is
  // what makes it unusable.
  WriteFileBytes(corrupt, std::string(600, 'x'));
  const std::string srgb = ReadFileBytes(p.Srgb);
  // Half the profile keeps the beginning of a real one while the data behind it is cut off.
  WriteFileBytes(truncated, srgb.substr(0, srgb.size() / 2));
  const std::string s = p.Srgb.string(), a = p.Adobe.string(), n = p.Nikon.string();
  // Both layouts default to ifBGR8, so a row names a layout just where that is the reason for
  // leaving the picture alone.
  struct Case {
    std::string name, source, target, proof;
    TZCSFormat in = ifBGR8, out = ifBGR8;
  };
  const std::vector<Case> cases{
      {"no source", "", a, ""},
      {"no target", s, "", ""},
      {"same file", s, s, ""},
      {"same file through a link", s, link.string(), ""},
      {"all three the same", s, link.string(), s},
      {"missing source", (p.Dir / "none.icc").string(), a, ""},
      {"missing target", s, (p.Dir / "none.icc").string(), ""},
      {"missing proof", s, a, (p.Dir / "none.icc").string()},
      {"corrupt source", corrupt.string(), a, ""},
      {"truncated target", s, truncated.string(), ""},
      {"corrupt proof", s, a, corrupt.string()},
      {"a folder", p.Dir.path().string(), a, ""},
      {"grey input", s, a, "", ifGRAY8},
      {"grey output", s, a, "", ifBGR8, ifGRAY8},
      {"four-byte input", s, a, "", ifCMYK8},
      {"four-byte output", s, a, "", ifBGR8, ifKYMC8},
      {"ink layout for screen profiles", s, a, "", ifCMY8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TZCSTransform t;
    t.SourceProfile = c.source;
    t.TargetProfile = c.target;
    t.ProofProfile = c.proof;
    t.InputFormat = c.in;
    t.OutputFormat = c.out;
    TDibGraphic out;
    // The call has to return normally as well as leave the bytes alone: an exception would fail
    // the test.
    EXPECT_EQ(RowBytes(Converted(t, picture, out)), RowBytes(picture));
  }
  TZCSTransform empty;
  // Both profiles are good here, so the empty picture is the one thing Apply has to cope with; it
  // must stay empty.
  empty.SourceProfile = s;
  empty.TargetProfile = a;
  TDibGraphic nothing;
  empty.Apply(&nothing);
  EXPECT_TRUE(nothing.Empty());
}

TEST(ZCSTransform, NamesDifferingInCaseAreTwoProfiles) {
  ProfileFiles p;
  TDibGraphic picture;
  TestPicture(picture);
  // Needs a file system that tells upper from lower case. On one that does not, the second
  // copy_file would find its target already there and fail.
  const fs::path lower = p.Dir / "profile.icc", upper = p.Dir / "PROFILE.icc";
  fs::copy_file(p.Srgb, lower);
  fs::copy_file(p.Adobe, upper);
  TZCSTransform t;
  t.SourceProfile = lower.string();
  t.TargetProfile = upper.string();
  TDibGraphic out;
  Converted(t, picture, out);
  // The same two profiles under their unlike names give the expected bytes. If the case of names
  // were ignored, the first conversion would count as source equal to target and leave the picture
  // as it was.
  TZCSTransform same;
  same.SourceProfile = p.Srgb.string();
  same.TargetProfile = p.Adobe.string();
  TDibGraphic expected;
  Converted(same, picture, expected);
  EXPECT_EQ(RowBytes(out), RowBytes(expected));
  EXPECT_NE(RowBytes(out), RowBytes(picture));
  // A proof profile that is the source (target different) still converts.
  t.ProofProfile = lower.string();
  // Source and target are still those set above; the proof profile equals the source alone, which
  // unlike all three being the same must not stop the conversion.
  t.SoftProofing = {spSoftProofing};
  EXPECT_NE(RowBytes(Converted(t, picture, out)), RowBytes(picture));
}

}  // namespace
}  // namespace trovisk::test
