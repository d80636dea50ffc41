// The suites' exiftool commands go to one exiftool kept running, which reads
// them as lines of an argument stream: each must still mean what it means on
// a command line of its own.
#include <gtest/gtest.h>

#include "common/TestSupport.h"

namespace {

using namespace trovisk::test;

// What exiftool started from a shell writes, and reads back, for the argument.
std::string CommentWrittenBy(const std::vector<std::string>& argv, const fs::path& file) {
  const CommandResult write = RunCommand(argv);
  EXPECT_EQ(write.exitCode, 0) << argv[1] << ": " << write.output;
  return RunCommand({"sh", "-c", "exec exiftool -b -Comment \"$0\"", file.string()}).output;
}

TEST(ExiftoolCommands, ValuesWithBlanksAroundTheirAssignmentAreWrittenAsOnACommandLine) {
  ASSERT_TRUE(HaveTool("exiftool"));
  TempDir dir;
  int n = 0;
  for (const std::string arg : {"-Comment= x", "-Comment=  two blanks", "-Comment=plain", "-Comment=a = b",
                                "-Comment= ", "-Comment=#hash", "-Comment=tab\there"}) {
    SCOPED_TRACE(arg);
    const fs::path kept = dir / ("kept" + std::to_string(++n) + ".jpg");
    const fs::path alone = dir / ("alone" + std::to_string(n) + ".jpg");
    fs::copy_file(TestData("exiftool/Nikon.jpg"), kept);
    fs::copy_file(TestData("exiftool/Nikon.jpg"), alone);
    const std::string viaShell = CommentWrittenBy(
        {"sh", "-c", "exec exiftool -q -overwrite_original \"$0\" \"$1\"", arg, alone.string()}, alone);
    EXPECT_EQ(CommentWrittenBy({"exiftool", "-q", "-overwrite_original", arg, kept.string()}, kept), viaShell);
    EXPECT_EQ(viaShell, arg.substr(std::string("-Comment=").size()));
  }
}

TEST(ExiftoolCommands, AnOptionWithABlankBeforeItsAssignmentMeansWhatItMeansOnACommandLine) {
  ASSERT_TRUE(HaveTool("exiftool"));
  TempDir dir;
  const fs::path kept = dir / "kept.jpg", alone = dir / "alone.jpg";
  fs::copy_file(TestData("exiftool/Nikon.jpg"), kept);
  fs::copy_file(TestData("exiftool/Nikon.jpg"), alone);
  // On a command line "-Comment =x" names no tag: nothing is written.
  const CommandResult viaShell =
      RunCommand({"sh", "-c", "exec exiftool -overwrite_original \"$0\" \"$1\"", "-Comment =x", alone.string()});
  const CommandResult kept_ = RunCommand({"exiftool", "-overwrite_original", "-Comment =x", kept.string()});
  EXPECT_EQ(kept_.exitCode, viaShell.exitCode);
  EXPECT_EQ(kept_.output, viaShell.output);
  EXPECT_EQ(ReadFileBytes(kept), ReadFileBytes(alone));
}

// A kept exiftool that has read other files once wrote nothing for
// "-PreviewImage<=" into a CR2 ("PreviewImage not found"); a new one writes it.
TEST(ExiftoolCommands, AWriteAfterReadsOfOtherFilesWritesAsANewExiftoolDoes) {
  ASSERT_TRUE(HaveTool("exiftool"));
  TempDir dir;
  const fs::path raw = dir / "preview.cr2";
  fs::copy_file(TestData("exiftool/CanonRaw.cr2"), raw);
  fs::permissions(raw, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path preview = TestData("exif-samples/orientation/landscape_1.jpg");
  for (const char* read : {"exiftool/Nikon.jpg", "exiftool/ExifTool.jpg"})
    EXPECT_EQ(RunCommand({"exiftool", "-Make", TestData(read).string()}).exitCode, 0) << read;
  const CommandResult write =
      RunCommand({"exiftool", "-q", "-m", "-overwrite_original", "-PreviewImage<=" + preview.string(), raw.string()});
  EXPECT_EQ(write.exitCode, 0) << write.output;
  EXPECT_TRUE(RunCommand({"exiftool", "-b", "-PreviewImage", raw.string()}).output == ReadFileBytes(preview));
}

}  // namespace
