// The program finds its catalogs and resources from the build tree and from
// an installed copy, from any current folder, and an installed copy keeps
// working when it is moved: the program folder is found from the executable.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "common/TestSupport.h"

using namespace trovisk::test;

namespace {

// The probe's "name value" lines.
std::map<std::string, std::string> Probe(const fs::path& executable, const fs::path& currentFolder,
                                         const std::vector<std::string>& args = {}) {
  // LANGUAGE is removed because gettext ranks it above the other locale settings, so a developer's
  // own language list could otherwise change the catalog that is found. The folder changes before
  // the program starts, so a relative executable path would be looked up from currentFolder;
  // callers pass full paths.
  std::vector<std::string> argv = {"env", "-u", "LANGUAGE", "-C", currentFolder.string(), executable.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const CommandResult r = RunCommand(argv);
  // A non-fatal check, since the fatal ASSERT forms need a function returning void. After a
  // failure the map holds whatever was printed, and the caller's comparisons go on.
  EXPECT_EQ(r.exitCode, 0) << executable;
  std::map<std::string, std::string> lines;
  std::istringstream in(r.output);
  std::string line;
  while (std::getline(in, line)) {
    const size_t space = line.find(' ');
    // Only the first space separates, so a value keeps its inner and trailing spaces: "text Bild
    // gespeichert unter " gives the key "text" and a value that still ends in a space. A line
    // without a space becomes a key with an empty value.
    lines[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
  }
  return lines;
}

// Resolves symbolic links and ".." so that two spellings of one folder compare equal. The weak
// form accepts a path whose tail does not exist, so a missing file shows up as a failed comparison
// instead of an exception.
std::string Canonical(const fs::path& p) { return fs::weakly_canonical(p).string(); }

// Worked out during static initialization, before the first test runs; a missing sample file
// throws there. It is kept as text because the probe's answer is text too.
const std::string kSampleSize = std::to_string(fs::file_size(SourceDir("data/resources/BINARY/SAMPLEIMAGE")));

void WriteCatalog(const fs::path& programFolder, const std::string& code) {
  const fs::path folder = programFolder / "locale" / code / "LC_MESSAGES";
  fs::create_directories(folder);
  WriteFileBytes(folder / "default.po",
                 "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                 "msgid \"Image is saved to \"\nmsgstr \"Bild gespeichert unter \"\n");
  // A failed ASSERT leaves only this helper, not the calling test, which then fails later on the
  // text it expects.
  ASSERT_EQ(RunCommand({"msgfmt", "-o", (folder / "default.mo").string(), (folder / "default.po").string()}).exitCode,
            0);
  // With the source gone, only the compiled catalog can supply the translation.
  fs::remove(folder / "default.po");
}

}  // namespace

TEST(InstallLayout, BuildTreeIsLaidOutLikeAnInstall) {
  const fs::path build = BinaryDir();
  const fs::path probe = build / TROVISK_INSTALL_BINDIR / "trovisk-probe";
  ASSERT_TRUE(fs::exists(probe)) << probe;
  const std::string programFolder = Canonical(build / TROVISK_INSTALL_DATADIR);
  TempDir elsewhere;
  // An unrelated folder, the root and the program's own folder: a path resolved against the
  // current folder could not give the same answers in all three.
  for (const fs::path& cwd : {elsewhere.path(), fs::path("/"), probe.parent_path()}) {
    SCOPED_TRACE(cwd.string());
    // Not const, because operator[] inserts an empty string for a name the probe did not print;
    // the comparison then fails without throwing.
    auto found = Probe(probe, cwd);
    EXPECT_EQ(found["program"], programFolder);
    EXPECT_EQ(found["locale"], programFolder + "/locale");
    EXPECT_EQ(found["library"], Canonical(build / "lib/trovisk"));
    EXPECT_EQ(Canonical(found["rawconv"]), Canonical(build / "lib/trovisk/Tools/raw/dcraw.so"));
    EXPECT_EQ(found["resource"], kSampleSize) << "the shipped sample picture";
  }
}

TEST(InstallLayout, InstalledCopyFindsItsFilesWhereverItIsRunAndMoved) {
  ASSERT_TRUE(HaveTool("cmake") && HaveTool("msgfmt"));
  TempDir dir;
  const fs::path prefix = dir / "prefix";
  // The empty name stands for an install without a component filter; the second round adds the
  // probe's component to the same prefix.
  for (const char* component : {"", "probe"}) {
    std::vector<std::string> argv = {"cmake", "--install", BinaryDir().string(), "--prefix", prefix.string()};
    if (*component) argv.insert(argv.end(), {"--component", component});
    ASSERT_EQ(RunCommand(argv).exitCode, 0) << component;
  }
  EXPECT_TRUE(fs::is_regular_file(prefix / TROVISK_INSTALL_DATADIR / "resources/BINARY/SAMPLEIMAGE"));
  EXPECT_TRUE(fs::is_regular_file(prefix / TROVISK_INSTALL_DATADIR / "resources/BITMAP/NEWTEMPLATE"));
  // The shipped frame designs as the build wrote them: compressed, not the text they are kept in.
  const std::string designs = ReadFileBytes(prefix / TROVISK_INSTALL_DATADIR / "Trovisk.qebfrm");
  ASSERT_GT(designs.size(), 2u);
  EXPECT_EQ(static_cast<uint8_t>(designs[0]), 0x78);
  EXPECT_EQ(designs, ReadFileBytes(BinaryDir() / TROVISK_INSTALL_DATADIR / "Trovisk.qebfrm"));
  // Written before the move, so the second round also shows that the catalog is found at its new
  // place.
  WriteCatalog(prefix / TROVISK_INSTALL_DATADIR, "xx");

  const fs::path moved = dir / "moved";
  // The order matters: prefix is tested first, then renamed at the start of the second round,
  // after which nothing is left at the old path to fall back on.
  for (const fs::path& root : {prefix, moved}) {
    SCOPED_TRACE(root.string());
    if (root == moved) fs::rename(prefix, moved);
    const fs::path probe = root / TROVISK_INSTALL_BINDIR / "trovisk-probe";
    const std::string programFolder = Canonical(root / TROVISK_INSTALL_DATADIR);
    for (const fs::path& cwd : {dir.path(), fs::path("/")}) {
      auto found = Probe(probe, cwd, {"xx", "Image is saved to "});
      EXPECT_EQ(found["program"], programFolder);
      EXPECT_EQ(found["languages"], "xx");
      EXPECT_EQ(found["text"], "Bild gespeichert unter ");
      EXPECT_EQ(found["resource"], kSampleSize);
      EXPECT_EQ(found["library"], Canonical(root / "lib/trovisk"));
      EXPECT_EQ(Canonical(found["rawconv"]), Canonical(root / "lib/trovisk/Tools/raw/dcraw.so"));
    }
  }
}
