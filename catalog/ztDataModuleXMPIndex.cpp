// The index of XMP values the catalog is searched by: one row of ztImageXMP
// per property value of an item (ImageGUID its GUID, VersionGUID empty) or
// of a version (ImageGUID its main item's GUID, VersionGUID its own).
// Rebuilding an item's rows is one transaction: a failure on the way leaves
// the rows as they were.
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

// Where an item's or a version's rows hang: MainGUID empty for an item.
struct TIndexOwner {
  std::string ImageGUID, VersionGUID;
};

// The rows of Param and its members, added to Rows (an open, optimistic
// result of ztImageXMP). A group has no row of its own; an ignored property
// none, nor its members; an empty value no row.
void AppendXMPIndexRows(TZTIDataSet& Rows, const TIndexOwner& Owner, const TMacroParam& Param) {
  if (!IndexXMP || IsIgnored(Param.ParamCommand)) return;
  if (Param.ParamType != ptGroup) {
    std::string text;
    Param.GetSortableText(text);
    if (!text.empty()) {
      Rows.Insert();
      Rows.SetFieldValue("GUID", CreateGUIDText());
      Rows.SetFieldValue("ImageGUID", Owner.ImageGUID);
      Rows.SetFieldValue("VersionGUID", Owner.VersionGUID);
      Rows.SetFieldValue("XMP_Property", Param.ParamCommand);
      Rows.SetFieldValue("XMP_Value", IndexValue(text));
      Rows.Post();
    }
  }
  for (int i = 0; i < Param.SubParams->Count(); ++i) AppendXMPIndexRows(Rows, Owner, *Param.SubParams->GetItem(i));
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

// The empty result the new rows are written through.
std::unique_ptr<TZTIDataSet> NewIndexRows(TZTDM& Module) {
  std::unique_ptr<TZTIDataSet> rows = Module.NewDataSet();
  rows->SetCommandText("SELECT * FROM ztImageXMP WHERE 0");
  rows->UpdateTable = "ztImageXMP";
  rows->LockType = ltOptimistic;
  rows->Open();
  return rows;
}

// The owner's rows of Property (all of them when Property is none).
int64_t DeleteIndexRows(TZTDM& Module, const TIndexOwner& Owner, const std::string* Property) {
  if (!Owner.VersionGUID.empty()) {
    if (!Property)
      return Execute(Module, "DELETE FROM ztImageXMP WHERE VersionGUID = :AGUID", {{"AGUID", Owner.VersionGUID}});
    return Execute(Module, "DELETE FROM ztImageXMP WHERE VersionGUID = :AGUID AND XMP_Property = :AProperty",
                   {{"AGUID", Owner.VersionGUID}, {"AProperty", *Property}});
  }
  if (!Property)
    return Execute(Module,
                   "DELETE FROM ztImageXMP WHERE ImageGUID = :AGUID AND (VersionGUID IS NULL OR VersionGUID = '')",
                   {{"AGUID", Owner.ImageGUID}});
  return Execute(Module,
                 "DELETE FROM ztImageXMP WHERE ImageGUID = :AGUID AND XMP_Property = :AProperty AND "
                 "(VersionGUID IS NULL OR VersionGUID = '')",
                 {{"AGUID", Owner.ImageGUID}, {"AProperty", *Property}});
}

}  // namespace

bool TZTDM::StoreXMPIndex(const TCatalogItem* Item, const TObject* XMP) {
  const auto* packet = dynamic_cast<const TXMP*>(XMP);
  if (!Item || !packet) return false;
  if (!IndexXMP) return true;
  TZTOperation op(*this);
  const TIndexOwner owner = OwnerOf(*this, *Item);
  DeleteIndexRows(*this, owner, nullptr);
  std::unique_ptr<TZTIDataSet> rows = NewIndexRows(*this);
  if (packet->Model && packet->Model->Params) {
    const TMacroParams& top = *packet->Model->Params;
    for (int i = 0; i < top.Count(); ++i) AppendXMPIndexRows(*rows, owner, *top.GetItem(i));
  }
  rows->UpdateBatch();
  rows.reset();
  op.Commit();
  return true;
}

bool TZTDM::StoreXMPIndexValue(const TCatalogItem* Item, const TObject* Param) {
  const auto* property = dynamic_cast<const TMacroParam*>(Param);
  if (!Item || !property) return false;
  TZTOperation op(*this);
  const TIndexOwner owner = OwnerOf(*this, *Item);
  if (!property->ParamCommand.empty()) DeleteIndexRows(*this, owner, &property->ParamCommand);
  std::unique_ptr<TZTIDataSet> rows = NewIndexRows(*this);
  AppendXMPIndexRows(*rows, owner, *property);
  rows->UpdateBatch();
  rows.reset();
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
