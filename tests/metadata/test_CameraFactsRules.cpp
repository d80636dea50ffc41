// Camera facts that need no document: RAW sizes by camera, Exif dates, and
// the text rules the document's facts are made of.

#include <gtest/gtest.h>

#include <cmath>

#include "metadata/CameraFacts.h"

using namespace trovisk;

// Many rows pair a known model with a longer one that starts with the same text, so a lookup by
// prefix would fail here: D70 has a size while D700 and D7000 have none. Letter case does not
// matter, as the lower-case "canon eos digital rebel xti" row shows. The make counts too, because
// "D70" from FUJIFILM and "NIKON D70" with an empty make both find nothing.
TEST(CameraFactsRulesTest, CameraTableMatchesWholeModelNames) {
  struct Case {
    const char* make;
    const char* model;
    int width, height;  // 0: no row matches
  } cases[] = {
      {"NIKON CORPORATION", "NIKON D70", 3008, 2000},
      {"NIKON CORPORATION", "NIKON D70s", 3008, 2000},
      {"NIKON CORPORATION", "NIKON D7000", 0, 0},
      {"NIKON CORPORATION", "NIKON D700", 0, 0},
      {"NIKON CORPORATION", "NIKON D200", 3872, 2592},
      {"NIKON CORPORATION", "NIKON D2000", 0, 0},
      {"NIKON CORPORATION", "NIKON D2Xs", 4288, 2848},
      {"NIKON CORPORATION", "NIKON D2X", 4288, 2848},
      {"NIKON CORPORATION", "NIKON D2Hs", 2464, 1632},
      {"NIKON CORPORATION", "NIKON D1", 2000, 1312},
      {"NIKON CORPORATION", "NIKON D1X", 3008, 1960},
      {"NIKON CORPORATION", "NIKON D100", 3008, 2000},
      {"NIKON", "NIKON D50", 3008, 2000},
      {"NIKON", "NIKON D5000", 0, 0},
      {"Canon", "Canon EOS 5D", 4368, 2912},
      {"Canon", "Canon EOS 5D Mark II", 0, 0},
      {"Canon", "Canon EOS 5D Mark III", 0, 0},
      {"Canon", "Canon EOS 30D", 3504, 2336},
      {"Canon", "Canon EOS 300D DIGITAL", 3072, 2048},
      {"Canon", "Canon EOS 350D DIGITAL", 3456, 2304},
      {"Canon", "Canon EOS 400D DIGITAL", 3906, 2602},
      {"Canon", "Canon EOS 40D", 0, 0},
      {"Canon", "Canon EOS DIGITAL REBEL", 3072, 2048},
      {"Canon", "Canon EOS DIGITAL REBEL XT", 3456, 2304},
      {"Canon", "Canon EOS DIGITAL REBEL XTi", 3906, 2602},
      {"Canon", "canon eos digital rebel xti", 3906, 2602},
      {"Canon", "Canon EOS REBEL T1i", 0, 0},
      {"Canon", "Canon EOS Kiss Digital", 3072, 2048},
      {"Canon", "Canon EOS Kiss Digital N", 3456, 2304},
      {"Canon", "Canon EOS Kiss Digital X", 3906, 2602},
      {"Canon", "Canon EOS-1Ds", 4064, 2704},
      {"Canon", "Canon EOS-1Ds Mark II", 4992, 3328},
      {"Canon", "Canon EOS-1Ds Mark III", 0, 0},
      {"Canon", "Canon EOS 10D", 3072, 2048},
      {"Canon", "Canon PowerShot G1", 2048, 1536},
      {"Canon", "Canon PowerShot G10", 0, 0},
      {"Canon", "Canon PowerShot G3", 2272, 1704},
      {"Canon", "Canon PowerShot S3 IS", 2816, 2112},
      {"Canon", "Canon PowerShot S30", 2048, 1536},
      {"Canon", "Canon PowerShot S300", 0, 0},
      {"Canon", "Canon PowerShot Pro1", 3264, 2448},
      {"Canon", "Canon PowerShot Pro90 IS", 1856, 1392},
      {"Minolta Co., Ltd.", "DYNAX 7D", 3008, 2000},
      {"KONICA MINOLTA", "DYNAX 7D", 3008, 2000},
      {"Panasonic", "DMC-FZ30", 3264, 2448},
      {"Panasonic", "DMC-FZ300", 0, 0},
      {"SEIKO EPSON CORP.", "R-D1", 3008, 2000},
      {"SONY", "DSC-R1", 3888, 2592},
      {"SONY", "DSC-R10", 0, 0},
      {"FUJIFILM", "D70", 0, 0},
      {"", "NIKON D70", 0, 0},
  };
  for (const Case& c : cases) {
    // Set anew for each row, so a size left by the row before cannot pass for this one.
    int w = 0, h = 0;
    const bool found = LookupCameraSize(c.make, c.model, w, h);
    EXPECT_EQ(found, c.width != 0) << c.make << " / " << c.model;
    if (found) {
      // Packs both sides into one number, so 3008 x 2000 becomes 30082000. The heights stay below
      // 10000, so two different sizes cannot give the same number.
      EXPECT_EQ(w * 10000 + h, c.width * 10000 + c.height) << c.make << " / " << c.model;
    }
  }
}

// Digits after the last colon are a decimal fraction of a second, not a count of milliseconds: "5"
// is 500 ms, "45" is 450 ms and "1234" is cut to 123 ms. Impossible dates and hours, a date
// without a time, and plain text give 0 instead of an error.
TEST(CameraFactsRulesTest, ExifDateTexts) {
  struct Case {
    const char* text;
    int y, mo, d, h, mi, s, ms;  // y 0: gives 0
  } cases[] = {
      {"2005:06:07 08:09:10", 2005, 6, 7, 8, 9, 10, 0},
      {"2005:06:07 08:09:10:5", 2005, 6, 7, 8, 9, 10, 500},
      {"2005:06:07 08:09:10:45", 2005, 6, 7, 8, 9, 10, 450},
      {"2005:06:07 08:09:10:123", 2005, 6, 7, 8, 9, 10, 123},
      {"2005:06:07 08:09:10:1234", 2005, 6, 7, 8, 9, 10, 123},
      {"0000:00:00 00:00:00", 0, 0, 0, 0, 0, 0, 0},
      {"2005:13:07 08:09:10", 0, 0, 0, 0, 0, 0, 0},
      {"2005:02:30 08:09:10", 0, 0, 0, 0, 0, 0, 0},
      {"2005:06:07 25:09:10", 0, 0, 0, 0, 0, 0, 0},
      {"2005:06:07", 0, 0, 0, 0, 0, 0, 0},
      {"garbage text here!!", 0, 0, 0, 0, 0, 0, 0},
      {"", 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const TDateTime got = ExifTextToDateTime(c.text);
    if (c.y == 0) {
      EXPECT_EQ(got, 0) << c.text;
      // Rows with year 0 hold no real month or day, so they must not reach EncodeDate below.
      continue;
    }
    const TDateTime want = ComposeDateTime(EncodeDate(c.y, c.mo, c.d), EncodeTime(c.h, c.mi, c.s, c.ms));
    // The values count days, so 1e-9 is about 0.09 ms: wide enough for rounding, yet narrow enough
    // to catch an error of one millisecond.
    EXPECT_NEAR(got, want, 1e-9) << c.text;
  }
  std::string text;
  DateTimeToExif(ExifTextToDateTime("2005:06:07 08:09:10"), text);
  EXPECT_EQ(text, "2005:06:07 08:09:10");
}

TEST(CameraFactsRulesTest, DateTakenPrefersOriginalThenDigitizedThenModified) {
  // Each source is a date text followed by its sub-second text. The "5" in zeros checks that
  // sub-seconds alone do not make an all-zero date usable.
  const TDateTakenSource none{}, zeros{"0000:00:00 00:00:00", "5"};
  const TDateTakenSource orig{"2004:01:02 03:04:05", "7"}, dig{"2004:02:02 03:04:05", "45"},
      mod{"2004:03:02 03:04:05", "x"};
  // Sub-seconds are joined with a colon, the form ExifTextToDateTime reads back, so ":7" later
  // means 700 ms.
  EXPECT_EQ(ChooseDateTaken(orig, dig, mod), "2004:01:02 03:04:05:7");
  EXPECT_EQ(ChooseDateTaken(zeros, dig, mod), "2004:02:02 03:04:05:45");
  EXPECT_EQ(ChooseDateTaken(none, none, mod), "2004:03:02 03:04:05");  // sub-seconds no number
  // With no usable date in the three sources the result is empty text, not the zeros.
  EXPECT_EQ(ChooseDateTaken(none, zeros, zeros), "");
}

TEST(CameraFactsRulesTest, SmallTextRules) {
  EXPECT_EQ(LargerOfPair("0,200"), "200");
  EXPECT_EQ(LargerOfPair("400,200"), "400");
  EXPECT_EQ(LargerOfPair("200"), "200");
  // A pair that is not two numbers comes back unchanged, and so does a single value.
  EXPECT_EQ(LargerOfPair("x,200"), "x,200");
  EXPECT_EQ(CanonLensText("70", "17"), "17-70 mm");
  EXPECT_EQ(CanonLensText("17", "70"), "17-70 mm");
  EXPECT_EQ(CanonLensText("50", "50"), "50-50 mm");
  // One missing length still gives a text, with its place left empty; the result is empty only
  // when both are missing.
  EXPECT_EQ(CanonLensText("", "17"), "-17 mm");
  // Lengths in focal units per millimetre.
  EXPECT_EQ(CanonLensText("19760", "304", "80"), "3.8-247 mm");
  // The third argument divides both lengths: 80 units turn 19760 into 247 and 304 into 3.8 above,
  // while 1 leaves them as they are.
  EXPECT_EQ(CanonLensText("18", "55", "1"), "18-55 mm");
  // A Canon file without the maker note's focal lengths names no lens.
  EXPECT_EQ(CanonLensText("", ""), "");
  std::vector<std::string> lines;
  // The quoted items lose their quotes and become lines of their own, and the heading "Camera
  // Settings" is dropped. A blank line separates them from the ordinary line, which is added as it
  // stands.
  AppendInlineList("Camera Settings = INLINE;\"Macro Mode = Normal\",\"Self Timer = 0\"", lines);
  AppendInlineList("Make = Canon", lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"Macro Mode = Normal", "Self Timer = 0", "", "Make = Canon"}));
}
