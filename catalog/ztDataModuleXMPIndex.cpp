// The index of XMP values the catalog is searched by: one row of ztImageXMP
// per property value of an item (ImageGUID its GUID, VersionGUID empty) or
// of a version (ImageGUID its main item's GUID, VersionGUID its own).
// Rebuilding an item's rows is one transaction: a failure on the way leaves
// the rows as they were.
#include <chrono>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "catalog/ztDataModuleOps.h"
#include "macro/uMacroParserParams.h"
#include "xmp/uXMP.h"

namespace trovisk {

using namespace dm;

namespace {

// XMP_Value holds at most this many characters.
constexpr size_t kIndexValueLength = 255;

// The first kIndexValueLength characters of Text, counted as SQLite counts
// them (a lead byte with the continuation bytes after it is one character,
// any other byte one), so a sequence is never cut in half and the column's
// length check always holds.
std::string IndexValue(const std::string& Text) {
  size_t at = 0, count = 0;
  while (at < Text.size() && count < kIndexValueLength) {
    const auto lead = static_cast<unsigned char>(Text[at++]);
    if (lead >= 0xC0)
      while (at < Text.size() && (static_cast<unsigned char>(Text[at]) & 0xC0) == 0x80) ++at;
    ++count;
  }
  return Text.substr(0, at);
}

// The namespace prefix of a qualified name; a namespace group's command is the prefix itself.
std::string_view PrefixOf(std::string_view Command) {
  const size_t colon = Command.find(':');
  return colon == std::string_view::npos ? Command : Command.substr(0, colon);
}

// The property is never indexed: the catalog's own namespace, or named by
// the ignore list (by its qualified name, or its prefix with ":*").
bool IsIgnored(const std::string& Command) {
  const std::string_view prefix = PrefixOf(Command);
  if (SameFolded(prefix, "zcs")) return true;
  const TXMPTagIgnoreList* ignored = XMPTagIgnoreList();
  if (!ignored || ignored->Count() == 0) return false;
  return ignored->IndexOf(Command) >= 0 || ignored->IndexOf(std::string(prefix) + ":*") >= 0;
}

// Where an item's or a version's rows hang: VersionGUID empty for an item.
struct TIndexOwner {
  std::string ImageGUID, VersionGUID;
};

// One value of the index.
struct TIndexRow {
  std::string Property, Value;
};

// The rows of Param and its members. A group has no row of its own; an
// ignored property none, nor its members; an empty value no row.
void AppendXMPIndexRows(std::vector<TIndexRow>& Rows, const TMacroParam& Param) {
  if (!IndexXMP || IsIgnored(Param.ParamCommand)) return;
  if (Param.ParamType != ptGroup) {
    std::string text;
    Param.GetSortableText(text);
    if (!text.empty()) Rows.push_back({Param.ParamCommand, IndexValue(text)});
  }
  for (int i = 0; i < Param.SubParams->Count(); ++i) AppendXMPIndexRows(Rows, *Param.SubParams->GetItem(i));
}

// Where Item's rows hang: below its main item for a version file. A version
// row whose main item is gone is no version to the catalog's views (and
// the relations take such rows with their item): it counts as an item, and
// an item's rows need its item row.
TIndexOwner OwnerOf(TZTDM& Module, const TCatalogItem& Item) {
  TOwned<TCatalogItem> main = Make<TCatalogItem>();
  if (Module.FindMainVersionByFileName(Item.FileName, Item.MediumType, Item.MediumName, Item.MediumSerial,
                                       main.get()))
    return {main->GUID, Item.GUID};
  return {Item.GUID, std::string()};
}

// The owner's rows (of Property alone when given): a version's by its GUID,
// an item's by its GUID and an empty or missing VersionGUID.
std::string OwnerClause(const TIndexOwner& Owner, bool Property) {
  std::string where = Owner.VersionGUID.empty()
                          ? "ImageGUID = :AGUID AND (VersionGUID IS NULL OR VersionGUID = '')"
                          : "VersionGUID = :AGUID";
  if (Property) where += " AND XMP_Property = :AProperty";
  return where;
}

// A new row's GUID: the milliseconds of now, then random digits. The rows
// of one packet go side by side into the GUID index rather than each into a
// page of its own, which a commit would write out again.
std::string IndexRowGUID() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%012llX", static_cast<unsigned long long>(ms) & 0xFFFFFFFFFFFFull);
  return prefix + CreateGUIDText().substr(0, 20);
}

// A JSON array of texts, bound as one value.
std::string JsonTexts(const std::vector<std::string>& Texts) {
  std::string json = "[";
  for (const std::string& t : Texts) {
    if (json.size() > 1) json += ',';
    json += '"';
    for (const char c : t) {
      const auto u = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        json += '\\';
        json += c;
      } else if (u < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04X", u);
        json += escaped;
      } else {
        json += c;
      }
    }
    json += '"';
  }
  return json + "]";
}

// What a rebuild replaces of the owner's rows.
enum class TReplaced { All, Property, Nothing };

// Replaces the owner's rows (all, those of Property, or none) by Fresh, as
// deleting them and inserting Fresh would; rows that would come back as
// they are stay, so a packet read again writes only what changed.
void ReplaceIndexRows(TZTDM& Module, const TIndexOwner& Owner, TReplaced Replaced, const std::string& Property,
                      const std::vector<TIndexRow>& Fresh) {
  const bool one = Replaced == TReplaced::Property;
  const std::string where = OwnerClause(Owner, one);
  const TSqlValue owner(Owner.VersionGUID.empty() ? Owner.ImageGUID : Owner.VersionGUID);
  // The rows there now, by property and value.
  std::unordered_multimap<std::string, std::string> present;
  if (Replaced != TReplaced::Nothing) {
    std::unique_ptr<TZTIDataSet> rows = Module.NewDataSet();
    rows->SetCommandText("SELECT GUID, XMP_Property, XMP_Value FROM ztImageXMP WHERE " + where);
    rows->SetParam("AGUID", owner);
    if (one) rows->SetParam("AProperty", TSqlValue(Property));
    rows->Open();
    for (; !rows->Eof(); rows->Next())
      present.emplace(FieldText(*rows, "XMP_Property") + '\0' + FieldText(*rows, "XMP_Value"),
                      FieldText(*rows, "GUID"));
  }
  std::vector<std::string> kept;
  std::vector<const TIndexRow*> added;
  for (const TIndexRow& row : Fresh) {
    const auto it = present.find(row.Property + '\0' + row.Value);
    if (it == present.end()) {
      added.push_back(&row);
    } else {
      kept.push_back(it->second);
      present.erase(it);
    }
  }
  if (!present.empty()) {
    std::unique_ptr<TZTCommand> drop = Module.NewCommand();
    drop->SetCommandText("DELETE FROM ztImageXMP WHERE " + where +
                         " AND GUID NOT IN (SELECT value FROM json_each(:AKept))");
    drop->SetParam("AGUID", owner);
    if (one) drop->SetParam("AProperty", TSqlValue(Property));
    drop->SetParam("AKept", TSqlValue(JsonTexts(kept)));
    drop->Execute();
  }
  if (added.empty()) return;
  std::unique_ptr<TZTIDataSet> rows = Module.NewDataSet();
  rows->SetCommandText("SELECT * FROM ztImageXMP WHERE 0");
  rows->UpdateTable = "ztImageXMP";
  rows->LockType = ltOptimistic;
  rows->Open();
  for (const TIndexRow* row : added) {
    rows->Insert();
    rows->SetFieldValue("GUID", IndexRowGUID());
    rows->SetFieldValue("ImageGUID", Owner.ImageGUID);
    rows->SetFieldValue("VersionGUID", Owner.VersionGUID);
    rows->SetFieldValue("XMP_Property", row->Property);
    rows->SetFieldValue("XMP_Value", row->Value);
    rows->Post();
  }
  rows->UpdateBatch();
}

}  // namespace

bool TZTDM::StoreXMPIndex(const TCatalogItem* Item, const TObject* XMP) {
  const auto* packet = dynamic_cast<const TXMP*>(XMP);
  if (!Item || !packet) return false;
  if (!IndexXMP) return true;
  std::vector<TIndexRow> fresh;
  if (packet->Model && packet->Model->Params) {
    const TMacroParams& top = *packet->Model->Params;
    for (int i = 0; i < top.Count(); ++i) AppendXMPIndexRows(fresh, *top.GetItem(i));
  }
  TZTOperation op(*this);
  ReplaceIndexRows(*this, OwnerOf(*this, *Item), TReplaced::All, std::string(), fresh);
  op.Commit();
  return true;
}

bool TZTDM::StoreXMPIndexValue(const TCatalogItem* Item, const TObject* Param) {
  const auto* property = dynamic_cast<const TMacroParam*>(Param);
  if (!Item || !property) return false;
  std::vector<TIndexRow> fresh;
  AppendXMPIndexRows(fresh, *property);
  TZTOperation op(*this);
  // An empty command names no rows to replace: the new ones are added.
  ReplaceIndexRows(*this, OwnerOf(*this, *Item),
                   property->ParamCommand.empty() ? TReplaced::Nothing : TReplaced::Property, property->ParamCommand,
                   fresh);
  op.Commit();
  return true;
}

void TZTDM::GetItemXMPValue(const TCatalogItem* Item, const TMacroParam* Param, std::string& Value) {
  Value.clear();
  if (!Item || !Param) return;
  TZTReadOperation op(*this);
  const TIndexOwner owner = OwnerOf(*this, *Item);
  // An item's own value: a row of one of its versions is that version's.
  std::unique_ptr<TZTIDataSet> row =
      owner.VersionGUID.empty()
          ? OpenSql(*this,
                    "SELECT XMP_Value FROM ztImageXMP WHERE ImageGUID = :AGUID AND XMP_Property = :AProperty AND "
                    "(VersionGUID IS NULL OR VersionGUID = '') LIMIT 1",
                    {{"AGUID", owner.ImageGUID}, {"AProperty", Param->ParamCommand}})
          : OpenSql(*this,
                    "SELECT XMP_Value FROM ztImageXMP WHERE ImageGUID = :AMain AND XMP_Property = :AProperty AND "
                    "VersionGUID = :AGUID LIMIT 1",
                    {{"AMain", owner.ImageGUID}, {"AProperty", Param->ParamCommand}, {"AGUID", owner.VersionGUID}});
  if (!row->Eof()) Value = FieldText(*row, "XMP_Value");
}

bool TZTDM::GetStoredXMPValue(const TCatalogItem* Item, const std::string& PropertyName, std::string& Value) {
  Value.clear();
  if (!Item) return false;
  TZTReadOperation op(*this);
  const bool version = Item->GetText() == "V" || IsVersionFile(Item);
  std::unique_ptr<TZTIDataSet> row =
      version ? OpenSql(*this,
                        "SELECT XMP_Value FROM ztImageXMP WHERE VersionGUID = :AGUID AND XMP_Property = :AProperty "
                        "LIMIT 1",
                        {{"AGUID", Item->GUID}, {"AProperty", PropertyName}})
              : OpenSql(*this,
                        "SELECT XMP_Value FROM ztImageXMP WHERE ImageGUID = :AGUID AND XMP_Property = :AProperty AND "
                        "(VersionGUID IS NULL OR VersionGUID = '') LIMIT 1",
                        {{"AGUID", Item->GUID}, {"AProperty", PropertyName}});
  if (row->Eof()) return false;
  Value = FieldText(*row, "XMP_Value");
  return true;
}

}  // namespace trovisk
