// The XML export of models, read back by xmllint.
#include <gtest/gtest.h>

#include "common/TestSupport.h"
#include "objectmodel/XOMXml.h"
#include "objectmodel/uEditRefs.h"

namespace trovisk {
namespace {

using test::RunCommand;

// One property for each shape of value the export has to write: text, a list of lines, a
// reference, a date and a set.
class TXmlPart : public TXOMObject {
  TROVISK_CLASS(TXmlPart, TXOMObject)
public:
  std::string Label;
  TOwned<TStrings> Notes = Make<TStrings>();
  TXOMObject* Peer = nullptr;  // not owned
  double When = 0;
  TSet<TSortType> Ways;
};
TROVISK_PUBLISHED(TXmlPart,
  Published("Label", &TXmlPart::Label),
  Published("Notes", &TXmlPart::Notes),
  Published("Peer", &TXmlPart::Peer),
  Published("When", &TXmlPart::When).AsDate(),
  Published("Ways", &TXmlPart::Ways))

class TXmlParts : public TXOMClassOf<TXmlPart> {
  TROVISK_CLASS(TXmlParts, TXOMClassOf<TXmlPart>)
public:
  using TXOMClassOf::TXOMClassOf;
};
TROVISK_PUBLISHED(TXmlParts)

class TXmlPartModel : public TXOMModel {
  TROVISK_CLASS(TXmlPartModel, TXOMModel)
public:
  TOwned<TXmlPart> Main = Make<TXmlPart>();
  TOwned<TXmlParts> Parts;
  void AfterConstruction() override {
    TXOMModel::AfterConstruction();
    if (!Parts) Parts = Make<TXmlParts>("parts", 0, this);
  }
  // Lets the collection go while the model it was made with is still whole; without this it would
  // go with the other members, after the destructor body.
  ~TXmlPartModel() override { Parts.reset(); }
};
TROVISK_PUBLISHED(TXmlPartModel,
  Published("Main", &TXmlPartModel::Main),
  Published("Parts", &TXmlPartModel::Parts))

// Writes the model's export and answers XPath questions about it.
class Exported {
public:
  // Keeps the raw text as well as the file: xmllint reads through line breaks and escapes, so
  // those can only be checked in the text itself.
  explicit Exported(TXOMModel& model) {
    model.GetXMLText(text);
    test::WriteFileBytes(dir / "m.xml", text);
  }
  std::string operator()(const std::string& expr) const {
    EXPECT_TRUE(test::HaveTool("xmllint"));
    test::CommandResult r = RunCommand({"xmllint", "--xpath", expr, (dir / "m.xml").string()});
    EXPECT_EQ(r.exitCode, 0) << expr << "\n" << text;
    if (!r.output.empty() && r.output.back() == '\n') r.output.pop_back();
    return r.output;
  }
  std::string text;

private:
  test::TempDir dir;
};

TEST(XmlExport, EditReferenceModel) {
  auto model = Make<TEditReferenceModel>();
  model->AddReference("abc", Variant(int32_t{1}));
  Exported q(*model);
  // rfind from position 0 can match only at the very start, so this compares a prefix: the
  // declaration, the root element and a two-space indent, with CR LF line ends.
  EXPECT_EQ(q.text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<TEditReferenceModel>\r\n  <", 0), 0u)
      << q.text;
  EXPECT_EQ(q("name(/*)"), "TEditReferenceModel");
  EXPECT_EQ(q("string(/TEditReferenceModel/OMDataType)"), "dtSystem");
  EXPECT_EQ(q("string(/TEditReferenceModel/RefCount)"), "100");
  EXPECT_EQ(q("string(/TEditReferenceModel/ResultCode)"), "0");
  // the list's own properties, then its items
  EXPECT_EQ(q("name(/TEditReferenceModel/References/*[1])"), "GUID");
  EXPECT_EQ(q("name(/TEditReferenceModel/References/*[last()])"), "Items");
  EXPECT_EQ(q("string(/TEditReferenceModel/References/GUID)"), model->References->GUID);
  // Items holds the word Items as text of its own beside its li children; normalize-space removes
  // the line break and indent around it.
  EXPECT_EQ(q("normalize-space(/TEditReferenceModel/References/Items/text())"), "Items");
  EXPECT_EQ(q("count(/TEditReferenceModel/References/Items/li)"), "1");
  const std::string li = "/TEditReferenceModel/References/Items/li";
  EXPECT_EQ(q("string(" + li + "/DisplayValue)"), "abc");
  EXPECT_EQ(q("string(" + li + "/DataValue)"), "1");
  EXPECT_EQ(q("string(" + li + "/State)"), "omInserted");
  EXPECT_EQ(q("string(" + li + "/GUID)"), model->References->GetItem(0)->GUID);
  // a date-time of 0.0, an empty string, a property not stored
  EXPECT_EQ(q("string(" + li + "/CreatedAt)"), "0");
  EXPECT_EQ(q("count(" + li + "/SourceGUID)"), "1");
  // Presence and content are asked separately, because string() gives the same empty answer for an
  // empty element and for a missing one.
  EXPECT_EQ(q("count(" + li + "/SourceGUID/text())"), "0");
  EXPECT_EQ(q("count(" + li + "/Marked)"), "0");
  EXPECT_EQ(q("count(/TEditReferenceModel/Name)"), "0");
}

TEST(XmlExport, EmptyCollectionKeepsItsItemsElement) {
  auto model = Make<TEditReferenceModel>();
  Exported q(*model);
  EXPECT_EQ(q("count(/TEditReferenceModel/References/Items)"), "1");
  EXPECT_EQ(q("string(/TEditReferenceModel/References/Items)"), "Items");
  EXPECT_EQ(q("count(//li)"), "0");
}

TEST(XmlExport, ObjectsTextListsSetsAndCycles) {
  auto model = Make<TXmlPartModel>();
  // XML 1.0 does not allow the character 1, so it is dropped and the spaces on both sides of it
  // remain: two in a row in the expected label. The & and < must come back from their escapes.
  model->Main->Label = "main \x01 & <more>";
  model->Main->Notes->Add("first");
  model->Main->Notes->Add("second");
  model->Main->When = 45000.25;
  model->Main->Ways.Include(stDescending);
  TXmlPart* part = model->Parts->Add();
  part->Label = "part";
  part->Peer = part;            // an object that leads back to itself
  model->Main->Peer = part;     // and one that leads elsewhere
  Exported q(*model);
  EXPECT_EQ(q("string(/TXmlPartModel/Main/Label)"), "main  & <more>");
  EXPECT_EQ(q("string(/TXmlPartModel/Main/Notes)"), "first\nsecond");  // CR LF read as LF
  EXPECT_NE(q.text.find("first\r\nsecond"), std::string::npos);
  EXPECT_EQ(q("string(/TXmlPartModel/Main/When)"), "45000.25");
  EXPECT_EQ(q("string(/TXmlPartModel/Main/Ways)"), "stDescending");
  // an object property shows the object's properties, never a number
  EXPECT_EQ(q("count(/TXmlPartModel/Main/Peer/text()[normalize-space()])"), "0");
  // Main and the part are different objects, so Peer is written out here. Inside the part itself,
  // Peer leads back to the object already being written and gets no child elements, which ends the
  // recursion.
  EXPECT_EQ(q("string(/TXmlPartModel/Main/Peer/Label)"), "part");
  EXPECT_EQ(q("string(/TXmlPartModel/Parts/Items/li/Label)"), "part");
  EXPECT_EQ(q("count(/TXmlPartModel/Parts/Items/li/Peer/*)"), "0");
  EXPECT_EQ(q("count(/TXmlPartModel/Parts/Items/li/Notes/text())"), "0");
}

TEST(XmlExport, LinesAndNoLines) {
  auto model = Make<TEditReferenceModel>();
  // A null list must be accepted; there is nothing to check but that the call returns.
  model->ExportXML(nullptr);
  TStrings lines;
  lines.Add("left alone?");
  model->ExportXML(&lines);
  ASSERT_GT(lines.Count(), 5);
  // The line added before is gone, so the export replaces the list's content instead of adding to
  // it.
  EXPECT_EQ(lines.Lines[0], "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  EXPECT_EQ(lines.Lines[1], "<TEditReferenceModel>");
  EXPECT_EQ(lines.Lines[2].rfind("  <", 0), 0u);
  EXPECT_EQ(lines.Lines.back(), "</TEditReferenceModel>");
}

}  // namespace
}  // namespace trovisk
