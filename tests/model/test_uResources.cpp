// Named binary resources in model files (their data and their picture), the
// copy of a resource, names compared ignoring case beyond ASCII, the picture
// a resource renders and the files it writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "imaging/ImagingTestHelpers.h"
#include "common/TestSupport.h"
#include "imaging/EnDiGrphRegistry.h"
#include "foundation/uPublic.h"
#include "imaging/EnJpgGr.h"
#include "imaging/EnNonGr.h"
#include "imaging/GifPicture.h"
#include "model/ModelTestSupport.h"
#include "model/uResources.h"
#include "model/uWallSched.h"
#include "objectmodel/ModelFile.h"

namespace trovisk {
namespace {

using test::TempDir;
using test::TestData;

class TResTestModel : public TXOMModel {
  TROVISK_CLASS(TResTestModel, TXOMModel)
public:
  TOwned<THTMLResources> Resources;
  void AfterConstruction() override {
    TXOMModel::AfterConstruction();
    if (!Resources) Resources = Make<THTMLResources>("resources", 0, this);
  }
  ~TResTestModel() override { Resources.reset(); }
};
TROVISK_PUBLISHED(TResTestModel, Published("Resources", &TResTestModel::Resources))

std::string Short(const std::string& s) { return std::string(1, static_cast<char>(s.size())) + s; }
std::string Binary(const std::string& bytes) {
  std::string r(1, '\x0A');
  for (int i = 0; i < 4; ++i) r += static_cast<char>((bytes.size() >> (8 * i)) & 0xFF);
  return r + bytes;
}

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

std::vector<uint32_t> Pixels(const TPicture& p) {
  std::vector<uint32_t> out;
  auto* dib = dynamic_cast<const TDibGraphic*>(p.GetGraphic());
  if (!dib) return out;
  for (int y = 0; y < dib->Height(); ++y)
    for (int x = 0; x < dib->Width(); ++x) out.push_back(dib->GetPixel(x, y));
  return out;
}

using Names = std::vector<std::string>;

// A picture of many colours as one GIF frame, and an animation of seven
// frames, both made by ImageMagick.
std::string OneFrameGif() { return test::MadeFile("one.gif", {"convert", "rose:", "{out}"}); }
std::string SevenFrameGif() {
  return test::MadeFile("seven.gif", {"convert", "-delay", "10", "-size", "5x4", "xc:red", "xc:lime", "xc:blue",
                                      "xc:yellow", "xc:cyan", "xc:magenta", "xc:white", "-loop", "0", "{out}"});
}

// The number of frames ImageMagick counts in a GIF file.
std::string MagickFrames(const std::filesystem::path& File) {
  const std::string counts = test::RunCommand({"identify", "-format", "%n\n", File.string()}).output;
  return counts.substr(0, counts.find('\n'));
}

TEST(HTMLResources, DefaultsPropertiesAndLookup) {
  auto list = Make<THTMLResources>("res");
  THTMLResource* r = list->Add();
  EXPECT_EQ(r->GetResourceName(), "");
  EXPECT_EQ(r->Extension, "");
  EXPECT_EQ(r->DisplayHeight, 21);
  EXPECT_EQ(r->GetStreamSize(), 0);
  ASSERT_NE(r->Picture, nullptr);
  EXPECT_TRUE(r->Picture->Empty());
  // The resource's own properties in their order (it decides the bytes of model files).
  Names props;
  for (const TPropInfo* p : r->ClassType()->Properties()) props.push_back(p->Name);
  const Names own{"ResourceName", "Picture", "DisplayHeight", "Extension", "StreamSize"};
  ASSERT_GE(props.size(), own.size());
  EXPECT_EQ(Names(props.end() - own.size(), props.end()), own);
  EXPECT_FALSE(GetPropInfo(*r, "StreamSize").HasSetter());
  EXPECT_EQ(GetPropInfo(*r, "Picture").PropClass(), &TPicture::ClassInfo());

  r->SetResourceName("LOGO");
  r->Extension = ".png";
  r->Data = std::string("\x89PNG\0data", 9);
  EXPECT_EQ(GetPropValue(*r, "StreamSize"), Variant(int64_t{9}).AsInteger());
  EXPECT_EQ(list->FindByName("logo"), r);
  EXPECT_EQ(list->FindByName("log"), nullptr);
  THTMLResource* second = list->Add();
  second->SetResourceName("logo");
  EXPECT_EQ(list->FindByName("Logo"), r);  // the first in list order

  // Assigning copies the properties and the data.
  second->AssignObject(r);
  EXPECT_EQ(second->Data, r->Data);
  EXPECT_EQ(second->Extension, ".png");
  EXPECT_EQ(second->GetResourceName(), "LOGO");
}

TEST(HTMLResourceFile, DataAndPictureRoundTrip) {
  test::ScopedHome home;
  TempDir dir;
  auto m = Make<TResTestModel>();
  THTMLResource* empty = m->Resources->Add();
  empty->SetResourceName("empty");
  THTMLResource* zeros = m->Resources->Add();
  zeros->SetResourceName("zeros");
  zeros->Extension = ".bin";
  zeros->Data = std::string("\0\0a\0\0", 5);
  THTMLResource* large = m->Resources->Add();
  large->SetResourceName("Large \xC3\x84rger");
  large->Extension = ".png";
  large->DisplayHeight = 64;
  large->Data = RandomBytes(3 * 1024 * 1024 + 7, 11);
  auto png = NewGraphicForFile("x.png");
  png->LoadFromFile(TestData("exiftool/PNG.png").string());
  large->Picture->SetGraphic(png.get());

  // What the stream holds: the data always, the picture only when it holds one.
  const std::string bin = WriteComponentStream(*m);
  EXPECT_NE(bin.find(Short("ResourceData") + Binary("")), std::string::npos);
  EXPECT_NE(bin.find(Short("ResourceData") + Binary(zeros->Data)), std::string::npos);
  EXPECT_NE(bin.find(Short("Picture.Data") + Binary(large->Picture->SaveToBytes())), std::string::npos);
  EXPECT_EQ(bin.find("Picture.Data"), bin.rfind("Picture.Data"));
  EXPECT_EQ(bin.find("StreamSize"), std::string::npos);  // computed, never stored
  EXPECT_NE(bin.find(Short("DisplayHeight") + "\x02\x15"), std::string::npos);

  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "plain");
    const std::string file = (dir / (compressed ? "z.ztf" : "p.ztf")).string();
    m->SaveToFile(file, compressed);
    auto back = Make<TResTestModel>();
    back->LoadFromFile(file, compressed);
    ASSERT_EQ(back->Resources->Count(), 3);
    for (int i = 0; i < 3; ++i) {
      THTMLResource* a = m->Resources->GetItem(i);
      THTMLResource* b = back->Resources->GetItem(i);
      EXPECT_EQ(b->GetResourceName(), a->GetResourceName());
      EXPECT_EQ(b->Extension, a->Extension);
      EXPECT_EQ(b->DisplayHeight, a->DisplayHeight);
      EXPECT_EQ(b->GUID, a->GUID);
      EXPECT_TRUE(b->Data == a->Data) << a->GetResourceName() << ": " << b->Data.size() << " bytes read";
      ASSERT_NE(b->Picture, nullptr);
      EXPECT_EQ(b->Picture->Empty(), a->Picture->Empty());
    }
    const TPicture& pic = *back->Resources->GetItem(2)->Picture;
    ASSERT_NE(pic.GetGraphic(), nullptr);
    EXPECT_STREQ(pic.GetGraphic()->ClassName(), "TPngGraphic");
    EXPECT_EQ(Pixels(pic), Pixels(*large->Picture));
    EXPECT_EQ(back->Resources->FindByName("large \xC3\xA4RGER"), back->Resources->GetItem(2));
    EXPECT_EQ(WriteComponentStream(*back), bin);
  }
}

TEST(HTMLResourceFile, ReadingAppendsTheStoredBytes) {
  // Two records of the data: the second adds to the first.
  auto m = Make<TResTestModel>();
  THTMLResource* r = m->Resources->Add();
  r->SetResourceName("r");
  r->Data = "abc";
  std::string text = ObjectBinaryToText(WriteComponentStream(*m));
  size_t at = text.find("ResourceData = {");
  ASSERT_NE(at, std::string::npos) << text;
  size_t end = text.find('}', at);
  std::string line = text.substr(at, end + 1 - at);
  text.insert(end + 1, "\n" + line);
  auto back = Make<TResTestModel>();
  ReadComponentStream(ObjectTextToBinary(text), *back);
  ASSERT_EQ(back->Resources->Count(), 1);
  EXPECT_EQ(back->Resources->GetItem(0)->Data, "abcabc");
}

TEST(HTMLResourceFile, DamagedPictureIsReportedNotCrashed) {
  auto m = Make<TResTestModel>();
  THTMLResource* r = m->Resources->Add();
  auto png = NewGraphicForFile("x.png");
  png->LoadFromFile(TestData("exiftool/PNG.png").string());
  r->Picture->SetGraphic(png.get());
  std::string bin = WriteComponentStream(*m);
  const std::string good = r->Picture->SaveToBytes();
  std::string bad = good.substr(0, 60);
  size_t at = bin.find(Binary(good));
  ASSERT_NE(at, std::string::npos);
  // Keep the stream well formed: same record, shorter picture bytes.
  bin.replace(at, Binary(good).size(), Binary(bad));
  auto back = Make<TResTestModel>();
  try {
    ReadComponentStream(bin, *back);
    ADD_FAILURE() << "no error";
  } catch (const EReadError& e) {
    EXPECT_NE(std::string(e.what()).find("Picture.Data"), std::string::npos) << e.what();
  }
}

TEST(HTMLResources, AssignCopiesPictureAndData) {
  auto list = Make<THTMLResources>("res");
  THTMLResource* a = list->Add();
  a->SetResourceName("A");
  a->Data = std::string("\0x", 2);
  auto png = NewGraphicForFile("x.png");
  png->LoadFromFile(TestData("exiftool/PNG.png").string());
  a->Picture->SetGraphic(png.get());
  THTMLResource* b = list->Add();
  b->AssignObject(a);
  EXPECT_EQ(b->Data, a->Data);
  ASSERT_NE(b->Picture->GetGraphic(), nullptr);
  EXPECT_NE(b->Picture->GetGraphic(), a->Picture->GetGraphic());
  EXPECT_EQ(Pixels(*b->Picture), Pixels(*a->Picture));
}

TEST(HTMLResources, AnItemOfAnotherClassIsNoResource) {
  auto plain = Make<TXOMClass>(TXOMObject::ClassInfo(), "plain");
  auto list = Make<THTMLResources>("res");
  list->Add()->SetResourceName("r");
  plain->Add()->MoveToClass(list.get(), true);
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->GetItem(0)->GetResourceName(), "r");
  EXPECT_THROW(list->GetItem(1), EInvalidCast);
  try {
    list->GetItem(1);
  } catch (const EInvalidCast& e) {
    EXPECT_STREQ(e.what(), "Invalid class typecast");
  }
}

TEST(HTMLResources, NamesIgnoreCaseBeyondAscii) {
  struct Case {
    const char* stored;
    const char* asked;
    bool same;
  } cases[] = {
      {"Logo.PNG", "logo.png", true},
      {"\xC3\x84rger", "\xC3\xA4RGER", true},          // Ärger / äRGER
      {"\xD0\x9C\xD0\x98\xD0\xA0", "\xD0\xBC\xD0\xB8\xD1\x80", true},  // МИР / мир
      {"\xC3\xA4rger", "arger", false},
      {"\xC4", "\xE4", false},                         // bytes that are no UTF-8 stay apart
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " / " + c.asked);
    auto list = Make<THTMLResources>("res");
    list->Add()->SetResourceName(c.stored);
    EXPECT_EQ(list->FindByName(c.asked) != nullptr, c.same);
  }
}

// A substitute picture for files that are not decoded: remembers the name it
// was loaded with.
class TNamedBox : public TDibGraphic {
public:
  const char* ClassName() const override { return "TNamedBox"; }
  TDibGraphic* NewInstance() const override { return new TNamedBox; }
  void LoadFromFile(const std::string& FileName) override {
    LoadedName() = FileName;
    NewImage(32, 32, ifTrueColor, nullptr, 0, 0);
    Fill(0x123456);
  }
  static std::string& LoadedName() {
    static std::string name;
    return name;
  }
};

struct SubstituteScope {
  explicit SubstituteScope(TDibGraphicClass c) { SetNonImageGraphicClass(c); }
  ~SubstituteScope() { SetNonImageGraphicClass(nullptr); }
};

TEST(HTMLResourcePicture, RendersByExtensionElseThePlaceholder) {
  UpdateGraphicExtensions();
  const std::string jpeg = test::ReadFileBytes(TestData("exif-samples/camera/Canon_40D.jpg"));
  TJpegGraphic reference;
  reference.LoadFromFile(TestData("exif-samples/camera/Canon_40D.jpg").string());
  auto list = Make<THTMLResources>("res");
  THTMLResource* r = list->Add();
  TPicture picture;
  TempDir dir;
  const std::string single = OneFrameGif(), animated = SevenFrameGif();
  test::WriteFileBytes(dir / "one.gif", single);
  test::WriteFileBytes(dir / "seven.gif", animated);
  ASSERT_EQ(MagickFrames(dir / "one.gif"), "1");
  ASSERT_EQ(MagickFrames(dir / "seven.gif"), "7");
  struct Case {
    const char* extension;
    std::string data;
    const char* graphicClass;  // what the picture holds
  } cases[] = {
      {".jpg", jpeg, "TJpegGraphic"},
      {".JPG", jpeg, "TJpegGraphic"},
      {".jpg", "", "TBitmap"},                      // no data: the blank box
      {".jpg", jpeg.substr(0, 300), "TBitmap"},     // unreadable: the placeholder
      {".xyz", jpeg, "TBitmap"},                    // no picture kind, no substitute class yet
      {"jpg", jpeg, "TBitmap"},                     // an extension without its dot names no kind
      {".gif", single, "TGIFImage"},                // a single GIF picture
      {".GIF", animated, "TBitmap"},                // an animation: the placeholder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.extension) + " with " + std::to_string(c.data.size()) + " bytes");
    r->Extension = c.extension;
    r->Data = c.data;
    picture.SetGraphic(std::make_unique<TBitmap>());
    r->RenderToPicture(&picture);
    ASSERT_NE(picture.GetGraphic(), nullptr);
    EXPECT_STREQ(picture.GetGraphic()->ClassName(), c.graphicClass);
    if (std::string(c.graphicClass) == "TJpegGraphic") {
      EXPECT_EQ(Pixels(picture), test::Pixels(reference));
    } else if (std::string(c.graphicClass) == "TGIFImage") {
      EXPECT_TRUE(test::SamePixels(test::MagickPixels(dir / "one.gif"), picture.Width(), picture.Height(), Pixels(picture)));
    } else {
      EXPECT_EQ(picture.Width(), 32);
      EXPECT_EQ(picture.Height(), 32);
    }
  }
  r->RenderToPicture(nullptr);  // nothing to fill

  // With a substitute class the placeholder of a resource with data is that
  // class's picture for the name "test" + extension; without data the blank box stays.
  SubstituteScope scope(GraphicClassOf<TNamedBox>());
  r->Extension = ".xyz";
  r->RenderToPicture(&picture);
  ASSERT_NE(picture.GetGraphic(), nullptr);
  EXPECT_STREQ(picture.GetGraphic()->ClassName(), "TNamedBox");
  EXPECT_EQ(TNamedBox::LoadedName(), "test.xyz");
  r->Data.clear();
  r->RenderToPicture(&picture);
  EXPECT_STREQ(picture.GetGraphic()->ClassName(), "TBitmap");
}

// As the program runs: the model unit's substitute picture stands in for an
// animation and for data of no picture kind.
TEST(HTMLResourcePicture, PlaceholdersOfTheStartedModelUnit) {
  test::GuiApp();
  test::StartedModelUnit unit;
  ASSERT_EQ(NonImageGraphicClass(), GraphicClassOf<TEnNonGraphic>());
  auto list = Make<THTMLResources>("res");
  THTMLResource* r = list->Add();
  TPicture picture;
  struct Case {
    const char* extension;
    std::string data;
    const char* graphicClass;
  } cases[] = {
      {".gif", SevenFrameGif(), "TEnNonGraphic"},  // the GIF type's picture
      {".GIF", OneFrameGif(), "TGIFImage"},
      {".xyz", "some bytes", "TEnNonGraphic"},     // a type without an icon: its labelled box
      {".xyz", "", "TBitmap"},                     // no data: the blank box
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.extension) + " with " + std::to_string(c.data.size()) + " bytes");
    r->Extension = c.extension;
    r->Data = c.data;
    r->RenderToPicture(&picture);
    ASSERT_NE(picture.GetGraphic(), nullptr);
    ASSERT_STREQ(picture.GetGraphic()->ClassName(), c.graphicClass);
    if (std::string(c.graphicClass) != "TEnNonGraphic") continue;
    TEnNonGraphic expected;
    expected.LoadFromFile(std::string("test") + c.extension);
    EXPECT_EQ(Pixels(picture), test::Pixels(expected));
    EXPECT_GT(picture.Width(), 0);
  }
  // The box names the type in ink on white.
  r->Extension = ".xyz";
  r->Data = "some bytes";
  r->RenderToPicture(&picture);
  EXPECT_EQ(picture.Width(), 32);
  EXPECT_EQ(picture.Height(), 32);
  const std::vector<uint32_t> box = Pixels(picture);
  EXPECT_GT(std::count_if(box.begin(), box.end(), [](uint32_t p) { return p != 0xFFFFFF; }), 8);
  EXPECT_GT(std::count(box.begin(), box.end(), 0xFFFFFFu), 500);
}

TEST(HTMLResourceFiles, WrittenIntoTheirFolder) {
  TempDir dir;
  auto list = Make<THTMLResources>("res");
  THTMLResource* a = list->Add();
  a->SetResourceName("logo");
  a->Extension = ".png";
  a->Data = RandomBytes(5000, 3);
  THTMLResource* b = list->Add();
  b->SetResourceName("packet");
  b->Extension = ".xmp";
  b->Data = "<x:xmpmeta/>";

  // A folder that does not exist yet is made with its parents; a trailing
  // separator gets no second one.
  for (const std::string& folder : {(dir / "new/deep").string(), (dir / "new/deep").string() + "/"}) {
    std::string name = "unchanged";
    a->SaveToFolder(folder, "web_", name);
    EXPECT_EQ(name, (dir / "new/deep/web_logo.png").string());
    EXPECT_EQ(test::ReadFileBytes(name), a->Data);
  }
  // An existing file is replaced whole.
  a->Data = "short";
  std::string name;
  a->SaveToFolder((dir / "new/deep").string(), "web_", name);
  EXPECT_EQ(test::ReadFileBytes(name), "short");

  list->SaveAllToFolder((dir / "all").string());
  EXPECT_EQ(test::ReadFileBytes(dir / "all/logo.png"), "short");
  EXPECT_EQ(test::ReadFileBytes(dir / "all/packet.xmp"), "<x:xmpmeta/>");

  // A name may lead into folders below, "\\" read as "/"; a leading separator adds none.
  for (const auto& [resource, file] : std::vector<std::pair<std::string, std::string>>{
           {"sub\\logo", "box/sub/logo.png"}, {"sub/deeper\\logo", "box/sub/deeper/logo.png"}, {"\\lead", "box/lead.png"}}) {
    SCOPED_TRACE(resource);
    a->SetResourceName(resource);
    name = "unchanged";
    a->SaveToFolder((dir / "box").string(), "", name);
    EXPECT_EQ(name, (dir / file).string());
    EXPECT_EQ(test::ReadFileBytes(dir / file), "short");
  }

  // Names come with model files from elsewhere: none leads out of the folder,
  // through a link planted below it or at the target, or replaces a folder.
  // Each is refused saying why, with the name cleared and nothing written.
  const std::filesystem::path outside = dir / "outside";
  std::filesystem::create_directories(outside);
  test::WriteFileBytes(outside / "victim.txt", "keep me");
  std::filesystem::create_directory_symlink(outside, dir / "box/planted");
  std::filesystem::create_symlink(outside / "victim.txt", dir / "box/victim.txt");
  std::filesystem::create_directories(dir / "box/folder.txt/inside");
  struct Refusal {
    std::string resource;
    std::string why;
  } refusals[] = {
      {"../victim", "climbs out of its folder"},
      {"sub/../../victim", "climbs out of its folder"},
      {"sub\\..\\..\\victim", "climbs out of its folder"},
      {(dir / "outside/victim").string(), ""},  // a leading separator is dropped: lands in box/, see below
      {"planted/victim", "passes through a symbolic link"},
      {"planted\\new", "passes through a symbolic link"},
      {"victim", "passes through a symbolic link"},
      {"folder", "not a file"},
      {"", "name is empty"},
  };
  THTMLResource* bad = list->Add();
  bad->Data = "written";
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(c.resource);
    bad->SetResourceName(c.resource);
    bad->Extension = c.resource.empty() ? "" : ".txt";
    name = "unchanged";
    if (c.why.empty()) {
      bad->SaveToFolder((dir / "box").string(), "", name);
      EXPECT_EQ(name, (dir / "box").string() + c.resource + ".txt");
      continue;
    }
    try {
      bad->SaveToFolder((dir / "box").string(), "", name);
      ADD_FAILURE() << "written to " << name;
    } catch (const EFilerError& e) {
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
    }
    EXPECT_EQ(name, "");
  }
  bad->Free();
  // Outside, everything as it was; inside, no link followed or replaced.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(outside)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"victim.txt"});
  EXPECT_EQ(test::ReadFileBytes(outside / "victim.txt"), "keep me");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "box/victim.txt"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "box/folder.txt/inside"));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "box"))
    EXPECT_EQ(entry.path().string().find(".~"), std::string::npos) << entry.path();
  // A folder that cannot be made passes its error on.
  test::WriteFileBytes(dir / "plain", "x");
  name = "unchanged";
  EXPECT_THROW(a->SaveToFolder((dir / "plain/sub").string(), "", name), std::exception);
  EXPECT_EQ(name, "");
}

}  // namespace
}  // namespace trovisk
