// The image model: a new document, its stored form both ways (compressed and
// plain, and as Free Pascal's converter reads it), the upgrade of older files
// on loading, damaged files and failed saves leaving model and file as they
// were, and the look-ups of an item's model (thumbnail size, save quality,
// the effect processor's temporary folder).
#include <gtest/gtest.h>

#include <QImage>

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/ModelText.h"
#include "common/TestSupport.h"
#include "foundation/omPublic.h"
#include "foundation/uPublic.h"
#include "imaging/EnDiGrph.h"
#include "imaging/Graphic.h"
#include "model/ModelTestSupport.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedImageModel.h"
#include "objectmodel/ModelFile.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;

// Checks an image model by building it in memory, sending it through real files in a temporary
// folder and comparing the result as text or property by property. Each test creates a Started
// first: its member is set up before the constructor body asks for the GUI application, and as the
// first local it is destroyed last, after the models and folders of the test. FilledModel supplies
// the richly filled document that the round trip, damage and failed save tests share, and
// SaveToText gives the snapshots by which they see whether a model changed. TFileSizeLimit makes a
// save fail partway through.
struct Started {
  test::StartedModelUnit unit;
  Started() { test::GuiApp(); }
};

// A model with two galleries, nested sub-folders with items, a template with
// a frame design and resources, and options of its own.
TOwned<TImageModel> FilledModel() {
  // A new model already holds one gallery, so index 0 below is valid without an Add. The picture
  // paths need not exist on disk; they are only stored as names.
  TOwned<TImageModel> model = Make<TImageModel>();
  model->ModelName = "Holidays";
  model->LastUsedTargetDir = "/out";
  TImageGallery* first = model->Galleries->GetItem(0);
  TImageCollection* lakes = first->Collections->Add();
  lakes->CollectionName = "Lakes";
  lakes->CollectionSource = "/photos/lakes";
  lakes->SetFromExplorer(true);
  lakes->Items->Add()->SetFileName("/photos/lakes/a.jpg");
  TImageCollection* north = lakes->SubFolders->Add();
  north->CollectionName = "North";
  north->Items->Add()->SetFileName("/photos/lakes/North/b.jpg");
  north->SubFolders->Add()->CollectionName = "Far North";
  TImageGallery* second = model->Galleries->Add();
  second->GalleryName = "Family";
  second->LastOpenState = false;
  second->Collections->Add()->CollectionName = "Birthdays";
  model->HTMLTemplate->TemplateName = "Plain";
  // This one framer matters to the round trip test: loading adds a layer behind it, which gives
  // the count of 2 checked there.
  model->HTMLTemplate->FrameDesign->AddFramer()->FrameSize = 7;
  THTMLResource* logo = model->HTMLTemplate->Resources->Add();
  logo->SetResourceName("logo");
  logo->Extension = ".txt";
  // The length is passed explicitly because the text holds a zero byte: 5 + 1 + 9 = 15. Without it
  // the string would end after "bytes", and the round trip would no longer cover binary data.
  logo->Data = std::string("bytes\0of a file", 15);
  THTMLTemplate* other = model->HTMLTemplates->Add();
  other->TemplateName = "Dark";
  other->TemplateBackColor = 0x202020;
  model->Options->ThumbSize = 200;
  model->Options->PersonalName = "Anna";
  return model;
}

TEST(ImageModel, NewModelHasTheMainGalleryAndIsUnmodified) {
  Started started;
  TOwned<TImageModel> model = Make<TImageModel>();
  ASSERT_EQ(model->Galleries->Count(), 1);
  EXPECT_EQ(model->Galleries->GetItem(0)->GalleryName, "Main Gallery");
  EXPECT_TRUE(model->Galleries->GetItem(0)->LastOpenState);
  EXPECT_EQ(model->Galleries->GetItem(0)->Collections->OwnerGallery, model->Galleries->GetItem(0));
  EXPECT_FALSE(model->Modified);
  EXPECT_EQ(model->Collections->Count(), 0);
  EXPECT_EQ(model->Collections->Name, "Colls");
  EXPECT_EQ(model->Galleries->Name, "Galls");
  EXPECT_EQ(model->HTMLTemplates->Name, "Templs");
  EXPECT_EQ(model->HTMLTemplate->GUID, "{370BE59A-281B-44CA-B57C-00BCD2B7EFC5}");
  EXPECT_TRUE(model->HTMLTemplate->SquareThumbs);
  EXPECT_EQ(model->GUID.size(), 32u);
  // The second model is a temporary made only for its GUID; two models made one after the other
  // must not share an identity.
  EXPECT_NE(model->GUID, Make<TImageModel>()->GUID);
  // Only a lower bound is checked, since the creation time differs from run to run.
  EXPECT_GT(model->CreatedAt, 40000.0);
  EXPECT_TRUE(model->GetFileName().empty());
  // The published order after the framework's own properties.
  std::vector<std::string> names;
  // Collects the names in the order the class publishes them, so the single comparison below
  // catches a missing, an added and a moved property alike.
  for (const TPropInfo* p : model->ClassType()->Properties()) names.push_back(p->Name);
  const std::vector<std::string> expected{"Name",             "Tag",               "Description",      "OMDataType",        "ResultCode",     "ResultText",
                                          "GUID",             "CreatedAt",         "ModelName",      "Collections",
                                          "Galleries",        "HTMLTemplate",      "HTMLTemplates",  "Options",
                                          "LastUsedTemplate", "LastUsedTargetDir", "LastUsedFTPDir"};
  EXPECT_EQ(names, expected);
  const TOMProp* templates = PropEngine()->FindPropOf(model.get(), "HTMLTemplates");
  // Stops the test here on a null pointer, as the next line reads through it.
  ASSERT_NE(templates, nullptr);
  EXPECT_FALSE(templates->Visible);
  EXPECT_TRUE(PropEngine()->FindPropOf(model.get(), "Galleries")->Visible);
  // A new document again: one gallery, not modified.
  model->Galleries->Add();
  // Set by hand, together with the second gallery above, so that both checks after NewModel have
  // something to undo.
  model->Modified = true;
  model->NewModel();
  EXPECT_EQ(model->Galleries->Count(), 1);
  EXPECT_FALSE(model->Modified);
}

TEST(ImageModel, DefaultGalleryKeepsTheModifiedFlag) {
  Started started;
  TOwned<TImageModel> model = Make<TImageModel>();
  // The second round starts with the single gallery the first one left behind. Each round
  // therefore goes from two galleries back to one, once with the flag set and once without.
  for (bool modified : {true, false}) {
    model->Galleries->Add()->GalleryName = "extra";
    // Assigned after the Add, so whatever adding a gallery does to the flag is overwritten and
    // only CreateDefaultGallery can change it before the check.
    model->Modified = modified;
    model->Galleries->CreateDefaultGallery();
    ASSERT_EQ(model->Galleries->Count(), 1);
    EXPECT_EQ(model->Galleries->GetItem(0)->GalleryName, "Main Gallery");
    EXPECT_EQ(model->Modified, modified);
  }
}

TEST(ImageModel, SavedCompressedAndPlainLoadsBackAndMatchesPascal) {
  Started started;
  test::TempDir dir;
  TOwned<TImageModel> model = FilledModel();
  // Taken once before any saving; both rounds compare with this text, so a save that altered the
  // model itself would show up in the second file.
  const std::string text = model->SaveToText();
  for (bool compressed : {true, false}) {
    SCOPED_TRACE(compressed ? "compressed" : "plain");
    const std::string file = (dir / (compressed ? "packed.ztimodel" : "plain.ztimodel")).string();
    model->SaveToFile(file, compressed);
    const std::string bytes = test::ReadFileBytes(file);
    const std::string inflated = compressed ? DecompressModelStream(bytes) : bytes;
    // Searching backwards from position 0 can only match at the very start, so this is a test for
    // the prefix and not for the signature somewhere in the stream.
    EXPECT_EQ(inflated.rfind("TPF0", 0), 0u);
    TOwned<TImageModel> back = Make<TImageModel>();
    back->LoadFromFile(file, compressed);
    EXPECT_EQ(back->GetFileName(), file);
    EXPECT_FALSE(back->Modified) << "a file of this layout reads as it is";
    EXPECT_EQ(back->ModelName, "Holidays");
    // The load moves the template's passe-partout into a layer of its own.
    EXPECT_EQ(back->HTMLTemplate->FrameDesign->Framers->Count(), 2);
    EXPECT_EQ(back->HTMLTemplate->PasseParToutWidth, -1);
    // From here to the comparison the load's changes to the templates are taken back by hand.
    // Removing the added layer and restoring width 0 and colour 0xF0FBFF brings each template to
    // the state it was saved in; otherwise the texts would differ although nothing was lost.
    back->HTMLTemplate->FrameDesign->Framers->GetItem(1)->Free();
    back->HTMLTemplate->PasseParToutWidth = 0;
    back->HTMLTemplate->PasseParToutColor = 0xF0FBFF;
    THTMLTemplate* dark = back->HTMLTemplates->GetItem(0);
    // This template was saved without a framer, so its only one is the layer made on loading. The
    // assertion guards the access to index 0 below.
    ASSERT_EQ(dark->FrameDesign->Framers->Count(), 1);
    dark->FrameDesign->Framers->GetItem(0)->Free();
    dark->PasseParToutWidth = 0;
    dark->PasseParToutColor = 0xF0FBFF;
    EXPECT_EQ(back->SaveToText(), text);
    // The lists know their owners again.
    TImageCollection* lakes = back->Galleries->GetItem(0)->Collections->GetItem(0);
    EXPECT_EQ(lakes->GetGallery(), back->Galleries->GetItem(0));
    // The item lies in a sub-folder, so the look-up has to climb through the nested lists, the
    // collection and the gallery to reach the loaded model.
    EXPECT_EQ(GetImageModel(*lakes->SubFolders->GetItem(0)->Items->GetItem(0)), back.get());
    // Compares the file itself, not the reloaded model: the converter's text of the inflated bytes
    // must match the text taken from memory. An empty result means no difference.
    EXPECT_EQ(test::ModelTextDifference(test::PascalObjectBinaryToText(inflated), text), "");
  }
}

TEST(ImageModel, OlderFilesGetTheirCollectionsIntoTheFirstGallery) {
  Started started;
  test::TempDir dir;
  TOwned<TImageModel> old = Make<TImageModel>();
  // An empty GUID together with collections directly below the model gives the file the older
  // layout; the load has to supply a new identity and move the collections.
  old->GUID.clear();
  old->Collections->GalleryName = "My Pictures";
  for (const char* name : {"One", "Two", "Three"}) {
    TImageCollection* c = old->Collections->Add();
    c->CollectionName = name;
    c->Items->Add()->SetFileName(std::string("/photos/") + name + ".jpg");
  }
  // Hangs a folder below the last collection to show that whole branches move, not just the top
  // level.
  old->Collections->GetItem(2)->SubFolders->Add()->CollectionName = "Below";
  // The file name doubles as test data: the old model never gets a name, so the load takes "Old
  // Album" from the path without its folder and extension.
  const std::string file = (dir / "Old Album.ztimodel").string();
  old->SaveToFile(file, true);

  TOwned<TImageModel> model = Make<TImageModel>();
  model->LoadFromFile(file, true);
  EXPECT_EQ(model->Collections->Count(), 0);
  ASSERT_EQ(model->Galleries->Count(), 1);
  TImageGallery* gallery = model->Galleries->GetItem(0);
  EXPECT_EQ(gallery->GalleryName, "My Pictures");
  ASSERT_EQ(gallery->Collections->Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(gallery->Collections->GetItem(i)->Items->Count(), 1);
  EXPECT_EQ(gallery->Collections->GetItem(1)->CollectionName, "Two");
  EXPECT_EQ(gallery->Collections->GetItem(2)->SubFolders->GetItem(0)->CollectionName, "Below");
  // The moved items must lead to the model that was loaded, which fails if a collection keeps its
  // former owner after the move.
  EXPECT_EQ(GetImageModel(*gallery->Collections->GetItem(0)->Items->GetItem(0)), model.get());
  // The name from the file, a new identity and a change to save.
  EXPECT_EQ(model->ModelName, "Old Album");
  EXPECT_EQ(model->GUID.size(), 32u);
  EXPECT_TRUE(model->Modified);

  // A list that never had a gallery name leaves the gallery's.
  TOwned<TImageModel> unnamed = Make<TImageModel>();
  // No GalleryName is set on the list here, and the GUID stays, so only the move of the collection
  // is left to check.
  unnamed->Collections->Add()->CollectionName = "Alone";
  unnamed->SaveToFile(file, false);
  model = Make<TImageModel>();
  model->LoadFromFile(file, false);
  EXPECT_EQ(model->Galleries->GetItem(0)->GalleryName, "Main Gallery");
  EXPECT_EQ(model->Galleries->GetItem(0)->Collections->GetItem(0)->CollectionName, "Alone");
}

TEST(ImageModel, TemplatesOfOlderFilesAreBroughtUpToDate) {
  Started started;
  test::TempDir dir;
  TOwned<TImageModel> old = Make<TImageModel>();
  // Traced through the load: width 12 and colour 0x123456 become a framer of size 12 in pixels
  // with that colour, after which the template's own fields hold -1 and 0x1FFFFFFF.
  old->HTMLTemplate->PasseParToutWidth = 12;
  old->HTMLTemplate->PasseParToutColor = 0x123456;
  THTMLTemplate* kept = old->HTMLTemplates->Add();
  // A width of -1 marks a template whose passe-partout has already been moved, so the load must
  // not add a layer; the count of 0 below checks this.
  kept->PasseParToutWidth = -1;
  // A resource of an older file holding its picture as a graphic.
  THTMLResource* resource = kept->Resources->Add();
  resource->Extension = ".bmp";
  auto bitmap = std::make_unique<TBitmap>();
  // Width and height differ so that swapped dimensions would be noticed. The fill is needed
  // because a QImage of a given size starts with uninitialised pixels.
  bitmap->Image = QImage(6, 4, QImage::Format_RGB32);
  bitmap->Image.fill(Qt::green);
  // The resource's picture takes over ownership here; the local pointer is empty afterwards.
  resource->Picture->SetGraphic(std::unique_ptr<TGraphic>(std::move(bitmap)));
  const std::string file = (dir / "templates.ztimodel").string();
  old->SaveToFile(file, true);

  TOwned<TImageModel> model = Make<TImageModel>();
  model->LoadFromFile(file, true);
  THTMLTemplate* current = model->HTMLTemplate.get();
  ASSERT_EQ(current->FrameDesign->Framers->Count(), 1);
  TFramer* layer = current->FrameDesign->Framers->GetItem(0);
  EXPECT_EQ(layer->FrameSize, 12.0);
  EXPECT_EQ(layer->FrameUnit, fuPixels);
  EXPECT_EQ(layer->FrameColor, 0x123456);
  EXPECT_EQ(current->PasseParToutWidth, -1);
  EXPECT_EQ(current->PasseParToutColor, 0x1FFFFFFF);
  THTMLTemplate* other = model->HTMLTemplates->GetItem(0);
  EXPECT_EQ(other->FrameDesign->Framers->Count(), 0);
  THTMLResource* read = other->Resources->GetItem(0);
  // After loading, the graphic is gone from Picture, and the image must be obtainable by decoding
  // the resource instead, still 6 by 4.
  EXPECT_TRUE(read->Picture->Empty());
  TOwned<TPicture> decoded = Make<TPicture>();
  ASSERT_TRUE(read->DecodeToPicture(decoded.get()));
  EXPECT_EQ(decoded->Width(), 6);
  EXPECT_EQ(decoded->Height(), 4);
}

TEST(ImageModel, CatalogueExtensionsAreSetOncePerUser) {
  Started started;
  test::TempDir dir;
  const std::string file = (dir / "m.ztimodel").string();
  TOwned<TImageModel> saved = Make<TImageModel>();
  // A list unlike GraphicExtensions, so the result of each load tells whether the file's list was
  // kept or replaced.
  saved->Options->CatalogAutoExtList->Lines = {".ONE"};
  saved->SaveToFile(file, true);
  // The stored mark must still be unset at this point, or the first load below would already
  // behave like a later one.
  EXPECT_EQ(ReadStoreValue("", "AutoExt", 0).AsInteger(), 0);
  TOwned<TImageModel> model = Make<TImageModel>();
  model->LoadFromFile(file, true);
  EXPECT_EQ(model->Options->CatalogAutoExtList->Lines, GraphicExtensions);
  EXPECT_EQ(ReadStoreValue("", "AutoExt", 0).AsInteger(), 1);
  // With the mark now at 1, a fresh model loading the same file keeps the list stored in it.
  model = Make<TImageModel>();
  model->LoadFromFile(file, true);
  EXPECT_EQ(model->Options->CatalogAutoExtList->Lines, std::vector<std::string>{".ONE"});
}

TEST(ImageModel, DamagedFilesLeaveModelAndFileAsTheyWere) {
  Started started;
  test::TempDir dir;
  TOwned<TImageModel> source = FilledModel();
  const std::string good = (dir / "good.ztimodel").string();
  source->SaveToFile(good, true);
  const std::string packed = test::ReadFileBytes(good);
  const std::string plain = DecompressModelStream(packed);

  // The fixed seed yields the same noise on every run, so a failure can be repeated.
  std::mt19937 random(71);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  std::string flipped = plain;
  // Flipping bit 0x20 turns "H" (0x48) into "h" (0x68). The length of the name stays the same, so
  // the stream remains readable.
  flipped[flipped.find("Holidays")] ^= 0x20;  // still reads: an altered name
  std::string badType = plain;
  // "LastOpenState" has 13 characters, so this offset hits the byte right after the property name,
  // where the type of its value is stored.
  badType[badType.find("LastOpenState") + 13] = 0x7F;  // a value type no stream has
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"random bytes", noise},
      {"random bytes after the signature", "TPF0" + noise},
      {"cut compressed", packed.substr(0, packed.size() / 2)},
      {"cut plain", plain.substr(0, plain.size() - 9)},
      {"a byte no value type has", badType},
      {"compressed flipped byte", [&] {
         std::string b = packed;
         b[b.size() / 2] ^= 0x10;
         return b;
       }()},
      {"empty", ""},
  };
  // The target is a filled model, so a load that cleared or partly replaced it before noticing the
  // damage would change the text.
  TOwned<TImageModel> model = FilledModel();
  const std::string before = model->SaveToText();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = dir / (std::string(c.what) + ".ztimodel");
    test::WriteFileBytes(file, c.bytes);
    // Each case is read in both modes, so the plain bytes also go through the compressed path and
    // the other way round; neither may accept them.
    for (bool compressed : {true, false}) {
      try {
        model->LoadFromFile(file.string(), compressed);
        // Reached only if the load did not throw. It records the failure and carries on, so the
        // remaining cases still run.
        ADD_FAILURE() << "read";
      } catch (const EReadError& e) {
        // The message has to contain the full path, so that a user can tell which file could not
        // be read.
        EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
      }
      EXPECT_EQ(model->SaveToText(), before);
      EXPECT_EQ(test::ReadFileBytes(file), c.bytes);
    }
  }
  // A flipped byte inside a name still reads: the name changes, nothing else.
  test::WriteFileBytes(dir / "flipped.ztimodel", flipped);
  TOwned<TImageModel> read = Make<TImageModel>();
  read->LoadFromFile((dir / "flipped.ztimodel").string(), false);
  EXPECT_EQ(read->ModelName, "holidays");

  // Past the largest model size, plain and inflated.
  const fs::path huge = dir / "huge.ztimodel";
  test::WriteFileBytes(huge, "");
  // Growing the empty file pads it with zeros, one byte past the limit, without building that
  // content in memory first.
  fs::resize_file(huge, kMaxModelSize + 1);
  const fs::path bomb = dir / "bomb.ztimodel";
  // Inflated, this is the 4 bytes of the signature plus kMaxModelSize zeros, 4 bytes too many,
  // while the long run of zeros packs into a far smaller file. The limit must therefore hold
  // during inflation too, not just for the size on disk.
  test::WriteFileBytes(bomb, CompressModelStream("TPF0" + std::string(kMaxModelSize, '\0')));
  for (const fs::path& file : {huge, bomb}) {
    SCOPED_TRACE(file.filename().string());
    const std::string bytes = test::ReadFileBytes(file);
    try {
      model->LoadFromFile(file.string(), true);
      ADD_FAILURE() << "read";
    } catch (const EReadError& e) {
      EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
    EXPECT_EQ(model->SaveToText(), before);
    // Compared inside EXPECT_TRUE so that a mismatch does not print the contents of a huge file.
    EXPECT_TRUE(test::ReadFileBytes(file) == bytes);
  }
}

// Writes of this process past Limit bytes fail while it lives.
class TFileSizeLimit {
public:
  // Lowers only the soft limit and keeps the hard one, since a process without privileges could
  // not raise the hard limit again. The signal is ignored before the limit takes effect.
  explicit TFileSizeLimit(rlim_t Limit) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // By default SIGXFSZ ends the process; ignored, the write returns an error instead, which the
    // save can report.
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = Limit;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Lifts the limit before the earlier signal handling returns, so there is no moment when a write
  // past the limit could end the process.
  ~TFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, previous_);
  }

private:
  rlimit old_{};
  sighandler_t previous_;
};

TEST(ImageModel, FailedSaveLeavesThePreviousFile) {
  Started started;
  test::TempDir dir;
  const std::string file = (dir / "album.ztimodel").string();
  TOwned<TImageModel> model = Make<TImageModel>();
  model->SaveToFile(file, false);
  const std::string before = test::ReadFileBytes(file);
  TOwned<TImageModel> bigger = FilledModel();
  // Makes the new stream clearly longer than the old file plus the 100 bytes allowed below, so the
  // save is certain to hit the limit.
  for (int i = 0; i < 50; ++i) bigger->Galleries->GetItem(0)->Collections->Add()->CollectionName = "more";
  bigger->Modified = true;
  {
    // The limit lies above the size of the old file, so writing starts normally and fails on the
    // way. The block ends the limit before the checks and the second save.
    TFileSizeLimit limit(before.size() + 100);
    EXPECT_THROW(bigger->SaveToFile(file, false), EFilerError);
  }
  EXPECT_TRUE(bigger->Modified);
  EXPECT_EQ(test::ReadFileBytes(file), before);
  // The single entry is the album itself; a partly written file left in the folder would make it
  // two.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "nothing left behind";
  // The suspension of date look-ups during a save has to end even when the save leaves by an
  // exception.
  EXPECT_FALSE(PhotoDateLookupsSuspended());
  // The same model and path now succeed, which shows that the limit alone caused the failure and
  // that the failed attempt left nothing in the way.
  bigger->SaveToFile(file, false);
  EXPECT_FALSE(bigger->Modified);
}

TEST(ImageModel, SavingReadsNoPhotoDates) {
  Started started;
  test::TempDir dir;
  const fs::path picture = dir / "a.jpg";
  // A real photo is needed: with a file that has no date, a save without a look-up could not be
  // told from one that found nothing.
  fs::copy_file(test::TestData("exiftool/Canon.jpg"), picture);
  TOwned<TImageModel> model = Make<TImageModel>();
  TImageItem* item = model->Galleries->GetItem(0)->Collections->Add()->Items->Add();
  item->SetFileName(picture.string());
  const std::string file = (dir / "m.ztimodel").string();
  model->SaveToFile(file, false);
  EXPECT_FALSE(PhotoDateLookupsSuspended());
  // The value -1 means not looked up yet. This must be checked before GetPhotoDate is called
  // below, as that call does the look-up.
  EXPECT_EQ(item->GetCleanExifPhotoDate(), -1.0) << "the save looked the date up";
  EXPECT_NE(test::ReadFileBytes(file).find("PhotoDate"), std::string::npos);
  // Outside a save the date is looked up.
  EXPECT_GT(item->GetPhotoDate(), 0.0);
}

TEST(ImageModel, ItemsFindTheirModelsOptions) {
  Started started;
  test::TempDir dir;
  TOwned<TImageModel> model = Make<TImageModel>();
  // Chosen to differ from 120, the size returned for items without a model, so a look-up that fell
  // back would be noticed.
  model->Options->ThumbSize = 200;
  model->Options->JPGSaveQuality = 75;
  model->Options->TempLoc = dir.path().string();
  TImageCollection* top = model->Galleries->GetItem(0)->Collections->Add();
  TImageCollection* deep = top->SubFolders->Add()->SubFolders->Add();
  TImageCollection* old = model->Collections->Add();
  // Covers a top-level collection, one two folders down and one in the model's own list outside
  // the galleries.
  for (TImageCollection* c : {top, deep, old}) {
    TImageItem* item = c->Items->Add();
    EXPECT_EQ(GetImageModel(*item), model.get());
    EXPECT_EQ(GetThumbSize(*item), 200);
    EXPECT_EQ(item->GetCollection(), c);
  }
  // Free items, lists and collections of no model.
  TOwned<TImageItem> free = Make<TImageItem>();
  TOwned<TImageCollection> loose = Make<TImageCollection>();
  TOwned<TImageItems> list = Make<TImageItems>(std::string("Items"));
  // The four items stand alone, in a loose collection, in a sub-folder of it and in a list without
  // a collection. The look-ups must end with null, and the thumbnail size with 120, instead of
  // following a missing owner.
  for (TImageItem* item : {free.get(), loose->Items->Add(), loose->SubFolders->Add()->Items->Add(), list->Add()}) {
    EXPECT_EQ(GetImageModel(*item), nullptr);
    EXPECT_EQ(GetThumbSize(*item), 120);
  }
  EXPECT_EQ(free->GetCollection(), nullptr);
  EXPECT_EQ(list->GetItem(0)->GetCollection(), nullptr);

  // The effect processor of the model writes its steps into TempLoc.
  {
    TEffectProcessor processor(model.get(), true);
    EXPECT_EQ(processor.GetOptions(), model->Options.get());
    EXPECT_EQ(processor.TempFolder, dir.path().string());
    TImageItem* item = top->Items->GetItem(0);
    auto picture = std::make_unique<TDibGraphic>();
    picture->NewImage(8, 8, ifTrueColor, nullptr, 0, 0);
    item->SetPicture(std::move(picture));
    processor.Flip(item, true, false);
    // Asked for after Flip has processed the 8 by 8 picture. The processor works in a folder of
    // its own directly below TempLoc, not in TempLoc itself.
    EXPECT_EQ(fs::path(processor.PrivateFolder()).parent_path(), dir.path());
  }
  // Without a model the processor must not end up with the options of a model that happens to
  // exist.
  TEffectProcessor plain(nullptr, false);
  EXPECT_NE(plain.GetOptions(), model->Options.get());
}

}  // namespace
}  // namespace trovisk
