#pragma once
// What the macro suites share: the zone offset of one scope and a small
// XMP-like parameter model.

#include <ctime>
#include <optional>
#include <string>

#include "common/TestSupport.h"
#include "foundation/uPublic.h"
#include "macro/uMacroParser.h"

namespace trovisk::test {

// The local time zone for one scope, by its name in the zone database
// ("Europe/Berlin"; "Etc/GMT-2" is two hours east of UTC all year).
class ZoneScope {
public:
  explicit ZoneScope(const std::string& zone) : env_(std::in_place, "TZ", zone) { tzset(); }
  ~ZoneScope() {
    env_.reset();
    tzset();
  }
  ZoneScope(const ZoneScope&) = delete;
  ZoneScope& operator=(const ZoneScope&) = delete;

private:
  std::optional<ScopedEnv> env_;
};

// An image item as the macros see it, every value settable.
class FakeImageItem : public TObject, public IMacroImageItem {
public:
  double photoDate = 0;
  std::string name, fileName, dimensions, info, sizeText, metadataFile;
  TStringList description;
  uint32_t fileSize = 0;
  double stamp = 0;
  std::string udf[5];
  int pictureWidth = 0, pictureHeight = 0;  // 0: no picture loaded
  bool online = true, wav = false;

  void ClearPhotoDate() override {}
  double GetPhotoDate() override { return photoDate; }
  std::string MacroImageName() override { return name; }
  TStringList MacroImageDescription() override { return description; }
  std::string MacroFileName() override { return fileName; }
  uint32_t MacroFileSize() override { return fileSize; }
  double MacroFileStamp() override { return stamp; }
  std::string MacroUDF(int Index) override { return Index >= 1 && Index <= 5 ? udf[Index - 1] : std::string(); }
  std::string MacroInfoText() override { return info; }
  std::string MacroDimensionsText() override { return dimensions; }
  std::string MacroFileSizeText() override { return sizeText; }
  bool MacroPictureSize(int& Width, int& Height) override {
    Width = pictureWidth;
    Height = pictureHeight;
    return pictureWidth > 0;
  }
  bool MacroIsOnline() override { return online; }
  bool MacroIsDNG() override { return false; }
  bool MacroHasWavFile() override { return wav; }
  std::string MacroMetadataFileName() override { return metadataFile.empty() ? fileName : metadataFile; }
  std::string MacroXMPFileName() override { return {}; }
  bool MacroCanWriteMetadata() override { return false; }
};

inline Variant Text(const char* s) { return Variant(std::string(s)); }
inline const Variant kNull = Variant::Null();

// The namespace "dc" with a language alternative, a bag and a sequence; the
// namespace "Iptc4xmpCore" with a structure of two members.
struct Packet {
  test::ScopedHome home;
  TOwned<TMacroParamModel> model = Make<TMacroParamModel>();
  TMacroParam *dc, *title, *subject, *creator, *iptc, *contact, *city, *country;

  Packet() {
    TMacroParams* top = model->Params.get();
    dc = top->AddParam("Dublin Core", "dc", etDefault, dtString, "dc", ptGroup, Text("http://purl.org/dc/elements/1.1/"));
    title = dc->SubParams->AddParam("Title", "dc:title", etDefault, dtString, "dc", ptAlternative, kNull);
    title->AddLanguageQualifier();
    subject = dc->SubParams->AddParam("Keywords", "dc:subject", etLineSeparatedText, dtString, "dc", ptBag, kNull);
    creator = dc->SubParams->AddParam("Creator", "dc:creator", etDefault, dtString, "dc", ptSequence, kNull);
    iptc = top->AddParam("IPTC Core", "Iptc4xmpCore", etDefault, dtString, "Iptc4xmpCore", ptGroup,
                         Text("http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/"));
    contact = iptc->SubParams->AddParam("Contact", "Iptc4xmpCore:CreatorContactInfo", etDefault, dtString,
                                        "Iptc4xmpCore", ptStructure, Text("ContactInfo"));
    city = contact->AddCustomParam("City", "Iptc4xmpCore:CiAdrCity", etDefault, dtString, ptVariable, kNull);
    country = contact->AddCustomParam("Country", "Iptc4xmpCore:CiAdrCtry", etDefault, dtString, ptVariable, kNull);
  }
  TMacroParam* AddTitle(const char* language, const char* text) {
    TMacroParam* e = title->AddArrayElement(Text(text));
    e->Qualifiers->GetItem(0)->ParamContent = Text(language);
    return e;
  }
};

}  // namespace trovisk::test
