// The document engine and the recent-files list: opening, saving and new
// documents with their events and dialogs, what a failed load or save leaves,
// and the list as the settings file keeps it.
#include <gtest/gtest.h>

#include "common/TestSupport.h"
#include "foundation/omPublic.h"
#include "objectmodel/ModelEngine.h"
#include "platform/Dialogs.h"
#include "platform/Registry.h"

namespace trovisk {

namespace {

class TMEItem : public TXOMObject {
  TROVISK_CLASS(TMEItem, TXOMObject)
public:
  std::string Caption;
};

class TMEItems : public TXOMClassOf<TMEItem> {
  TROVISK_CLASS(TMEItems, TXOMClassOf<TMEItem>)
public:
  using TXOMClassOf::TXOMClassOf;
};

// A document whose new form holds one item "default".
class TMEModel : public TXOMModel {
  TROVISK_CLASS(TMEModel, TXOMModel)
public:
  std::string Title;
  TOwned<TMEItems> Items;
  void AfterConstruction() override {
    TXOMModel::AfterConstruction();
    if (!Items) Items = Make<TMEItems>("Items", 0, this);
    if (Items->Count() == 0) Items->Add()->Caption = "default";
  }
  ~TMEModel() override { Items.reset(); }
};

}  // namespace

TROVISK_PUBLISHED(TMEItem, Published("Caption", &TMEItem::Caption))
TROVISK_PUBLISHED(TMEItems)
TROVISK_PUBLISHED(TMEModel, Published("Title", &TMEModel::Title), Published("Items", &TMEModel::Items))

namespace {

using test::TempDir;

class ModelEngineTest : public ::testing::Test {
protected:
  void SetUp() override {
    engine->Model = model.get();
    auto note = [this](const char* what) { return [this, what] { events.push_back(what); }; };
    engine->OnBeforeLoad = note("BeforeLoad");
    engine->OnAfterLoad = note("AfterLoad");
    engine->OnBeforeSave = note("BeforeSave");
    engine->OnAfterSave = note("AfterSave");
    engine->OnAfterNew = note("AfterNew");
    engine->OnNewFileName = note("NewFileName");
    engine->OnBeforeNew = [this](bool& Cancel) {
      events.push_back("BeforeNew");
      Cancel = cancelNew;
    };
  }
  // A model file titled Title.
  std::string Document(const std::string& Name, const std::string& Title) {
    TOwned<TMEModel> m = Make<TMEModel>();
    m->Title = Title;
    m->Items->GetItem(0)->Caption = Title + " item";
    const std::string file = (dir / Name).string();
    m->SaveToFile(file, false);
    return file;
  }

  test::ScopedHome home;
  TempDir dir;
  TScriptedDialogs dialogs;
  ScopedDialogs scoped{dialogs};
  TOwned<TMEModel> model = Make<TMEModel>();
  TOwned<TModelEngine> engine = Make<TModelEngine>();
  std::vector<std::string> events;
  bool cancelNew = false;
};

TEST_F(ModelEngineTest, LoadRunsItsEventsAndKeepsTheName) {
  const std::string file = Document("a.ztf", "A");
  model->Title = "unsaved";
  engine->LoadFromFile(file);
  EXPECT_EQ(events, (std::vector<std::string>{"BeforeNew", "NewFileName", "AfterNew", "BeforeLoad", "NewFileName",
                                              "AfterLoad"}));
  EXPECT_EQ(engine->FileName(), file);
  EXPECT_EQ(model->Title, "A");
  ASSERT_EQ(model->Items->Count(), 1);
  EXPECT_EQ(model->Items->GetItem(0)->Caption, "A item");
  EXPECT_TRUE(model->NotifyEnabled);
  EXPECT_FALSE(model->Items->Clearing);
  EXPECT_FALSE(model->Modified);

  // A missing file: nothing at all.
  events.clear();
  engine->LoadFromFile((dir / "missing.ztf").string());
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(engine->FileName(), file);

  // New cancelled: nothing loaded, but the load's end is still told.
  cancelNew = true;
  engine->LoadFromFile(Document("b.ztf", "B"));
  EXPECT_EQ(events, (std::vector<std::string>{"BeforeNew", "AfterLoad"}));
  EXPECT_EQ(model->Title, "A");
  EXPECT_FALSE(engine->NewFile());

  // New: the document's default content, no name.
  cancelNew = false;
  EXPECT_TRUE(engine->NewFile());
  EXPECT_EQ(engine->FileName(), "");
  ASSERT_EQ(model->Items->Count(), 1);
  EXPECT_EQ(model->Items->GetItem(0)->Caption, "default");
}

// A file that cannot be read leaves a new document without a name, so Save
// asks for one instead of writing over the file.
TEST_F(ModelEngineTest, CorruptFileThenSaveKeepsItsBytes) {
  const std::string file = (dir / "broken.ztf").string();
  std::string bytes = test::ReadFileBytes(Document("broken.ztf", "whole"));
  bytes.resize(bytes.size() / 2);
  test::WriteFileBytes(file, bytes);
  engine->LoadFromFile(Document("first.ztf", "first"));
  events.clear();
  EXPECT_THROW(engine->LoadFromFile(file), std::exception);
  EXPECT_EQ(events.back(), "AfterLoad");
  EXPECT_EQ(engine->FileName(), "");
  EXPECT_TRUE(model->NotifyEnabled);
  EXPECT_FALSE(model->Items->Clearing);

  engine->Save(engine->FileName());  // asks; cancelled
  EXPECT_EQ(test::ReadFileBytes(file), bytes);
  ASSERT_EQ(dialogs.FileDialogs.size(), 1u);
  EXPECT_EQ(dialogs.Calls.back().Kind, "save");
  EXPECT_TRUE(dialogs.FileDialogs[0].OverwritePrompt);
  EXPECT_EQ(dialogs.FileDialogs[0].InitialDir, ".");  // no folder set
}

TEST_F(ModelEngineTest, SaveAsThroughTheDialog) {
  engine->SaveDialogSettings->Title = "Save profile";
  engine->SaveDialogSettings->Filter = "Profiles (*.ztf)|*.ztf";
  engine->SaveDialogSettings->DefaultExt = "ztf";
  engine->SaveDialogSettings->InitialDir = dir.path().string();
  engine->UseCompression = true;
  model->Title = "saved";
  const std::string target = (dir / "saved.ztf").string();
  dialogs.FileNames.push_back(target);
  engine->SaveAs();
  EXPECT_EQ(engine->FileName(), target);
  EXPECT_EQ(events, (std::vector<std::string>{"BeforeSave", "NewFileName", "AfterSave"}));
  const TFileDialogRequest& shown = dialogs.FileDialogs.at(0);
  EXPECT_EQ(shown.Title, "Save profile");
  EXPECT_EQ(shown.Filter, "Profiles (*.ztf)|*.ztf");
  EXPECT_EQ(shown.DefaultExt, "ztf");
  EXPECT_EQ(shown.FilterIndex, 1);
  EXPECT_EQ(shown.InitialDir, dir.path().string());
  EXPECT_EQ(test::ReadFileBytes(target).substr(0, 2), "\x78\x01");  // compressed

  // Opened through the open dialog into another model.
  TOwned<TMEModel> other = Make<TMEModel>();
  dialogs.FileNames.push_back(target);
  engine->OpenWithDialog(other.get());
  EXPECT_EQ(engine->Model, other.get());
  EXPECT_EQ(other->Title, "saved");
  EXPECT_EQ(dialogs.FileDialogs.at(1).InitialDir, ".");
  // Cancelled: nothing.
  events.clear();
  engine->OpenWithDialog();
  engine->SaveAs();
  EXPECT_TRUE(events.empty());
}

TEST_F(ModelEngineTest, FailedSaveKeepsTheNameAndIsReported) {
  const std::string file = Document("kept.ztf", "kept");
  engine->LoadFromFile(file);
  events.clear();
  EXPECT_THROW(engine->Save((dir / "no" / "such" / "x.ztf").string()), std::exception);
  EXPECT_EQ(events, (std::vector<std::string>{"BeforeSave", "AfterSave"}));
  EXPECT_EQ(engine->FileName(), file);
  // Save under the known name writes there.
  model->Title = "changed";
  engine->Save(engine->FileName());
  TOwned<TMEModel> back = Make<TMEModel>();
  back->LoadFromFile(file, false);
  EXPECT_EQ(back->Title, "changed");
}

// The settings file after six opens: the last five, newest first.
TEST_F(ModelEngineTest, RecentFilesInTheSettingsFile) {
  TOwned<TPreLoadedMenu> menu = Make<TPreLoadedMenu>();
  engine->SetPreLoadedMenu(menu.get());
  menu->Loaded();
  engine->Loaded();
  std::vector<std::string> files;
  for (int i = 1; i <= 6; ++i) files.push_back(Document("doc" + std::to_string(i) + ".ztf", std::to_string(i)));
  for (const std::string& f : files) engine->LoadFromFile(f);
  engine->LoadFromFile(files[5]);  // already on top: no change
  EXPECT_EQ(menu->Entries()[0].Caption, "&1 " + files[5]);
  EXPECT_EQ(menu->Entries()[4].Caption, "&5 " + files[1]);
  menu.reset();  // written when it goes

  std::vector<TRegSection> sections;
  std::string error;
  ASSERT_TRUE(ParseRegistryText(test::ReadFileBytes(RegistryFileName("Tolvane", "ZTF")), sections, error)) << error;
  std::map<std::string, std::string> stored;
  for (const TRegSection& s : sections)
    if (s.Path.empty())
      for (const auto& [name, value] : s.Values) stored[name] = value.Text;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(stored["Loaded" + std::to_string(i)], files[static_cast<size_t>(5 - i)]) << i;
  EXPECT_EQ(stored.count("Loaded5"), 0u);

  // Read back by the next run; a file listed further down moves up, once.
  menu = Make<TPreLoadedMenu>();
  engine->SetPreLoadedMenu(menu.get());
  menu->Loaded();
  EXPECT_EQ(menu->FileNames(), (std::vector<std::string>{files[5], files[4], files[3], files[2], files[1]}));
  engine->LoadFromFile(files[2]);
  EXPECT_EQ(menu->FileNames(), (std::vector<std::string>{files[2], files[5], files[4], files[3], files[1]}));
  // A click opens the entry's file through the engine.
  menu->Click(3);
  EXPECT_EQ(menu->LastFile, files[3]);
  EXPECT_EQ(engine->FileName(), files[3]);
  EXPECT_EQ(model->Title, "4");
  EXPECT_EQ(menu->FindItem(files[3]), 0);
  EXPECT_EQ(menu->FindItem("nothing"), -1);
}

TEST(PreLoadedMenu, EntriesCaptionsAndSize) {
  test::ScopedHome home;
  WriteStoreValue("", "Loaded0", Variant(std::string("/a")));
  WriteStoreValue("", "Loaded2", Variant(std::string("/c d")));
  TOwned<TPreLoadedMenu> menu = Make<TPreLoadedMenu>();
  EXPECT_EQ(menu->GetAantalItems(), 5);
  EXPECT_EQ(menu->GetMenuStyle(), msNormalMenu);
  menu->Loaded();
  ASSERT_EQ(menu->Entries().size(), 5u);
  EXPECT_EQ(menu->Entries()[0].Caption, "&1 /a");
  EXPECT_TRUE(menu->Entries()[0].Visible);
  EXPECT_FALSE(menu->Entries()[1].Visible);  // no name: hidden
  EXPECT_EQ(menu->Entries()[2].Caption, "&3 /c d");
  EXPECT_EQ(menu->FindItem("/c d"), 2);  // after the first space only
  menu->AddFile("/n");
  EXPECT_EQ(menu->Entries()[3].Caption, "&4 /c d");
  menu->SetAantalItems(3);
  EXPECT_EQ(menu->Entries().size(), 3u);
  EXPECT_EQ(menu->FileNames(), (std::vector<std::string>{"/n", "/a", ""}));
  std::string clicked;
  menu->ClickHandler = [&](const std::string& f) { clicked = f; };
  menu->Click(1);
  EXPECT_EQ(clicked, "/a");
  menu->Click(7);  // no such entry
  EXPECT_EQ(menu->LastFile, "/a");
  // A list that was never read leaves the stored one alone.
  menu.reset();
  TOwned<TPreLoadedMenu> unread = Make<TPreLoadedMenu>();
  unread.reset();
  EXPECT_EQ(ReadStoreValue("", "Loaded0", Variant()).AsString(), "/n");
  EXPECT_EQ(ReadStoreValue("", "Loaded2", Variant()).AsString(), "");
}

}  // namespace
}  // namespace trovisk
