/*
 * Checks date, file time and colour arithmetic, mostly against Python's datetime, calendar and
 * colorsys modules and otherwise against hand-picked edge values. In the reference tests a Python
 * program prints one line per case; the test checks the line count, reads the numbers back, calls
 * the function and shows the line on failure. Colour results are whole numbers while colorsys
 * gives fractions, so RoundsLike decides whether the two agree. The time zone and the system
 * colour resolver outlast a single call, so tests that change them must put them back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <optional>
#include <sstream>

#include "common/TestSupport.h"
#include "foundation/omPublicDates.h"

using namespace trovisk;
using trovisk::test::RunCommand;

namespace {

// Runs a python program with Debian's interpreter and returns its output lines.
std::vector<std::string> Python(const std::string& program, const std::vector<std::string>& args = {}) {
  // With -c, the strings after the program arrive as sys.argv[1:], which is how a test hands its
  // own values to the script.
  std::vector<std::string> argv{"/usr/bin/python3", "-c", program};
  argv.insert(argv.end(), args.begin(), args.end());
  auto result = RunCommand(argv);
  // ASSERT would not compile here, because it needs a function returning void. A failed run
  // therefore still returns the lines it printed, and callers assert the count before they loop,
  // so that cut-off output cannot pass as a shorter test.
  EXPECT_EQ(result.exitCode, 0) << "python failed";
  std::vector<std::string> lines;
  std::istringstream in(result.output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Date values count in days, so one millisecond is 1 / (24 * 3600 * 1000) of a day.
const double kMillisecond = 1.0 / 86400000;

// Our rounded integer against the exact value of a reference: equal to its
// nearest integer, or either neighbour when the value sits on a half within
// the reference's floating error.
::testing::AssertionResult RoundsLike(double ours, double exact, double turn = 0) {
  double nearest = std::round(exact);
  // On a circle the full turn is the same as zero: with turn 360, an exact hue of 359.76 rounds to
  // 360 and is expected as 0.
  if (turn != 0 && nearest == turn) nearest = 0;
  if (ours == nearest) return ::testing::AssertionSuccess();
  // std::round sends halves away from zero, while the tested code may send them to the even side.
  // For an exact 0.5 and our 0, the nearest is 1, but the half lets 0 pass too.
  if (std::fabs(std::fabs(exact - std::floor(exact)) - 0.5) < 1e-6) {
    double low = std::floor(exact), high = std::ceil(exact);
    // The upper neighbour wraps as well, so a hue of 359.5 may come out as 359 or 0.
    if (turn != 0 && high == turn) high = 0;
    if (ours == low || ours == high) return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << ours << " for " << exact;
}

// Switches the time zone of the whole process for its lifetime. The C library takes a changed TZ
// into account for certain only after tzset, so both the constructor and the destructor call it.
class ScopedTimeZone {
public:
  explicit ScopedTimeZone(const std::string& tz) { env_.emplace("TZ", tz); tzset(); }
  ~ScopedTimeZone() {
    // Must come before tzset, otherwise the library would read the temporary zone once more.
    env_.reset();
    tzset();
  }

private:
  // Optional so that the destructor can end it early. A plain member would be destroyed only after
  // the destructor body, too late for the tzset there.
  std::optional<trovisk::test::ScopedEnv> env_;
};

}  // namespace

TEST(CalendarTest, EveryDayFrom1900To2100MatchesPython) {
  auto lines = Python(
      "import datetime\n"
      "base = datetime.date(1899, 12, 30)\n"
      "d = datetime.date(1900, 1, 1)\n"
      "while d.year <= 2100:\n"
      "    print((d - base).days, d.year, d.month, d.day)\n"
      "    d += datetime.timedelta(days=1)\n");
  // 201 years of 365 days are 73365, plus 49 leap days from 1904 to 2096; 1900 and 2100 have none.
  ASSERT_EQ(lines.size(), 73414u);
  for (const std::string& line : lines) {
    std::istringstream in(line);
    int serial, y, m, d;
    in >> serial >> y >> m >> d;
    ASSERT_EQ(EncodeDate(y, m, d), serial) << line;
    int yy, mm, dd;
    // A time just before midnight must not push the date on to the next day.
    DecodeDate(serial + 0.999, yy, mm, dd);
    // Packing the date as yyyymmdd compares all three parts at once.
    ASSERT_EQ(yy * 10000 + mm * 100 + dd, y * 10000 + m * 100 + d) << line;
  }
}

TEST(CalendarTest, MonthAndYearBoundsFrom1900To2100MatchPython) {
  auto lines = Python(
      "import calendar, datetime\n"
      "base = datetime.date(1899, 12, 30)\n"
      "for y in range(1900, 2101):\n"
      "    for m in range(1, 13):\n"
      "        n = calendar.monthrange(y, m)[1]\n"
      "        s = lambda d: (d - base).days\n"
      "        print(y, m, n, s(datetime.date(y, m, 1)), s(datetime.date(y, m, n)),\n"
      "              s(datetime.date(y, 1, 1)), s(datetime.date(y, 12, 31)))\n");
  ASSERT_EQ(lines.size(), 201u * 12);
  for (const std::string& line : lines) {
    std::istringstream in(line);
    int y, m, days, first, last, jan1, dec31;
    in >> y >> m >> days >> first >> last >> jan1 >> dec31;
    // Probe the first, a middle and the last day, each with a time of day.
    for (double probe : {first + 0.0, first + 13.4, last + 0.99999}) {
      // The probes carry times because the functions have to drop the fraction: last + 0.99999 is
      // under a second before midnight and still belongs to this month.
      ASSERT_EQ(DaysOfMonth(probe), days) << line;
      ASSERT_EQ(FirstDayOfMonth(probe), first) << line;
      ASSERT_EQ(FirstDayOfYear(probe), jan1) << line;
      ASSERT_EQ(LastDayOfYear(probe), dec31) << line;
      // The last moment is 23:59:59.999. The tolerance of 1e-9 days is about 0.09 ms, so a result
      // off by a whole millisecond would fail.
      ASSERT_NEAR(EndOfMonthMoment(probe), last + 86399999 * kMillisecond, 1e-9) << line;
    }
  }
}

TEST(CalendarTest, MonthEndsLeapYearsAndRanges) {
  // Century years are leap years only when divisible by 400, so 2000 has 29 days in February and
  // 1900 has 28.
  EXPECT_EQ(DaysOfMonth(EncodeDate(2000, 2, 10)), 29);
  EXPECT_EQ(DaysOfMonth(EncodeDate(1900, 2, 10)), 28);
  const TDateTime april15 = EncodeDate(2008, 4, 15) + EncodeTime(10, 0, 0, 0);
  EXPECT_EQ(EndOfMonthMoment(april15), EncodeDate(2008, 4, 30) + EncodeTime(23, 59, 59, 999));
  EXPECT_EQ(FirstDayOfMonth(april15), EncodeDate(2008, 4, 1));
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  EXPECT_EQ(EncodeDate(1, 1, 1), -693593);
  EXPECT_EQ(EncodeDate(9999, 12, 31), 2958465);
  // Before the epoch the day counts back and the time runs forward.
  int y, m, d;
  DecodeDate(-1.25, y, m, d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 18991229);
  // Below zero the time is subtracted from the day number. 1899-11-30 is day -30, so its last
  // millisecond is about -30.99999999; adding the time would land near -29, on the wrong day.
  EXPECT_EQ(EndOfMonthMoment(EncodeDate(1899, 11, 3)), EncodeDate(1899, 11, 30) - EncodeTime(23, 59, 59, 999));
  EXPECT_THROW(EncodeDate(2001, 2, 29), std::invalid_argument);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), std::invalid_argument);
  EXPECT_THROW(DaysOfMonth(1e300), std::invalid_argument);
  EXPECT_THROW(DaysOfMonth(std::nan("")), std::invalid_argument);
}

TEST(CalendarTest, RoundToTenDecimals) {
  struct { double in, out; } cases[] = {
      {1.23456789012345, 1.2345678901}, {0.00000000004, 0}, {0.00000000006, 1e-10},
      // Exact halves at the eleventh decimal (odd multiples of 1/2048) go to the even neighbour.
      {1.0 / 2048, 0.0004882812}, {3.0 / 2048, 0.0014648438}, {-1.0 / 2048, -0.0004882812}, {1.5, 1.5}, {123456789.123456789, 123456789.1234567891},
      {1e300, 1e300},
  };
  // The value 1e300 must come back unchanged: multiplied by 1e10 it would exceed the range of a
  // double and become infinite.
  for (auto& c : cases) EXPECT_DOUBLE_EQ(RoundToTenDecimals(c.in), c.out) << c.in;
  // Repairs the drift of sums of date fractions.
  EXPECT_EQ(RoundToTenDecimals(0.1 + 0.2), 0.3);
}

TEST(FileTimeTest, LocalTimeInEvenSeconds) {
  const int64_t unix = 1208253603;  // 2008-04-15 10:00:03 UTC
  {
    ScopedTimeZone tz("UTC0");
    // The fraction is cut and the odd second goes down: 10:00:03.999999999 becomes 10:00:02, not
    // 10:00:04.
    EXPECT_NEAR(FileTimeToLocalDateTime(UnixTimeToFileTime(unix, 999999999)),
                EncodeDate(2008, 4, 15) + EncodeTime(10, 0, 2, 0), 1e-9);
  }
  {
    // In this notation the sign is reversed, so CET-1 lies one hour east of UTC. Summer time runs
    // from the last Sunday in March to the last in October, which covers 15 April.
    ScopedTimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");  // summer time: two hours ahead
    EXPECT_NEAR(FileTimeToLocalDateTime(UnixTimeToFileTime(unix)), EncodeDate(2008, 4, 15) + EncodeTime(12, 0, 2, 0),
                1e-9);
    EXPECT_NEAR(FileTimeToLocalDateTime(UnixTimeToFileTime(unix - 4)), EncodeDate(2008, 4, 15) + EncodeTime(11, 59, 58, 0),
                1e-9);
  }
  // With UTC the local time equals the Unix second, so the limits can be tested to the second:
  // 315532800 is midnight of 1980-01-01 and is accepted, one second less throws.
  ScopedTimeZone tz("UTC0");
  EXPECT_EQ(FileTimeToLocalDateTime(UnixTimeToFileTime(315532800)), EncodeDate(1980, 1, 1));
  EXPECT_THROW(FileTimeToLocalDateTime(UnixTimeToFileTime(315532799)), std::out_of_range);
  EXPECT_THROW(FileTimeToLocalDateTime(UnixTimeToFileTime(0)), std::out_of_range);
  EXPECT_THROW(FileTimeToLocalDateTime(UnixTimeToFileTime(4354819200)), std::out_of_range);  // 2108-01-01
  EXPECT_THROW(FileTimeToLocalDateTime(UINT64_MAX), std::out_of_range);
}

TEST(ColorTest, RGBToHSVMatchesColorsys) {
  auto lines = Python(
      "import colorsys\n"
      "vals = sorted(set(list(range(0, 256, 15)) + [1, 2, 127, 128, 254, 255]))\n"
      "for r in vals:\n"
      "  for g in vals:\n"
      "    for b in vals:\n"
      "      h, s, v = colorsys.rgb_to_hsv(r / 255, g / 255, b / 255)\n"
      "      print(r, g, b, repr(h * 360), repr(s * 100), repr(v * 100))\n");
  // The list holds 23 distinct values, and 23 cubed is 12167 lines.
  ASSERT_GT(lines.size(), 10000u);
  for (const std::string& line : lines) {
    std::istringstream in(line);
    int r, g, b;
    double h, s, v;
    in >> r >> g >> b >> h >> s >> v;
    THSV hsv = RGBToHSV(RGBColor(r, g, b));
    // Only the hue is circular, so only it passes a full turn; a saturation or value of 100 must
    // stay 100.
    ASSERT_TRUE(RoundsLike(hsv.Hue, h, 360)) << line;
    ASSERT_TRUE(RoundsLike(hsv.Saturation, s)) << line;
    ASSERT_TRUE(RoundsLike(hsv.Value, v)) << line;
  }
}

// The hues include the multiples of 60, some with their direct neighbours, because the conversion
// formula changes at each of them.
TEST(ColorTest, HSVToRGBMatchesColorsys) {
  auto lines = Python(
      "import colorsys\n"
      "hs = sorted(set(list(range(0, 360, 7)) + [59, 60, 61, 119, 120, 180, 240, 299, 300, 359]))\n"
      "ps = [0, 1, 25, 33, 50, 67, 99, 100]\n"
      "for h in hs:\n"
      "  for s in ps:\n"
      "    for v in ps:\n"
      "      rgb = colorsys.hsv_to_rgb(h / 360, s / 100, v / 100)\n"
      "      print(h, s, v, *[repr(c * 255) for c in rgb])\n");
  ASSERT_GT(lines.size(), 3000u);
  for (const std::string& line : lines) {
    std::istringstream in(line);
    double h, s, v, r, g, b;
    in >> h >> s >> v >> r >> g >> b;
    uint8_t R, G, B;
    HSVToRGB({h, s, v}, R, G, B);
    ASSERT_TRUE(RoundsLike(R, r)) << line;
    ASSERT_TRUE(RoundsLike(G, g)) << line;
    ASSERT_TRUE(RoundsLike(B, b)) << line;
  }
}

TEST(ColorTest, HSVEdgeCases) {
  struct { TColor c; double h, s, v; } cases[] = {
      {clBlack, 0, 0, 0},
      {clWhite, 0, 0, 100},
      {clRed, 0, 100, 100},
      {RGBColor(200, 199, 199), 0, 0, 78},   // saturation 0.5 goes to the even 0
      {RGBColor(200, 197, 197), 0, 2, 78},   // 1.5 to 2
      {RGBColor(120, 1, 0), 0, 100, 47},     // hue 0.5 goes to 0
      {RGBColor(120, 3, 0), 2, 100, 47},     // hue 1.5 to 2
      {RGBColor(255, 0, 1), 0, 100, 100},    // hue 359.76 rounds to 360, kept as 0
      {RGBColor(255, 0, 255), 300, 100, 100},
  };
  for (auto& c : cases) {
    THSV hsv = RGBToHSV(c.c);
    EXPECT_EQ(hsv.Hue, c.h) << std::hex << c.c;
    EXPECT_EQ(hsv.Saturation, c.s) << std::hex << c.c;
    EXPECT_EQ(hsv.Value, c.v) << std::hex << c.c;
  }
  // Hue 360 falls into the last sector: (v, p, q).
  uint8_t r, g, b;
  // Hue 360 thus gives magenta, while hue 0 gives red. Colorsys would wrap 360 to red, so the
  // comparison above can only go up to 359. RGBToHSV itself reports a rounded 360 as 0.
  HSVToRGB({360, 100, 100}, r, g, b);
  EXPECT_EQ(RGBColor(r, g, b), RGBColor(255, 0, 255));
  HSVToRGB({0, 0, 50}, r, g, b);
  EXPECT_EQ(RGBColor(r, g, b), RGBColor(127, 127, 127));  // 2.55 * 50 falls just below 127.5
  HSVToRGB({0, 100, 150}, r, g, b);  // out of range stays inside a byte
  EXPECT_EQ(r, 255);
}

TEST(ColorTest, SystemColoursInversionSumsAndGreys) {
  EXPECT_EQ(ColorToRGBValue(clWindow), clWhite);
  EXPECT_EQ(ColorToRGBValue(clBtnFace), RGBColor(240, 240, 240));
  EXPECT_EQ(ColorToRGBValue(clWindowText), clBlack);
  EXPECT_EQ(ColorToRGBValue(RGBColor(1, 2, 3)), RGBColor(1, 2, 3));
  EXPECT_EQ(ColorToRGBValue(clNone), clNone);  // not negative: unchanged
  // The resolver replaces the built-in system colours for later calls too, and InvertColor
  // resolves through it: 255 minus 10, 20 and 30 gives 245, 235, 225.
  SetSystemColorResolver([](int index) { return index == 15 ? RGBColor(10, 20, 30) : clBlack; });
  EXPECT_EQ(ColorToRGBValue(clBtnFace), RGBColor(10, 20, 30));
  EXPECT_EQ(InvertColor(clBtnFace), RGBColor(245, 235, 225));
  // Passing nullptr brings the default colours back. The checks before it are EXPECTs, which do
  // not leave the test, so this line is reached even when one fails.
  SetSystemColorResolver(nullptr);
  EXPECT_EQ(ColorToRGBValue(clBtnFace), RGBColor(240, 240, 240));

  EXPECT_EQ(InvertColor(RGBColor(0, 100, 255)), RGBColor(255, 155, 0));
  EXPECT_EQ(InvertColor(clWindow), clBlack);
  // Each channel is capped on its own: 200 + 100 stops at 255 and does not carry into the next
  // channel.
  EXPECT_EQ(AddColors(RGBColor(200, 10, 0), RGBColor(100, 20, 255)), RGBColor(255, 30, 255));
  EXPECT_EQ(AddColors(clBtnFace, RGBColor(10, 20, 0)), RGBColor(250, 255, 240));

  // For (10, 20, 60), mode 0 gives 195, which is 255 less the largest channel, and mode 3 gives
  // the mean, 90 / 3 = 30. The modes 4 and -1 give a middle grey of 128 whatever the red input.
  struct { TColor c; int mode, grey; } greys[] = {
      {clRed, 0, 0}, {clRed, 3, 85}, {clRed, 1, 170}, {clRed, 2, 255}, {clRed, 4, 128}, {clRed, -1, 128},
      {RGBColor(10, 20, 60), 0, 195}, {RGBColor(10, 20, 60), 1, 30}, {RGBColor(10, 20, 60), 2, 50},
      {RGBColor(10, 20, 60), 3, 30}, {clWindow, 3, 255},
  };
  for (auto& c : greys)
    EXPECT_EQ(ColorToGrey(c.c, c.mode), RGBColor(c.grey, c.grey, c.grey)) << std::hex << c.c << " mode " << c.mode;
}

// The lower bound is 0 and the upper one is the given maximum. Values compare as numbers across
// kinds, so the text "150" is cut to 100.
TEST(ColorTest, ClampValue) {
  struct { Variant value, maximum, out; } cases[] = {
      {Variant(int32_t{150}), Variant(int32_t{100}), Variant(int32_t{100})},
      {Variant(int32_t{-5}), Variant(int32_t{100}), Variant(int32_t{0})},
      {Variant(int32_t{50}), Variant(int32_t{100}), Variant(int32_t{50})},
      {Variant(100.5), Variant(100.0), Variant(100.0)},
      {Variant(-0.1), Variant(100.0), Variant(int32_t{0})},
      {Variant("150"), Variant(int32_t{100}), Variant(int32_t{100})},
      {Variant(int32_t{100}), Variant(int32_t{100}), Variant(int32_t{100})},
  };
  for (auto& c : cases) EXPECT_EQ(ClampValue(c.value, c.maximum), c.out) << c.value.AsString();
  // The table compares by value only and would accept a Double 100, so the kind is checked here.
  EXPECT_EQ(ClampValue(Variant(int32_t{150}), Variant(int32_t{100})).Type(), VarType::Integer);
}

// The six colours of each hue row, the companions converted by colorsys from
// the HSV triples the rows prescribe.
TEST(ColorTest, ContrastColorsFollowTheHueRows) {
  struct Case { TColor color; int row; };
  // The row is written by hand and not computed from the hue, so a colour sorted into the wrong
  // row fails. Together the cases reach all six rows.
  const Case cases[] = {
      {clWhite, 1},              {RGBColor(255, 40, 0), 1},   {RGBColor(200, 160, 20), 2},
      {RGBColor(40, 200, 60), 3}, {RGBColor(20, 150, 200), 4}, {RGBColor(30, 40, 220), 5},
      {RGBColor(255, 0, 255), 6}, {RGBColor(200, 150, 180), 6}, {clBtnFace, 1},
  };
  std::vector<std::string> args;
  std::vector<THSV> bases;
  auto clamp = [](double x) { return x > 100 ? 100 : x < 0 ? 0 : x; };
  for (const Case& c : cases) {
    THSV hsv = RGBToHSV(ColorToRGBValue(c.color));
    bases.push_back(hsv);
    // The shift goes away from the nearer limit, so V2 stays within 0 to 100: 100 becomes 70 and
    // 70 becomes 100. The expected colours start from the rounded HSV values, as a difference in
    // rounding here would shift all companions.
    const double H = hsv.Hue, S = hsv.Saturation, V = hsv.Value, V2 = V > 70 ? V - 30 : V + 30;
    // The same idea with 50 and 40: 51 becomes 11, and 50 becomes 90.
    const double S2 = S > 50 ? S - 40 : S + 40;
    THSV rows[6][2] = {
        {{H + 20, S, V}, {H + 20, S, V2}},
        {{H + 150, clamp(S - 30), clamp(V - 20)}, {H + 150, clamp(S - 70), clamp(V + 20)}},
        {{H - 40, S, V}, {H - 40, S, V2}},
        {{H - 160, S, V}, {H - 170, S, V2}},
        {{H, clamp(S - 60), V}, {H, clamp(S - 60), V2}},
        {{std::fmod(H + 20, 360), S2, V}, {std::fmod(H + 20, 360), S2, V2}},
    };
    // In the order of slots 1 to 4: the colour with shifted value, the two companions of its row,
    // and a grey of the opposite value.
    THSV want[4] = {{H, S, V2}, rows[c.row - 1][0], rows[c.row - 1][1], {0, 0, 100 - V}};
    // Three arguments per colour and four colours per case, so case i has its results in lines i *
    // 4 to i * 4 + 3. The numbers are whole, so the six decimals of std::to_string lose nothing.
    for (const THSV& w : want)
      for (double x : {w.Hue, w.Saturation, w.Value}) args.push_back(std::to_string(x));
  }
  auto lines = Python(
      "import colorsys, sys\n"
      "a = [float(x) for x in sys.argv[1:]]\n"
      "for i in range(0, len(a), 3):\n"
      "  print(*[repr(c * 255) for c in colorsys.hsv_to_rgb(a[i] / 360, a[i + 1] / 100, a[i + 2] / 100)])\n",
      args);
  ASSERT_EQ(lines.size(), std::size(cases) * 4);
  for (size_t i = 0; i < std::size(cases); ++i) {
    TContrastColors colors;
    GetContrastColors(cases[i].color, colors);
    EXPECT_EQ(colors[0], ColorToRGBValue(cases[i].color));
    const int slotIndex[4] = {1, 2, 3, 4};
    for (int k = 0; k < 4; ++k) {
      std::istringstream in(lines[i * 4 + k]);
      double r, g, b;
      in >> r >> g >> b;
      TColor got = colors[slotIndex[k]];
      EXPECT_TRUE(RoundsLike(GetRValue(got), r) && RoundsLike(GetGValue(got), g) && RoundsLike(GetBValue(got), b))
          << "colour " << i << " slot " << slotIndex[k] << ": " << std::hex << got << " vs " << lines[i * 4 + k];
    }
    // Slot 5 is the grey with the value of the colour itself. The small subtraction takes an exact
    // half down, so value 70 gives 178 and not 179, and the tolerance of 1 absorbs what rounding
    // remains.
    const int v = static_cast<int>(std::lround(bases[i].Value * 2.55 - 1e-9));
    EXPECT_NEAR(GetRValue(colors[5]), v, 1) << i;
    EXPECT_EQ(colors[5], RGBColor(GetRValue(colors[5]), GetRValue(colors[5]), GetRValue(colors[5])));
  }
  // White: saturation 0 and hue 0 take the first row, whose first companion is white too.
  TContrastColors white;
  GetContrastColors(clWhite, white);
  EXPECT_EQ(white[2], clWhite);
  // White has value 100, so slot 1 has value 70 and slot 4 has 100 - 100 = 0, which is black. With
  // saturation 0 the hue shift of the row has no effect.
  EXPECT_EQ(white[1], RGBColor(178, 178, 178));  // value 70: 70 * 2.55 falls just below 178.5
  EXPECT_EQ(white[4], clBlack);
  EXPECT_EQ(white[5], clWhite);
}
