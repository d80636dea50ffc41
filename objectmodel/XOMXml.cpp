/*
 * Builds an XML tree by walking an object's published properties depth first, going into object
 * properties and collection items, and then turns the tree into text lines. The walk carries the
 * chain of objects it is currently inside, which is how references back to a containing object are
 * stopped.
 */
#include "objectmodel/XOMXml.h"

#include <algorithm>
#include <vector>

namespace trovisk {

namespace {

std::string ValueText(const Variant& v) {
  if (v.IsEmptyOrNull() || v.IsObject()) return {};
  if (v.IsArray()) {
    std::string r;
    for (const Variant& item : v.AsArray()) {
      if (!r.empty()) r += ',';
      // Nested arrays are flattened: 1 followed by an array of 2 and 3 gives "1,2,3".
      r += ValueText(item);
    }
    return r;
  }
  return v.AsString();
}

std::string JoinLines(const TStrings& list) {
  std::string r;
  for (size_t i = 0; i < list.Lines.size(); ++i) {
    if (i) r += "\r\n";
    r += list.Lines[i];
  }
  return r;
}

void WriteInstance(TXmlNode Node, const TPersistent* Instance, std::vector<const TPersistent*>& path) {
  if (!Instance) return;
  path.push_back(Instance);
  for (const TPropInfo* p : Instance->ClassType()->Properties()) {
    if (!p->IsStored(*Instance)) continue;
    if (p->Kind == tkInterface || p->Kind == tkUnknown || p->Kind == tkRecord || p->Kind == tkArray)
      throw EPropertyError("Invalid property type: " + p->Name);
    TXmlNode e = Node.AddChild(p->Name);
    if (p->Kind == tkMethod) {
      e.SetText("TPublishedMethod");
    } else if (p->Kind == tkClass) {
      const TPersistent* obj = p->GetObject(*Instance);
      if (auto* list = dynamic_cast<const TStrings*>(obj)) {
        // Text lists are written as text before the chain is consulted, as they are not descended
        // into.
        e.SetText(JoinLines(*list));
      } else if (obj && std::find(path.begin(), path.end(), obj) == path.end()) {
        WriteInstance(e, obj, path);
      }
    } else {
      e.SetText(ValueText(p->Get(*Instance)));
    }
  }
  if (auto* c = dynamic_cast<const TOMClass*>(Instance)) {
    TXmlNode items = Node.AddChild("Items");
    items.SetText("Items");
    for (int i = 0; i < c->Count(); ++i) WriteInstance(items.AddChild("li"), c->GetItem(i), path);
  }
  // Only enclosing objects stay in the chain, so an object referenced by two sibling properties is
  // written out under both.
  path.pop_back();
}

}  // namespace

void WritePersistentXML(TXmlNode Node, const TPersistent* Instance) {
  std::vector<const TPersistent*> path;
  WriteInstance(Node, Instance, path);
}

void TXOMModel::ExportXML(TStrings* Lines) {
  if (!Lines) return;
  TXmlDocument doc;
  WritePersistentXML(doc.CreateDocumentElement(ClassName()), this);
  TStrings result;
  result.SetText(doc.SaveToString("  "));
  // Replaced only once the whole document is built, so a property type that raises leaves the
  // caller's lines unchanged.
  Lines->Lines = std::move(result.Lines);
}

void TXOMModel::GetXMLText(std::string& Text) {
  TStrings lines;
  ExportXML(&lines);
  Text = JoinLines(lines);
}

}  // namespace trovisk
