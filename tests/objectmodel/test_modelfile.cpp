// Model files: the component stream byte for byte, compression, the text
// form both ways, saving and loading files, hostile input, recent edit values.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "common/TestSupport.h"
#include "foundation/PasswordScrambler.h"
#include "objectmodel/ModelEngine.h"
#include "objectmodel/uEditRefs.h"

namespace trovisk {

// The streams below hold these values by name, so a renamed entry changes the stored form.
enum TMFShade { shLight, shDark };
TROVISK_ENUM(TMFShade, "shLight", "shDark")

namespace {

using test::TempDir;

// Publishes nothing itself, so its stream shows just what the base class writes.
class TMFEmptyModel : public TXOMModel {
  TROVISK_CLASS(TMFEmptyModel, TXOMModel)
};
TROVISK_PUBLISHED(TMFEmptyModel)

class TMFItem : public TXOMObject {
  TROVISK_CLASS(TMFItem, TXOMObject)
public:
  std::string Caption;
  int32_t Width = 0;
  double Ratio = 0;
  bool Visible = false;
  TMFShade Shade = shLight;
  TSet<TMFShade> Shades;
  Variant Extra;
  std::string Blob;  // streamed as a binary defined property
  // The last argument decides whether the property is written at all: an empty Blob leaves no
  // BlobData in the stream.
  void DefineProperties(TFiler& Filer) override {
    Filer.DefineBinaryProperty(
        "BlobData", [this](const std::string& b) { Blob = b; }, [this] { return Blob; }, !Blob.empty());
  }
};
TROVISK_PUBLISHED(TMFItem,
  Published("Caption", &TMFItem::Caption),
  Published("Width", &TMFItem::Width),
  Published("Ratio", &TMFItem::Ratio),
  Published("Visible", &TMFItem::Visible),
  Published("Shade", &TMFItem::Shade),
  Published("Shades", &TMFItem::Shades),
  Published("Extra", &TMFItem::Extra))

class TMFItems : public TXOMClassOf<TMFItem> {
  TROVISK_CLASS(TMFItems, TXOMClassOf<TMFItem>)
public:
  using TXOMClassOf::TXOMClassOf;
};
TROVISK_PUBLISHED(TMFItems)

class TMFModel : public TXOMModel {
  TROVISK_CLASS(TMFModel, TXOMModel)
public:
  std::string Title;
  TOwned<TStrings> Notes = Make<TStrings>();
  TOwned<TMFItems> Items;
  // Items needs the finished model as its argument, so it is made here and not in a member
  // initialiser; the test for null keeps a collection that is already there.
  void AfterConstruction() override {
    TXOMModel::AfterConstruction();
    if (!Items) Items = Make<TMFItems>("things", 0, this);
  }
  // Releases the collection, which was given this model, while the other members still exist.
  ~TMFModel() override { Items.reset(); }
};
TROVISK_PUBLISHED(TMFModel,
  Published("Title", &TMFModel::Title),
  Published("Notes", &TMFModel::Notes),
  Published("Items", &TMFModel::Items))

std::string Short(const std::string& s) { return std::string(1, static_cast<char>(s.size())) + s; }
// Takes bytes as numbers, so zeros and values above 127 can be spelled out; a zero inside a plain
// string literal would end it early.
std::string B(std::initializer_list<int> bytes) {
  std::string r;
  for (int b : bytes) r += static_cast<char>(b);
  return r;
}

TEST(ModelStream, EmptyModelBytes) {
  auto m = Make<TMFEmptyModel>();
  // The layout is signature, class name, an empty component name, then each property as name, type
  // byte and value. The two closing zeros end the property list and the list of child components.
  std::string expect = "TPF0" + Short("TMFEmptyModel") + B({0}) + Short("OMDataType") + B({7}) + Short("dtSystem") +
                       Short("ResultCode") + B({2, 0}) + B({0, 0});
  EXPECT_EQ(WriteComponentStream(*m), expect);
}

TEST(ModelStream, EditReferenceExampleByteForByte) {
  test::ScopedHome home;
  auto m = Make<TEditReferenceModel>();
  m->RefCount = 100;
  TEditReference* e = AddEntry(m->References.get(), "abc", Variant::FromByte(1), -1);
  // 0x26 and 0x20 are the GUID lengths, 38 and 32. The collection opens with 0x0E and its item
  // with 0x01; the four zeros at the end close the item, the collection, the properties and the
  // children, in that order.
  std::string expect = "TPF0" + Short("TEditReferenceModel") + B({0}) + Short("OMDataType") + B({7}) +
                       Short("dtSystem") + Short("ResultCode") + B({2, 0}) + Short("RefCount") + B({2, 0x64}) +
                       Short("References.GUID") + B({6, 0x26}) + m->References->GUID + Short("References") +
                       B({0x0E, 0x01}) + Short("GUID") + B({6, 0x20}) + e->GUID + Short("State") + B({7}) +
                       Short("omInserted") + Short("DisplayValue") + B({6, 3}) + "abc" + Short("DataValue") +
                       B({2, 1}) + B({0, 0, 0, 0});
  std::string got;
  TModelStream s;
  m->SaveToStream(s);
  EXPECT_EQ(s.Data, expect);
  // read back into a fresh model
  auto back = Make<TEditReferenceModel>();
  back->LoadFromStream(s);
  ASSERT_EQ(back->References->Count(), 1);
  EXPECT_EQ(back->References->GetItem(0)->GUID, e->GUID);
  EXPECT_EQ(back->References->GetItem(0)->DisplayValue, "abc");
  EXPECT_EQ(back->References->GetItem(0)->DataValue.AsInteger(), 1);
  EXPECT_EQ(back->References->GetItem(0)->State, omInserted);
  EXPECT_EQ(back->References->GUID, m->References->GUID);
}

TEST(ModelStream, StringKinds) {
  // Up to 255 plain characters take a one-byte length, and 300 need four bytes, 0x012C. Other text
  // becomes UTF-8 where that is shorter than two bytes a character: 7 against 12 for the first
  // case. A tie of 2 against 2 and a loss of 6 against 4 go to the wide form.
  struct Case { std::string text; int code; std::string payload; } cases[] = {
    {"\xC2\xA9 2024", vaUTF8String, B({7, 0, 0, 0}) + "\xC2\xA9 2024"},
    {"\xC2\xA9", vaWString, B({1, 0, 0, 0, 0xA9, 0})},
    {std::string(300, 'x'), vaLString, B({0x2C, 1, 0, 0}) + std::string(300, 'x')},
    {"\xE6\x97\xA5\xE6\x9C\xAC", vaWString, B({2, 0, 0, 0, 0xE5, 0x65, 0x2C, 0x67})},
    {"plain", vaString, B({5}) + "plain"},
  };
  for (const Case& c : cases) {
    std::string out;
    TWriter w(out);
    w.WriteString(c.text);
    EXPECT_EQ(out, B({c.code}) + c.payload) << c.text;
    TReader r(out);
    EXPECT_EQ(r.ReadString(), c.text);
  }
  // 8-bit strings from the other system are Windows-1252
  std::string cp1252 = B({6, 2, 0xA9, 0x80});
  TReader r(cp1252);
  EXPECT_EQ(r.ReadString(), "\xC2\xA9\xE2\x82\xAC");
}

TEST(ModelStream, ValueEncodingsRoundTrip) {
  auto m = Make<TMFModel>();
  m->Title = "Frames";
  m->Notes->SetText("one\n\xC3\xA9t\xC3\xA9");
  TMFItem* a = m->Items->Add();
  a->Caption = "A";
  // Chosen to need four bytes: 40000 is above 32767, so 0x9C40 is stored as 40 9C 00 00. The -200
  // further down is below -128 and takes two, 38 FF.
  a->Width = 40000;
  a->Ratio = -2.5;
  a->Visible = true;
  a->Shade = shDark;
  a->Shades.Include(shDark);
  a->Extra = Variant(int64_t{1} << 40);
  // The length is given because the text starts with a zero byte, where a plain literal would
  // stop.
  a->Blob = std::string("\x00\x01\xFF", 3);
  TMFItem* b = m->Items->Add();
  b->Width = -200;
  b->Extra = Variant::FromDate(45000.25);
  std::string bin = WriteComponentStream(*m);
  // the 80-bit extended -2.5
  EXPECT_NE(bin.find(Short("Ratio") + B({5, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0x00, 0xC0})), std::string::npos);
  EXPECT_NE(bin.find(Short("Width") + B({4, 0x40, 0x9C, 0, 0})), std::string::npos);
  EXPECT_NE(bin.find(Short("Width") + B({3, 0x38, 0xFF})), std::string::npos);
  EXPECT_NE(bin.find(Short("Visible") + B({9})), std::string::npos);
  EXPECT_NE(bin.find(Short("Shades") + B({11}) + Short("shDark") + B({0})), std::string::npos);
  // The list opens with 1 and holds each line as a string of its own. The second line has 5 bytes
  // in UTF-8 against 6 in the wide form, so it is written as UTF-8.
  EXPECT_NE(bin.find(Short("Notes.Strings") + B({1, 6, 3}) + "one" + B({20, 5, 0, 0, 0})), std::string::npos);
  EXPECT_NE(bin.find(Short("BlobData") + B({10, 3, 0, 0, 0, 0, 1, 0xFF})), std::string::npos);
  EXPECT_EQ(bin.find("Marked"), std::string::npos);  // never stored

  auto back = Make<TMFModel>();
  ReadComponentStream(bin, *back);
  EXPECT_EQ(back->Title, "Frames");
  EXPECT_EQ(back->Notes->Lines, m->Notes->Lines);
  ASSERT_EQ(back->Items->Count(), 2);
  TMFItem* a2 = back->Items->GetItem(0);
  EXPECT_EQ(a2->Width, 40000);
  EXPECT_EQ(a2->Ratio, -2.5);
  EXPECT_TRUE(a2->Visible);
  EXPECT_EQ(a2->Shade, shDark);
  EXPECT_TRUE(a2->Shades.Has(shDark));
  EXPECT_EQ(a2->Extra.AsInt64(), int64_t{1} << 40);
  EXPECT_EQ(a2->Blob, a->Blob);
  EXPECT_EQ(a2->GUID, a->GUID);
  EXPECT_EQ(back->Items->GetItem(1)->Width, -200);
  EXPECT_TRUE(back->Items->GetItem(1)->Extra.IsDate());
  // Writing the loaded model again must give the same bytes, which also covers values not compared
  // one by one above.
  EXPECT_EQ(WriteComponentStream(*back), bin);
}

TEST(ModelStream, EmptyStoredCollectionKeepsItems) {
  auto src = Make<TMFModel>();
  std::string bin = WriteComponentStream(*src);
  auto m = Make<TMFModel>();
  m->Items->Add()->Caption = "kept";
  // A stored collection without items does not clear the one being loaded into.
  ReadComponentStream(bin, *m);
  ASSERT_EQ(m->Items->Count(), 1);
  EXPECT_EQ(m->Items->GetItem(0)->Caption, "kept");
}

TEST(ModelText, FormBothWays) {
  test::ScopedHome home;
  auto m = Make<TEditReferenceModel>();
  m->RefCount = 100;
  TEditReference* e = AddEntry(m->References.get(), "it's", Variant::FromByte(1), -1);
  std::string text = m->SaveToText();
  // Lines end in CR LF and nesting indents by two blanks. A quote inside a string leaves the
  // quoted part and is written as #39, so it's becomes 'it'#39's'.
  std::string expect = "object TEditReferenceModel\r\n"
                       "  OMDataType = dtSystem\r\n"
                       "  ResultCode = 0\r\n"
                       "  RefCount = 100\r\n"
                       "  References.GUID = '" + m->References->GUID + "'\r\n"
                       "  References = <\r\n"
                       "    item\r\n"
                       "      GUID = '" + e->GUID + "'\r\n"
                       "      State = omInserted\r\n"
                       "      DisplayValue = 'it'#39's'\r\n"
                       "      DataValue = 1\r\n"
                       "    end>\r\n"
                       "end\r\n";
  EXPECT_EQ(text, expect);
  auto back = Make<TEditReferenceModel>();
  back->LoadFromText(text);
  ASSERT_EQ(back->References->Count(), 1);
  EXPECT_EQ(back->References->GetItem(0)->DisplayValue, "it's");
  // Text carries no type bytes, so the parser has to choose the same widths for numbers and
  // strings as the stream writer did.
  EXPECT_EQ(ObjectTextToBinary(text), WriteComponentStream(*m));
}

// A class name's length byte is no value type: names of 21 characters and
// more are converted as well.
class TMFModelOfAVeryLongClassName : public TXOMModel {
  TROVISK_CLASS(TMFModelOfAVeryLongClassName, TXOMModel)
};
TROVISK_PUBLISHED(TMFModelOfAVeryLongClassName)

TEST(ModelText, LongClassNames) {
  auto m = Make<TMFModelOfAVeryLongClassName>();
  const std::string text = m->SaveToText();
  // rfind with position 0 looks at the start alone, so a result of 0 means that the text begins
  // with this line.
  EXPECT_EQ(text.rfind("object TMFModelOfAVeryLongClassName\r\n", 0), 0u) << text;
  EXPECT_EQ(ObjectTextToBinary(text), WriteComponentStream(*m));
}

TEST(ModelText, ValuesAndLongStrings) {
  auto m = Make<TMFModel>();
  m->Title = std::string(70, 'a') + "\tb";
  m->Notes->SetText("x\ny");
  TMFItem* a = m->Items->Add();
  a->Ratio = 0.1;
  a->Shades.Include(shLight);
  a->Shades.Include(shDark);
  a->Blob = std::string(40, '\x11');
  std::string text = ObjectBinaryToText(WriteComponentStream(*m));
  // A string of more than 64 characters starts on a line of its own and is broken after 64 with a
  // plus sign: 70 letters make 64 and 6, and the tab follows as #9.
  EXPECT_NE(text.find("  Title = \r\n    '" + std::string(64, 'a') + "' +\r\n    'aaaaaa'#9'b'\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  Notes.Strings = (\r\n    'x'\r\n    'y')\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Ratio = 0.100000000000000000\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Shades = [shLight, shDark]\r\n"), std::string::npos) << text;
  // Binary data is written as 32 bytes to a line: 40 bytes of 0x11 give 64 digits and then 16.
  EXPECT_NE(text.find("BlobData = {\r\n        " + std::string(64, '1') + "\r\n        " + std::string(16, '1') + "}"),
            std::string::npos) << text;
  // This also requires the eighteen decimals of 0.1 to be read back to the very bytes written from
  // the double.
  EXPECT_EQ(ObjectTextToBinary(text), WriteComponentStream(*m));
  // numbers with suffixes, sets by number, hexadecimal, identifiers
  std::string t2 = "object X: TMFModel\r\n  A = 1.5s\r\n  B = 2d\r\n  C = 15000c\r\n  D = 5000000000\r\n"
                   "  E = [0, x]\r\n  F = $10\r\n  G = nil\r\n  H = True\r\n  I = (\r\n  )\r\nend\r\n";
  std::string bin = ObjectTextToBinary(t2);
  // The suffix s makes a four-byte single: 1.5 is 0x3FC00000, stored low byte first.
  EXPECT_NE(bin.find(Short("A") + B({15, 0, 0, 0xC0, 0x3F})), std::string::npos);
  // The suffix c keeps the number as a raw eight-byte integer: 15000 is 0x3A98.
  EXPECT_NE(bin.find(Short("C") + B({16, 0x98, 0x3A, 0, 0, 0, 0, 0, 0})), std::string::npos);
  // 5000000000 does not fit in 32 bits, so the 64-bit form is chosen.
  EXPECT_NE(bin.find(Short("D") + B({19})), std::string::npos);
  EXPECT_NE(bin.find(Short("E") + B({11, 1}) + "0" + B({1}) + "x" + B({0})), std::string::npos);
  EXPECT_NE(bin.find(Short("F") + B({2, 16})), std::string::npos);
  EXPECT_NE(bin.find(Short("G") + B({13})), std::string::npos);
  EXPECT_NE(bin.find(Short("I") + B({1, 0})), std::string::npos);
  EXPECT_EQ(ObjectTextToBinary(ObjectBinaryToText(bin)), bin);
}

TEST(ModelFile, CompressionRetryAndBackup) {
  TempDir dir;
  std::string file = (dir / "design.ztf").string();
  auto m = Make<TMFModel>();
  m->Title = "Compressed";
  m->SaveToFile(file, true);
  std::string bytes = test::ReadFileBytes(file);
  ASSERT_GE(bytes.size(), 2u);
  // 78 01 is the header of a zlib stream, so a compressed model file has no signature of its own
  // before it.
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x78);
  EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0x01);
  // No backup copy is left beside the file after a save that worked.
  EXPECT_FALSE(std::filesystem::exists(file + ".~bu~"));
  // an independent inflater agrees
  auto py = test::RunCommand({"/usr/bin/python3", "-c",
                              "import sys,zlib;sys.stdout.buffer.write(zlib.decompress(open(sys.argv[1],'rb').read()))",
                              file});
  ASSERT_EQ(py.exitCode, 0);
  EXPECT_EQ(py.output, WriteComponentStream(*m));
  // loading with the wrong setting succeeds through the retry, both ways
  auto a = Make<TMFModel>();
  a->LoadFromFile(file, false);
  EXPECT_EQ(a->Title, "Compressed");
  m->SaveToFile(file, false);
  EXPECT_EQ(test::ReadFileBytes(file).substr(0, 4), "TPF0");
  auto b = Make<TMFModel>();
  // Set beforehand, so that finding it false afterwards shows that loading cleared it.
  b->Modified = true;
  b->LoadFromFile(file, true);
  EXPECT_EQ(b->Title, "Compressed");
  EXPECT_FALSE(b->Modified);
  // a missing file changes nothing
  b->LoadFromFile((dir / "missing").string(), false);
  EXPECT_EQ(b->Title, "Compressed");
}

TEST(ModelFile, FailedSaveIsReportedAndKeepsTheFile) {
  TempDir dir;
  std::string file = (dir / "keep.ztf").string();
  auto m = Make<TMFModel>();
  m->Title = "first";
  m->SaveToFile(file, false);
  std::string before = test::ReadFileBytes(file);
  // a value that cannot be written fails the save before the file is touched
  TMFItem* bad = m->Items->Add();
  // An array variant has no form in the stream, so writing this item throws.
  bad->Extra = Variant(std::vector<Variant>{Variant(int32_t{1})});
  m->Modified = true;
  EXPECT_THROW(m->SaveToFile(file, true), EWriteError);
  // The changes are still unsaved, so the flag has to stay set after the failure.
  EXPECT_TRUE(m->Modified);
  EXPECT_EQ(test::ReadFileBytes(file), before);
  // Without the bad item the model can be written again, so the next failure is down to the
  // folder.
  bad->Free();
  // a folder that does not exist: reported, nothing left behind
  EXPECT_THROW(m->SaveToFile((dir / "no" / "such.ztf").string(), false), std::exception);
  int entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  // The one entry is keep.ztf; a temporary or backup file left by either failed save would raise
  // the count.
  EXPECT_EQ(entries, 1);
}

TEST(ModelFile, UnknownPropertyAndBadInputLeaveTheModel) {
  auto m = Make<TMFModel>();
  m->Title = "before";
  // A valid Title comes before the unknown property, so the reader has already accepted a new
  // value when it fails. The old title must still be there afterwards.
  std::string bin = "TPF0" + Short("TMFModel") + B({0}) + Short("Title") + B({6, 3}) + "new" + Short("Gone") +
                    B({2, 1}) + B({0, 0});
  TModelStream s;
  s.Data = bin;
  try {
    m->LoadFromStream(s, false);
    // Reached just when nothing was thrown, since the try block would otherwise pass silently.
    ADD_FAILURE() << "loaded";
  } catch (const EReadError& e) {
    EXPECT_NE(std::string(e.what()).find("Property Gone does not exist"), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).rfind("Error reading ", 0), 0u) << e.what();
  }
  EXPECT_EQ(m->Title, "before");  // not partly loaded
  s.Data = "XXXX";
  try {
    m->LoadFromStream(s, false);
    ADD_FAILURE();
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Invalid stream format");
  }
  // The stream is well formed, but it offers the number 3 for a string property, so the refusal
  // comes from the property and not from the format.
  s.Data = "TPF0" + Short("TMFModel") + B({0}) + Short("Title") + B({2, 3}) + B({0, 0});
  try {
    m->LoadFromStream(s, false);
    ADD_FAILURE();
  } catch (const EReadError& e) {
    EXPECT_NE(std::string(e.what()).find("Invalid property value"), std::string::npos) << e.what();
  }
  EXPECT_EQ(m->Title, "before");
}

TEST(ModelFile, HostileStreamsAreRefusedCleanly) {
  auto m = Make<TMFModel>();
  m->Title = "t";
  m->Notes->SetText("n");
  TMFItem* i = m->Items->Add();
  i->Blob = "bb";
  i->Extra = Variant("v");
  std::string bin = WriteComponentStream(*m);
  // every truncation fails with a clear error
  for (size_t n = 0; n < bin.size(); ++n) {
    auto t = Make<TMFModel>();
    EXPECT_THROW(ReadComponentStream(std::string_view(bin).substr(0, n), *t), EReadError) << n;
  }
  std::string z = CompressModelStream(bin);
  for (size_t n = 0; n < z.size(); ++n) {
    auto t = Make<TMFModel>();
    TModelStream s;
    s.Data = z.substr(0, n);
    // A cut compressed stream can fail in the inflater or in the model reader, so any standard
    // exception is accepted here.
    EXPECT_THROW(t->LoadFromStream(s, true), std::exception) << n;
  }
  // huge lengths, bad codes, deep nesting; then streams that are well formed but no such model
  struct Hostile { std::string bytes; bool badForm; };
  // badForm says whether the text converter must refuse the bytes too. It knows no classes, so an
  // unknown property or a misplaced child is no error to it. The first case claims 0x7FFFFFFF
  // bytes of text and supplies one.
  std::vector<Hostile> hostile = {
    {"TPF0" + Short("M") + B({0}) + Short("Title") + B({12, 0xFF, 0xFF, 0xFF, 0x7F}) + "x", true},
    {"TPF0" + Short("M") + B({0}) + Short("Title") + B({18, 0xFF, 0xFF, 0xFF, 0xFF}), true},
    {"TPF0" + Short("M") + B({0}) + Short("Title") + B({99}), true},
    {"TPF0" + Short("M") + B({0}) + Short("Items") + B({14, 1}) + Short("Nope") + B({2, 1, 0, 0, 0, 0}), false},
    {"TPF0" + Short("M") + B({0}) + B({0}) + Short("TMFModel") + B({0, 0, 0, 0}), false},
    {"TPF0" + Short("M") + B({0}) + Short("Items.Items.Items") + B({2, 1, 0, 0}), false},
  };
  std::string deep = "TPF0" + Short("M") + B({0}) + Short("Extra");
  // Opens 10000 lists inside one another. A reader that recursed for each without a limit could
  // use up the stack, so nesting has to be bounded.
  for (int k = 0; k < 10000; ++k) deep += B({1});
  hostile.push_back({deep, true});
  for (const Hostile& h : hostile) {
    auto t = Make<TMFModel>();
    EXPECT_THROW(ReadComponentStream(h.bytes, *t), EReadError);
    if (h.badForm) {
      EXPECT_THROW(ObjectBinaryToText(h.bytes), EReadError);
    }
  }
  // a compressed bomb is refused
  std::string bomb = CompressModelStream(std::string(kMaxModelSize + 1024, '\0'));
  EXPECT_THROW(DecompressModelStream(bomb), ECompressionError);
  // text that is not a model
  for (const char* t : {"", "object", "object X: Y\r\n A = 'open\r\nend", "object X: Y\r\n A = <item B = 1>\r\nend",
                        "object X: Y\r\n A = {1}\r\nend", "object X: Y\r\n A = 99999999999999999999999\r\nend"})
    EXPECT_THROW(ObjectTextToBinary(t), EReadError) << t;
}

TEST(EditReferences, AddFindAndRoundTrip) {
  test::ScopedHome home;
  auto m = Make<TEditReferenceModel>();
  EXPECT_EQ(m->RefCount, 100);
  // New values go to the front and RefCount caps the list, so the fourth one pushes out "one" and
  // leaves four, three, two.
  m->RefCount = 3;
  for (const char* v : {"one", "two", "three", "four"}) m->AddReference(v, Variant(v));
  ASSERT_EQ(m->References->Count(), 3);
  EXPECT_EQ(m->References->GetItem(0)->DisplayValue, "four");
  EXPECT_EQ(m->References->GetItem(2)->DisplayValue, "two");
  // An empty display text is refused: the result is null and the list stays as it was.
  EXPECT_EQ(m->AddReference("", Variant(1)), nullptr);
  EXPECT_EQ(m->References->Count(), 3);
  // The second argument asks for an exact match of upper and lower case.
  EXPECT_EQ(m->FindReference("THREE", false), m->References->GetItem(1));
  EXPECT_EQ(m->FindReference("THREE", true), nullptr);
  // AddEntry places the value at the given index and does not apply the limit, so the list grows
  // to four although RefCount is 3.
  TEditReference* moved = AddEntry(m->References.get(), "mid", Variant(int32_t{300}), 1);
  EXPECT_EQ(m->References->GetItem(1), moved);

  TempDir dir;
  std::string file = (dir / "values.ztv").string();
  m->SaveToFile(file, false);
  auto back = Make<TEditReferenceModel>();
  back->LoadFromFile(file, false);
  EXPECT_EQ(back->RefCount, 3);
  ASSERT_EQ(back->References->Count(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(back->References->GetItem(i)->DisplayValue, m->References->GetItem(i)->DisplayValue);
    EXPECT_EQ(back->References->GetItem(i)->DataValue.AsString(), m->References->GetItem(i)->DataValue.AsString());
  }
  // The comparison as strings above would not notice a changed type; this makes sure that 300
  // comes back as an integer.
  EXPECT_EQ(back->References->GetItem(1)->DataValue.Type(), VarType::Integer);
}

// Free Pascal's own converter reads our streams and we read its.
TEST(ModelText, AgreesWithAnIndependentConverter) {
  test::ScopedHome home;
  auto m = Make<TMFModel>();
  m->Title = "Frame 'one'";
  m->Notes->SetText("first\nsecond");
  TMFItem* a = m->Items->Add();
  a->Caption = "A";
  a->Width = 40000;
  a->Visible = true;
  a->Shade = shDark;
  a->Shades.Include(shDark);
  a->Blob = std::string(40, '\x2A');
  // The fraction .5625 is 9 / 16 and exact in binary, so neither converter's rounding can alter
  // the value.
  a->Ratio = -1234.5625;
  // Too large for 32 bits, so the other converter has to handle the 64-bit integer form as well.
  a->Extra = Variant(int64_t{5000000000});
  m->Items->Add()->Width = -5;
  std::string bin = WriteComponentStream(*m);
  std::string theirs = test::PascalObjectBinaryToText(bin);
  // Its text differs from ours only in layout (a closing ")" or "}" on its own line, trailing blanks after
  // "<" and "end", a quote doubled instead of #39); what it reads back from either text is the same stream.
  std::string ours = ObjectBinaryToText(bin);
  // Comparing the streams rather than the texts lets the layouts differ while every value must
  // still agree.
  EXPECT_EQ(ObjectTextToBinary(theirs), bin);
  // their binary of our text is our binary, and we read it
  std::string theirsBin = test::PascalObjectTextToBinary(ours);
  EXPECT_EQ(theirsBin, bin);
  auto back = Make<TMFModel>();
  ReadComponentStream(theirsBin, *back);
  EXPECT_EQ(back->Title, "Frame 'one'");
  ASSERT_EQ(back->Items->Count(), 2);
  EXPECT_EQ(back->Items->GetItem(0)->Blob, a->Blob);

  // Text beyond ASCII: it reads our UTF8String and writes a WideString back, which we read to the same text.
  auto u = Make<TMFModel>();
  u->Title = "\xC2\xA9 2024";
  std::string uText = test::PascalObjectBinaryToText(WriteComponentStream(*u));
  // The sign is written by its character number, 169, outside the quotes.
  EXPECT_NE(uText.find("#169' 2024'"), std::string::npos);
  auto u2 = Make<TMFModel>();
  ReadComponentStream(test::PascalObjectTextToBinary(uText), *u2);
  EXPECT_EQ(u2->Title, u->Title);
}

// Profiles keep scrambled passwords in string properties: every character of
// the scrambled text (bytes above 127 among them) must come back, from a file
// in either form and through the other system's own converters.
TEST(ModelFile, ScrambledPasswordSurvivesStringProperties) {
  TempDir dir;
  const std::string password = "p\xC3\xA4ss w\xC3\xB6rd \xE2\x82\xAC 42";
  for (bool compressed : {false, true}) {
    std::string scrambled;
    // Scrambling is repeated until the text holds a byte of 0xC2 or more, the lowest that can open
    // a multi-byte character in UTF-8. Plain ASCII would not put the non-ASCII string forms to the
    // test.
    do {
      scrambled = ScrambleText(password);
    } while (std::none_of(scrambled.begin(), scrambled.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xC2; }));
    auto m = Make<TMFModel>();
    m->Title = scrambled;
    m->Items->Add()->Caption = ScrambleText("");
    const std::string file = (dir / (compressed ? "packed.ztm" : "plain.ztm")).string();
    m->SaveToFile(file, compressed);
    // A fresh model is loaded on each pass, so the title can come from nowhere but the file.
    auto back = Make<TMFModel>();
    back->LoadFromFile(file, compressed);
    EXPECT_EQ(back->Title, scrambled) << compressed;
    EXPECT_EQ(UnscrambleText(back->Title), password) << compressed;
    ASSERT_EQ(back->Items->Count(), 1);
    EXPECT_EQ(UnscrambleText(back->Items->GetItem(0)->Caption), "");

    const std::string bin = WriteComponentStream(*m);
    auto viaText = Make<TMFModel>();
    viaText->LoadFromText(m->SaveToText());
    EXPECT_EQ(UnscrambleText(viaText->Title), password);
    auto viaPascal = Make<TMFModel>();
    // The stream goes to text and back entirely through the other converter, which may pick
    // another string form on the way; the unscrambled password must still match.
    ReadComponentStream(test::PascalObjectTextToBinary(test::PascalObjectBinaryToText(bin)), *viaPascal);
    EXPECT_EQ(UnscrambleText(viaPascal->Title), password);
  }
}

// A text that is not valid UTF-8 (a file name from an old disk, say) keeps
// its bytes, whichever string form the writer picks.
TEST(ModelStream, BytesThatAreNotUtf8KeepTheirValue) {
  // The cases are a lone high byte, valid characters followed by FF, a text cut off after the lead
  // byte C3, and continuation bytes with no lead. The third has its length spelled out: four
  // characters of 3 bytes and one more make 13.
  const std::string cases[] = {
      "caf\xE9.jpg",
      "\xE6\x97\xA5\xE6\x9C\xAC\xE6\x97\xA5\xE6\x9C\xAC\xFF",
      std::string("\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xC3", 13),
      "\x80\x81\x82",
  };
  for (const std::string& text : cases) {
    std::string out;
    TWriter w(out);
    w.WriteString(text);
    TReader r(out);
    // Equality is by bytes. If E9 were taken for Windows-1252 it would come back as the two bytes
    // C3 A9 and fail here.
    EXPECT_EQ(r.ReadString(), text);
  }
}

}  // namespace
}  // namespace trovisk
