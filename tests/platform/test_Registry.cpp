/*
 * Exercises a settings store that keeps registry-style keys and typed values in text files under
 * the user's config folder. The RegistryTest cases first put a ScopedHome in place, then open a
 * key through TRegistry, write, and check the result by reading it back or by looking at the file
 * itself. Opening a key comes before reading or writing values, and the create flag decides
 * whether a missing key is made. The damage tests also collect the store's warnings through a
 * handler. The RegistryTextTest cases leave the disk out and call the parser and formatter
 * directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

#include "common/TestSupport.h"
#include "platform/AppPaths.h"
#include "platform/Registry.h"

using namespace trovisk;
using namespace trovisk::test;

namespace {

// The mask drops the file-type bits, so the result compares directly with modes such as 0600. A
// failed stat gives -1, which equals no mode.
int ModeOf(const fs::path& p) {
  struct stat st{};
  if (stat(p.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

// The handler captures this, so the object must stay where it was built. The destructor removes
// the handler before the list it appends to is destroyed.
struct Warnings {
  std::vector<std::string> seen;
  Warnings() {
    SetRegistryWarningHandler([this](const std::string& m) { seen.push_back(m); });
  }
  ~Warnings() { SetRegistryWarningHandler({}); }
};

std::vector<fs::path> FilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  for (auto& e : fs::directory_iterator(folder)) files.push_back(e.path().filename());
  // Directory iteration has no defined order, so the names are sorted to compare with a fixed
  // list.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

TEST(RegistryTest, EveryTypeComesBackAsWritten) {
  ScopedHome home;
  {
    // The writer goes out of scope before a second object reads, so the values must come from the
    // store and not from the writer's own state.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\App\\Store\\Section\\Sub", true));
    double d = 2.5;
    EXPECT_TRUE(reg.WriteString("text", "12"));
    EXPECT_TRUE(reg.WriteExpandString("expand", "$HOME/%USERPROFILE%"));
    EXPECT_TRUE(reg.WriteInteger("int", -7));
    // The length is passed because the data holds a zero byte, which would end a C string.
    EXPECT_TRUE(reg.WriteBinaryData("bin3", "\x01\x00\xff", 3));
    EXPECT_TRUE(reg.WriteFloat("float", d));
    // The empty middle item must survive, and the last item mixes a quote, a backslash, a line
    // break and a control character, which quoted text has to escape.
    EXPECT_TRUE(reg.WriteMultiString("multi", {"a", "", "b\"\\\n\x01"}));
    EXPECT_TRUE(reg.WriteString("odd \"name\"\\", "line1\nline2\ttab \xc3\xa9 ; # [x]"));
    EXPECT_TRUE(reg.WriteBinaryData("empty", nullptr, 0));
  }
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\App\\Store\\Section\\Sub"));
  EXPECT_EQ(reg.GetDataType("text"), TRegDataType::rdString);
  EXPECT_EQ(reg.ReadString("text"), "12");
  EXPECT_EQ(reg.GetDataType("expand"), TRegDataType::rdExpandString);
  // Variables come back unexpanded; only the type marks the text as expandable.
  EXPECT_EQ(reg.ReadString("expand"), "$HOME/%USERPROFILE%");
  EXPECT_EQ(reg.GetDataType("int"), TRegDataType::rdInteger);
  EXPECT_EQ(reg.ReadInteger("int"), -7);
  EXPECT_EQ(reg.ReadBinaryData("bin3"), (std::vector<uint8_t>{1, 0, 255}));
  // Three bytes cannot make a double, which takes the eight checked next.
  EXPECT_THROW(reg.ReadFloat("bin3"), ERegistryException);
  EXPECT_EQ(reg.GetDataSize("float"), 8);
  EXPECT_EQ(reg.ReadFloat("float"), 2.5);
  EXPECT_EQ(reg.GetDataType("multi"), TRegDataType::rdMultiString);
  EXPECT_EQ(reg.ReadMultiString("multi"), (std::vector<std::string>{"a", "", "b\"\\\n\x01"}));
  EXPECT_EQ(reg.ReadString("odd \"name\"\\"), "line1\nline2\ttab \xc3\xa9 ; # [x]");
  EXPECT_TRUE(reg.ReadBinaryData("empty").empty());
  // Types are not converted on reading: "12" was written as a string, so asking for an integer
  // throws.
  EXPECT_THROW(reg.ReadInteger("text"), ERegistryException);
  EXPECT_FALSE(reg.ValueExists("missing"));
  EXPECT_EQ(reg.GetDataType("missing"), TRegDataType::rdUnknown);
  // Read access writes nothing.
  EXPECT_FALSE(reg.WriteInteger("int", 1));
}

TEST(RegistryTest, FileLivesUnderTheConfigFolderPrivately) {
  ScopedHome home;
  ScopedEnv noXdg("XDG_CONFIG_HOME", std::nullopt);  // falls back to ~/.config
  TRegistry reg;
  EXPECT_FALSE(reg.KeyExists("\\Software\\Tolvane\\ZTF"));
  ASSERT_TRUE(reg.OpenKey("\\Software\\Tolvane\\ZTF", true));
  ASSERT_TRUE(reg.WriteInteger("Width", 800));
  fs::path file = home.path() / ".config/Tolvane/ZTF.conf";
  // The first two levels below Software pick the file: the folder Tolvane, then ZTF.conf in it.
  EXPECT_EQ(RegistryFileName("Tolvane", "ZTF"), file.string());
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(ModeOf(file), 0600);
  EXPECT_EQ(ModeOf(file.parent_path()), 0700);
  // Only the settings file: no temporary files are left behind.
  EXPECT_EQ(FilesIn(file.parent_path()), std::vector<fs::path>{"ZTF.conf"});
  // The number after dword is decimal; in hexadecimal 800 would read 320.
  EXPECT_NE(ReadFileBytes(file).find("\"Width\"=dword:800"), std::string::npos);

  // A relative XDG_CONFIG_HOME is not valid and is ignored.
  ScopedEnv relative("XDG_CONFIG_HOME", "relative/dir");
  EXPECT_EQ(XdgConfigHome(), home.path().string() + "/.config");
}

TEST(RegistryTest, NamesIgnoreCaseAndKeysNest) {
  ScopedHome home;
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Dravel\\QEB\\Raw\\.CR2", true));
  ASSERT_TRUE(reg.WriteString("Settings", "x"));
  reg.CloseKey();
  EXPECT_TRUE(reg.KeyExists("\\Software\\Dravel\\QEB\\Raw"));        // a parent exists with its child
  EXPECT_TRUE(reg.KeyExists("\\software\\dravel\\qeb\\RAW\\.cr2"));  // names ignore case
  // "Ra" is the start of "Raw" but not a whole level, so a plain prefix comparison would wrongly
  // find it.
  EXPECT_FALSE(reg.KeyExists("\\Software\\Dravel\\QEB\\Ra"));
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\DRAVEL\\QEB\\raw\\.cr2", false));
  EXPECT_EQ(reg.ReadString("SETTINGS"), "x");
  ASSERT_TRUE(reg.WriteString("settings", "y"));  // replaces, keeping one value
  // The spelling of the first write stays, although the second used lower case.
  EXPECT_EQ(reg.GetValueNames(), std::vector<std::string>{"Settings"});
  ASSERT_TRUE(reg.OpenKey("\\Software\\Dravel\\QEB", false));
  // Lists direct children only; the deeper .CR2 is not among them.
  EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"Raw"});
  ASSERT_TRUE(reg.OpenKey("Raw", false));  // relative to the open key
  EXPECT_EQ(reg.CurrentPath(), "\\Software\\Dravel\\QEB\\Raw");
  // Deleting takes the subkeys along but leaves the parent, even with no child left in it.
  EXPECT_TRUE(reg.DeleteKey("\\Software\\Dravel\\QEB\\Raw"));
  EXPECT_FALSE(reg.KeyExists("\\Software\\Dravel\\QEB\\Raw\\.CR2"));
  EXPECT_TRUE(reg.KeyExists("\\Software\\Dravel\\QEB"));
  // Names that would leave the settings folder are no keys.
  EXPECT_FALSE(reg.OpenKey("\\Software\\..\\QEB", true));
  EXPECT_FALSE(reg.OpenKey("\\Software\\Dravel\\..", true));
  EXPECT_FALSE(reg.OpenKey("\\Elsewhere\\Dravel\\QEB", true));
}

TEST(RegistryTest, DamagedFileGivesDefaultsAndIsKeptAsideBeforeAWrite) {
  ScopedHome home;
  Warnings warnings;
  fs::path file = RegistryFileName("App", "Store");
  fs::create_directories(fs::path(file).parent_path());
  // The first line is sound. In the second, the name's closing quote comes only after sz:, leaving
  // an x where the equals sign belongs. One bad line spoils the whole file, so Width is not
  // rescued either.
  const std::string damaged = "\"Width\"=dword:800\n\"Broken=sz:\"x\n";
  WriteFileBytes(file, damaged);

  TRegistry reg;
  EXPECT_FALSE(reg.KeyExists("\\Software\\App\\Store"));
  EXPECT_FALSE(reg.OpenKey("\\Software\\App\\Store", false));
  // The two calls above both met the damaged file, yet gave one message.
  ASSERT_EQ(warnings.seen.size(), 1u);  // once, not at every read
  EXPECT_NE(warnings.seen[0].find(file.string()), std::string::npos);
  EXPECT_EQ(ReadFileBytes(file), damaged);  // reading never touches it

  ASSERT_TRUE(reg.OpenKey("\\Software\\App\\Store", true));
  ASSERT_TRUE(reg.WriteInteger("Height", 600));
  EXPECT_EQ(ReadFileBytes(file.string() + ".damaged"), damaged);
  EXPECT_EQ(reg.ReadInteger("Height"), 600);
  EXPECT_FALSE(reg.ValueExists("Width"));
  // Opening with the create flag and writing added one more message in all.
  EXPECT_EQ(warnings.seen.size(), 2u);

  // A second damaged file does not replace the first one kept aside.
  WriteFileBytes(file, "garbage");
  // The same object has to notice that the file was changed behind its back. The name .damaged is
  // taken by now, so this copy gets -1 appended.
  ASSERT_TRUE(reg.OpenKey("\\Software\\App\\Store", true));
  ASSERT_TRUE(reg.WriteInteger("Height", 700));
  EXPECT_EQ(ReadFileBytes(file.string() + ".damaged"), damaged);
  EXPECT_EQ(ReadFileBytes(file.string() + ".damaged-1"), "garbage");
  // The private mode must hold for the file that replaces a damaged one too.
  EXPECT_EQ(ModeOf(file), 0600);
}

TEST(RegistryTest, UnreadableFileCountsAsDamaged) {
  ScopedHome home;
  Warnings warnings;
  fs::path file = RegistryFileName("App", "Store");
  // Reading a folder as a file fails even for root, whom permission bits would not stop.
  fs::create_directories(file);  // a folder where the file should be
  TRegistry reg;
  EXPECT_FALSE(reg.KeyExists("\\Software\\App\\Store"));
  EXPECT_EQ(warnings.seen.size(), 1u);
  ASSERT_TRUE(reg.OpenKey("\\Software\\App\\Store", true));
  ASSERT_TRUE(reg.WriteString("Name", "v"));
  // What is kept aside is the folder itself, which frees the name for a regular file.
  EXPECT_TRUE(fs::is_directory(file.string() + ".damaged"));
  EXPECT_TRUE(fs::is_regular_file(file));
}

TEST(RegistryTextTest, DamagedTextsAreRejected) {
  const char* bad[] = {
      "Width=dword:1\n",                // unquoted name
      "\"W\"=dword:4294967296\n",       // beyond 32 bits
      "\"W\"=dword:-1\n",               //
      "\"W\"=dword:\n",                 //
      "\"W\"=qword:1\n",                // unknown type
      "\"W\"=hex:0\n",                  // half a byte
      "\"W\"=hex:00,,01\n",             //
      "\"W\"=sz:\"open\n",              // no closing quote
      "\"W\"=sz:\"a\\q\"\n",            // unknown escape
      "\"W\"=sz:\"a\\x4\"\n",           // short hex escape
      "\"W\"=sz:\"a\" trailing\n",      //
      "\"W\"=multi:\"a\"\"b\"\n",       // missing comma
      "[\"Section\"\n",                 // unclosed header
      "[Section]\n",                    // unquoted header
      "\"W\"=sz:\"a\x01\"\n",           // raw control character
  };
  for (const char* text : bad) {
    // Both are new in each round, so a message left by an earlier text cannot pass for this one's.
    std::vector<TRegSection> doc;
    std::string error;
    EXPECT_FALSE(ParseRegistryText(text, doc, error)) << text;
    EXPECT_FALSE(error.empty());
  }
}

TEST(RegistryTextTest, HandEditedTextsAreAccepted) {
  std::vector<TRegSection> doc;
  std::string error;
  // The first header unescapes to S, two backslashes, T and a final backslash. Without the empty
  // levels that is S\T, so the later s\t header adds to the same section: B, a and C. The A above
  // any header goes to the section with the empty path.
  ASSERT_TRUE(ParseRegistryText("; comment\r\n  \"A\"=dword:1  \r\n# more\n\n[\"S\\\\\\\\T\\\\\"]\n"
                                "\"B\"=hex:0A,ff\n\"a\"=dword:2\n[\"s\\\\t\"]\n\"C\"=multi:\n",
                                doc, error))
      << error;
  ASSERT_EQ(doc.size(), 2u);
  EXPECT_EQ(doc[0].Path, "");
  ASSERT_EQ(doc[0].Values.size(), 1u);
  EXPECT_EQ(doc[0].Values[0].second.Integer, 1u);
  EXPECT_EQ(doc[1].Path, "S\\T");  // empty levels dropped, same section merged ignoring case
  ASSERT_EQ(doc[1].Values.size(), 3u);
  EXPECT_EQ(doc[1].Values[0].second.Bytes, (std::vector<uint8_t>{10, 255}));
  // A multi with nothing after the colon is an empty list, whereas an empty dword is an error.
  EXPECT_EQ(doc[1].Values[2].second.Type, TRegDataType::rdMultiString);
  EXPECT_TRUE(doc[1].Values[2].second.Strings.empty());
  // What is formatted parses back to the same document.
  std::vector<TRegSection> again;
  ASSERT_TRUE(ParseRegistryText(FormatRegistryText(doc), again, error));
  // Compares the formatted texts, so formatting must give the same result after a round trip.
  EXPECT_EQ(FormatRegistryText(again), FormatRegistryText(doc));
}
