// The real program on a virtual X screen: a screenshot shows the three
// panels, the tasks in the window colour on the left, the viewer's black in
// the middle and the Exif memo's colour on the right.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "common/TestSupport.h"

namespace trovisk {
namespace {

using namespace test;

// Runs the program with Args on a 1920 x 1080 virtual screen, taking shots
// until the pixel (X, Y) has the colour Hex (at most 30 s); the last shot.
QImage Shot(const TempDir& Home, const std::vector<std::string>& Args, int X, int Y, const std::string& Hex,
            std::string& Output) {
  const fs::path program = BinaryDir("ui/trovisk");
  EXPECT_TRUE(fs::exists(program)) << program;
  const fs::path shot = Home / "shot.png";
  const std::string script =
      "prog=$1; shot=$2; probe=$3; want=$4; shift 4\n"
      "\"$prog\" \"$@\" & pid=$!\n"
      "for i in $(seq 60); do sleep 0.5\n"
      "  import -window root \"$shot\" 2>/dev/null || continue\n"
      "  [ \"$(convert \"$shot\" -format \"%[hex:p{$probe}]\" info: 2>/dev/null)\" = \"$want\" ] && break\n"
      "done\n"
      "kill $pid; wait $pid 2>/dev/null; exit 0\n";
  // From the root folder: the program finds its own files from its executable.
  std::vector<std::string> argv = {"env", "-C", "/", "HOME=" + Home.path().string(),
                                   "XDG_CONFIG_HOME=" + (Home / "config").string(),
                                   "XDG_DATA_HOME=" + (Home / "data").string(), "QT_QPA_PLATFORM=xcb", "xvfb-run",
                                   "-a", "-s", "-screen 0 1920x1080x24", "sh", "-c", script, "shot",
                                   program.string(), shot.string(),
                                   std::to_string(X) + "," + std::to_string(Y), Hex};
  argv.insert(argv.end(), Args.begin(), Args.end());
  const CommandResult r = RunCommand(argv);
  Output = r.output;
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return QImage(QString::fromStdString(shot.string()));
}

TEST(ProgramScreenshot, ShowsTheThreePanels) {
  for (const char* tool : {"xvfb-run", "import", "convert"}) ASSERT_TRUE(HaveTool(tool)) << tool;
  TempDir home;
  std::string output;
  // Shots are taken until the memo's colour is on screen.
  const QImage image = Shot(home, {}, 1760, 100, "D6E7FF", output);
  ASSERT_EQ(image.size(), QSize(1920, 1080)) << output;
  const QColor memo = image.pixelColor(1760, 100);
  const QColor viewer = image.pixelColor(960, 300);
  const QColor tasks = image.pixelColor(150, 960);
  const QColor window = image.pixelColor(20, 1060);  // beside the links at the bottom
  EXPECT_EQ(memo.name().toStdString(), "#d6e7ff");
  EXPECT_EQ(viewer.name().toStdString(), "#000000");
  EXPECT_EQ(tasks, window);
  EXPECT_GT(tasks.lightness(), 180) << tasks.name().toStdString();
  EXPECT_NE(tasks, memo);
  // Kept in the build tree for a person to look at.
  std::error_code ec;
  fs::copy_file(home / "shot.png", BinaryDir("ui/trovisk-screenshot.png"), fs::copy_options::overwrite_existing, ec);
}

TEST(ProgramScreenshot, ShowsThePictureNamedOnTheCommandLineFittedInTheViewer) {
  for (const char* tool : {"xvfb-run", "import", "convert"}) ASSERT_TRUE(HaveTool(tool)) << tool;
  TempDir home;
  // A wide blue picture with a yellow right half: fitted, both halves show side by side.
  const fs::path picture = home / "wide.png";
  ASSERT_EQ(RunCommand({"convert", "-size", "1000x400", "xc:#3070C0", "-fill", "#F0D020", "-draw",
                        "rectangle 500,0 999,399", picture.string()}).exitCode, 0);
  std::string output;
  const QImage image = Shot(home, {picture.string()}, 800, 300, "3070C0", output);
  ASSERT_EQ(image.size(), QSize(1920, 1080)) << output;
  // The viewer spans the centre between the panels; its middle row holds both halves.
  int blue = 0, yellow = 0;
  for (int x = 340; x < 1580; ++x) {
    const QString c = image.pixelColor(x, 300).name();
    blue += c == "#3070c0";
    yellow += c == "#f0d020";
  }
  EXPECT_GT(blue, 300) << output;
  EXPECT_GT(yellow, 300);
  EXPECT_LT(std::abs(blue - yellow), 8);
  std::error_code ec;
  fs::copy_file(home / "shot.png", BinaryDir("ui/trovisk-screenshot-picture.png"),
                fs::copy_options::overwrite_existing, ec);
}

// The README's picture (scripts/screenshot), made offscreen: a PNG of the
// window's size, small enough to keep in the repository, with the tasks on
// the left and a picture of many colours in the viewer.
TEST(ProgramScreenshot, TheReadmeToolWritesASmallPictureOfTheWindowWithTheFramedPhotograph) {
  TempDir out;
  const fs::path png = out / "screenshot.png";
  const CommandResult r =
      RunCommand({"env", "QT_QPA_PLATFORM=offscreen", BinaryDir("bin/trovisk-readme-screenshot").string(),
                  png.string(), TestData("exif-samples/large/iphone_hdr_NO.jpg").string()});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("framed 1600x"), std::string::npos) << r.output;
  const QImage image(QString::fromStdString(png.string()));
  ASSERT_EQ(image.size(), QSize(1200, 800)) << r.output;
  EXPECT_EQ(image.format(), QImage::Format_Indexed8);
  const auto bytes = fs::file_size(png);
  EXPECT_GT(bytes, 50'000u);
  EXPECT_LT(bytes, 300'000u);
  // The viewer lies between the panels; its middle holds the photograph's colours.
  std::set<QRgb> colours;
  for (int y = 150; y < 350; y += 5)
    for (int x = 400; x < 800; x += 5) colours.insert(image.pixel(x, y));
  EXPECT_GT(colours.size(), 100u);
  EXPECT_GT(image.pixelColor(150, 780).lightness(), 180);  // the tasks' window colour
  // Nothing is left beside the picture.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(out.path())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"screenshot.png"});
}

}  // namespace
}  // namespace trovisk
