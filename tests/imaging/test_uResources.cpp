// Named binary resources in model files (their data and their picture), the
// copy of a resource, and names compared ignoring case beyond ASCII.
#include <gtest/gtest.h>

#include <random>

#include "ImagingTestHelpers.h"
#include "common/TestSupport.h"
#include "imaging/EnDiGrphRegistry.h"
#include "imaging/uCache.h"
#include "imaging/uResources.h"
#include "objectmodel/ModelFile.h"

namespace trovisk {
namespace {

using test::TempDir;
using test::TestData;

// A minimal model whose one published member is a resource list, so the tests can send resources
// through the same stream and file code as any other model.
class TResTestModel : public TXOMModel {
  TROVISK_CLASS(TResTestModel, TXOMModel)
public:
  TOwned<THTMLResources> Resources;
  void AfterConstruction() override {
    TXOMModel::AfterConstruction();
    // The list is made only if none is there yet, and gets this model as its last argument.
    if (!Resources) Resources = Make<THTMLResources>("resources", 0, this);
  }
  // Frees the list in the destructor body, while the rest of the model still exists.
  ~TResTestModel() override { Resources.reset(); }
};
TROVISK_PUBLISHED(TResTestModel, Published("Resources", &TResTestModel::Resources))

std::string Short(const std::string& s) { return std::string(1, static_cast<char>(s.size())) + s; }
// Builds the bytes a binary value has in the stream: a 0x0A marker, the length in four bytes with
// the lowest first, then the data. Five bytes of data thus start with 0A 05 00 00 00. Put after
// Short(name), it gives a whole record to search for.
std::string Binary(const std::string& bytes) {
  std::string r(1, '\x0A');
  for (int i = 0; i < 4; ++i) r += static_cast<char>((bytes.size() >> (8 * i)) & 0xFF);
  return r + bytes;
}

// The same seed gives the same bytes on every platform, because the output of mt19937 is fixed by
// the C++ standard.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// Gives an empty list when the picture holds no graphic or one that is not a TDibGraphic. Two such
// pictures would compare equal, so the callers first check that a graphic is there.
std::vector<uint32_t> Pixels(const TPicture& p) {
  std::vector<uint32_t> out;
  auto* dib = dynamic_cast<const TDibGraphic*>(p.GetGraphic());
  if (!dib) return out;
  for (int y = 0; y < dib->Height(); ++y)
    for (int x = 0; x < dib->Width(); ++x) out.push_back(dib->GetPixel(x, y));
  return out;
}

TEST(HTMLResourceFile, DataAndPictureRoundTrip) {
  test::ScopedHome home;
  TempDir dir;
  auto m = Make<TResTestModel>();
  // The three resources cover the extremes: one with nothing but a name, one with zero bytes at
  // both ends of its data, and one with a picture and over three megabytes.
  THTMLResource* empty = m->Resources->Add();
  empty->SetResourceName("empty");
  THTMLResource* zeros = m->Resources->Add();
  zeros->SetResourceName("zeros");
  zeros->Extension = ".bin";
  // The length is given because a string built from the literal alone would end at the first zero
  // byte.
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
  // First and last position agree, so the name occurs once: the two resources without a picture
  // write no such record.
  EXPECT_EQ(bin.find("Picture.Data"), bin.rfind("Picture.Data"));
  EXPECT_EQ(bin.find("StreamSize"), std::string::npos);  // computed, never stored
  // Hex 15 is 21, whereas the large resource was given 64, so the record found here belongs to a
  // resource whose height was left as created.
  EXPECT_NE(bin.find(Short("DisplayHeight") + "\x02\x15"), std::string::npos);

  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "plain");
    const std::string file = (dir / (compressed ? "z.ztf" : "p.ztf")).string();
    m->SaveToFile(file, compressed);
    auto back = Make<TResTestModel>();
    back->LoadFromFile(file, compressed);
    // The loop below fetches items by index, so a wrong count has to stop the test.
    ASSERT_EQ(back->Resources->Count(), 3);
    for (int i = 0; i < 3; ++i) {
      THTMLResource* a = m->Resources->GetItem(i);
      THTMLResource* b = back->Resources->GetItem(i);
      EXPECT_EQ(b->GetResourceName(), a->GetResourceName());
      EXPECT_EQ(b->Extension, a->Extension);
      EXPECT_EQ(b->DisplayHeight, a->DisplayHeight);
      EXPECT_EQ(b->GUID, a->GUID);
      // Compared inside EXPECT_TRUE so that a failure prints the name and size, not megabytes of
      // random bytes.
      EXPECT_TRUE(b->Data == a->Data) << a->GetResourceName() << ": " << b->Data.size() << " bytes read";
      ASSERT_NE(b->Picture, nullptr);
      EXPECT_EQ(b->Picture->Empty(), a->Picture->Empty());
    }
    const TPicture& pic = *back->Resources->GetItem(2)->Picture;
    ASSERT_NE(pic.GetGraphic(), nullptr);
    // The class of the graphic has to survive too, not just its pixels.
    EXPECT_STREQ(pic.GetGraphic()->ClassName(), "TPngGraphic");
    EXPECT_EQ(Pixels(pic), Pixels(*large->Picture));
    EXPECT_EQ(back->Resources->FindByName("large \xC3\xA4RGER"), back->Resources->GetItem(2));
    // Writing the loaded model again gives the same bytes, which also covers whatever the checks
    // above do not compare.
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
  // Goes through the text form, where a record is easy to double: the piece from the property name
  // to its closing brace is copied and put in again on a new line.
  size_t at = text.find("ResourceData = {");
  ASSERT_NE(at, std::string::npos) << text;
  size_t end = text.find('}', at);
  std::string line = text.substr(at, end + 1 - at);
  text.insert(end + 1, "\n" + line);
  auto back = Make<TResTestModel>();
  ReadComponentStream(ObjectTextToBinary(text), *back);
  ASSERT_EQ(back->Resources->Count(), 1);
  // The reader adds to Data and does not replace it, so reading into a resource that already has
  // data would lengthen it.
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
  // Sixty bytes keep the start of the picture data but cut off the rest, so the failure comes
  // while the picture is being loaded.
  std::string bad = good.substr(0, 60);
  // Searches for the marker and length along with the bytes, so that the replacement below can
  // change the length to match.
  size_t at = bin.find(Binary(good));
  ASSERT_NE(at, std::string::npos);
  // Keep the stream well formed: same record, shorter picture bytes.
  bin.replace(at, Binary(good).size(), Binary(bad));
  auto back = Make<TResTestModel>();
  try {
    ReadComponentStream(bin, *back);
    ADD_FAILURE() << "no error";
  } catch (const EReadError& e) {
    // The error names the property, which tells the user what in the file could not be read.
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
  // The pictures match in content but are separate objects, so changing one resource's picture
  // cannot alter the other's.
  EXPECT_NE(b->Picture->GetGraphic(), a->Picture->GetGraphic());
  EXPECT_EQ(Pixels(*b->Picture), Pixels(*a->Picture));

  // A cache item holds no picture; copying one in or out leaves it so.
  auto cache = Make<TCache>("cache");
  TCacheItem* item = cache->AddItem();
  // Picture is a null pointer in a cache item, whereas a resource has a Picture object even when
  // that is empty. Code handling both kinds must test the pointer first.
  EXPECT_EQ(item->Picture, nullptr);
  item->AssignObject(a);
  EXPECT_EQ(item->Picture, nullptr);
  EXPECT_EQ(item->Data, a->Data);
  // Assigning from an item without a picture leaves the picture already in b; it is not cleared.
  b->AssignObject(item);
  EXPECT_FALSE(b->Picture->Empty());  // nothing to copy from
}

TEST(HTMLResources, AnItemOfAnotherClassIsNoResource) {
  auto plain = Make<TXOMClass>(TXOMObject::ClassInfo(), "plain");
  auto list = Make<THTMLResources>("res");
  auto cache = Make<TCache>("cache");
  list->Add()->SetResourceName("r");
  cache->Put("c", std::string("v"));
  // Moving an object into a list does not check its class. The check comes in GetItem, each time
  // an item is fetched.
  plain->Add()->MoveToClass(list.get(), true);
  plain->Add()->MoveToClass(cache.get(), true);
  list->Add()->MoveToClass(cache.get(), true);  // a resource, but no cache item
  // The list holds "r" and the plain object, since its third item went on to the cache. The cache
  // holds its own item, a plain object and that resource.
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->GetItem(0)->GetResourceName(), "r");
  EXPECT_THROW(list->GetItem(1), EInvalidCast);
  ASSERT_EQ(cache->Count(), 3);
  EXPECT_NO_THROW(cache->GetItem(0));
  EXPECT_THROW(cache->GetItem(1), EInvalidCast);
  EXPECT_THROW(cache->GetItem(2), EInvalidCast);
  try {
    // Fetched a second time to read the message, which EXPECT_THROW does not hand over.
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
      {"\xC3\x84rger", "\xC3\xA4RGER", true},                          // Ärger / äRGER
      {"\xCE\xA3\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1", true},  // Σοφία / σοφία
      {"\xD0\x9C\xD0\x98\xD0\xA0", "\xD0\xBC\xD0\xB8\xD1\x80", true},  // МИР / мир
      {"\xC3\xA4rger", "arger", false},
      {"stra\xC3\x9F" "e", "STRASSE", false},                          // simple folding only
      {"\xC4", "\xE4", false},                                         // bytes that are no UTF-8 stay apart
      {"x\xC4", "X\xC4", true},
  };
  // Each pair is tried on the folding itself, on a lookup in a resource list and on a lookup in a
  // cache, so the three cannot drift apart.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " / " + c.asked);
    EXPECT_EQ(FoldResourceName(c.stored) == FoldResourceName(c.asked), c.same);
    auto list = Make<THTMLResources>("res");
    list->Add()->SetResourceName(c.stored);
    EXPECT_EQ(list->FindByName(c.asked) != nullptr, c.same);
    auto cache = Make<TCache>("cache");
    cache->Put(c.stored, std::string("v"));
    std::string got;
    EXPECT_EQ(cache->Get(c.asked, got), c.same);
  }
  auto cache = Make<TCache>("cache");
  // The literal is split because a hex escape takes in all the hex digits that follow, and the c
  // of "clair" is one.
  for (const char* n : {"\xC3\x89" "clair", "eclair", "\xC3\xA9tude"}) cache->Put(n, std::string("v"));
  cache->RemoveByPrefix("\xC3\xA9");  // é removes É... and é...
  // The prefix is folded like the names, so both accented ones go. A plain e is a different
  // letter, and "eclair" stays.
  ASSERT_EQ(cache->Count(), 1);
  EXPECT_EQ(cache->GetItem(0)->GetResourceName(), "eclair");
}

}  // namespace
}  // namespace trovisk
