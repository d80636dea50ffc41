/*
 * Turns an XMP packet held in the program's model, and the text exiv2 prints for a file, into the
 * same kind of map, so that the two can be compared key by key. PacketLister gathers the prefixes
 * a packet declares, then walks the model recursively; Exiv2Listing runs exiv2 twice and rebuilds
 * the same keys from its lines. Prefixes may differ between the two sides, so each is replaced by
 * its URI, or by "?" and the prefix when none is known. Both sides must spell keys alike ("::"
 * before a field, "[n]" counted from 1), or equal packets would compare as different.
 */
#pragma once
// A packet's tree and exiv2's reading of the same packet as one kind of
// listing: keys made of namespace URIs and local names ("URI|name",
// "/URI|field", "[n]" for an item), each with its kind and value text.

#include <map>
#include <string>
#include <vector>

#include "common/TestSupport.h"
#include "platform/XmlDocument.h"
#include "xmp/uXMP.h"

namespace trovisk::test {

// The value stays empty for a Struct and for an array with any item that isn't plain text; their
// contents are listed under keys of their own.
struct ListedValue {
  std::string kind;   // Text, Struct, Seq, Bag, Alt
  std::string value;  // Text: the text; arrays of simple items: items joined by ", "
  bool operator==(const ListedValue& o) const { return kind == o.kind && value == o.value; }
};
using Listing = std::map<std::string, ListedValue>;

// "dc:title" gives "title"; a name without a colon is returned whole, and PrefixPart then gives an
// empty prefix.
inline std::string LocalOf(const std::string& name) {
  const size_t colon = name.find(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}
inline std::string PrefixPart(const std::string& name) {
  const size_t colon = name.find(':');
  return colon == std::string::npos ? std::string() : name.substr(0, colon);
}

// Every prefix the document declares anywhere, with its URI.
inline void CollectDeclarations(const TXmlNode& n, std::map<std::string, std::string>& out) {
  // emplace keeps the first URI met for a prefix, so an outer declaration wins over a later one of
  // the same prefix deeper in the tree. A default "xmlns" isn't collected.
  for (const TXmlAttribute& a : n.Attributes())
    if (a.Name.rfind("xmlns:", 0) == 0) out.emplace(a.Name.substr(6), a.Value);
  for (const TXmlNode& c : n.Children()) CollectDeclarations(c, out);
}

// The reader's form of the text is preferred; the parameter's own content serves when
// XMPTextAsRead returns false.
inline std::string TextOf(const TMacroParam& p) {
  std::string text;
  if (XMPTextAsRead(p, text)) return text;
  return p.ParamContent.AsString();
}

inline const char* KindName(TMacroParamType t) {
  switch (t) {
    case ptStructure: return "Struct";
    case ptSequence: return "Seq";
    case ptBag: return "Bag";
    case ptAlternative: return "Alt";
    default: return "Text";
  }
}

class PacketLister {
public:
  // A document without a root element leaves the map empty.
  explicit PacketLister(const TXMP& packet) {
    if (TXmlNode root = packet.Document->DocumentElement()) CollectDeclarations(root, uris_);
  }
  // Handed out by reference: entries a caller adds or changes count in later List calls.
  std::map<std::string, std::string>& uris() { return uris_; }

  Listing List(const TXMP& packet) {
    Listing out;
    // The top level takes its URI from the group's content; only fields and qualifiers are looked
    // up through uris_, which still holds the prefixes of the constructor's packet.
    for (int g = 0; g < packet.Model->Params->Count(); ++g) {
      const TMacroParam* group = packet.Model->Params->GetItem(g);
      for (int i = 0; i < group->SubParams->Count(); ++i) {
        const TMacroParam* p = group->SubParams->GetItem(i);
        Add(*p, group->ParamContent.AsString() + "|" + LocalOf(p->ParamCommand), out);
      }
    }
    return out;
  }

private:
  std::string Key(const std::string& command) {
    auto it = uris_.find(PrefixPart(command));
    return (it == uris_.end() ? "?" + PrefixPart(command) : it->second) + "|" + LocalOf(command);
  }

  // Enters p under key, and whatever lies below it under longer keys built from key.
  void Add(const TMacroParam& p, const std::string& key, Listing& out) {
    ListedValue v{KindName(p.ParamType), ""};
    if (p.ParamType == ptStructure) {
      for (int i = 0; i < p.CustomParams->Count(); ++i) {
        const TMacroParam* f = p.CustomParams->GetItem(i);
        Add(*f, key + "::" + Key(f->ParamCommand), out);
      }
    } else if (p.IsArray()) {
      // One item that isn't ptVariable makes the whole array be listed item by item. An empty
      // array counts as simple and gets an empty value.
      bool simple = true;
      for (int i = 0; i < p.ArrayContent->Count(); ++i) {
        const TMacroParam* item = p.ArrayContent->GetItem(i);
        if (item->ParamType != ptVariable) simple = false;
      }
      if (simple) {
        for (int i = 0; i < p.ArrayContent->Count(); ++i) {
          const TMacroParam* item = p.ArrayContent->GetItem(i);
          if (i > 0) v.value += ", ";
          // Matches how exiv2 prints a language alternative: lang="x-default" and a blank before
          // the text. The language is therefore part of the value and is skipped among the
          // qualifiers below.
          if (p.ParamType == ptAlternative)
            if (TMacroParam* lang = item->Qualifiers->FindByCommand("xml:lang", false))
              v.value += "lang=\"" + lang->ParamContent.AsString() + "\" ";
          v.value += TextOf(*item);
          // Other qualifiers of an item: "[n]@URI|name".
          for (int q = 0; q < item->Qualifiers->Count(); ++q) {
            const TMacroParam* qualifier = item->Qualifiers->GetItem(q);
            if (qualifier->ParamCommand == "xml:lang") continue;
            out[key + "[" + std::to_string(i + 1) + "]@" + Key(qualifier->ParamCommand)] = {"Text", TextOf(*qualifier)};
          }
        }
      } else {
        for (int i = 0; i < p.ArrayContent->Count(); ++i)
          Add(*p.ArrayContent->GetItem(i), key + "[" + std::to_string(i + 1) + "]", out);
      }
    } else {
      v.value = TextOf(p);
      for (int q = 0; q < p.Qualifiers->Count(); ++q) {
        const TMacroParam* qualifier = p.Qualifiers->GetItem(q);
        out[key + "@" + Key(qualifier->ParamCommand)] = {"Text", TextOf(*qualifier)};
      }
    }
    out[key] = v;
  }

  std::map<std::string, std::string> uris_;
};

// exiv2's own prefixes for the namespaces it knows.
inline const std::map<std::string, std::string>& Exiv2Prefixes() {
  // Two prefixes, iptc and Iptc4xmpCore, share one URI, so either spelling leads to the same key.
  static const std::map<std::string, std::string> m = {
      {"dc", "http://purl.org/dc/elements/1.1/"},
      {"xmp", "http://ns.adobe.com/xap/1.0/"},
      {"xmpRights", "http://ns.adobe.com/xap/1.0/rights/"},
      {"xmpMM", "http://ns.adobe.com/xap/1.0/mm/"},
      {"xmpBJ", "http://ns.adobe.com/xap/1.0/bj/"},
      {"xmpTPg", "http://ns.adobe.com/xap/1.0/t/pg/"},
      {"pdf", "http://ns.adobe.com/pdf/1.3/"},
      {"photoshop", "http://ns.adobe.com/photoshop/1.0/"},
      {"tiff", "http://ns.adobe.com/tiff/1.0/"},
      {"exif", "http://ns.adobe.com/exif/1.0/"},
      {"aux", "http://ns.adobe.com/exif/1.0/aux/"},
      {"iptc", "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/"},
      {"Iptc4xmpCore", "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/"},
      {"stRef", "http://ns.adobe.com/xap/1.0/sType/ResourceRef#"},
      {"stEvt", "http://ns.adobe.com/xap/1.0/sType/ResourceEvent#"},
      {"stVer", "http://ns.adobe.com/xap/1.0/sType/Version#"},
      {"stJob", "http://ns.adobe.com/xap/1.0/sType/Job#"},
      {"stDim", "http://ns.adobe.com/xap/1.0/sType/Dimensions#"},
      {"xmpGImg", "http://ns.adobe.com/xap/1.0/g/img/"},
      {"crs", "http://ns.adobe.com/camera-raw-settings/1.0/"},
      {"mediapro", "http://ns.iview-multimedia.com/mediapro/1.0/"},
  };
  return m;
}

// exiv2's reading of a file: the raw values (-PXkyv) with the kinds its
// interpreted listing names (-PXkyt: type="Struct" and the like).
inline Listing Exiv2Listing(const std::string& file, const std::map<std::string, std::string>& packetURIs) {
  // exiv2's own table goes first, since its output uses its own prefixes even where the packet
  // binds another; the packet's declarations fill in the rest.
  auto uriOf = [&](const std::string& prefix) {
    if (auto it = Exiv2Prefixes().find(prefix); it != Exiv2Prefixes().end()) return it->second;
    if (auto it = packetURIs.find(prefix); it != packetURIs.end()) return it->second;
    return "?" + prefix;
  };
  auto run = [&](const char* what) {
    CommandResult r = RunCommand({"exiv2", what, file});
    std::vector<std::string> lines;
    size_t start = 0;
    // Runs one step past the end so that a last line without a line break is kept too; empty lines
    // are dropped.
    for (size_t i = 0; i <= r.output.size(); ++i)
      if (i == r.output.size() || r.output[i] == '\n') {
        if (i > start) lines.push_back(r.output.substr(start, i - start));
        start = i + 1;
      }
    return lines;
  };
  // "Xmp.prefix.Name[1]/p:field  Type  value"
  auto split = [&](const std::string& line, std::string& key, std::string& type, std::string& value) {
    // Needs a key and a type on the line. With X and Y for the URIs of xmpMM and stEvt,
    // "Xmp.xmpMM.History[1]/stEvt:action" has its dots at 3 and 9, and becomes
    // "X|History[1]::Y|action".
    const size_t keyEnd = line.find(' ');
    const std::string raw = line.substr(0, keyEnd);
    size_t typeStart = line.find_first_not_of(' ', keyEnd);
    size_t typeEnd = line.find(' ', typeStart);
    type = line.substr(typeStart, typeEnd - typeStart);
    value = typeEnd == std::string::npos || typeEnd + 1 >= line.size() ? std::string() : line.substr(typeEnd);
    // Strips the padding before the value; a value of blanks alone becomes empty.
    value.erase(0, value.find_first_not_of(' ') == std::string::npos ? value.size() : value.find_first_not_of(' '));
    const size_t dot1 = raw.find('.'), dot2 = raw.find('.', dot1 + 1);
    const std::string prefix = raw.substr(dot1 + 1, dot2 - dot1 - 1);
    std::string rest = raw.substr(dot2 + 1);
    const size_t cut = rest.find_first_of("/[");
    key = uriOf(prefix) + "|" + rest.substr(0, cut);
    rest = cut == std::string::npos ? std::string() : rest.substr(cut);
    while (!rest.empty()) {
      if (rest[0] == '[') {
        const size_t close = rest.find(']');
        key += rest.substr(0, close + 1);
        rest = rest.substr(close + 1);
      } else {
        // The search starts at 1 to pass the leading "/". In "/a:b[2]" next is 4, so the field is
        // the 3 characters "a:b" and "[2]" is left for the next round.
        size_t next = rest.find_first_of("/[", 1);
        const std::string field = rest.substr(1, next == std::string::npos ? std::string::npos : next - 1);
        key += "::" + uriOf(PrefixPart(field)) + "|" + LocalOf(field);
        rest = next == std::string::npos ? std::string() : rest.substr(next);
      }
    }
  };
  Listing out;
  for (const std::string& line : run("-PXkyv")) {
    std::string key, type, value;
    split(line, key, type, value);
    std::string kind = "Text";
    if (type == "XmpSeq") kind = "Seq";
    else if (type == "XmpBag") kind = "Bag";
    else if (type == "XmpAlt" || type == "LangAlt") kind = "Alt";
    out[key] = {kind, value};
  }
  // Must follow the first pass, which enters structures and arrays of structures as Text. Their
  // entries are replaced here by the real kind with an empty value, as PacketLister lists them.
  for (const std::string& line : run("-PXkyt")) {
    std::string key, type, value;
    split(line, key, type, value);
    for (const char* k : {"Struct", "Seq", "Bag", "Alt"})
      if (type == "XmpText" && value == std::string("type=\"") + k + "\"") out[key] = {k, ""};
  }
  return out;
}

}  // namespace trovisk::test
