// The real program on a virtual X screen: a screenshot shows the three
// panels, the tasks in the window colour on the left, the viewer's black in
// the middle and the Exif memo's colour on the right.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "common/TestSupport.h"

namespace trovisk {
namespace {

using namespace test;

TEST(ProgramScreenshot, ShowsTheThreePanels) {
  for (const char* tool : {"xvfb-run", "import", "convert"}) ASSERT_TRUE(HaveTool(tool)) << tool;
  const fs::path program = BinaryDir("ui/trovisk");
  ASSERT_TRUE(fs::exists(program)) << program;
  TempDir home;
  const fs::path shot = home / "shot.png";
  // Shots are taken until the memo's colour is on screen (at most 30 s), then the program is closed.
  const std::string script =
      "\"$1\" & pid=$!\n"
      "for i in $(seq 60); do sleep 0.5\n"
      "  import -window root \"$2\" 2>/dev/null || continue\n"
      "  [ \"$(convert \"$2\" -format '%[hex:p{1760,100}]' info: 2>/dev/null)\" = D6E7FF ] && break\n"
      "done\n"
      "kill $pid; wait $pid 2>/dev/null; exit 0\n";
  // From the root folder: the program finds its own files from its executable.
  const CommandResult r = RunCommand({"env", "-C", "/", "HOME=" + home.path().string(),
                                      "XDG_CONFIG_HOME=" + (home / "config").string(),
                                      "XDG_DATA_HOME=" + (home / "data").string(), "QT_QPA_PLATFORM=xcb", "xvfb-run",
                                      "-a", "-s", "-screen 0 1920x1080x24", "sh", "-c", script, "shot",
                                      program.string(), shot.string()});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  QImage image(QString::fromStdString(shot.string()));
  ASSERT_EQ(image.size(), QSize(1920, 1080)) << r.output;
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
  fs::copy_file(shot, BinaryDir("ui/trovisk-screenshot.png"), fs::copy_options::overwrite_existing, ec);
}

}  // namespace
}  // namespace trovisk
