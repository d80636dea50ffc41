// Shell file operations on a temporary home: the trash (read back by
// python3), renames that never replace, copies that keep the source's mode
// and time, questions declined, cancelled copies, moves across file systems.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "common/TestSupport.h"
#include "foundation/FreedesktopTrash.h"
#include "foundation/TempFile.h"
#include "foundation/uFileOperation.h"
#include "platform/Dialogs.h"

using namespace trovisk;
using namespace trovisk::test;

namespace {

// Uses lstat, so a symbolic link is described itself and not its target. A failure is recorded
// without leaving the function, because ASSERT can't be used where a value is returned; the caller
// then gets a zeroed struct.
struct stat StatOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st;
}

// Sets an access time 100 seconds before the modification time, and an odd nanosecond part, so a
// copy that keeps whole seconds only can be told from an exact one.
void SetTimes(const fs::path& p, time_t mtime) {
  const timespec times[2] = {{mtime - 100, 0}, {mtime, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// Sorted, because the directory iterator promises no order. Names starting with a dot are listed
// too, so a forgotten temporary file shows up in the comparisons.
std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The term i * 31 repeats every 256 bytes; the shift adds one more for each 512 bytes. Byte 256
// therefore equals byte 0, but byte 512 is one higher, and neighbouring blocks differ.
std::string Bytes(size_t size, char seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i * 31 + (i >> 9));
  return s;
}

// Gives each test its own home, work folder and scripted dialogs. Answers holds the replies to
// coming questions, while Calls and Progress record what was shown.
class FileOperation : public ::testing::Test {
protected:
  ScopedHome home;
  TempDir work;
  TScriptedDialogs dialogs;
  // Must come after dialogs, to which it keeps a connection: members are destroyed in reverse
  // order, so this one goes first.
  ScopedDialogs installed{dialogs};

  // The name may contain folders, as in "sub/x.jpg"; missing ones are created first.
  fs::path Make(const std::string& name, const std::string& bytes) {
    fs::path p = work / name;
    fs::create_directories(p.parent_path());
    WriteFileBytes(p, bytes);
    return p;
  }
  fs::path Trash() const { return home.path() / ".local/share/Trash"; }
  // Counts over everything recorded so far, so later checks in a test see a running total unless
  // Calls was cleared.
  size_t Errors() const {
    return std::count_if(dialogs.Calls.begin(), dialogs.Calls.end(), [](const auto& c) { return c.DlgType == mtError; });
  }
  size_t Questions() const {
    return std::count_if(dialogs.Calls.begin(), dialogs.Calls.end(),
                         [](const auto& c) { return c.DlgType == mtConfirmation; });
  }
};

// Reads a trash info file as the desktop's tools do and prints the original
// path and the age of the deletion date in seconds.
const char* kTrashInfoReader = R"PY(
import configparser, datetime, sys, urllib.parse
c = configparser.RawConfigParser()
c.optionxform = str
with open(sys.argv[1], encoding='utf-8') as f:
    c.read_file(f)
info = c['Trash Info']
when = datetime.datetime.strptime(info['DeletionDate'], '%Y-%m-%dT%H:%M:%S')
sys.stdout.write(urllib.parse.unquote(info['Path']) + '\n')
sys.stdout.write(str(int(abs((datetime.datetime.now() - when).total_seconds()))) + '\n')
)PY";

TEST_F(FileOperation, TrashKeepsFilesWithInfoTheDesktopReads) {
  // The blank, the accented letter, the percent sign and the "#" have to survive the URL quoting
  // of the info file. A path written without quoting would be changed when the reader unquotes
  // "%".
  const std::string name = "F\xC3\xAAte 100% #1.jpg";
  const fs::path first = Make(name, "first");
  // The same file name from another folder, so the trash has to store the second file under a
  // different name instead of overwriting the first.
  const fs::path second = Make("sub/" + name, "second");
  ASSERT_TRUE(ShellDeleteFile(first.string(), false, true));
  ASSERT_TRUE(ShellDeleteFile(second.string(), false, true));
  EXPECT_EQ(dialogs.Calls.size(), 0u);  // no question without Confirm
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));
  ASSERT_EQ(Listing(Trash() / "files").size(), 2u);
  ASSERT_EQ(Listing(Trash() / "info").size(), 2u);
  // The trash folder is open to its owner only.
  EXPECT_EQ(StatOf(Trash()).st_mode & 0777, 0700u);
  std::map<std::string, std::string> byPlace;
  for (const std::string& info : Listing(Trash() / "info")) {
    ASSERT_TRUE(info.ends_with(".trashinfo"));
    // The suffix ".trashinfo" has 10 characters; without it the name is that of the stored file in
    // the files folder.
    const std::string stored = info.substr(0, info.size() - 10);
    CommandResult r = RunCommand({"/usr/bin/python3", "-c", kTrashInfoReader, (Trash() / "info" / info).string()});
    ASSERT_EQ(r.exitCode, 0);
    // The reader prints the original path on the first line and the age in seconds on the second.
    const size_t cut = r.output.find('\n');
    EXPECT_LE(std::atoi(r.output.c_str() + cut + 1), 60);
    // Keyed by original path, because the names chosen inside the trash are not known here.
    byPlace[r.output.substr(0, cut)] = ReadFileBytes(Trash() / "files" / stored);
  }
  EXPECT_EQ(byPlace[first.string()], "first");
  EXPECT_EQ(byPlace[second.string()], "second");
}

TEST_F(FileOperation, DeleteAsksAndDeclinedKeepsTheFile) {
  const fs::path f = Make("a.jpg", "keep");
  // One answer for each of the two deletes below: the first would go to the trash, the second is
  // for good.
  dialogs.Answers = {mrNo, mrNo};
  EXPECT_FALSE(ShellDeleteFile(f.string(), true, true));
  EXPECT_FALSE(ShellDeleteFile(f.string(), true, false));
  ASSERT_EQ(dialogs.Calls.size(), 2u);
  EXPECT_NE(dialogs.Calls[0].Text.find("trash"), std::string::npos);
  EXPECT_NE(dialogs.Calls[0].Text.find(f.string()), std::string::npos);
  EXPECT_EQ(dialogs.Calls[0].Buttons, (TMsgDlgButtons{mbYes, mbNo}));
  EXPECT_EQ(ReadFileBytes(f), "keep");
  EXPECT_FALSE(fs::exists(Trash() / "files" / "a.jpg"));

  dialogs.Answers = {mrYes};
  EXPECT_TRUE(ShellDeleteFile(f.string(), true, false));
  EXPECT_FALSE(fs::exists(f));
  // With the last argument false the file is really deleted and leaves nothing in the trash.
  EXPECT_FALSE(fs::exists(Trash() / "files" / "a.jpg"));
  // A single entry although three deletes were requested: the two that were declined never opened
  // a progress window.
  ASSERT_EQ(dialogs.Progress.size(), 1u);
  EXPECT_EQ(dialogs.Progress[0].Caption, "Deleting...");
}

TEST_F(FileOperation, RefusedTrashNeverDeletesForGood) {
  const fs::path f = Make("a.jpg", "keep");
  fs::create_directories(Trash().parent_path());
  // An ordinary file in place of the trash folder makes it impossible to create the folders
  // inside.
  WriteFileBytes(Trash(), "not a folder");
  EXPECT_FALSE(ShellDeleteFile(f.string(), false, true));
  EXPECT_EQ(ReadFileBytes(f), "keep");
  EXPECT_EQ(Errors(), 1u);
  // FOF_NOERRORUI hides the message but not the failure: the result is still false, and the error
  // count stays at 1.
  EXPECT_FALSE(ShellFileOperation(f.string(), "", FO_DELETE, FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOERRORUI));
  EXPECT_EQ(Errors(), 1u);
  EXPECT_EQ(ReadFileBytes(f), "keep");
}

TEST_F(FileOperation, MissingFilesFoldersAndWildcards) {
  // A file that is really named "*.jpg". Read as a pattern, the name would match a.jpg as well and
  // delete both.
  const fs::path star = Make("*.jpg", "star");
  const fs::path plain = Make("a.jpg", "plain");
  // As a pattern this would match both files, but no file has this literal name, so the delete
  // fails.
  EXPECT_FALSE(ShellDeleteFile((work / "?.jpg").string(), false, false));
  EXPECT_EQ(Errors(), 1u);
  EXPECT_TRUE(ShellDeleteFile(star.string(), false, false));  // the one file of that very name
  EXPECT_EQ(ReadFileBytes(plain), "plain");
  EXPECT_FALSE(ShellCopyFile((work / "*").string(), (work / "b.jpg").string(), false));
  EXPECT_FALSE(ShellCopyFile((work / "missing.jpg").string(), (work / "b.jpg").string(), true));
  EXPECT_FALSE(ShellRenameFile((work / "missing.jpg").string(), (work / "b.jpg").string(), false));
  EXPECT_FALSE(ShellDeleteFile(work.path().string(), false, true));  // a folder is no file
  // 0 and 5 are no known operations; the call is refused and the target is not created.
  EXPECT_FALSE(ShellFileOperation(plain.string(), (work / "x").string(), 0, 0));
  EXPECT_FALSE(ShellFileOperation(plain.string(), (work / "x").string(), 5, 0));
  EXPECT_EQ(Listing(work.path()), (std::vector<std::string>{"a.jpg"}));
  EXPECT_EQ(Errors(), 3u);  // the silent copy and the rename of a missing file show nothing
}

TEST_F(FileOperation, RenameNeverReplaces) {
  const fs::path a = Make("a.jpg", "a"), b = Make("b.jpg", "b");
  // The change time is updated by the system on a rename and can't be set by a program directly,
  // so an equal value shows that the file was left untouched.
  const struct stat before = StatOf(a);
  // the same name succeeds without touching anything, even for a missing file
  EXPECT_TRUE(ShellRenameFile(a.string(), a.string(), false));
  EXPECT_TRUE(ShellRenameFile((work / "gone").string(), (work / "gone").string(), false));
  EXPECT_EQ(StatOf(a).st_ctim.tv_nsec, before.st_ctim.tv_nsec);
  EXPECT_EQ(StatOf(a).st_ctim.tv_sec, before.st_ctim.tv_sec);
  EXPECT_TRUE(dialogs.Calls.empty());
  EXPECT_TRUE(dialogs.Progress.empty());

  // Silent first, then with messages. Only the second run may show an error box, which gives the
  // total of one below.
  for (bool silent : {true, false}) {
    EXPECT_FALSE(ShellRenameFile(a.string(), b.string(), silent));
    EXPECT_EQ(ReadFileBytes(a), "a");
    EXPECT_EQ(ReadFileBytes(b), "b");
  }
  EXPECT_EQ(Errors(), 1u);
  // A taken name is an error and not a question, so the user is not offered a replacement.
  EXPECT_EQ(Questions(), 0u);

  // only the case changes: a real rename here
  EXPECT_TRUE(ShellRenameFile(a.string(), (work / "A.JPG").string(), false));
  EXPECT_EQ(Listing(work.path()), (std::vector<std::string>{"A.JPG", "b.jpg"}));
  EXPECT_EQ(ReadFileBytes(work / "A.JPG"), "a");
  ASSERT_EQ(dialogs.Progress.size(), 1u);
  EXPECT_EQ(dialogs.Progress[0].Caption, "Renaming...");
  EXPECT_TRUE(ShellRenameFile(b.string(), (work / "c.jpg").string(), true));
  EXPECT_EQ(dialogs.Progress.size(), 1u);  // silent: no progress

  // a second hard link of a file is another name, and stays
  ASSERT_EQ(::link((work / "c.jpg").c_str(), (work / "d.jpg").c_str()), 0);
  // The system's plain rename reports success and does nothing when both names are links to the
  // same file. The helper has to notice this case and return false.
  EXPECT_FALSE(ShellRenameFile((work / "c.jpg").string(), (work / "d.jpg").string(), true));
  EXPECT_EQ(Listing(work.path()), (std::vector<std::string>{"A.JPG", "c.jpg", "d.jpg"}));
}

TEST_F(FileOperation, NoReplaceRenameKeepsAnExistingTarget) {
  const fs::path a = Make("a", "a"), b = Make("b", "b");
  // The result is an errno value, with 0 for success, and not a bool.
  EXPECT_EQ(RenameNoReplace(a.string(), b.string()), EEXIST);
  EXPECT_EQ(ReadFileBytes(a), "a");
  EXPECT_EQ(ReadFileBytes(b), "b");
  EXPECT_EQ(RenameNoReplace(a.string(), (work / "c").string()), 0);
  EXPECT_EQ(ReadFileBytes(work / "c"), "a");
  // The file a was moved to c by the call before, so the source is gone.
  EXPECT_EQ(RenameNoReplace(a.string(), (work / "d").string()), ENOENT);
}

// The mode of a new file follows the creation mask, and reading the mask
// leaves it as it was.
TEST(NewFileMode, IsWhatTheMaskLeavesOf0666) {
  // umask sets a new mask and returns the old one, and it applies to the whole process. The old
  // mask is therefore kept and put back at the end for the tests that follow.
  const mode_t before = ::umask(027);
  EXPECT_EQ(NewFileMode(), 0640u);
  // Does two things at once: the returned 027 shows that NewFileMode left the mask alone, and the
  // mask becomes 0 for the next check.
  EXPECT_EQ(::umask(0), 027u);
  EXPECT_EQ(NewFileMode(), 0666u);
  ::umask(077);
  EXPECT_EQ(NewFileMode(), 0600u);
  ::umask(before);
}

TEST_F(FileOperation, CopyOfReadOnlySourceIsWritableWithItsTime) {
  const fs::path src = Make("photo.jpg", Bytes(3000000, 'x'));
  SetTimes(src, 1000000000);
  ASSERT_EQ(::chmod(src.c_str(), 0444), 0);
  const fs::path dst = work / "copies" / "photo.jpg";
  // a missing target folder is made without asking when silent
  ASSERT_TRUE(ShellCopyFile(src.string(), dst.string(), true));
  EXPECT_TRUE(dialogs.Calls.empty());
  EXPECT_TRUE(dialogs.Progress.empty());
  EXPECT_EQ(ReadFileBytes(dst), ReadFileBytes(src));
  const struct stat s = StatOf(src), d = StatOf(dst);
  // The copy takes the source's 0444 and adds write permission for the owner, giving 0644. The
  // source itself stays read-only.
  EXPECT_EQ(d.st_mode & 07777, 0644u);
  EXPECT_EQ(s.st_mode & 07777, 0444u);
  EXPECT_EQ(d.st_mtim.tv_sec, s.st_mtim.tv_sec);
  EXPECT_EQ(d.st_mtim.tv_nsec, s.st_mtim.tv_nsec);
  EXPECT_EQ(Listing(dst.parent_path()), (std::vector<std::string>{"photo.jpg"}));  // no temporary left

  // into an existing folder, keeping the name
  ASSERT_TRUE(ShellCopyFile(src.string(), (work / "copies" / "again").string() + "/", true));
  // The slash at the end marks the target as a folder, although "again" did not exist yet. It is
  // created and the copy goes in under the source's name.
  EXPECT_EQ(ReadFileBytes(work / "copies" / "again" / "photo.jpg"), ReadFileBytes(src));
  // Without a slash, an existing folder is recognised as such, and the copy replaces the photo.jpg
  // in it.
  ASSERT_TRUE(ShellCopyFile(src.string(), (work / "copies").string(), true));  // replaces silently
  EXPECT_EQ(Listing(work / "copies"), (std::vector<std::string>{"again", "photo.jpg"}));
}

TEST_F(FileOperation, AskedBeforeAFolderIsMadeOrAFileReplaced) {
  const fs::path src = Make("photo.jpg", "new");
  const fs::path dst = work / "out" / "photo.jpg";
  // Declining the new folder ends the copy, so there is one question and the folder is not
  // created.
  dialogs.Answers = {mrNo};
  EXPECT_FALSE(ShellCopyFile(src.string(), dst.string(), false));
  EXPECT_FALSE(fs::exists(work / "out"));
  ASSERT_EQ(dialogs.Calls.size(), 1u);
  EXPECT_NE(dialogs.Calls[0].Text.find((work / "out").string()), std::string::npos);
  dialogs.Answers = {mrYes};
  ASSERT_TRUE(ShellCopyFile(src.string(), dst.string(), false));
  EXPECT_EQ(ReadFileBytes(dst), "new");
  ASSERT_EQ(dialogs.Progress.size(), 1u);
  EXPECT_EQ(dialogs.Progress[0].Caption, "Copying...");

  // an existing target answered No stays byte for byte
  WriteFileBytes(dst, "old target");
  // An old, fixed time that a rewrite of the file would change.
  SetTimes(dst, 900000000);
  const struct stat before = StatOf(dst);
  // Cleared so that entry 0 is the question about replacing and not the earlier one about the
  // folder.
  dialogs.Calls.clear();
  dialogs.Answers = {mrNo, mrNo};
  EXPECT_FALSE(ShellCopyFile(src.string(), dst.string(), false));
  EXPECT_FALSE(ShellFileOperation(src.string(), dst.string(), FO_MOVE, 0));
  ASSERT_EQ(dialogs.Calls.size(), 2u);
  EXPECT_NE(dialogs.Calls[0].Text.find("replace"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(dst), "old target");
  EXPECT_EQ(ReadFileBytes(src), "new");
  // The same inode shows that the file was not swapped for another one with equal contents.
  EXPECT_EQ(StatOf(dst).st_ino, before.st_ino);
  EXPECT_EQ(StatOf(dst).st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(Errors(), 0u);
  // answered Yes, the move replaces it in one step
  dialogs.Answers = {mrYes};
  ASSERT_TRUE(ShellFileOperation(src.string(), dst.string(), FO_MOVE, 0));
  EXPECT_EQ(ReadFileBytes(dst), "new");
  EXPECT_FALSE(fs::exists(src));
  EXPECT_EQ(dialogs.Progress.back().Caption, "Moving...");
}

TEST_F(FileOperation, CancelledCopyLeavesNoPartialTarget) {
  const std::string bytes = Bytes(5 << 20, 'c');
  const fs::path src = Make("big.tif", bytes);
  // The cancel comes while data is already being copied, which is when a partial file could be
  // left behind.
  dialogs.CancelAtStep = 3;  // the text, the bar at 0, then the first chunk
  EXPECT_FALSE(ShellCopyFile(src.string(), (work / "copy.tif").string(), false));
  EXPECT_EQ(Listing(work.path()), (std::vector<std::string>{"big.tif"}));
  ASSERT_EQ(dialogs.Progress.size(), 1u);
  // The copy stops at the step that reports the cancel and does not go on to another chunk.
  EXPECT_EQ(dialogs.Progress[0].Steps, 3);
  EXPECT_EQ(Errors(), 0u);  // the user's own cancel needs no error box
  // a cancel over an existing target keeps that target
  const fs::path old = Make("old.tif", "old");
  // Agreeing to the replacement is not enough to lose the old file: the cancel at step 3 still
  // applies, and the target has to stay intact until the copy is complete.
  dialogs.Answers = {mrYes};
  EXPECT_FALSE(ShellCopyFile(src.string(), old.string(), false));
  EXPECT_EQ(ReadFileBytes(old), "old");
  EXPECT_EQ(Listing(work.path()), (std::vector<std::string>{"big.tif", "old.tif"}));
  EXPECT_EQ(ReadFileBytes(src), bytes);
}

TEST_F(FileOperation, NeverOntoItself) {
  const fs::path f = Make("a.jpg", "self");
  // A hard link has a different path but is the same file, so comparing paths would not detect it.
  // Writing to it would overwrite the source.
  ASSERT_EQ(::link(f.c_str(), (work / "b.jpg").c_str()), 0);
  // Each operation is tried with the file's own path, with the folder that holds it, which leads
  // back to the same path, and with the hard link.
  const struct { int operation; std::string to; } cases[] = {
      {FO_COPY, f.string()}, {FO_COPY, work.path().string()}, {FO_COPY, (work / "b.jpg").string()},
      {FO_MOVE, f.string()}, {FO_MOVE, work.path().string() + "/"}, {FO_MOVE, (work / "b.jpg").string()},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ShellFileOperation(f.string(), c.to, c.operation, FOF_NOCONFIRMATION | FOF_SILENT)) << c.to;
    EXPECT_EQ(ReadFileBytes(f), "self") << c.to;
    EXPECT_EQ(ReadFileBytes(work / "b.jpg"), "self") << c.to;
  }
  // One message for each case, even under FOF_SILENT: that flag hides the progress window but not
  // the errors.
  EXPECT_EQ(Errors(), 6u);
  EXPECT_EQ(Listing(work.path()), (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

// /dev/shm is a file system of its own, so moves from and to it copy.
class MoveAcrossFileSystems : public FileOperation {
protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so it needs a string that can be
    // changed.
    std::string tmpl = "/dev/shm/trovisk-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr) << "/dev/shm is needed";
    shm = tmpl;
    // If the folders were on one file system, a move would be a simple rename and the tests would
    // not reach the copying path.
    ASSERT_NE(StatOf(shm).st_dev, StatOf(work.path()).st_dev);
    ASSERT_NE(StatOf(shm).st_dev, StatOf(home.path()).st_dev);
  }
  void TearDown() override { fs::remove_all(shm); }
  fs::path shm;
};

TEST_F(MoveAcrossFileSystems, BothWaysKeepBytesModeAndTime) {
  const std::string bytes = Bytes(2500000, 'm');
  const fs::path there = shm / "photo.jpg";
  WriteFileBytes(there, bytes);
  // The owner can write already, so the moved file must have exactly this mode.
  ASSERT_EQ(::chmod(there.c_str(), 0640), 0);
  // Has to follow the write, which would set the modification time anew.
  SetTimes(there, 1200000000);
  const fs::path here = home.path() / "photo.jpg";
  // The target is a folder, so the file keeps its name there.
  ASSERT_TRUE(ShellFileOperation(there.string(), home.path().string(), FO_MOVE, 0));
  EXPECT_FALSE(fs::exists(there));
  EXPECT_EQ(ReadFileBytes(here), bytes);
  EXPECT_EQ(StatOf(here).st_mode & 07777, 0640u);
  EXPECT_EQ(StatOf(here).st_mtim.tv_sec, 1200000000);
  EXPECT_EQ(StatOf(here).st_mtim.tv_nsec, 123456789);
  // at() throws when no progress was recorded, where an index would read outside the list.
  EXPECT_EQ(dialogs.Progress.at(0).Caption, "Moving...");

  ASSERT_TRUE(ShellFileOperation(here.string(), (shm / "back.jpg").string(), FO_MOVE, FOF_SILENT));
  EXPECT_FALSE(fs::exists(here));
  EXPECT_EQ(ReadFileBytes(shm / "back.jpg"), bytes);
  EXPECT_EQ(StatOf(shm / "back.jpg").st_mode & 07777, 0640u);
  // Neither the original photo.jpg nor a temporary file from the copy may remain here.
  EXPECT_EQ(Listing(shm), (std::vector<std::string>{"back.jpg"}));
  EXPECT_EQ(Errors(), 0u);
}

TEST_F(MoveAcrossFileSystems, CancelOrRefusalKeepsTheSource) {
  const std::string bytes = Bytes(4 << 20, 'k');
  const fs::path there = shm / "raw.nef";
  WriteFileBytes(there, bytes);
  dialogs.CancelAtStep = 3;
  EXPECT_FALSE(ShellFileOperation(there.string(), (work / "raw.nef").string(), FO_MOVE, 0));
  // The source may be removed only after the copy is complete, so a cancelled move leaves it
  // whole.
  EXPECT_EQ(ReadFileBytes(there), bytes);
  EXPECT_TRUE(Listing(work.path()).empty());
  // an existing target, declined
  WriteFileBytes(work / "raw.nef", "mine");
  // Switches the cancel off; steps are counted from 1.
  dialogs.CancelAtStep = 0;
  dialogs.Answers = {mrNo};
  EXPECT_FALSE(ShellFileOperation(there.string(), (work / "raw.nef").string(), FO_MOVE, 0));
  EXPECT_EQ(ReadFileBytes(work / "raw.nef"), "mine");
  EXPECT_EQ(ReadFileBytes(there), bytes);
  // and allowed by the flags: replaced, source gone
  EXPECT_TRUE(ShellFileOperation(there.string(), (work / "raw.nef").string(), FO_MOVE, FOF_NOCONFIRMATION | FOF_SILENT));
  EXPECT_EQ(ReadFileBytes(work / "raw.nef"), bytes);
  EXPECT_FALSE(fs::exists(there));
}

TEST_F(MoveAcrossFileSystems, TrashOfAnotherFileSystemIsAtItsTop) {
  WriteFileBytes(shm / "x.jpg", "x");
  const TTrashPlace place = TrashPlaceFor((shm / "x.jpg").string(), false);
  // The top is the mount point and not the test's own folder, which lies one level below it.
  EXPECT_EQ(place.TopDir, "/dev/shm");
  // rfind with position 0 tests for a prefix. The rest of the name is left open, because the trash
  // specification allows both a shared .Trash folder and one named after the user id.
  EXPECT_EQ(place.Folder.rfind("/dev/shm/.Trash", 0), 0u) << place.Folder;
  const TTrashPlace homePlace = TrashPlaceFor(Make("y.jpg", "y").string(), false);
  // An empty TopDir stands for the trash in the home folder, used here because the work folder is
  // on the same file system as the home.
  EXPECT_EQ(homePlace.TopDir, "");
  EXPECT_EQ(homePlace.Folder, Trash().string());
}

}  // namespace
