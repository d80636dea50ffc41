/*
 * Exercises SafeRewriteFile on real files in a fresh temporary folder per case or stage. Each case
 * prepares a file, link or folder, asks for a rewrite, then judges the result's ok, error or path
 * together with what is left on disk. Small helpers write and read raw bytes and count folder
 * entries, so a leftover temporary file shows up as an extra entry. Permission cases run the
 * rewrite as another user after handing the files over.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/TestSupport.h"
#include "common/Unprivileged.h"
#include "metadata/SafeRewrite.h"

using namespace trovisk;
using trovisk::test::TempDir;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> BytesOfText(const std::string& s) { return {s.begin(), s.end()}; }

// The stream is a temporary, so it is flushed and closed when the statement ends, and the rewrite
// that follows sees the whole content.
void WriteFile(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

std::string ReadWhole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Counts direct children only, with links and subfolders as one entry each.
size_t EntriesIn(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

}  // namespace

TEST(SafeRewrite, ReplacesContentAndKeepsMode) {
  TempDir dir;
  fs::path file = dir / "photo.jpg";
  // The old text is longer than the new one, so a rewrite that failed to shorten the file would
  // leave a tail behind.
  WriteFile(file, "old contents that are longer");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  auto r = SafeRewriteFile(file.string(), BytesOfText("new"));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(ReadWhole(file), "new");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds, leaving the permission bits to
  // compare.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(EntriesIn(dir.path()), 1u) << "no temporary file may stay behind";
}

TEST(SafeRewrite, CreatesMissingFile) {
  TempDir dir;
  fs::path file = dir / "new.JPG";
  auto r = SafeRewriteFile(file.string(), BytesOfText("abc"));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(ReadWhole(file), "abc");
}

// A failure at any stage leaves the original byte for byte and no stray file.
TEST(SafeRewrite, InjectedFailureLeavesOriginalIntact) {
  for (std::string stage : {"open", "write", "fsync", "rename"}) {
    SCOPED_TRACE(stage);
    TempDir dir;
    fs::path file = dir / "photo.jpg";
    // The explicit length of 14 (4 + 8 + 2 bytes) is needed because the third byte is NUL, where a
    // plain literal would end the string.
    std::string original("\xFF\xD8\x00\x01original\xFF\xD9", 14);
    WriteFile(file, original);
    // The callback is asked by stage name and returns false only for the stage under test, so each
    // round breaks the rewrite at a different point.
    auto r = SafeRewriteFile(file.string(), BytesOfText(std::string(100000, 'x')),
                             [&](std::string_view s) { return s != stage; });
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(ReadWhole(file), original);
    EXPECT_EQ(EntriesIn(dir.path()), 1u);
  }
}

TEST(SafeRewrite, SymbolicLinkStaysALink) {
  TempDir dir;
  fs::create_directory(dir / "real");
  fs::path target = dir / "real" / "photo.jpg";
  WriteFile(target, "old");
  fs::path link = dir / "link.jpg";
  fs::create_symlink("real/photo.jpg", link);  // relative, resolved from the link's folder
  fs::path link2 = dir / "link2.jpg";
  fs::create_symlink(link, link2);
  auto r = SafeRewriteFile(link2.string(), BytesOfText("new"));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link2)));
  EXPECT_EQ(ReadWhole(target), "new");
  // The result names the file at the end of both links, not the link that was passed in.
  EXPECT_EQ(fs::path(r.path), target);
  // The three are the folder "real" and the two links.
  EXPECT_EQ(EntriesIn(dir.path()), 3u);
}

TEST(SafeRewrite, SymbolicLinkLoopIsReported) {
  TempDir dir;
  // A link may be created before its target exists, which lets the two point at each other.
  fs::create_symlink(dir / "b", dir / "a");
  fs::create_symlink(dir / "a", dir / "b");
  auto r = SafeRewriteFile((dir / "a").string(), BytesOfText("x"));
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.empty());
}

// The files are the unprivileged user's, and the attempt is hers.
bool RewriteUnprivileged(const fs::path& file, const fs::path& owned) {
  // Root ignores permission bits, so the modes set by the caller only count once another user owns
  // the files and makes the attempt.
  test::GiveToNobody(owned);
  return test::AsNobody([&] { return SafeRewriteFile(file.string(), BytesOfText("new")).ok; });
}

TEST(SafeRewrite, ReadOnlyFolderOrFileReportsFailure) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  fs::create_directory(dir / "ro");
  fs::path file = dir / "ro" / "photo.jpg";
  WriteFile(file, "original");
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  // Set after the file is written, since creating an entry needs a writable folder. The file
  // itself stays 0644, so the refusal comes from the folder.
  ASSERT_EQ(::chmod((dir / "ro").c_str(), 0555), 0);
  EXPECT_FALSE(RewriteUnprivileged(file, dir.path()));
  EXPECT_EQ(ReadWhole(file), "original");
  EXPECT_EQ(EntriesIn(dir / "ro"), 1u);

  fs::create_directory(dir / "rw");
  fs::path roFile = dir / "rw" / "readonly.jpg";
  WriteFile(roFile, "original");
  ASSERT_EQ(::chmod((dir / "rw").c_str(), 0755), 0);
  // The reverse case: a rename needs write permission only on the folder, so replacing this file
  // would be possible, yet its read-only mode must be respected.
  ASSERT_EQ(::chmod(roFile.c_str(), 0444), 0);
  EXPECT_FALSE(RewriteUnprivileged(roFile, dir.path()));
  EXPECT_EQ(ReadWhole(roFile), "original");

  // The same child succeeds where it may write, so the failures above are the permissions'.
  fs::path okFile = dir / "rw" / "writable.jpg";
  WriteFile(okFile, "original");
  ASSERT_EQ(::chmod(okFile.c_str(), 0644), 0);
  EXPECT_TRUE(RewriteUnprivileged(okFile, dir.path()));
  EXPECT_EQ(ReadWhole(okFile), "new");
  ::chmod((dir / "ro").c_str(), 0755);
}

TEST(SafeRewrite, FolderInsteadOfFileIsRefused) {
  TempDir dir;
  fs::create_directory(dir / "photo.jpg");
  auto r = SafeRewriteFile((dir / "photo.jpg").string(), BytesOfText("x"));
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(fs::is_directory(dir / "photo.jpg"));
}
