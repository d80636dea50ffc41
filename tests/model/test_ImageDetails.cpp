// Image details: what a detail stores (its binary packet always, read back
// byte for byte and appended), copies that own their packet, and the packet a
// detail fills: from its stream or its lines, its macros expanded for each
// picture on copies of a camera file (one named O'Brien.jpg), written into
// the pictures and read back by exiftool and exiv2; bad packets refused.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <random>
#include <sstream>

#include "ImageDetailSupport.h"
#include "common/TestSupport.h"
#include "foundation/omPublic.h"
#include "macro/uMacroParser.h"
#include "model/uWallSchedImageDetail.h"
#include "model/uWallSchedImageItem.h"
#include "objectmodel/ModelFile.h"
#include "platform/Dialogs.h"
#include "xmp/XMPTestSupport.h"
#include "xmp/uXMP.h"
#include "xmp/uXMPDefinitions.h"

namespace trovisk {

// A minimal model with one published collection, so that details can be written with
// WriteComponentStream and read back with ReadComponentStream as they would be inside a real
// model.
class TDetailTestModel : public TXOMModel {
  TROVISK_CLASS(TDetailTestModel, TXOMModel)
public:
  TOwned<TImageDetails> Details;
  void AfterConstruction() override {
    TXOMModel::AfterConstruction();
    // The tests call Details->Add() straight after Make, and reading fills the same collection, so
    // it has to exist once construction is finished.
    Details = Make<TImageDetails>("Details", 0, this);
  }
  ~TDetailTestModel() override { Details.reset(); }
};
TROVISK_PUBLISHED(TDetailTestModel, Published("Details", &TDetailTestModel::Details))

namespace {

namespace fs = std::filesystem;

using test::OwnProperties;

// A name as the binary stream holds it: one length byte, then the characters. "XMPStreamData"
// becomes 0x0D and its 13 characters. The single byte limits this to 255 characters; a longer name
// would get a wrapped length.
std::string Short(const std::string& s) { return std::string(1, static_cast<char>(s.size())) + s; }
// A binary value as the stream holds it: the type byte 0x0A, the size as four bytes with the
// lowest first, then the bytes unchanged. For 300 bytes the size is 2C 01 00 00; an empty value is
// 0A followed by four zeros.
std::string Binary(const std::string& Bytes) {
  std::string r(1, '\x0A');
  for (int i = 0; i < 4; ++i) r += static_cast<char>((Bytes.size() >> (8 * i)) & 0xFF);
  return r + Bytes;
}

using Started = test::StartedDetailUnits;
using test::PacketStream;

// The same packet as text lines.
TStringList PacketLines(const std::function<void(TXMP&)>& Fill) {
  TXMP packet(true);
  Fill(packet);
  TStringList lines;
  packet.SaveToStrings(lines);
  return lines;
}

// A property without a value reads as "(none)", so a test can check for absence with the same
// string comparison it uses for values.
std::string Value(const TXMP& Packet, const char* URI, const char* Name) {
  Variant v;
  Packet.GetPropertyValue(URI, Name, v);
  return v.IsEmptyOrNull() ? std::string("(none)") : v.AsString();
}

void SetTitle(TXMP& Packet, const std::string& Title) { Packet.SetPropertyValue(XMPNamespaceDC, "dc:title", Variant(Title)); }

// ---- what a detail stores ----

TEST(ImageDetails, PropertiesInOrderAndTheirDefaults) {
  auto detail = Make<TImageDetail>();
  // The comparison is exact, order included, so adding, renaming or moving a property fails here.
  // The packet is not in this list although it is streamed; its default is checked separately at
  // the end.
  EXPECT_EQ(OwnProperties(*detail),
            (std::vector<std::string>{"DetailName", "ImageItem", "XMP", "MetaSchema", "OnlyFilled", "IPTCTags"}));
  EXPECT_EQ(detail->DetailName, "");
  ASSERT_NE(detail->ImageItem, nullptr);
  EXPECT_EQ(detail->ImageItem->GetFileName(), "");
  EXPECT_EQ(detail->XMP->Count(), 0);
  EXPECT_EQ(detail->MetaSchema->Count(), 0);
  EXPECT_TRUE(detail->OnlyFilled);
  EXPECT_EQ(detail->IPTCTags->Count(), 0);
  EXPECT_EQ(detail->XMPStream.Size(), 0u);
}

TEST(ImageDetails, WrittenAndReadBackWithTheSameBytes) {
  Started started;
  auto model = Make<TDetailTestModel>();
  TImageDetail* full = model->Details->Add();
  full->DetailName = "Harbour";
  full->ImageItem->SetImageName("Harbour at dawn");
  full->ImageItem->ImageDescription->SetText("first line\nsecond \"line\"");
  full->ImageItem->UDF3 = "user three";
  full->XMP->Lines = {"<x:xmpmeta/>"};
  full->MetaSchema->Lines = {"schema line"};
  full->OnlyFilled = false;
  full->IPTCTags->AddDefaultTags();
  full->IPTCTags->FindByName("Keywords")->IPTCTagValue = "sea;boats";
  // Bytes of every value, zeros included, and a real packet.
  full->XMPStream.Data = PacketStream([](TXMP& p) { SetTitle(p, "Harbour"); }) + std::string("\0\xFF", 2);
  // Left untouched on purpose: it shows that an empty packet is still written and that a detail of
  // defaults survives the round trip.
  TImageDetail* empty = model->Details->Add();

  const std::string bin = WriteComponentStream(*model);
  // The name and its value are searched for as one run of raw bytes, which pins the stored format
  // itself and not only that reader and writer agree with each other.
  EXPECT_NE(bin.find(Short("XMPStreamData") + Binary(full->XMPStream.Data)), std::string::npos);
  // Only the empty detail can match: the first detail's packet has a size above zero, so its four
  // size bytes are not all zero.
  EXPECT_NE(bin.find(Short("XMPStreamData") + Binary("")), std::string::npos) << "written also when empty";

  auto back = Make<TDetailTestModel>();
  ReadComponentStream(bin, *back);
  ASSERT_EQ(back->Details->Count(), 2);
  const TImageDetail& a = *back->Details->GetItem(0);
  // Compared inside EXPECT_TRUE, so a failure does not print the binary bytes.
  EXPECT_TRUE(a.XMPStream.Data == full->XMPStream.Data);
  EXPECT_EQ(a.DetailName, "Harbour");
  EXPECT_EQ(a.ImageItem->GetImageName(), "Harbour at dawn");
  EXPECT_EQ(a.ImageItem->ImageDescription->Lines, (std::vector<std::string>{"first line", "second \"line\""}));
  EXPECT_EQ(a.ImageItem->UDF3, "user three");
  EXPECT_EQ(a.XMP->Lines, full->XMP->Lines);
  EXPECT_EQ(a.MetaSchema->Lines, full->MetaSchema->Lines);
  EXPECT_FALSE(a.OnlyFilled);
  // ASSERT, because the next line uses the result of FindByName without a null check.
  ASSERT_EQ(a.IPTCTags->Count(), 32);
  EXPECT_EQ(a.IPTCTags->FindByName("Keywords")->IPTCTagValue, "sea;boats");
  EXPECT_EQ(back->Details->GetItem(1)->XMPStream.Size(), 0u);
  EXPECT_EQ(back->Details->GetItem(1)->GUID, empty->GUID);
  // Writing the read model again must give the same bytes, which covers every streamed value that
  // the checks above do not name.
  EXPECT_EQ(WriteComponentStream(*back), bin);

  // Read data is appended: two records give both.
  std::string text = ObjectBinaryToText(WriteComponentStream(*model));
  // The first match belongs to the first detail, the one with a full packet, since details are
  // written in their order in the collection.
  const size_t at = text.find("XMPStreamData = {");
  ASSERT_NE(at, std::string::npos);
  // Cuts from the name through the closing brace, which is the + 1: with the name at 100 and the
  // brace at 140, the record is 41 characters long.
  const std::string record = text.substr(at, text.find('}', at) + 1 - at);
  // The second record goes right behind the first, so both are read into the same detail.
  text.insert(at + record.size(), "\n" + record);
  auto twice = Make<TDetailTestModel>();
  ReadComponentStream(ObjectTextToBinary(text), *twice);
  EXPECT_TRUE(twice->Details->GetItem(0)->XMPStream.Data == full->XMPStream.Data + full->XMPStream.Data);
}

TEST(ImageDetails, CopyOwnsItsOwnPacket) {
  auto source = Make<TImageDetail>();
  source->DetailName = "source";
  source->XMPStream.Data = "packet bytes";
  source->ImageItem->UDF1 = "(c) Ann";
  source->IPTCTags->AddDefaultTags();
  auto copy = Make<TImageDetail>();
  // The copy starts with other, longer content, so an Assign that appended, or that overwrote only
  // the first bytes, would show.
  copy->XMPStream.Data = "older and longer bytes";
  copy->Assign(*source);
  EXPECT_EQ(copy->XMPStream.Data, "packet bytes") << "replaced, not appended";
  EXPECT_EQ(copy->DetailName, "source");
  EXPECT_EQ(copy->ImageItem->UDF1, "(c) Ann");
  EXPECT_NE(copy->ImageItem.get(), source->ImageItem.get());
  EXPECT_EQ(copy->IPTCTags->Count(), 32);
  // The source is changed after the copy was made; a shared buffer would carry the change over.
  source->XMPStream.Data += " changed";
  source->XMPStream.Position = 5;
  EXPECT_EQ(copy->XMPStream.Data, "packet bytes");
  // An empty source empties the copy.
  copy->Assign(*Make<TImageDetail>());
  EXPECT_EQ(copy->XMPStream.Size(), 0u);
}

// ---- the packet a detail fills ----

TEST(ImageDetails, PacketFromTheStreamElseTheLines) {
  Started started;
  auto detail = Make<TImageDetail>();
  detail->XMP->Lines = PacketLines([](TXMP& p) { SetTitle(p, "from the lines"); });
  TXMP packet(true);
  SetTitle(packet, "before");
  // The detail sets no headline, so this value can only disappear if the packet is reset before it
  // is filled. A merge would leave "before" in place.
  packet.SetPropertyValue(XMPNamespacePhotoshop, "photoshop:Headline", Variant(std::string("before")));
  ApplyDetailToXMP(detail.get(), &packet, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(Value(packet, XMPNamespaceDC, "dc:title"), "from the lines");
  EXPECT_EQ(Value(packet, XMPNamespacePhotoshop, "photoshop:Headline"), "(none)");

  // The lines stay filled as well, so from here on both sources compete.
  detail->XMPStream.Data = PacketStream([](TXMP& p) { SetTitle(p, "from the stream"); });
  ApplyDetailToXMP(detail.get(), &packet, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(Value(packet, XMPNamespaceDC, "dc:title"), "from the stream") << "the stream wins";
  detail->XMPStream.Position = detail->XMPStream.Size();  // loaded from its start all the same
  ApplyDetailToXMP(detail.get(), &packet, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(Value(packet, XMPNamespaceDC, "dc:title"), "from the stream");

  // An empty detail leaves every value reset.
  auto none = Make<TImageDetail>();
  ApplyDetailToXMP(none.get(), &packet, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(Value(packet, XMPNamespaceDC, "dc:title"), "(none)");

  // Not a packet, or no detail: nothing.
  TStrings notAPacket;
  // The detail has a good packet here; only the target is of the wrong type. The call has to
  // return without throwing.
  ApplyDetailToXMP(detail.get(), &notAPacket, nullptr, nullptr, nullptr, nullptr, nullptr);
  SetTitle(packet, "kept");
  // Unlike an empty detail, which resets the packet, a null detail leaves it untouched, so the
  // title set just above must survive.
  ApplyDetailToXMP(nullptr, &packet, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(Value(packet, XMPNamespaceDC, "dc:title"), "kept");
}

TEST(ImageDetails, WithoutAPictureValuesStayUnexpanded) {
  Started started;
  test::TempDir dir;
  auto detail = Make<TImageDetail>();
  detail->XMPStream.Data = PacketStream([](TXMP& p) { SetTitle(p, "%FileName %yyyy"); });
  auto nameless = Make<TImageItem>();
  // Both ways of having no picture: no item at all, and an item without a file name. The cast is
  // needed because the list must have a single element type, and a bare nullptr has its own.
  for (TImageItem* item : {static_cast<TImageItem*>(nullptr), nameless.get()}) {
    TXMP packet(true);
    ApplyDetailToXMP(detail.get(), &packet, item, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(Value(packet, XMPNamespaceDC, "dc:title"), "%FileName %yyyy");
  }
}

// Streams and lines that hold no packet are refused by name; the packet is
// left for nobody to write.
TEST(ImageDetails, BadPacketsAreRefusedWithAClearError) {
  Started started;
  auto other = Make<TDetailTestModel>();
  other->Details->Add();
  const std::string good = PacketStream([](TXMP& p) { SetTitle(p, "x"); });
  // A fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 gen(7);
  std::string noise(300, '\0');
  for (char& c : noise) c = static_cast<char>(gen());
  // One source of a packet that must be refused. The stream takes precedence, so the case that
  // tests the lines leaves its stream empty.
  struct Case {
    const char* what;
    std::string stream;
    TStringList lines;
  } cases[] = {
      {"noise", noise, {}},
      {"a signature only", "TPF0", {}},
      {"another model's stream", WriteComponentStream(*other), {}},
      {"a cut packet", good.substr(0, good.size() / 2), {}},
      {"lines of a broken packet", "", {"<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF", "<oops"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto detail = Make<TImageDetail>();
    // The error is expected to quote this name, so that a user can tell which detail is bad.
    detail->DetailName = "Broken";
    detail->XMPStream.Data = c.stream;
    detail->XMP->Lines = c.lines;
    TXMP packet(true);
    try {
      ApplyDetailToXMP(detail.get(), &packet, nullptr, nullptr, nullptr, nullptr, nullptr);
      // Not fatal, so the remaining cases still run. An exception of another type is not caught
      // below and fails the test.
      ADD_FAILURE() << "accepted";
    } catch (const EImageDetailError& e) {
      EXPECT_NE(std::string(e.what()).find("The image detail \"Broken\""), std::string::npos) << e.what();
    }
  }
}

// ---- macros expanded for each picture ----

struct XmpReading {
  // The same file as seen by two independent programs: exiftool's JSON object and exiv2's plain
  // listing.
  QJsonObject exiftool;
  std::string exiv2;
};

XmpReading ReadBack(const fs::path& File) {
  XmpReading r;
  const test::CommandResult tool =
      test::RunCommand({"exiftool", "-j", "-XMP:All", "-charset", "filename=utf8", File.string()});
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one. If the tool fails, the object stays empty and Tag answers "(none)".
  EXPECT_EQ(tool.exitCode, 0);
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(tool.output));
  EXPECT_TRUE(doc.isArray()) << tool.output;
  // exiftool's JSON is an array with one object for each file, and only one file was asked for.
  r.exiftool = doc.array().at(0).toObject();
  const test::CommandResult exiv2 = test::RunCommand({"exiv2", "-px", File.string()});
  EXPECT_EQ(exiv2.exitCode, 0);
  r.exiv2 = exiv2.output;
  return r;
}

std::string Tag(const XmpReading& R, const char* Name) {
  const QJsonValue v = R.exiftool.value(Name);
  // Goes through a variant because exiftool writes values that look like numbers without quotes;
  // those come back as text too.
  return v.isUndefined() ? std::string("(none)") : v.toVariant().toString().toStdString();
}

// exiv2's value of Key (the text after its type and count, a language
// alternative's language dropped); lines that follow belong to it.
std::string Exiv2Value(const std::string& Listing, const std::string& Key) {
  std::istringstream in(Listing);
  std::string line, value;
  bool inside = false;
  while (std::getline(in, line)) {
    // A line starting with "Xmp." opens a new property and so ends the wanted one; other lines
    // continue the value before them.
    if (line.rfind("Xmp.", 0) == 0) {
      if (inside) break;
      std::istringstream fields(line);
      std::string key, type, count;
      fields >> key >> type >> count;
      if (key != Key) continue;
      inside = true;
      // Skips the padding between the columns, then takes the rest of the line, spaces included.
      std::getline(fields >> std::ws, value);
      // Cuts through the first space: lang="x-default" a/b leaves a/b.
      if (type == "LangAlt" && value.rfind("lang=", 0) == 0) value = value.substr(value.find(' ') + 1);
    } else if (inside) {
      value += "\n" + line;
    }
  }
  return inside ? value : "(none)";
}

TEST(ImageDetails, MacrosTakeTheValuesOfEachPicture) {
  Started started;
  ASSERT_TRUE(test::HaveTool("exiftool") && test::HaveTool("exiv2"));
  test::TempDir dir;
  // Both kinds of quotes and a line break, to show that a value taken from a picture arrives
  // unchanged and is not read as macro syntax.
  const std::string caption = "Ann said \"hi\"\nthen 'left'";
  std::vector<fs::path> files;
  for (const char* name : {"IMG_7.jpg", "O'Brien.jpg"}) {
    const fs::path file = dir / name;
    fs::copy_file(test::TestData("exiftool/ExifTool.jpg"), file);
    // A copy keeps the mode of its source, which may be read-only, while exiftool and Save both
    // have to write to it.
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    // Gives each picture the data its macros will ask for: 0.004 s is expected back as 1/250 sec,
    // and the date supplies year, month and day.
    ASSERT_EQ(test::RunCommand({"exiftool", "-q", "-overwrite_original", "-ExposureTime=0.004",
                                "-DateTimeOriginal=2019:07:04 10:11:12", "-ImageDescription=" + caption,
                                file.string()})
                  .exitCode,
              0);
    files.push_back(file);
  }
  auto detail = Make<TImageDetail>();
  detail->XMPStream.Data = PacketStream([](TXMP& p) {
    SetTitle(p, "%FileName");
    p.SetPropertyValue(XMPNamespaceDC, "dc:description", Variant(std::string("a/b")));
    p.SetPropertyValue(XMPNamespaceDC, "dc:rights", Variant(std::string("(c) %yyyy %user:Owner")));
    p.SetPropertyValue(XMPNamespacePhotoshop, "photoshop:Headline", Variant(std::string("%FileName, %dd.%mm.%yyyy")));
    p.SetPropertyValue(XMPNamespacePhotoshop, "photoshop:Instructions", Variant(std::string("%exif:ExposureTime")));
    p.SetPropertyValue(XMPNamespacePhotoshop, "photoshop:Credit", Variant(std::string("%exif:ImageDescription")));
    // Holds no macro: the quotes and the lone percent sign at the end must come through as typed.
    p.SetPropertyValue(XMPNamespacePhotoshop, "photoshop:Source", Variant(std::string("O'Brien's \"studio\" 100%")));
    p.SetPropertyValue(XMPNamespacePhotoshop, "photoshop:City", Variant(std::string("line one\nline two")));
  });
  // An answer is stored as the prompt's name, a colon and the text, so %user:Owner is filled
  // without a dialog.
  TStringList answers{"Owner:Ann O'Neil"};
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    // %FileName is expected to give the name without its extension, such as O'Brien for
    // O'Brien.jpg.
    const std::string stem = file.stem().string();
    auto item = Make<TImageItem>();
    item->SetFileName(file.string());
    TXMP packet(true);
    // The same detail serves both pictures. If expansion changed the detail's own packet, the
    // second picture would get the first one's name.
    ApplyDetailToXMP(detail.get(), &packet, item.get(), nullptr, &answers, nullptr, nullptr);
    EXPECT_EQ(answers, (TStringList{"Owner:Ann O'Neil"})) << "answered from the list";
    ASSERT_TRUE(packet.Save(file.string(), file.string(), false));

    const XmpReading r = ReadBack(file);
    struct Expect {
      const char *tag, *key;
      std::string value;
    } expected[] = {
        {"Title", "Xmp.dc.title", stem},
        {"Description", "Xmp.dc.description", "a/b"},
        {"Rights", "Xmp.dc.rights", "(c) 2019 Ann O'Neil"},
        {"Headline", "Xmp.photoshop.Headline", stem + ", 04.07.2019"},
        {"Instructions", "Xmp.photoshop.Instructions", "1/250 sec"},
        {"Credit", "Xmp.photoshop.Credit", caption},
        {"Source", "Xmp.photoshop.Source", "O'Brien's \"studio\" 100%"},
        {"City", "Xmp.photoshop.City", "line one\nline two"},
    };
    // Each value must read the same in both tools, so a file that only one of them understands
    // fails.
    for (const Expect& e : expected) {
      EXPECT_EQ(Tag(r, e.tag), e.value) << e.tag;
      EXPECT_EQ(Exiv2Value(r.exiv2, e.key), e.value) << e.key;
    }
    // Nothing but the detail's properties (and the writer's format and tool).
    int properties = 0;
    std::istringstream listing(r.exiv2);
    for (std::string line; std::getline(listing, line);)
      if (line.rfind("Xmp.", 0) == 0 && line.rfind("Xmp.xmp.CreatorTool ", 0) != 0 && line.rfind("Xmp.dc.format ", 0) != 0)
        ++properties;
    // Eight is the number of properties the detail sets. Lines that continue a value do not start
    // with "Xmp." and are not counted.
    EXPECT_EQ(properties, 8) << r.exiv2;
  }
}

// A prompt asked once for the whole packet when no answers are kept.
TEST(ImageDetails, APromptIsAskedOncePerPacket) {
  Started started;
  test::TempDir dir;
  const fs::path file = dir / "a.jpg";
  fs::copy_file(test::TestData("exiftool/Canon.jpg"), file);
  auto detail = Make<TImageDetail>();
  detail->XMPStream.Data = PacketStream([](TXMP& p) {
    SetTitle(p, "%user:Place");
    // The same prompt in a second property; its answer has to be shared with the title.
    p.SetPropertyValue(XMPNamespacePhotoshop, "photoshop:City", Variant(std::string("in %user:Place")));
  });
  TScriptedDialogs dialogs;
  // One answer only, although the prompt occurs twice in the packet.
  dialogs.Inputs = {"Oslo/Bergen"};
  // Declared after the dialogs it installs, so it is destroyed before them.
  ScopedDialogs installed(dialogs);
  auto item = Make<TImageItem>();
  item->SetFileName(file.string());
  TXMP packet(true);
  ApplyDetailToXMP(detail.get(), &packet, item.get(), nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(dialogs.Calls.size(), 1u);
  EXPECT_EQ(Value(packet, XMPNamespaceDC, "dc:title"), "Oslo/Bergen") << "no file name: the slash stays";
  EXPECT_EQ(Value(packet, XMPNamespacePhotoshop, "photoshop:City"), "in Oslo/Bergen");
}

}  // namespace
}  // namespace trovisk
