/*
 * Stores a set of metadata values and turns it into an XMP packet for one picture. A detail keeps
 * its packet as a binary model stream or as text lines, and the stream wins when it has bytes.
 * ApplyDetailToXMP checks the source, resets and loads the packet, then walks its parameter tree
 * and expands the macros for the given item. The published properties are streamed and copied by
 * the base class, while the binary stream needs its own handling here.
 */
#include "model/uWallSchedImageDetail.h"

#include <string_view>

#include "macro/uMacroParser.h"
#include "model/uWallSchedImageItem.h"
#include "xmp/uXMP.h"

namespace trovisk {

TROVISK_PUBLISHED(TImageDetail,
  Published("DetailName", &TImageDetail::DetailName),
  Published("ImageItem", &TImageDetail::ImageItem),
  Published("XMP", &TImageDetail::XMP),
  Published("MetaSchema", &TImageDetail::MetaSchema),
  Published("OnlyFilled", &TImageDetail::OnlyFilled),
  Published("IPTCTags", &TImageDetail::IPTCTags))

TROVISK_PUBLISHED(TImageDetails)

namespace {

// The class a model stream's root names; empty for bytes that are no model stream.
std::string RootClassName(std::string_view Data) {
  // Four signature bytes and at least one more are needed, as the byte after the signature is read
  // next.
  if (Data.size() < 5 || Data.substr(0, 4) != "TPF0") return {};
  try {
    size_t at = 4;
    const auto prefix = static_cast<uint8_t>(Data[at]);
    // A first byte with its upper four bits set is a prefix and not the start of the name. For
    // 0xF2 the bit of value 2 is set too, so an integer follows and is skipped; for 0xF0 the name
    // comes straight after the byte.
    if ((prefix & 0xF0) == 0xF0) {
      ++at;
      if (prefix & 2) {
        TReader skip(Data.substr(at));
        skip.ReadInteger();
        at += skip.Position();
      }
    }
    TReader reader(Data.substr(at));
    return reader.ReadStr();
  } catch (const std::exception&) {
    // Broken data gives an empty name, which matches no class, so the caller reports it like a
    // stream of the wrong kind.
    return {};
  }
}

std::string DetailTitle(const TImageDetail& Detail) {
  return Detail.DetailName.empty() ? std::string("The image detail") : "The image detail \"" + Detail.DetailName + "\"";
}

// Line breaks of an expanded value as the value had them: the expansion
// works on CR LF lines and drops the breaks at the end.
std::string WithBreaksOf(const std::string& Value, std::string Expanded) {
  // For the value "a", LF, "b", LF the expansion gives "a", CR LF, "b". The break in the middle
  // becomes LF again and the one cut from the end is put back from the value.
  if (Value.find('\r') == std::string::npos) Expanded = ReplaceAllText(Expanded, "\r\n", "\n");
  size_t end = Value.size();
  while (end > 0 && (Value[end - 1] == '\r' || Value[end - 1] == '\n')) --end;
  return Expanded + Value.substr(end);
}

struct TExpansion {
  TImageItem* Item;
  TCatalogContext* Context;
  TObject* Options;
  TStringList* Answers;
};

void ExpandValues(TMacroParams* List, const TExpansion& E);

// Expands a parameter's own text only if it is a string variable with macros, but descends into
// its children in any case, so values inside structures and arrays are reached.
void ExpandValue(TMacroParam* P, const TExpansion& E) {
  if (P->ParamType == ptVariable && P->ParamContent.IsString() && ContainsMacros(P->ParamContent.StringRef())) {
    const std::string value = P->ParamContent.StringRef();
    std::string expanded;
    E.Item->BuildNewName(value, E.Context, E.Options, nullptr, E.Answers, expanded, false);
    // Set back as read, so a number or a date is typed as its definition says.
    TXMP::ValueFromXMPText(P, WithBreaksOf(value, expanded));
  }
  for (TMacroParams* list : {P->SubParams.get(), P->CustomParams.get(), P->ArrayContent.get()}) ExpandValues(list, E);
}

void ExpandValues(TMacroParams* List, const TExpansion& E) {
  // A parameter need not have all three child lists, so null is accepted as an empty one.
  if (!List) return;
  for (int i = 0; i < List->Count(); ++i)
    if (TMacroParam* p = List->GetItem(i)) ExpandValue(p, E);
}

// Lines of nothing but spaces and tabs count as no text. This lets a detail without a packet pass
// even though parsing it fails.
bool HoldsText(const TStringList& Lines) {
  for (const std::string& line : Lines)
    if (line.find_first_not_of(" \t") != std::string::npos) return true;
  return false;
}

}  // namespace

void TImageDetail::AfterConstruction() {
  TZTIObject::AfterConstruction();
  DetailName.clear();
  ImageItem = Make<TImageItem>();
  XMP = Make<TStrings>();
  MetaSchema = Make<TStrings>();
  OnlyFilled = true;
  IPTCTags = Make<TIPTCTags>();
  XMPStream.Clear();
}

void TImageDetail::BeforeDestruction() {
  TZTIObject::BeforeDestruction();
  ImageItem.reset();
  XMP.reset();
  MetaSchema.reset();
  IPTCTags.reset();
  XMPStream.Clear();
}

void TImageDetail::DefineProperties(TFiler& Filer) {
  inherited::DefineProperties(Filer);
  Filer.DefineBinaryProperty(
      "XMPStreamData", [this](const std::string& Bytes) { XMPStream.Data.append(Bytes); },
      [this] {
        // The stored length is 32-bit: more would corrupt the file.
        if (XMPStream.Data.size() > UINT32_MAX) throw EWriteError("Stream write error");
        return XMPStream.Data;
      },
      true);
}

void TImageDetail::AssignObject(const TPersistent* Source) {
  inherited::AssignObject(Source);
  if (auto* source = dynamic_cast<const TImageDetail*>(Source); source && source != this) {
    // The stream is no published property, so it is copied by hand. The test against this above
    // keeps a self-assignment from emptying the data it is about to copy.
    XMPStream.Clear();
    XMPStream.Data = source->XMPStream.Data;
  }
}

void ApplyDetailToXMP(const TImageDetail* Detail, TObject* XMP, TImageItem* Item,
                      TCustomScriptObjects* /*ScriptObjects*/, TStringList* Answers, TCatalogContext* Context,
                      TObject* Options) {
  auto* packet = dynamic_cast<TXMP*>(XMP);
  if (!packet || !Detail) return;
  const bool fromStream = Detail->XMPStream.Size() > 0;
  if (fromStream) {
    // The root class is checked before the packet is reset, so a stream of another kind leaves the
    // packet's values as they were. A failure during loading comes after the reset.
    const std::string root = RootClassName(Detail->XMPStream.Data);
    if (root != TMacroParamModel::ClassInfo().ClassName())
      throw EImageDetailError(DetailTitle(*Detail) + " holds XMP data that is no XMP packet.");
  }
  packet->ResetValues();
  if (fromStream) {
    // Loading works on a local copy, as Detail is const and may be applied to many pictures.
    TModelStream stream;
    stream.Data = Detail->XMPStream.Data;
    try {
      packet->Model->LoadFromStream(stream, false);
    } catch (const std::exception& e) {
      throw EImageDetailError(DetailTitle(*Detail) + " holds XMP data that cannot be read: " + e.what());
    }
  } else {
    TStringList lines = Detail->XMP ? Detail->XMP->Lines : TStringList();
    const bool holdsText = HoldsText(lines);
    packet->LoadFromStrings(lines, "");
    if (holdsText && packet->ReadFailed())
      throw EImageDetailError(DetailTitle(*Detail) + " holds XMP text that cannot be read: " + packet->ReadError);
  }
  // Without a named picture the macros have nothing to refer to and stay in the values as text.
  if (!Item || Item->GetFileName().empty()) return;
  // One list for the whole packet, so that a prompt is answered once.
  TStringList ownAnswers;
  const TExpansion expansion{Item, Context, Options, Answers ? Answers : &ownAnswers};
  ExpandValues(packet->Model->Params.get(), expansion);
}

}  // namespace trovisk
