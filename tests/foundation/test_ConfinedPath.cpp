// Names from outside resolved under a folder: a table of names, hostile ones
// among them, with what each gives in the folder alone and in the folder or
// below; links below the folder are refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/TestSupport.h"
#include "foundation/ConfinedPath.h"

using namespace trovisk;
using namespace trovisk::test;

namespace {

TEST(ConfinedPath, NamesResolveUnderTheirFolderOrAreRefused) {
  TempDir dir;
  const std::string folder = dir.path().string();
  fs::create_directories(dir / ".RWSettings");
  struct Case {
    std::string Name;
    const char* Same;   // the path below the folder in SameFolder mode; nullptr: refused
    const char* Below;  // the same in FolderOrBelow mode
  };
  const Case cases[] = {
      {"IMG_1.CRW", "IMG_1.CRW", "IMG_1.CRW"},
      {"./IMG_1.CRW", "IMG_1.CRW", "IMG_1.CRW"},
      {folder + "/IMG_1.CRW", "IMG_1.CRW", "IMG_1.CRW"},
      {folder + "//./IMG_1.CRW", "IMG_1.CRW", "IMG_1.CRW"},
      {".RWSettings\\IMG_1.CRW.rws", nullptr, ".RWSettings/IMG_1.CRW.rws"},
      {folder + "/.RWSettings/IMG_1.CRW.rws", nullptr, ".RWSettings/IMG_1.CRW.rws"},
      {"new/folder/x.jpg", nullptr, "new/folder/x.jpg"},
      {"../x", nullptr, nullptr},
      {"..\\x", nullptr, nullptr},
      {"/etc/x", nullptr, nullptr},
      {"a/../../b", nullptr, nullptr},
      {"a/../b", nullptr, nullptr},
      {folder + "/../x", nullptr, nullptr},
      {folder + "x/y.jpg", nullptr, nullptr},  // a folder whose name begins like ours
      {folder, nullptr, nullptr},
      {folder + "/", nullptr, nullptr},
      {".", nullptr, nullptr},
      {"", nullptr, nullptr},
      {std::string("a\0b", 3), nullptr, nullptr},
      {"...", "...", "..."},
      {"..x", "..x", "..x"},
  };
  for (const Case& c : cases) {
    for (const TConfinement where : {TConfinement::SameFolder, TConfinement::FolderOrBelow}) {
      const char* want = where == TConfinement::SameFolder ? c.Same : c.Below;
      const TConfinedPath r = ConfinePath(folder, c.Name, where);
      if (want) {
        EXPECT_TRUE(r.Ok()) << c.Name << ": " << r.Error;
        EXPECT_EQ(r.Path, folder + "/" + want) << c.Name;
      } else {
        EXPECT_FALSE(r.Ok()) << c.Name << " gave " << r.Path;
        EXPECT_TRUE(r.Path.empty());
        EXPECT_FALSE(r.Error.empty());
      }
    }
  }
  // The folder may be spelt with a trailing slash.
  EXPECT_EQ(ConfinePath(folder + "/", "x.jpg", TConfinement::SameFolder).Path, folder + "/x.jpg");
}

TEST(ConfinedPath, LinksBelowTheFolderAreRefused) {
  TempDir dir, outside;
  const std::string folder = dir.path().string();
  fs::create_directory_symlink(outside.path(), dir / "out");
  fs::create_symlink(outside / "target.jpg", dir / "link.jpg");
  fs::create_directories(dir / "sub");
  fs::create_directory_symlink("..", dir / "sub" / "back");
  for (const char* name : {"out/x.jpg", "link.jpg", "sub/back/x.jpg", "sub/back"}) {
    const TConfinedPath r = ConfinePath(folder, name, TConfinement::FolderOrBelow);
    EXPECT_FALSE(r.Ok()) << name;
    EXPECT_NE(r.Error.find(name), std::string::npos) << r.Error;
  }
  EXPECT_TRUE(ConfinePath(folder, "sub/x.jpg", TConfinement::FolderOrBelow).Ok());
  // The folder itself may be reached through a link: only what lies below it is checked.
  fs::create_directory_symlink(dir.path(), outside / "alias");
  EXPECT_EQ(ConfinePath((outside / "alias").string(), "x.jpg", TConfinement::SameFolder).Path,
            (outside / "alias" / "x.jpg").string());
}

}  // namespace
