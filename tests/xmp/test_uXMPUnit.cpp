// The XMP unit's start-up under a program folder and a fresh data folder of
// the test's own: the file names, the installed profiles, the reset marker
// and the default rows, the definition extensions, read-only folders, hostile
// group names and damaged files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <random>

#include "common/TestSupport.h"
#include "common/Unprivileged.h"
#include "foundation/uPublic.h"
#include "platform/AppPaths.h"
#include "xmp/uXMP.h"
#include "xmp/uXMPUnit.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFileBytes;

// A fresh home (so a fresh XDG_DATA_HOME) and an empty program folder below
// a folder of the test's own; the public unit started, the XMP unit started
// by Start and stopped by Stop.
class XMPUnit : public ::testing::Test {
protected:
  // The members are initialised in declaration order, so the fresh home is in force and root_
  // exists before program_ is derived from it. The program folder must exist and be set before the
  // first XMP start, because the tests put shipped files there for Start to find.
  XMPUnit() : program_(root_.path() / "program") {
    fs::create_directory(program_);
    SetProgramFolder(program_.string());
    StartPublicUnit();
  }
  // Starts are counted, so one DoneXMPUnit may not be enough. The loop goes on until the
  // definition model is gone, which also covers a test that ended early at an ASSERT or never
  // called Stop. Without it the counted start would reach into the next test.
  ~XMPUnit() override {
    while (XMPDefinitionModel) DoneXMPUnit();
    // Some tests take the write bit from one of these folders. It is given back here, while
    // DataPath still names the folder, so that the temporary folders can be emptied and removed
    // when the members are destroyed after this body.
    for (const fs::path& folder : {program_, fs::path(DataPath)}) fs::permissions(folder, fs::perms::owner_all);
    EndPublicUnit();
    SetProgramFolder("");
  }
  void Start() { InitXMPUnit(); }
  void Stop() { DoneXMPUnit(); }
  void Restart() {
    Stop();
    Start();
  }
  fs::path Data(const std::string& Name) const { return fs::path(DataPath) / Name; }
  fs::path Program(const std::string& Name) const { return program_ / Name; }

  static TMacroParam* Group(const std::string& Id) { return XMPDefinitionModel->Params->FindById(Id, false); }
  // The Id must name an existing group: the result of Group is used unchecked, so a test that may
  // have lost the group has to look at Group first.
  static int Properties(const std::string& Id) { return Group(Id)->SubParams->Count(); }

  // A saved mapping of one row.
  static void WriteMapping(const fs::path& File, const std::string& Field, const std::string& Property) {
    // Saved through the model itself, so the file has the format the unit loads at its start.
    auto model = Make<TImageMetaMappingModel>();
    model->Mappings->AddMapping(Field, "", Property);
    model->SaveToFile(File.string(), false);
  }
  static std::vector<std::string> RowsOf(const fs::path& File) {
    // Reads into a model of its own, so the result shows what is on disk and not what
    // MetaMappingModel holds in memory. A row with an empty namespace has two equals signs in a
    // row, as in "80==dc:creator".
    auto model = Make<TImageMetaMappingModel>();
    model->LoadFromFile(File.string(), false);
    std::vector<std::string> rows;
    for (int i = 0; i < model->Mappings->Count(); ++i) {
      const TImageMetaMapping* row = model->Mappings->GetItem(i);
      rows.push_back(row->ImageField + "=" + row->NameSpace + "=" + row->MetaField);
    }
    return rows;
  }
  // An extension of the Dublin Core group: one new property and a new
  // caption for dc:title (still mirroring IPTC 2:05), as a compressed
  // parameter model.
  static void WriteDublinCoreExtension(const fs::path& File, const std::string& Command = "dc:troviskNote") {
    auto model = Make<TMacroParamModel>();
    TMacroParam* group = model->Params->AddParam("Dublin Core Schema", "dc", etDefault, dtString, "dc", ptGroup,
                                                 Variant(XMPNamespaceDC));
    group->SubParams->AddParam("Note", Command, etMemo, dtString, "dc", ptVariable, Variant(""));
    group->SubParams->AddParam("Title of the work", "dc:title", etMemo, dtString, "dc", ptAlternative, Variant(""))
        ->Tag = 5;
    model->SaveToFile(File.string(), true);
  }

  // Declared first and so destroyed last; the destructor body above runs before any of the three
  // goes.
  test::ScopedHome home_;
  test::TempDir root_;
  fs::path program_;
};

TEST_F(XMPUnit, FileNamesLieInTheFreshDataFolderAndAreClearedAtShutDown) {
  // A guard before anything is written: DataPath must begin with the scoped home, or the tests
  // below would work on the real data folder of whoever runs them. The search from position 0
  // makes it a prefix test.
  ASSERT_EQ(DataPath.rfind((home_.path() / ".local/share").string(), 0), 0u) << DataPath;
  Start();
  EXPECT_EQ(XMPProfileFileName, DataPath + "default.ztxmpes");
  EXPECT_EQ(XMPDetailProfileFileName, DataPath + "detailprofile.ztxmpes");
  EXPECT_EQ(XMPMappingFileName, DataPath + "xmpmapping.ztxmpmap");
  EXPECT_EQ(XMPDefinitionFileName, DataPath + "default.ztxmpdef");
  ASSERT_NE(MetaMappingModel, nullptr);
  ASSERT_NE(XMPDefinitionModel, nullptr);
  EXPECT_EQ(XMPDefinitionModel->Params->Count(), 14);
  EXPECT_EQ(XMPDefinitionModel->Params->GetItem(0)->Id, "dc");
  // Nothing is written at a start with nothing to install or merge.
  EXPECT_TRUE(fs::is_empty(DataPath));

  // A second start is counted: only the matching stop frees.
  TMacroParamModel* definitions = XMPDefinitionModel;
  // Two starts are open from here. The first Stop leaves the same model object in place, and the
  // second one frees both models and empties the four names.
  Start();
  EXPECT_EQ(XMPDefinitionModel, definitions);
  Stop();
  EXPECT_EQ(XMPDefinitionModel, definitions);
  Stop();
  EXPECT_EQ(XMPDefinitionModel, nullptr);
  EXPECT_EQ(MetaMappingModel, nullptr);
  EXPECT_TRUE(XMPProfileFileName.empty());
  EXPECT_TRUE(XMPDetailProfileFileName.empty());
  EXPECT_TRUE(XMPMappingFileName.empty());
  EXPECT_TRUE(XMPDefinitionFileName.empty());
}

TEST_F(XMPUnit, ShippedProfilesAreInstalledByteEqualAndAnExistingOneIsKept) {
  // The length is given because the literal has a NUL inside, where a plain C string would end.
  // The 22 bytes are the 21 written ones and the closing NUL, so a copy that stops at a NUL or
  // treats the bytes as text shows up.
  const std::string shipped("TPF0\x01\x02profile\0\xFF bytes", 22);
  const std::string detail = "detail profile bytes";
  WriteFileBytes(Program(XMPProfileInstallName), shipped);
  WriteFileBytes(Program(XMPDetailProfileInstallName), detail);
  Start();
  EXPECT_EQ(ReadFileBytes(XMPProfileFileName), shipped);
  EXPECT_EQ(ReadFileBytes(XMPDetailProfileFileName), detail);
  Stop();

  // One installed profile is changed and the other removed, so the next start has to decide for
  // each file alone: the changed one is kept, the missing one is installed again from the program
  // folder.
  WriteFileBytes(Data("default.ztxmpes"), "the user's own");
  fs::remove(Data("detailprofile.ztxmpes"));
  Start();
  EXPECT_EQ(ReadFileBytes(XMPProfileFileName), "the user's own");
  EXPECT_EQ(ReadFileBytes(XMPDetailProfileFileName), detail);
  // Installing copies; the shipped file has to stay for later starts.
  EXPECT_EQ(ReadFileBytes(Program(XMPProfileInstallName)), shipped);
}

TEST_F(XMPUnit, WithoutShippedCopiesNoProfileIsMade) {
  Start();
  EXPECT_FALSE(fs::exists(XMPProfileFileName));
  EXPECT_FALSE(fs::exists(XMPDetailProfileFileName));
}

TEST_F(XMPUnit, TheMarkerMakesTheFirstPacketBuildTheDefaultRowsAndSaveThem) {
  for (const bool markerBesideProgram : {true, false}) {
    SCOPED_TRACE(markerBesideProgram ? "marker beside the program" : "marker in the data folder");
    // The stale row tells a reset from a mapping that was never there. On the second pass it also
    // replaces the 100 rows saved by the first.
    WriteMapping(Data("xmpmapping.ztxmpmap"), "1", "dc:stale");
    const fs::path marker = markerBesideProgram ? Program(XMPMappingResetName) : Data(XMPMappingResetName);
    WriteFileBytes(marker, "");
    Start();
    EXPECT_FALSE(fs::exists(marker));
    // The start only drops the stored rows. The default ones appear when a packet is made, which
    // is why the count is still zero here.
    ASSERT_EQ(MetaMappingModel->Mappings->Count(), 0);
    {
      TXMP first(true);
    }
    const TImageMetaMappings& rows = *MetaMappingModel->Mappings;
    ASSERT_EQ(rows.Count(), 100);
    EXPECT_EQ(rows.GetItem(0)->ImageField, "80");
    EXPECT_EQ(rows.GetItem(0)->MetaField, "dc:creator");
    EXPECT_EQ(rows.GetItem(99)->ImageField, "118");
    EXPECT_EQ(rows.GetItem(99)->MetaField, "mediapro:People");
    std::map<std::string, int> perPrefix;
    for (int i = 0; i < rows.Count(); ++i) {
      EXPECT_EQ(rows.GetItem(i)->NameSpace, "");
      ++perPrefix[rows.GetItem(i)->MetaField.substr(0, rows.GetItem(i)->MetaField.find(':'))];
    }
    // The counts add up to the whole: 5 + 14 + 25 + 51 + 4 + 1 = 100. A row that moved to another
    // prefix fails here even if the total stays right.
    EXPECT_EQ(perPrefix, (std::map<std::string, int>{
                             {"dc", 5}, {"photoshop", 14}, {"tiff", 25}, {"exif", 51}, {"Iptc4xmpCore", 4},
                             {"mediapro", 1}}));
    // Saved in the data folder; a later packet builds nothing.
    const std::vector<std::string> saved = RowsOf(Data("xmpmapping.ztxmpmap"));
    ASSERT_EQ(saved.size(), 100u);
    EXPECT_EQ(saved.front(), "80==dc:creator");
    {
      TXMP second(false);
    }
    EXPECT_EQ(rows.Count(), 100);
    EXPECT_TRUE(fs::is_empty(program_) || !fs::exists(Program("xmpmapping.ztxmpmap")));
    Stop();
  }
  // Without a marker the stored rows are the mapping.
  WriteMapping(Data("xmpmapping.ztxmpmap"), "270", "dc:description");
  Start();
  // The model is not empty this time, so the packet made next has no reason to build the defaults
  // and the single row survives it.
  ASSERT_EQ(MetaMappingModel->Mappings->Count(), 1);
  TXMP packet(true);
  EXPECT_EQ(MetaMappingModel->Mappings->Count(), 1);
  EXPECT_EQ(MetaMappingModel->Mappings->FindByImageField("270")->MetaField, "dc:description");
}

TEST_F(XMPUnit, ADublinCoreExtensionIsMergedDeletedAndReadBackAtTheNextStart) {
  Start();
  // Taken from an untouched start, so the checks below count only what an extension adds.
  const int builtIn = Properties("dc");
  ASSERT_EQ(Group("dc")->SubParams->FindByCommand("dc:troviskNote", false), nullptr);
  Stop();

  WriteDublinCoreExtension(Program("dc.mpeinst"));
  Start();
  // The extension carries two properties but adds one. dc:title is already in the group and is
  // found by its command, so it only takes the new caption; dc:troviskNote is new.
  EXPECT_EQ(Properties("dc"), builtIn + 1);
  ASSERT_NE(Group("dc")->SubParams->FindByCommand("dc:troviskNote", false), nullptr);
  EXPECT_EQ(Group("dc")->SubParams->FindByCommand("dc:title", false)->ParamName, "Title of the work");
  EXPECT_FALSE(fs::exists(Program("dc.mpeinst")));
  ASSERT_TRUE(fs::exists(Data("default.ztxmpdef")));
  const std::string saved = ReadFileBytes(Data("default.ztxmpdef"));

  // Loaded from the data folder's file, which the start leaves as it is.
  Restart();
  // The extension file is gone by now, so the extra property can only have come from the saved
  // definitions.
  EXPECT_EQ(Properties("dc"), builtIn + 1);
  EXPECT_NE(Group("dc")->SubParams->FindByCommand("dc:troviskNote", false), nullptr);
  EXPECT_EQ(XMPDefinitionModel->Params->Count(), 14);
  EXPECT_EQ(ReadFileBytes(Data("default.ztxmpdef")), saved);

  // An extension in the data folder is taken too.
  WriteDublinCoreExtension(Data("dc.mpeinst"), "dc:troviskOther");
  Restart();
  // The note of the first extension comes from the saved file and the second file adds
  // dc:troviskOther. Its dc:title is already known and adds nothing.
  EXPECT_EQ(Properties("dc"), builtIn + 2);
  EXPECT_FALSE(fs::exists(Data("dc.mpeinst")));
}

TEST_F(XMPUnit, DefinitionsShippedBesideTheProgramAreLoadedWhenTheDataFolderHasNone) {
  {
    // A model name and a single group without properties make the shipped file easy to tell from
    // the 14 built-in groups.
    auto model = Make<TMacroParamModel>();
    model->ModelName = "Shipped";
    model->Params->AddParam("Dublin Core Schema", "dc", etDefault, dtString, "dc", ptGroup, Variant(XMPNamespaceDC));
    model->SaveToFile(Program("default.ztxmpdef").string(), false);
  }
  Start();
  EXPECT_EQ(XMPDefinitionModel->ModelName, "Shipped");
  EXPECT_EQ(XMPDefinitionModel->Params->Count(), 1);
  // Still written only to the data folder.
  EXPECT_EQ(XMPDefinitionFileName, DataPath + "default.ztxmpdef");
  WriteDublinCoreExtension(Program("dc.mpeinst"));
  Restart();
  // The shipped group was empty, so both properties of the extension are new here: 0 + 2.
  EXPECT_EQ(Properties("dc"), 2);
  EXPECT_TRUE(fs::exists(Data("default.ztxmpdef")));
  Restart();
  // The shipped file still lies beside the program with its empty group. Finding two properties
  // shows that the data folder's copy is preferred once it exists.
  EXPECT_EQ(Properties("dc"), 2);
}

TEST_F(XMPUnit, AReadOnlyProgramFolderStartsAndTwoStartsDoubleNothing) {
  WriteDublinCoreExtension(Program("dc.mpeinst"));
  WriteFileBytes(Program(XMPProfileInstallName), "profile");
  WriteFileBytes(Program(XMPMappingResetName), "");
  WriteMapping(Data("xmpmapping.ztxmpmap"), "1", "dc:stale");
  // Deleting a file needs write permission on its folder, so the extension and the marker can be
  // read but not removed. It is set after the files are written, since nothing can be added
  // afterwards.
  ASSERT_EQ(::chmod(program_.c_str(), 0555), 0);
  // Root is not bound by permission bits, so the start has to run as another user. That user needs
  // both trees: the data folder to write to, the program folder to read from.
  test::GiveToNobody(home_.path());
  test::GiveToNobody(root_.path());

  test::AsNobody([&] {
    Start();
    EXPECT_EQ(ReadFileBytes(XMPProfileFileName), "profile");
    // Remembered after the first merge, to be compared with the count after the second start,
    // which merges the same file again.
    const int extended = Properties("dc");
    EXPECT_NE(Group("dc")->SubParams->FindByCommand("dc:troviskNote", false), nullptr);
    // What cannot be deleted stays, and is merged again without doubling.
    EXPECT_TRUE(fs::exists(Program("dc.mpeinst")));
    EXPECT_TRUE(fs::exists(Program(XMPMappingResetName)));
    EXPECT_TRUE(fs::exists(Data("default.ztxmpdef")));
    EXPECT_EQ(MetaMappingModel->Mappings->Count(), 0);
    {
      TXMP packet(true);
    }
    EXPECT_EQ(RowsOf(Data("xmpmapping.ztxmpmap")).size(), 100u);

    Restart();
    EXPECT_EQ(Properties("dc"), extended);
    EXPECT_EQ(XMPDefinitionModel->Params->Count(), 14);
    // The marker could not be deleted, so this start resets again although 100 rows were saved.
    // The next packet builds them anew, and the total is 100, not 200.
    EXPECT_EQ(MetaMappingModel->Mappings->Count(), 0);
    {
      TXMP packet(true);
    }
    EXPECT_EQ(MetaMappingModel->Mappings->Count(), 100);
    EXPECT_EQ(RowsOf(Data("xmpmapping.ztxmpmap")).size(), 100u);
    Stop();
  });
}

TEST_F(XMPUnit, ARefusedSaveKeepsTheExtensionAndTheStartGoesOn) {
  WriteDublinCoreExtension(Program("dc.mpeinst"));
  // This time it is the data folder that refuses. The merge still works in memory, but its result
  // cannot be saved, so deleting the extension would lose it for the next start.
  ASSERT_EQ(::chmod(DataPath.c_str(), 0555), 0);
  test::GiveToNobody(home_.path());
  test::GiveToNobody(root_.path());
  test::AsNobody([&] {
    Start();
    EXPECT_NE(Group("dc")->SubParams->FindByCommand("dc:troviskNote", false), nullptr);
    Stop();
  });
  EXPECT_TRUE(fs::exists(Program("dc.mpeinst")));
  EXPECT_FALSE(fs::exists(Data("default.ztxmpdef")));
  // A later start that may write merges, saves and deletes it.
  ASSERT_EQ(::chmod(DataPath.c_str(), 0755), 0);
  Start();
  EXPECT_NE(Group("dc")->SubParams->FindByCommand("dc:troviskNote", false), nullptr);
  EXPECT_FALSE(fs::exists(Program("dc.mpeinst")));
  EXPECT_TRUE(fs::exists(Data("default.ztxmpdef")));
}

TEST_F(XMPUnit, AGroupIdThatIsNoPlainNameLooksForNoFile) {
  // Definitions whose groups carry climbing and odd Ids, and files those Ids
  // would name outside the two folders.
  const std::vector<std::string> ids = {"../x", "../../x", "a/../../x", "/tmp/x", "x.y", "", "x y"};
  {
    auto model = Make<TMacroParamModel>();
    for (const std::string& id : ids)
      model->Params->AddParam("Odd", id, etDefault, dtString, id, ptGroup, Variant(XMPNamespaceDC));
    // The one Id made of letters, digits, an underscore and a hyphen. It is the counter-check that
    // the lookup itself works in this set-up.
    model->Params->AddParam("Plain", "plain_1-a", etDefault, dtString, "plain_1-a", ptGroup, Variant("urn:x"));
    model->SaveToFile(Data("default.ztxmpdef").string(), false);
  }
  // Where the Ids would lead if joined to a folder unchecked: "../x" from the program folder is
  // x.mpeinst in root_, and from the data folder it is x.mpeinst one level above. "x.y" and "x y"
  // stay inside the program folder but are not plain names either.
  const std::vector<fs::path> outside = {root_.path() / "x.mpeinst", fs::path(DataPath).parent_path().parent_path() / "x.mpeinst",
                                         Program("x.y.mpeinst"), Program("x y.mpeinst")};
  // Each of these is a valid extension, so one that was found would be merged and deleted. The
  // checks below look for both traces: the file must still exist and the odd groups must stay
  // empty.
  for (const fs::path& file : outside) WriteDublinCoreExtension(file);
  WriteDublinCoreExtension(Program("plain_1-a.mpeinst"));
  Start();
  ASSERT_EQ(XMPDefinitionModel->Params->Count(), static_cast<int>(ids.size()) + 1);
  for (const fs::path& file : outside) EXPECT_TRUE(fs::exists(file)) << file;
  for (int i = 0; i < static_cast<int>(ids.size()); ++i)
    EXPECT_EQ(XMPDefinitionModel->Params->GetItem(i)->SubParams->Count(), 0) << ids[i];
  // A plain Id is looked for as before.
  EXPECT_FALSE(fs::exists(Program("plain_1-a.mpeinst")));
  // Both properties arrive although the group inside the file is "dc": it is the file's name that
  // ties an extension to its group.
  EXPECT_EQ(XMPDefinitionModel->Params->GetItem(static_cast<int>(ids.size()))->SubParams->Count(), 2);
}

// A file of the right kind cut short, and random bytes.
std::vector<std::pair<std::string, std::string>> DamagedCopies(const std::string& Good) {
  // The seed is fixed and the generator's sequence is set by the C++ standard, so the noise is the
  // same in each run and a failure can be repeated.
  std::mt19937 random(65);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  return {{"truncated", Good.substr(0, Good.size() / 2)}, {"random", noise}, {"empty", ""}};
}

TEST_F(XMPUnit, DamagedFilesStartWithTheDefaultsAndStayAsTheyWere) {
  Start();
  const int builtIn = Properties("dc");
  {
    TXMP packet(true);
  }
  const std::string mapping = ReadFileBytes(Data("xmpmapping.ztxmpmap"));
  // Saved by hand because a start with nothing to merge writes no definitions file.
  XMPDefinitionModel->SaveToFile(Data("default.ztxmpdef").string(), false);
  const std::string definitions = ReadFileBytes(Data("default.ztxmpdef"));
  WriteDublinCoreExtension(Data("dc.mpeinst"));
  const std::string extension = ReadFileBytes(Data("dc.mpeinst"));
  // The file was written only to get its bytes. Left in place, the first start of the loop would
  // merge it.
  fs::remove(Data("dc.mpeinst"));
  Stop();

  const auto damagedMappings = DamagedCopies(mapping);
  const auto damagedDefinitions = DamagedCopies(definitions);
  const auto damagedExtensions = DamagedCopies(extension);
  // One index serves the three lists, because DamagedCopies gives its kinds in a fixed order:
  // truncated, random, empty.
  for (size_t i = 0; i < damagedMappings.size(); ++i) {
    SCOPED_TRACE(damagedMappings[i].first);
    WriteFileBytes(Data("xmpmapping.ztxmpmap"), damagedMappings[i].second);
    WriteFileBytes(Data("default.ztxmpdef"), damagedDefinitions[i].second);
    Start();
    // The built-in definitions; the unreadable file is never written over.
    EXPECT_EQ(XMPDefinitionModel->Params->Count(), 14);
    EXPECT_EQ(Properties("dc"), builtIn);
    EXPECT_EQ(ReadFileBytes(Data("default.ztxmpdef")), damagedDefinitions[i].second);
    // A mapping read in part keeps what it read; an empty one is built.
    const int rows = MetaMappingModel->Mappings->Count();
    EXPECT_LE(rows, 100);
    {
      TXMP packet(true);
    }
    // Only an empty mapping is sure to be rebuilt. A truncated file may have given some rows, and
    // then the packet leaves them as they are.
    if (rows == 0) EXPECT_EQ(MetaMappingModel->Mappings->Count(), 100);
    Stop();

    // A damaged extension beside good definitions is skipped and left.
    fs::remove(Data("default.ztxmpdef"));
    // The definitions file was removed first, because an unreadable one would keep even a good
    // extension from being deleted. The damaged file in the data folder and the good one beside
    // the program have the same name, so one must not stop the other.
    WriteFileBytes(Data("dc.mpeinst"), damagedExtensions[i].second);
    WriteDublinCoreExtension(Program("dc.mpeinst"), "dc:troviskOther");
    Start();
    // One more property, not two: the good file's dc:title is known already and the damaged file
    // gives nothing.
    EXPECT_EQ(Properties("dc"), builtIn + 1);
    EXPECT_NE(Group("dc")->SubParams->FindByCommand("dc:troviskOther", false), nullptr);
    EXPECT_EQ(ReadFileBytes(Data("dc.mpeinst")), damagedExtensions[i].second);
    EXPECT_FALSE(fs::exists(Program("dc.mpeinst")));
    Stop();
    // Cleared so that the next pass starts from the built-in definitions, without this pass's
    // leftover or its merged property.
    fs::remove(Data("dc.mpeinst"));
    fs::remove(Data("default.ztxmpdef"));
  }
}

TEST_F(XMPUnit, AnUnreadableDefinitionFileKeepsTheExtensionsForALaterStart) {
  WriteFileBytes(Data("default.ztxmpdef"), "not a model file");
  WriteDublinCoreExtension(Program("dc.mpeinst"));
  Start();
  EXPECT_NE(Group("dc")->SubParams->FindByCommand("dc:troviskNote", false), nullptr);
  EXPECT_EQ(ReadFileBytes(Data("default.ztxmpdef")), "not a model file");
  // The merge cannot be saved without writing over the unreadable file, so the extension is used
  // in memory only and must stay for a start that can save it.
  EXPECT_TRUE(fs::exists(Program("dc.mpeinst")));
}

}  // namespace
}  // namespace trovisk
