// The graphic-format registry and file access by name with and without a
// remote-file client.

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "ImagingTestHelpers.h"
#include "imaging/EnDiGrphRegistry.h"
#include "imaging/EnJpgGr.h"
#include "imaging/ImageLibraryGraphics.h"

namespace trovisk {
namespace {

using test::Pixels;
using test::TempDir;
namespace fs = std::filesystem;

// The two test classes differ only in their names. NewInstance is overridden along with ClassName
// so that a created object has the registered class and can be told apart by name.
class TGraphicA : public TDibGraphic {
public:
  const char* ClassName() const override { return "TGraphicA"; }
  TDibGraphic* NewInstance() const override { return new TGraphicA; }
};

class TGraphicB : public TDibGraphic {
public:
  const char* ClassName() const override { return "TGraphicB"; }
  TDibGraphic* NewInstance() const override { return new TGraphicB; }
};

// Returns the error text, or a fixed phrase if the file was accepted, so a wrong acceptance shows
// up as a readable mismatch.
std::string Message(const std::string& file) {
  try {
    NewGraphicForFile(file);
  } catch (const ERiduruzoError& e) {
    return e.what();
  }
  return "no error";
}

// The counts and positions below are exact, so this test must run before those that register
// formats of their own; the README entry made further down, for one, is not removed again.
TEST(GraphicRegistry, DefaultRegistrations) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"x.jpg", "TJpegGraphic"},  {"x.jpeg", "TJpegGraphic"}, {"x.tif", "TTiffGraphic"}, {"x.tiff", "TTiffGraphic"},
      {"x.pcx", "TPcxGraphic"},   {"x.pcc", "TPcxGraphic"},   {"x.dcx", "TDcxGraphic"},  {"x.png", "TPngGraphic"},
      {"x.ppm", "TPpmGraphic"},   {"x.pgm", "TPpmGraphic"},   {"x.pbm", "TPpmGraphic"},  {"x.eps", "TEPSGraphic"},
      {"x.tga", "TTgaGraphic"},   {"x.vst", "TTgaGraphic"},   {"x.afi", "TTgaGraphic"},
  };
  for (const auto& [file, name] : expected) {
    SCOPED_TRACE(file);
    ASSERT_NE(GetGraphicClassForFile(file), nullptr);
    EXPECT_EQ(GetGraphicClassForFile(file)->ClassName(), name);
    EXPECT_STREQ(NewGraphicForFile(file)->ClassName(), name.c_str());
  }
  const std::vector<TPictureFileFormat> formats = PictureFileFormats();
  // The 15 extensions listed above come first, in order of registration, followed by two entries
  // for the compressed picture and one for GIF.
  ASSERT_EQ(formats.size(), 18u);
  EXPECT_EQ(formats[0].Extension, "jpg");
  EXPECT_EQ(formats[0].Description, "JPEG");
  EXPECT_EQ(formats[13].Description, "Truevision Vista");
  // The compressed-picture class, known to the picture container only.
  for (size_t i : {15u, 16u}) {
    EXPECT_EQ(formats[i].Extension, i == 15 ? "jpeg" : "jpg");
    EXPECT_EQ(formats[i].Description, "JPEG Image File");
    // Without a graphic class an entry can only be used through Create. That is why x.jpg still
    // resolves to TJpegGraphic although jpg is listed twice.
    EXPECT_EQ(formats[i].GraphicClass, nullptr);
    EXPECT_STREQ(formats[i].Create()->ClassName(), "TJPEGImage");
  }
  // So does the GIF picture.
  EXPECT_EQ(formats[17].Extension, "gif");
  EXPECT_EQ(formats[17].Description, "GIF Image");
  EXPECT_EQ(formats[17].GraphicClass, nullptr);
  EXPECT_STREQ(formats[17].Create()->ClassName(), "TGIFImage");
  const std::string filter = PictureFileFilter();
  // The first filter entry lists every extension in registration order and keeps repeats, hence
  // jpeg and jpg a second time near the end.
  EXPECT_EQ(filter.substr(0, filter.find(";;")),
            "All pictures (*.jpg *.jpeg *.tif *.tiff *.pcx *.pcc *.dcx *.png *.ppm *.pgm *.pbm *.eps *.tga *.vst *.afi "
            "*.jpeg *.jpg *.gif)");
  EXPECT_NE(filter.find(";;JPEG (*.jpg *.jpeg);;TIFF file (*.tif *.tiff);;"), std::string::npos);
  // Extensions are grouped by description and not by neighbourhood: afi joins tga although vst was
  // registered between them.
  EXPECT_NE(filter.find(";;Truevision Targa (*.tga *.afi);;Truevision Vista (*.vst);;JPEG Image File (*.jpeg *.jpg)"
                        ";;GIF Image (*.gif)"),
            std::string::npos);
}

// The first registration of an extension is the one found, letter case
// ignored; removing it uncovers the next one.
TEST(GraphicRegistry, FirstWinsIgnoringCase) {
  RegisterGraphicFormat("qqx", "Test A", GraphicClassOf<TGraphicA>());
  RegisterGraphicFormat("QQX", "Test B", GraphicClassOf<TGraphicB>());
  RegisterGraphicFormat("JPG", "Test B", GraphicClassOf<TGraphicB>());
  EXPECT_EQ(GetGraphicClassForFile("x.qqx"), GraphicClassOf<TGraphicA>());
  // The folder name contains a dot as well; only the part after the last dot of the file name may
  // count as the extension.
  EXPECT_EQ(GetGraphicClassForFile("/some.folder/PHOTO.QqX"), GraphicClassOf<TGraphicA>());
  EXPECT_EQ(GetGraphicClassForFile("x.jpg"), GraphicClassOf<TJpegGraphic>());
  EXPECT_EQ(GetGraphicClassForFile("photo.JpEg"), GraphicClassOf<TJpegGraphic>());
  EXPECT_EQ(GetGraphicClassForFile("jpg"), GraphicClassOf<TJpegGraphic>());  // a bare extension
  EXPECT_EQ(GetGraphicClassForFile("x.unknown"), nullptr);

  // One call acts differently on the two lists: the lookup loses only the first qqx entry, while
  // the picture container loses everything of the class behind it.
  UnregisterGraphicFormat("Qqx");
  EXPECT_EQ(GetGraphicClassForFile("x.qqx"), GraphicClassOf<TGraphicB>());
  // The picture container dropped class A entirely, class B keeps its entries.
  size_t a = 0, b = 0;
  for (const TPictureFileFormat& f : PictureFileFormats()) {
    // Each comparison adds 0 or 1. Class B is expected twice, once for QQX and once for JPG.
    a += f.GraphicClass == GraphicClassOf<TGraphicA>();
    b += f.GraphicClass == GraphicClassOf<TGraphicB>();
  }
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 2u);
  UnregisterGraphicFormat("nothing");  // nothing happens
  // The second removal takes the entry of class B, after which the extension is unknown again.
  UnregisterGraphicFormat("qqx");
  EXPECT_EQ(GetGraphicClassForFile("x.qqx"), nullptr);
}

TEST(GraphicRegistry, UnregisteredExtensionMessage) {
  EXPECT_EQ(Message("picture.xyz"), "Graphic files of .xyz format are not supported or not registered");
  // A name without a dot has an empty extension, which leaves two spaces in a row in the message.
  EXPECT_EQ(Message("readme"), "Graphic files of  format are not supported or not registered");
  // Without a dot the whole name is looked up as if it were an extension, so registering README
  // makes the file readme loadable.
  RegisterGraphicFormat("README", "Bare name", GraphicClassOf<TGraphicA>());
  EXPECT_STREQ(NewGraphicForFile("readme")->ClassName(), "TGraphicA");
}

// Reader threads create graphics while others look up.
TEST(GraphicRegistry, ConcurrentCreation) {
  // Results are only counted inside the threads and checked after the join: 4 threads times 200
  // rounds gives 800 if every creation and lookup succeeded. The mixed-case name takes the
  // case-insensitive path too.
  std::vector<std::thread> threads;
  std::atomic<int> made{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i)
        if (NewGraphicForFile(i % 2 ? "a.jpg" : "b.TIF") && GetGraphicClassForFile("c.png")) ++made;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(made, 800);
}

// Loading fills the stream even when the answer is false, so a caller that ignored the answer
// would be caught with a changed picture. Saving records name and bytes whatever the answer.
class FakeRemote : public TRemoteFileClient {
public:
  bool answer = false;
  std::string content, savedName, saved;
  bool LoadFileStream(const std::string&, std::stringstream& stream) override {
    stream << content;
    return answer;
  }
  bool SaveFileStream(const std::string& name, std::stringstream& stream) override {
    savedName = name;
    saved = stream.str();
    return answer;
  }
};

// The client pointer is global, so the destructor clears it even when an assertion leaves the test
// early. Declare the client before this guard, so that it is destroyed after the pointer has been
// reset.
struct ScopedRemote {
  explicit ScopedRemote(TRemoteFileClient* client) { RemoteFileClient = client; }
  ~ScopedRemote() { RemoteFileClient = nullptr; }
};

// Without a client files are local; a client that answers false leaves the
// graphic as it was, one that answers true supplies the bytes.
TEST(GraphicRegistry, FileAccessThroughRemoteClient) {
  TempDir dir;
  ASSERT_EQ(RemoteFileClient, nullptr);
  const std::string file = test::TestData("exif-samples/camera/Canon_40D.jpg").string();
  TJpegGraphic g;
  g.LoadFromFile(file);
  const std::vector<uint32_t> before = Pixels(g);
  g.SaveToFileEx((dir / "local.jpg").string());
  EXPECT_TRUE(fs::exists(dir / "local.jpg"));

  // A save that fails leaves the file that was there as it was.
  const std::string original = test::ReadFileBytes(dir / "local.jpg");
  // A 16-colour picture cannot be written as JPEG, which makes the save fail while a good file
  // already has that name.
  TJpegGraphic palette;
  palette.NewImage(3, 3, ifColor16, nullptr, 72, 72);
  EXPECT_THROW(palette.SaveToFileEx((dir / "local.jpg").string()), EJpegError);
  EXPECT_EQ(test::ReadFileBytes(dir / "local.jpg"), original);
  // Exactly one directory entry also means that the failed save left no temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  FakeRemote remote;
  ScopedRemote scoped(&remote);
  remote.content = test::ReadFileBytes(test::TestData("exiftool/Canon.jpg"));
  // The client offers a different picture here, so unchanged pixels prove that its bytes were not
  // used.
  g.LoadFromFile("/remote/nowhere.jpg");  // answers false
  EXPECT_EQ(Pixels(g), before);
  remote.answer = true;
  g.LoadFromFile("/remote/nowhere.jpg");
  EXPECT_EQ(g.GetWidth(), 8);

  // A client that answers false does not cause a local save instead: the file must not appear, yet
  // the client must have received the full name and a finished JPEG stream.
  remote.answer = false;
  g.SaveToFileEx((dir / "remote.jpg").string());
  EXPECT_FALSE(fs::exists(dir / "remote.jpg"));
  EXPECT_EQ(remote.savedName, (dir / "remote.jpg").string());
  EXPECT_EQ(remote.saved.substr(0, 4), "\xFF\xD8\xFF\xE0");
}

}  // namespace
}  // namespace trovisk
