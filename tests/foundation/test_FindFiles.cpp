#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "common/TestSupport.h"
#include "foundation/omPublicDates.h"
#include "foundation/uPublic.h"
#include "platform/Dialogs.h"

using namespace trovisk;
using namespace trovisk::test;

namespace {

class FindFilesTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(HaveTool("find")); }

  fs::path Make(const std::string& relative, const std::string& when = {}) {
    fs::path p = dir / relative;
    fs::create_directories(p.parent_path());
    WriteFileBytes(p, "x");
    if (!when.empty()) {
      EXPECT_EQ(RunCommand({"touch", "-d", when, p.string()}).exitCode, 0);
    }
    return p;
  }
  // What find lists, sorted.
  static std::vector<std::string> Find(std::vector<std::string> args) {
    args.insert(args.begin(), "find");
    auto r = RunCommand(args);
    std::vector<std::string> lines;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
  }
  static std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  TempDir dir;
};

}  // namespace

TEST_F(FindFilesTest, MasksAsFindSeesThemIgnoringCase) {
  for (const char* f : {"a.JPG", "jpg", "JPG", "b.tif", "B.TIF", "c.Tif", "x.tiff", "d.jpgx", "notes.txt",
                        "photo[1].tif", "sp ace.tif", "sub1/e.tif", "sub1/deeper/f.TIF", "sub1/jpg", ".hidden/g.tif",
                        "sub2/h.jpeg"})
    Make(f);
  ASSERT_EQ(mkfifo((dir / "sub2/pipe.tif").c_str(), 0600), 0);  // not a regular file
  fs::create_directories(dir / "folder.tif");                    // nor is a folder
  const std::string root = dir.path().string();

  TStringList list;
  EXPECT_TRUE(FindFiles(root, "jpg, .tif", list, "", nullptr, nullptr, -1, true, 0));
  EXPECT_EQ(Sorted(list), Find({root, "-type", "f", "(", "-iname", "jpg", "-o", "-iname", "*.tif", ")"}));
  EXPECT_EQ(list.size(), 11u);
  // Masks first, names in order within each; the sub folders after the folder's own files.
  EXPECT_EQ(list[0], root + "/JPG");
  EXPECT_EQ(list[1], root + "/jpg");
  EXPECT_EQ(list[2], root + "/B.TIF");

  // Without recursion only the folder itself; entries already listed stay once.
  TStringList flat = {root + "/b.tif"};
  EXPECT_TRUE(FindFiles(root + "/", "\"*.tif\" *.TIF", flat, "", nullptr, nullptr, -1, false, 0));
  EXPECT_EQ(Sorted(flat), Find({root, "-maxdepth", "1", "-type", "f", "-iname", "*.tif"}));
}

TEST_F(FindFilesTest, MaxCountStopsAtTheFirstFileAlsoInASubFolder) {
  Make("a/notes.txt");
  Make("b/z.JPG");
  Make("b/y.jpg");
  Make("c/x.jpg");
  const std::string root = dir.path().string();
  TStringList list;
  EXPECT_TRUE(FindFiles(root, ".jpg", list, "", nullptr, nullptr, 1, true, 0));
  auto all = Find({root, "-type", "f", "-iname", "*.jpg"});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], all.front());  // b/y.jpg: folders and names in order
  // Repeatable, and a list already holding MaxCount entries stops at the next file.
  TStringList again;
  FindFiles(root, ".jpg", again, "", nullptr, nullptr, 1, true, 0);
  EXPECT_EQ(again, list);
  TStringList two;
  EXPECT_TRUE(FindFiles(root, ".jpg", two, "", nullptr, nullptr, 2, true, 0));
  EXPECT_EQ(two, (TStringList{root + "/b/y.jpg", root + "/b/z.JPG"}));
}

TEST_F(FindFilesTest, ModifiedAfterWithTimesOutsideTheFileTimeRange) {
  Make("old.jpg", "2020-01-01 12:00");
  Make("new.jpg", "2023-06-01 12:00");
  Make("sub/ancient.jpg", "1975-01-01 12:00");  // before 1980: the file-time conversion refuses it
  Make("sub/future.jpg", "2120-01-01 12:00");   // after 2107, likewise
  Make("sub/recent.jpg", "2024-02-29 08:00");
  const std::string root = dir.path().string();
  TStringList list;
  EXPECT_TRUE(FindFiles(root, "*.jpg", list, "", nullptr, nullptr, -1, true, EncodeDate(2022, 1, 1)));
  EXPECT_EQ(Sorted(list), Find({root, "-type", "f", "-iname", "*.jpg", "-newermt", "2022-01-01 00:00"}));
  EXPECT_EQ(list.size(), 3u);
  TStringList before;
  FindFiles(root, "*.jpg", before, "", nullptr, nullptr, -1, true, EncodeDate(1970, 1, 1));
  EXPECT_EQ(before.size(), 5u);
}

TEST_F(FindFilesTest, LinkLoopsEndAndLinkedFoldersAreEnteredOnce) {
  TempDir outside;
  WriteFileBytes(outside / "o.jpg", "x");
  Make("sub/a.jpg");
  Make("sub/deep/b.jpg");
  fs::create_directory_symlink("..", dir / "sub/deep/up");  // back to sub
  fs::create_directory_symlink(".", dir / "sub/self");
  fs::create_directory_symlink(dir.path(), dir / "sub/root");
  fs::create_directory_symlink(outside.path(), dir / "out");
  fs::create_symlink(dir / "sub/a.jpg", dir / "linked.jpg");   // a link to a file counts as the file
  fs::create_symlink(dir / "missing.jpg", dir / "broken.jpg");  // a broken one does not
  const std::string root = dir.path().string();
  TStringList list;
  EXPECT_TRUE(FindFiles(root, "*.jpg", list, "", nullptr, nullptr, -1, true, 0));
  // find -L also follows links and stops at loops (it says so on its error output).
  EXPECT_EQ(Sorted(list), Find({"-L", root, "-type", "f", "-iname", "*.jpg"}));
  EXPECT_EQ(list.size(), 4u);

  // A second link to a folder already searched is not entered again.
  fs::create_directory_symlink(outside.path(), dir / "out2");
  TStringList twice;
  FindFiles(root, "*.jpg", twice, "", nullptr, nullptr, -1, true, 0);
  EXPECT_EQ(Sorted(twice), Sorted(list));
}

TEST_F(FindFilesTest, ProgressTextsAndCancel) {
  Make("pics/a<b>&.jpg");
  Make("pics/b.jpg");
  Make("pics/c.jpg");
  Make("pics/sub/d.jpg");
  const std::string folder = (dir / "pics").string();
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));

  TScriptedDialogs script;
  ScopedDialogs installed(script);
  auto progress = Dialogs().CreateProgress();
  TStringList list;
  bool cwdKept = true;
  auto callback = [&](TStringList& l, const std::string& name, bool& cancel) {
    char now[4096];
    cwdKept = cwdKept && getcwd(now, sizeof now) && std::string(now) == cwd;
    EXPECT_EQ(l.back(), name);
  };
  EXPECT_TRUE(FindFiles(folder, "*.jpg", list, "Looking at <b>%s</b>", progress.get(), callback, -1, true, 0));
  EXPECT_TRUE(cwdKept);
  ASSERT_EQ(script.Progress.size(), 1u);
  const auto& texts = script.Progress[0].Texts;
  // Paths from the folder holding the searched one, escaped: the format itself stays HTML.
  ASSERT_GE(texts.size(), 4u);
  EXPECT_EQ(texts[0], "Looking at <b>pics/a&lt;b&gt;&amp;.jpg</b>");
  EXPECT_EQ(texts[1], "Looking at <b>pics/b.jpg</b>");
  // Recursing, every entry of the folder is shown, then the sub folder's files from its parent.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Looking at <b>pics/sub</b>"), texts.end());
  EXPECT_EQ(texts.back(), "Looking at <b>sub/d.jpg</b>");

  // Cancel pressed during the second entry: that entry is in, the search ends false.
  script.CancelAtStep = 2;
  auto cancelled = Dialogs().CreateProgress();
  TStringList some;
  EXPECT_FALSE(FindFiles(folder, "*.jpg", some, "%s", cancelled.get(), nullptr, -1, true, 0));
  EXPECT_EQ(some.size(), 2u);
  EXPECT_TRUE(cancelled->Cancel());
  // Answering No to "are you sure" goes on.
  script.ConfirmCancel = false;
  auto goesOn = Dialogs().CreateProgress();
  TStringList all;
  EXPECT_TRUE(FindFiles(folder, "*.jpg", all, "%s", goesOn.get(), nullptr, -1, true, 0));
  EXPECT_EQ(all.size(), 4u);

  // The callback may end the search too.
  TStringList one;
  EXPECT_FALSE(FindFiles(folder, "*.jpg", one, "", nullptr,
                         [](TStringList&, const std::string&, bool& cancel) { cancel = true; }, -1, true, 0));
  EXPECT_EQ(one.size(), 1u);
}

TEST_F(FindFilesTest, FoldersThatCannotBeRead) {
  TStringList list;
  EXPECT_TRUE(FindFiles((dir / "missing").string(), "*", list, "", nullptr, nullptr, -1, true, 0));
  EXPECT_TRUE(list.empty());
  Make("x.jpg");
  EXPECT_TRUE(FindFiles(dir.path().string(), "", list, "", nullptr, nullptr, -1, true, 0));  // no mask, no file
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(FindFiles(dir.path().string(), "*.*", list, "", nullptr, nullptr, -1, true, 0));
  EXPECT_EQ(list.size(), 1u);
}
