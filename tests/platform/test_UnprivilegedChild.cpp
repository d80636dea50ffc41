// The suites' unprivileged child (tests/common/Unprivileged.h): the modes bind
// in it where they do not for root, what it returns and what fails inside it
// come back, and a read-only mount refuses whatever the modes say.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/TestSupport.h"
#include "common/Unprivileged.h"

namespace trovisk::test {
namespace {

// errno of creating File, 0 when it could be made.
int CreateError(const fs::path& File) {
  const int fd = ::open(File.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

TEST(UnprivilegedChild, TheModesBindInTheChild) {
  TempDir dir;
  fs::create_directory(dir / "locked");
  WriteFileBytes(dir / "readonly.jpg", "original");
  ASSERT_EQ(::chmod((dir / "locked").c_str(), 0555), 0);
  ASSERT_EQ(::chmod((dir / "readonly.jpg").c_str(), 0444), 0);
  GiveToNobody(dir.path());

  EXPECT_EQ(AsNobody([&] { return ::geteuid(); }), kNobodyId);
  EXPECT_EQ(AsNobody([&] { return CreateError(dir / "locked" / "new.jpg"); }), EACCES);
  EXPECT_EQ(AsNobody([&] { return ::access((dir / "readonly.jpg").c_str(), W_OK) == 0 ? 0 : errno; }), EACCES);
  // Control: the same child may write where the modes let it.
  EXPECT_EQ(AsNobody([&] { return CreateError(dir / "made.jpg"); }), 0);
  EXPECT_TRUE(fs::exists(dir / "made.jpg"));
  EXPECT_EQ(ReadFileBytes(dir / "readonly.jpg"), "original");
}

TEST(UnprivilegedChild, ValuesAndFailuresComeBack) {
  EXPECT_EQ(AsNobody([] { return std::string("from the child"); }), "from the child");
  int inParent = 1;
  AsNobody([&] { inParent = 2; });
  EXPECT_EQ(inParent, 1) << "the child's memory is its own";
  EXPECT_NONFATAL_FAILURE(AsNobody([] { EXPECT_EQ(1, 2) << "inside"; }), "inside");
  EXPECT_NONFATAL_FAILURE(AsNobody([]() -> bool { throw std::runtime_error("thrown inside"); }), "thrown inside");
  EXPECT_NONFATAL_FAILURE(AsNobody([] { ::_exit(7); }), "exit 7");
}

TEST(UnprivilegedChild, AReadOnlyMountRefusesWhateverTheModesSay) {
  TempDir dir;
  fs::create_directory(dir / "card");
  GiveToNobody(dir.path());
  EXPECT_EQ(AsNobody([&] { return CreateError(dir / "card" / "new.jpg"); }, {dir / "card"}), EROFS);
  EXPECT_EQ(AsNobody([&] { return CreateError(dir / "beside.jpg"); }, {dir / "card"}), 0);
  EXPECT_FALSE(fs::exists(dir / "card" / "new.jpg"));
  EXPECT_EQ(CreateError(dir / "card" / "after.jpg"), 0) << "the mount is the child's only";
}

}  // namespace
}  // namespace trovisk::test
