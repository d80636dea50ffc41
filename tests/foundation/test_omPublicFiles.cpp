#include <gtest/gtest.h>

#include <QImage>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>

#include "common/Poll.h"
#include "common/TestSupport.h"
#include "foundation/FileVersionUtils.h"
#include "foundation/Round.h"
#include "foundation/omPublic.h"
#include "foundation/omPublicFiles.h"

using namespace trovisk;
using namespace trovisk::test;

namespace {

// Keeps the permission bits together with the set-id and sticky bits. A failed stat gives -1,
// which equals no real mode.
int ModeOf(const fs::path& p) {
  struct stat st{};
  return stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// The window rule in python, with bytes.find doing the matching; and for plain
// forward searches the bare chain of bytes.find calls as a second opinion.
const char* kSearchOracle = R"PY(
import sys
data = open(sys.argv[1], 'rb').read()
W = 10240
def search(pat, start, limit, occ, back):
    found = start
    if not pat or start < 0:
        return False, found
    L = len(pat)
    s = max(0, start - W) if back else start
    first = True
    while True:
        chunk = data[s:s + W]
        n = len(chunk)
        if not first and (n < L or (limit >= 1 and s + n > limit)):
            return False, found
        first = False
        i = chunk.find(pat)
        if i >= 0:
            found = s + i
            break
        if not back:
            if n < L:
                return False, found
            s += n - (L - 1)
        else:
            if s == 0:
                return False, found
            s = max(0, s - (W - (L - 1)))
    if occ > 1:
        return search(pat, found - 1 if back else found + 1, limit, occ - 1, back)
    return True, found
def plain(pat, start, occ):
    pos = start - 1
    for _ in range(occ):
        pos = data.find(pat, pos + 1)
        if pos < 0:
            return False
    return pos
for line in open(sys.argv[2]):
    hexpat, start, limit, occ, back = line.split()
    pat = bytes.fromhex(hexpat)
    ok, pos = search(pat, int(start), int(limit), int(occ), back == '1')
    if back == '0' and int(limit) < 1:
        p = plain(pat, int(start), int(occ))
        assert (p is not False) == ok and (p is False or p == pos), line
    print(1 if ok else 0, pos)
)PY";

}  // namespace

TEST(SearchStreamTest, AgreesWithPythonAcrossWindowSeams) {
  ASSERT_TRUE(HaveTool("/usr/bin/python3"));
  TempDir dir;
  std::mt19937 rng(20261215);
  std::string data(65000, '\0');
  for (char& c : data) c = static_cast<char>(rng() % 12);  // a small alphabet: repeats are common
  WriteFileBytes(dir / "data.bin", data);
  struct Query {
    std::string pat;
    int64_t start, limit;
    int occ;
    bool back;
  };
  std::vector<Query> queries;
  // Patterns taken across every seam of the forward and backward windows.
  std::vector<int64_t> seams = {10240, 20477, 30714, 40951, 10239, 10237, 20480, 54760, 64999};
  for (int64_t seam : seams) {
    for (int len : {2, 3, 4, 6}) {
      // Centres the pattern on the seam but keeps it inside the data: at seam 64999 a length of 6
      // would start at 64996 and is moved back to 64994.
      int64_t at = std::clamp<int64_t>(seam - len / 2, 0, static_cast<int64_t>(data.size()) - len);
      std::string pat = data.substr(static_cast<size_t>(at), static_cast<size_t>(len));
      for (int occ : {1, 2, 5})
        for (bool back : {false, true})
          for (int64_t limit : {int64_t{0}, int64_t{10000}, int64_t{25000}}) {
            // A forward start 12000 bytes ahead is more than one window away, so the search has to
            // cross a seam unless an earlier copy turns up. A backward start 7000 bytes behind has
            // the pattern in its first window.
            int64_t start = back ? std::min<int64_t>(65000, at + 7000) : std::max<int64_t>(0, at - 12000);
            queries.push_back({pat, start, limit, occ, back});
          }
    }
  }
  // Random patterns and starts, and a pattern that never occurs.
  for (int i = 0; i < 200; ++i) {
    int len = 1 + static_cast<int>(rng() % 6);
    std::string pat(static_cast<size_t>(len), '\0');
    for (char& c : pat) c = static_cast<char>(rng() % 12);
    // Starts run up to 65999, so some lie past the 65000 bytes of data. Braces evaluate their
    // items from left to right, which together with the fixed seed keeps the queries the same on
    // every run.
    queries.push_back({pat, static_cast<int64_t>(rng() % 66000), 0, 1 + static_cast<int>(rng() % 4), rng() % 2 == 1});
  }
  // The data holds only bytes 0 to 11, so these cannot match in either direction.
  queries.push_back({"\x20\x21\x22", 0, 0, 1, false});
  queries.push_back({"\x20\x21\x22", 64000, 0, 1, true});

  std::ostringstream list;
  for (auto& q : queries) {
    static const char* hex = "0123456789abcdef";
    // Patterns may contain bytes such as 9 or 10, a tab or a line feed, which would break the
    // one-query-per-line format if written raw.
    for (unsigned char c : q.pat) list << hex[c >> 4] << hex[c & 15];
    list << ' ' << q.start << ' ' << q.limit << ' ' << q.occ << ' ' << (q.back ? 1 : 0) << '\n';
  }
  WriteFileBytes(dir / "queries.txt", list.str());
  WriteFileBytes(dir / "oracle.py", kSearchOracle);
  // The script prints one result line per query, in order. For forward searches without a limit it
  // also asserts that its window model agrees with plain find calls, so a flaw in the model shows
  // as a non-zero exit. In both directions the model takes the leftmost match within a window.
  auto r = RunCommand({"/usr/bin/python3", (dir / "oracle.py").string(), (dir / "data.bin").string(),
                       (dir / "queries.txt").string()});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::istringstream expected(r.output);
  // One stream serves all queries, so a search must not depend on the position or end-of-file
  // state left by the one before.
  std::istringstream stream(data);
  int found = 0;
  for (auto& q : queries) {
    int ok;
    int64_t pos;
    ASSERT_TRUE(expected >> ok >> pos);
    int64_t got = -99;
    bool result = SearchStream(stream, q.pat, got, q.limit, q.occ, q.back, q.start);
    EXPECT_EQ(result, ok == 1) << q.start << " " << q.limit << " " << q.occ << " " << q.back;
    // On a miss only the result is compared; the position left behind is pinned down in EdgeCases.
    if (ok == 1) {
      EXPECT_EQ(got, pos) << q.start << " " << q.limit << " " << q.occ << " " << q.back;
      ++found;
    }
  }
  // Guards against a comparison that agrees merely because nearly every query misses.
  EXPECT_GT(found, static_cast<int>(queries.size()) / 2);
}

TEST(SearchStreamTest, EdgeCases) {
  std::string data(30000, 'a');
  data.replace(10238, 4, "WXYZ");  // straddles the first seam
  data.replace(10150, 3, "QRS");   // inside the first window, beyond a limit of 10,000
  std::istringstream s(data);
  int64_t pos = -1;
  // The pattern covers 10238 to 10241, so the first window, ending at 10240, holds only half of
  // it. The second starts at 10237 and holds it whole.
  EXPECT_TRUE(SearchStream(s, "WXYZ", pos, 0, 1, false, 0));
  EXPECT_EQ(pos, 10238);
  EXPECT_TRUE(SearchStream(s, "QRS", pos, 10000, 1, false, 0));  // the first window is scanned whole
  EXPECT_EQ(pos, 10150);
  EXPECT_FALSE(SearchStream(s, "WXYZ", pos, 10000, 1, false, 0));  // needs a second window beyond the limit
  EXPECT_EQ(pos, 0);
  // The first window covers 14760 to 25000 and misses. The next starts 10237 earlier, at 4523, and
  // ends at 14763, which takes in 10238.
  EXPECT_TRUE(SearchStream(s, "WXYZ", pos, 0, 1, true, 25000));
  EXPECT_EQ(pos, 10238);
  EXPECT_FALSE(SearchStream(s, "", pos, 0, 1, false, 5));
  EXPECT_EQ(pos, 5);
  EXPECT_FALSE(SearchStream(s, "WXYZ", pos, 0, 2, false, 0));  // one occurrence only
  // A backward search for a second occurrence before the only one fails
  // instead of finding the same one again.
  std::istringstream t(std::string("Zaaaa"));
  // The first hit is at 0, so the search for the second would start at -1, and a negative start
  // fails at once.
  EXPECT_FALSE(SearchStream(t, "Z", pos, 0, 2, true, 3));
}

TEST(FileHelpersTest, UniqueFileNames) {
  ScopedHome home;
  TempDir dir;
  auto touch = [&](const std::string& name) { WriteFileBytes(dir / name, "x"); };
  touch("photo.jpg");
  touch("photo(3).jpg");
  touch("a(x).jpg");
  touch("b(1.5).jpg");
  touch("noext");
  struct Case {
    std::string given, expected;
    int minDigits;
  } cases[] = {
      {"photo.jpg", "photo(1).jpg", -1},
      {"photo.jpg", "photo(2).jpg", -1},  // the one before is taken now
      {"photo(3).jpg", "photo(4).jpg", -1},
      {"a(x).jpg", "a(x)(1).jpg", -1},
      {"b(1.5).jpg", "b(1.5)(1).jpg", -1},
      {"photo.jpg", "photo(0001).jpg", 2},  // four digits: another name than photo(1).jpg
      {"noext", "noext(1)", -1},
      {"free.jpg", "free.jpg", -1},
  };
  // The order of the cases matters, because each call creates the file it names. A number in the
  // brackets is counted on, so photo(3) leads to photo(4), while x or 1.5 is no number and gets a
  // new bracket behind it.
  for (auto& c : cases) {
    std::string result = GetUniqueFileName((dir / c.given).string(), c.minDigits, "(", ")");
    EXPECT_EQ(result, (dir / c.expected).string()) << c.given;
    EXPECT_TRUE(fs::exists(result)) << "the name is taken by creating it";
  }
  // The existing file keeps its content; only the new name is created.
  EXPECT_EQ(ReadFileBytes(dir / "photo.jpg"), "x");
  // Backslashes of stored names are read as folder separators.
  std::string winName = dir.path().string() + "\\photo.jpg";
  EXPECT_EQ(GetUniqueFileName(winName, -1, "(", ")"), (dir / "photo(5).jpg").string());  // 1 to 4 are taken
  EXPECT_EQ(GetUniqueFileName(dir.path().string() + "\\new.jpg", -1, "(", ")"), (dir / "new.jpg").string());
  // Out of numbers: an empty name, never an existing one.
  touch("full(9998).jpg");
  touch("full(9999).jpg");
  // The starting text shows that running out of numbers clears the result instead of leaving it
  // alone.
  std::string result = "unchanged";
  GetUniqueFileName((dir / "full(9998).jpg").string(), -1, "(", result, ")");
  EXPECT_EQ(result, "");
  // A folder that cannot take a file gives no name either.
  EXPECT_EQ(GetUniqueFileName((dir / "missing/x.jpg").string(), -1, "(", ")"), "");
}

TEST(FileHelpersTest, SizesDatesAndTypes) {
  TempDir dir;
  // The zone is spelled out as a rule, so it needs no zone database: one hour ahead of UTC, two in
  // summer. tzset makes the C library take it up.
  ScopedEnv tz("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
  tzset();
  WriteFileBytes(dir / "b.jpg", std::string(1234, 'x'));
  WriteFileBytes(dir / "a.jpg", std::string(99, 'x'));
  fs::create_directory(dir / "sub");
  EXPECT_EQ(GetFileSizeByName((dir / "b.jpg").string()), 1234u);
  // a.jpg was written second but comes first by name, and its 99 bytes are the answer.
  EXPECT_EQ(GetFileSizeByName((dir / "*.jpg").string()), 99u);  // the first match
  EXPECT_EQ(GetFileSizeByName((dir / "?.jpg").string()), 99u);
  EXPECT_EQ(GetFileSizeByName((dir / "*.png").string()), 0u);
  EXPECT_EQ(GetFileSizeByName((dir / "sub").string()), 0u);

  // 2020-05-17 13:45:31 local summer time; stored with a two-second step.
  const double date = 43968.0 + (13 * 3600 + 45 * 60 + 31) / 86400.0;
  ASSERT_TRUE(SetFileModifiedDate((dir / "a.jpg").string(), date));
  // Python works out the expected timestamp on its own, so an error shared by the setter and the
  // getters cannot hide. It is given second 30 because the 31 of the date is rounded down to an
  // even second.
  auto r = RunCommand({"/usr/bin/python3", "-c",
                       "import os,sys,time; os.environ['TZ']=sys.argv[2]; time.tzset();"
                       "print(int(os.stat(sys.argv[1]).st_mtime) - int(time.mktime((2020,5,17,13,45,30,0,0,-1))))",
                       (dir / "a.jpg").string(), "CET-1CEST,M3.5.0,M10.5.0/3"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "0\n");
  const double even = 43968.0 + (13 * 3600 + 45 * 60 + 30) / 86400.0;
  // Dates count days, so 1e-7 is about 9 milliseconds, far below the two-second step.
  EXPECT_NEAR(GetFileAge((dir / "a.jpg").string()), even, 1e-7);
  EXPECT_NEAR(GetFileWriteTime((dir / "a.jpg").string()), even, 1e-7);
  EXPECT_NEAR(GetFileWriteTime((dir / "a.*").string()), even, 1e-7);
  // Odd seconds are lost, as in the stored form; years it cannot hold give 0.
  ASSERT_EQ(RunCommand({"touch", "-d", "2021-03-04 05:06:07", (dir / "b.jpg").string()}).exitCode, 0);
  EXPECT_NEAR(GetFileWriteTime((dir / "b.jpg").string()), 44259.0 + (5 * 3600 + 6 * 60 + 6) / 86400.0, 1e-7);
  EXPECT_NEAR(GetFileAge((dir / "b.jpg").string()), 44259.0 + (5 * 3600 + 6 * 60 + 6) / 86400.0, 1e-7);
  ASSERT_EQ(RunCommand({"touch", "-d", "1975-01-01 00:00:00", (dir / "b.jpg").string()}).exitCode, 0);
  EXPECT_EQ(GetFileWriteTime((dir / "b.jpg").string()), 0);
  EXPECT_FALSE(SetFileModifiedDate((dir / "missing.jpg").string(), date));
  EXPECT_FALSE(SetFileModifiedDate((dir / "a.jpg").string(), 20000.0));  // 1954: outside the stored range
  EXPECT_EQ(GetFileAge((dir / "missing.jpg").string()), 0);
  EXPECT_EQ(GetFileWriteTime(""), 0);
  EXPECT_EQ(GetFileWriteTime((dir / "none*").string()), 0);
  EXPECT_GT(GetFileAge((dir / "sub").string()), 40000);  // a folder has its own date

  struct { const char* name; const char* type; } types[] = {
      {"x.jpg", "image/jpeg"}, {"X.JPG", "image/jpeg"}, {"p.tif", "image/tiff"}, {"noext", "application/octet-stream"},
      {"Makefile", "application/octet-stream"}, {"x.zzqqx", "application/octet-stream"}, {"dir.d/file", "application/octet-stream"},
      {"x.", "application/octet-stream"},
  };
  // The extension is matched without regard to case. A dot in a folder name or at the very end
  // gives no extension, and the type falls back to the general one.
  for (auto& t : types) EXPECT_EQ(GetMimeType(t.name), t.type) << t.name;
}

TEST(FileHelpersTest, PathSpelling) {
  const std::string mounts =
      "proc /proc proc rw 0 0\n"
      "//nas/photos /mnt/photos cifs rw 0 0\n"
      "//nas/my\\040share /mnt/my\\040share cifs rw 0 0\n";
  struct { const char* in; const char* out; } cases[] = {
      {"\\\\nas\\photos\\2020\\a.jpg", "/mnt/photos/2020/a.jpg"},
      {"\\\\NAS\\Photos\\a.jpg", "/mnt/photos/a.jpg"},
      {"\\\\nas\\my share\\a.jpg", "/mnt/my share/a.jpg"},
      {"\\\\nas\\photosextra\\a.jpg", "\\\\nas\\photosextra\\a.jpg"},
      {"\\\\other\\photos\\a.jpg", "\\\\other\\photos\\a.jpg"},
      {"/home/u/a.jpg", "/home/u/a.jpg"},
      {"C:\\a.jpg", "C:\\a.jpg"},
  };
  // The mount list writes a space as the octal escape \040. Server and share match in any case but
  // only as whole names, so photosextra is not taken for photos; a path without a match comes back
  // unchanged.
  for (auto& c : cases) EXPECT_EQ(UNCToDrivePath(c.in, mounts), c.out) << c.in;
  EXPECT_EQ(UNCToDrivePath("\\\\unmapped\\share\\x"), "\\\\unmapped\\share\\x");

  TempDir dir;
  fs::create_directory(dir / "Sub");
  WriteFileBytes(dir / "Sub/Photo.JPG", "x");
  std::string given = (dir / "Sub/../Sub/./Photo.JPG").string();
  EXPECT_EQ(GetExactPathName(given), (dir / "Sub/Photo.JPG").string());
  EXPECT_EQ(GetExactPathName((dir / "Sub/missing.jpg").string()), (dir / "Sub/missing.jpg").string());
  EXPECT_EQ(GetExactPathName("\\\\server\\share\\x"), "\\\\server\\share\\x");
}

TEST(FileHelpersTest, ShellOpenNeverRunsWhatItOpens) {
  TempDir dir, bin;
  // A stand-in opener that records its arguments.
  fs::path record = dir / "record.txt";
  // One line per argument, so a path split at its blanks would show up as several lines.
  WriteFileBytes(bin / "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                                       record.string() + "'\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  ScopedEnv path("PATH", bin.path().string() + ":/usr/bin:/bin");
  // The opener runs on its own: its record is polled until it holds the lines.
  auto waitRecord = [&](size_t lines) {
    std::string text;
    const bool complete = PollUntil([&] {
      text = fs::exists(record) ? ReadFileBytes(record) : "";
      return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines;
    });
    return complete ? text : std::string("timeout");
  };

  std::string odd = (dir / "a $(touch pwned) 'b'; c.jpg").string();
  WriteFileBytes(odd, "\xff\xd8\xff\xe0");
  // As with the Windows call of this name, a result above 32 means success and the SE_ERR values
  // are failures.
  EXPECT_GT(ShellOpenFile(nullptr, odd), 32);
  // The whole name must arrive as one argument. Had a shell seen it, the $( ) part would have
  // created "pwned", which is looked for below both in the folder and in the working directory.
  EXPECT_EQ(waitRecord(1), odd + "\n");
  EXPECT_GT(ShellOpenFile(nullptr, "https://example.org/a?b=1&c=2"), 32);
  EXPECT_EQ(waitRecord(2), odd + "\nhttps://example.org/a?b=1&c=2\n");
  EXPECT_FALSE(fs::exists(dir / "pwned"));
  EXPECT_FALSE(fs::exists("pwned"));

  WriteFileBytes(dir / "run.desktop", "[Desktop Entry]\nExec=touch pwned\n");
  WriteFileBytes(dir / "script.jpg", "#!/bin/sh\ntouch pwned\n");
  WriteFileBytes(dir / "tool.txt", "plain text");
  fs::permissions(dir / "tool.txt", fs::perms::owner_all);
  fs::copy_file("/bin/true", dir / "true.jpg");
  // Each file is refused for its own reason: a launcher, a script under a picture name, plain text
  // with the executable bit, and a program under a picture name. The extension alone therefore
  // decides nothing.
  for (const char* name : {"run.desktop", "script.jpg", "tool.txt", "true.jpg"})
    EXPECT_EQ(ShellOpenFile(nullptr, (dir / name).string()), SE_ERR_ACCESSDENIED) << name;
  EXPECT_EQ(ShellOpenFile(nullptr, "javascript://x"), SE_ERR_ACCESSDENIED);
  EXPECT_EQ(ShellOpenFile(nullptr, (dir / "missing.jpg").string()), SE_ERR_FNF);
  // A picture with the executable bit (as on FAT media) still opens.
  WriteFileBytes(dir / "fat.jpg", "\xff\xd8\xff\xe0\x00\x10JFIF");
  fs::permissions(dir / "fat.jpg", fs::perms::all);
  EXPECT_GT(ShellOpenFile(nullptr, (dir / "fat.jpg").string()), 32);
  // Cuts out the last line: the search for a line feed starts just before the closing one. Nothing
  // else is opened in between, so the repeated waits see the same text.
  EXPECT_EQ(waitRecord(3).substr(waitRecord(3).rfind('\n', waitRecord(3).size() - 2) + 1), (dir / "fat.jpg").string() + "\n");
  // No opener at all.
  ScopedEnv nopath("PATH", dir.path().string());
  EXPECT_EQ(ShellOpenFile(nullptr, odd), SE_ERR_NOASSOC);
}

TEST(FileHelpersTest, FoldersAndSystemMeasures) {
  ScopedHome home;
  // Ending the unit removes its temporary folder, so the one asked for next is newly made.
  DoneOmPublicUnit();
  std::string temp = GetTempDir();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), '/');
  EXPECT_EQ(ModeOf(temp), 0700);
  EXPECT_EQ(GetTempDir(), temp);
  DoneOmPublicUnit();
  EXPECT_FALSE(fs::exists(temp));  // removed at unit end

  EXPECT_EQ(GetAppDataFolder(), (home.path() / ".local/share").string());
  EXPECT_EQ(GetMyPicturesFolder(), "");
  fs::create_directories(home.path() / "Pictures");
  EXPECT_EQ(GetMyPicturesFolder(), (home.path() / "Pictures").string());
  fs::create_directories(home.path() / ".config");
  WriteFileBytes(home.path() / ".config/user-dirs.dirs",
                 "# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\nXDG_DOCUMENTS_DIR=\"/data/Dokumente\"\n");
  // The configured folder wins over the existing Pictures folder, although Bilder was never
  // created.
  EXPECT_EQ(GetMyPicturesFolder(), (home.path() / "Bilder").string());
  EXPECT_EQ(GetPersonalFolder(), "/data/Dokumente");
  EXPECT_EQ(GetWindowsDir(), "");

  uint32_t memory = GetTotalPhysicalMemory();
  auto r = RunCommand({"/usr/bin/python3", "-c", "import os; print(min(os.sysconf('SC_PHYS_PAGES') * os.sysconf('SC_PAGE_SIZE'), 2**32 - 1))"});
  ASSERT_EQ(r.exitCode, 0);
  // The result is 32 bits wide, so machines with 4 GiB or more report 2^32 - 1; Python applies the
  // same cap.
  EXPECT_EQ(std::to_string(memory) + "\n", r.output);

  THeapStatus heap;
  heap.mark();
  // The block is allocated after mark and stays alive past the readings, so its 3145728 bytes
  // count as growth. The byte count is read once and the other units are checked against it.
  std::vector<char> block(3 << 20, 'x');
  int64_t bytes = heap.getB();
  EXPECT_EQ(heap.getKb(), Round(static_cast<double>(bytes) / 1024.0));
  EXPECT_EQ(heap.getMb(), Round(static_cast<double>(bytes) / 1048576.0));
#if !defined(TROVISK_SANITIZE_ADDRESS) && !defined(TROVISK_SANITIZE_THREAD)
  // The sanitizers bring their own allocator, which this meter does not see.
  EXPECT_GE(bytes, 3 << 20);
  EXPECT_EQ(heap.getMb(), 3);
#endif
  // Using the block here keeps its allocation from being optimised away.
  EXPECT_EQ(block[100], 'x');
}

TEST(FileHelpersTest, ProgramFileVersion) {
  TFileVersionNumber v;
  // This path is the running test program itself, so its version must be the one it was built
  // with.
  GetFileVersion("/proc/self/exe", v);
  TFileVersionNumber built = ParseVersionNumber(TROVISK_VERSION);
  EXPECT_EQ(v.Major, built.Major);
  EXPECT_EQ(v.Minor, built.Minor);
  EXPECT_EQ(v.Release, built.Release);
  EXPECT_EQ(v.Build, built.Build);
  GetFileVersion("/bin/sh", v);
  // A program without a version sets all four fields to 0, overwriting the numbers left by the
  // call above.
  EXPECT_EQ(v.Major + v.Minor + v.Release + v.Build, 0);
  TFileVersionNumber p = ParseVersionNumber("1.22.333.4");
  EXPECT_EQ(p.Major, 1);
  EXPECT_EQ(p.Minor, 22);
  EXPECT_EQ(p.Release, 333);
  EXPECT_EQ(p.Build, 4);
  // One bad part voids the whole text; the valid leading 1 is not kept.
  EXPECT_EQ(ParseVersionNumber("1.x").Major, 0);
}

TEST(FileHelpersTest, FileIconsAreDrawnAtTheirSize) {
  for (bool small : {true, false}) {
    QImage icon(1, 1, QImage::Format_ARGB32);
    DrawFileIcon(icon, "C:\\pictures\\x.jpg", small);  // the file need not exist
    int size = small ? 16 : 32;
    // The image starts as a single pixel and must be resized by the call. A wrong size stops the
    // test here, before the loops read pixels outside it.
    ASSERT_EQ(icon.size(), QSize(size, size));
    int opaque = 0;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) opaque += qAlpha(icon.pixel(x, y)) > 0;
    // More than a quarter of the pixels must show something: over 64 of 256 for the small icon,
    // over 256 of 1024 for the large.
    EXPECT_GT(opaque, size * size / 4);
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);  // drawn from the top-left corner, not filled
  }
}
