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
