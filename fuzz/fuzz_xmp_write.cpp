// A packet read from any file and written again is either refused with a
// clean error or a packet every reader takes: well-formed XML whose every
// prefix is declared where it is used, with no property attribute beside a
// text (RDF allows only xml:lang there), that the reader reads back.

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "metadata/uztTif.h"
#include "platform/Dialogs.h"
#include "xmp/uXMP.h"
#include "xmp/uXMPDefinitions.h"

using namespace trovisk;

namespace {

std::string PrefixOf(const std::string& Name) {
  const size_t colon = Name.find(':');
  return colon == std::string::npos ? std::string() : Name.substr(0, colon);
}

void Check(const TXmlNode& N, std::vector<std::set<std::string>>& Scopes) {
  std::set<std::string> declared;
  for (const TXmlAttribute& a : N.Attributes())
    if (a.Name.rfind("xmlns:", 0) == 0) declared.insert(a.Name.substr(6));
  Scopes.push_back(declared);
  auto known = [&](const std::string& Name) {
    const std::string prefix = PrefixOf(Name);
    if (prefix.empty() || prefix == "xml" || prefix == "xmlns") return true;
    for (const auto& scope : Scopes)
      if (scope.count(prefix)) return true;
    return false;
  };
  if (!known(N.Name())) std::abort();
  const bool text = !N.Text().empty();
  for (const TXmlAttribute& a : N.Attributes()) {
    if (!known(a.Name)) std::abort();
    if (text && a.Name != "xml:lang" && PrefixOf(a.Name) != "xmlns") std::abort();
  }
  for (const TXmlNode& c : N.Children()) Check(c, Scopes);
  Scopes.pop_back();
}

}  // namespace

// The built definitions, for the run's lifetime.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static TOwned<TMacroParamModel> definitions = Make<TMacroParamModel>();
  XMPDefinitionModel = definitions.get();
  BuildXmpDefinitionModel(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (64u << 10)) return 0;
  static TScriptedDialogs dialogs;
  static ScopedDialogs installed(dialogs);
  dialogs.Calls.clear();
  const TStringList lines = XMPTextLines(std::string(reinterpret_cast<const char*>(data), size));
  for (const bool useDefinitions : {false, true}) {
    TXMP x(useDefinitions);
    TStringList copy = lines;
    x.LoadFromStrings(copy, "");
    if (x.ReadFailed()) continue;
    TStringList written;
    try {
      x.SaveToStrings(written);
    } catch (const EXMPError&) {
      continue;  // a prefix of no namespace, told by name
    } catch (const EXmlError&) {
      continue;  // a name XML cannot hold, told by name
    }
    TXMP::AddPacketWrapper(written);
    std::string text;
    for (size_t i = 0; i < written.size(); ++i) text += (i ? "\n" : "") + written[i];
    TXmlDocument again;
    again.LoadFromString(text.substr(text.find('\n') + 1, text.rfind('\n') - text.find('\n') - 1), 4 * XMPMaxDepth);
    std::vector<std::set<std::string>> scopes;
    Check(again.DocumentElement(), scopes);
    // The reader takes what the writer wrote, and writing it again works.
    TXMP reread(useDefinitions);
    reread.LoadFromStrings(written, "");
    if (reread.ReadFailed()) std::abort();
    TStringList twice;
    reread.SaveToStrings(twice);
  }
  return 0;
}
