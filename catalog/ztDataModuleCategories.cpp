// The data module's operations on categories (the nodes of the category
// trees) and on the trees themselves: storing, deleting, finding, the
// ancestors of a node and the paths shown for it.
#include <unordered_map>
#include <unordered_set>

#include "catalog/ztDataModuleOps.h"
#include "foundation/omPublicText.h"

namespace trovisk {

using namespace dm;

namespace {

// The ancestors of the category GUID, nearest first, up to the tree (whose
// GUID has no row of its own); only the parent unless Recursive. A GUID
// met twice ends the walk, so parents that form a ring end it too.
std::vector<std::string> Ancestors(TZTDM& Module, const std::string& GUID, bool Recursive) {
  // Each step asks GetParentGUID for one row and stops when it answers empty, which it does for a
  // GUID without a ztProp row, so a tree's GUID comes last. The start GUID is put into the seen
  // set first and never into the result: with A below B and B below A, the walk from A gives just
  // B, because A is then met again.
  std::vector<std::string> chain;
  std::unordered_set<std::string> seen{FoldCase(GUID)};
  std::string parent;
  Module.GetParentGUID(GUID, parent);
  while (!parent.empty() && seen.insert(FoldCase(parent)).second) {
    chain.push_back(parent);
    if (!Recursive) break;
    // A separate string is needed here, since GetParentGUID clears its output before it uses its
    // input; passing the same variable twice would look up an empty GUID.
    std::string next;
    Module.GetParentGUID(parent, next);
    parent = std::move(next);
  }
  return chain;
}

// Text for `like` that matches itself only: its "%", "_" and "\" escaped by "\".
std::string LikeLiteral(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  for (const char c : Text) {
    // For example, "50%_a" becomes "50\%\_a". The escape sign itself is escaped too, or a
    // backslash in a name would swallow the character after it.
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The condition on PropName of a FindProps operator and the value bound to
// :AName; false for an operator that has none.
bool NameCondition(int32_t Operator, const std::string& Name, std::string& Condition, std::string& Value) {
  // The ESCAPE character must stay the one LikeLiteral puts in, and the wildcards are added only
  // after the name was escaped. So fpoContains with "a_b" binds "%a\_b%", where the outer signs
  // match anything and the inner one just an underscore.
  const char* like = "PropName LIKE :AName ESCAPE '\\'";
  const char* notLike = "PropName NOT LIKE :AName ESCAPE '\\'";
  switch (Operator) {
    case fpoEqual:
    case fpoEqual2: Condition = "PropName = :AName"; Value = Name; return true;
    case fpoNotEqual: Condition = "PropName <> :AName"; Value = Name; return true;
    case fpoContains:
    case fpoNotContains:
      Condition = Operator == fpoContains ? like : notLike;
      Value = "%" + LikeLiteral(Name) + "%";
      return true;
    case fpoBeginsWith:
    case fpoNotBeginsWith:
      Condition = Operator == fpoBeginsWith ? like : notLike;
      Value = LikeLiteral(Name) + "%";
      return true;
    case fpoEndsWith:
    case fpoNotEndsWith:
      Condition = Operator == fpoEndsWith ? like : notLike;
      Value = "%" + LikeLiteral(Name);
      return true;
    case fpoGreater: Condition = "PropName > :AName"; Value = Name; return true;
    case fpoLess: Condition = "PropName < :AName"; Value = Name; return true;
    case fpoGreaterOrEqual: Condition = "PropName >= :AName"; Value = Name; return true;
    case fpoLessOrEqual: Condition = "PropName <= :AName"; Value = Name; return true;
    // The operator values have a gap at 9, which ends here like any other unknown number;
    // FindProps then returns false before it runs a query.
    default: return false;
  }
}

}  // namespace

// Inserts or updates by GUID. A category named as its own parent is refused before anything is
// opened.
bool TZTDM::StoreProp(const std::string& ParentGUID, TCatalogItemProp* Prop) {
  if (!Prop || SameFolded(ParentGUID, Prop->GUID)) return false;
  // Read before the operation below starts its own transaction, so it tells whether a caller's
  // transaction was already open.
  const bool nested = Conn.TransactionDepth() > 0;
  try {
    TZTOperation op(*this);
    std::unique_ptr<TZTIDataSet> row = OpenQuery(*this, dsPropGUID, {{"AGUID", Prop->GUID}}, ltOptimistic);
    if (row->Eof()) {
      row->Insert();
      // The GUID and the user are written for a new row only; an update leaves the stored user as
      // it was and rewrites just the columns below.
      row->SetFieldValue("GUID", Prop->GUID);
      row->SetFieldValue("UserGUID", UserValue(CurrentUserGUID()));
    } else {
      row->Edit();
    }
    row->SetFieldValue("ParentGUID", ParentGUID);
    row->SetFieldValue("PropName", Prop->PropName);
    row->SetFieldValue("PropValue", Prop->PropValue);
    row->SetFieldValue("Quick", Flag(Prop->GetQuick()));
    row->SetFieldValue("ztLastAccess", Prop->LastUsed);
    row->UpdateBatch();
    // The data set is closed before the commit. When something throws earlier, the reverse order
    // of destruction still closes it before the operation ends.
    row.reset();
    op.Commit();
    return true;
  } catch (const ESqlError& e) {
    // When the failure ended the whole transaction, a caller's earlier writes are gone with it.
    // Returning false would let that caller carry on as if they still stood, so the error goes up
    // to it; without an outer transaction false is enough.
    if (e.TransactionEnded && nested) throw;
    return false;
  } catch (const std::exception&) {
    return false;
  }
}

void TZTDM::DeleteProp(TCatalogItemProp* Prop) {
  if (!Prop) return;
  // The category and every one below it, each once however the rows link.
  static const std::string doomed =
      "WITH RECURSIVE ztDoomed(GUID) AS (SELECT :AGUID UNION SELECT ztProp.GUID FROM ztProp INNER JOIN ztDoomed ON "
      "ztProp.ParentGUID = ztDoomed.GUID) ";
  // This names ztDoomed, so it works only in a statement that begins with the text above.
  static const std::string linked = "(SELECT CatalogItemGUID FROM ztCatalogItemDefinition WHERE GUID IN ztDoomed)";
  TZTOperation op(*this);
  const std::initializer_list<std::pair<const char*, TSqlValue>> guid{{"AGUID", Prop->GUID}};
  // Both flag updates must run before the delete: the categories below are found through the
  // ztProp rows, and once those are gone the query would yield only the GUID it started from. A
  // failure here is swallowed and does not stop the delete, whereas a failing delete raises and
  // leaves the operation uncommitted.
  Swallowed([&] {
    Execute(*this, doomed + "UPDATE ztCatalogItem SET ztInSync = 0 WHERE GUID IN " + linked, guid);
  });
  // Definition rows carry the main item's GUID, so versions are reached through MainImageGUID.
  Swallowed([&] {
    Execute(*this, doomed + "UPDATE ztImageVersion SET ztInSync = 0 WHERE MainImageGUID IN " + linked, guid);
  });
  Execute(*this, doomed + "DELETE FROM ztProp WHERE GUID IN ztDoomed", guid);
  op.Commit();
}

bool TZTDM::LoadPropByGUID(const std::string& GUID, TCatalogItemProp* Prop) {
  if (!Prop) return false;
  TZTReadOperation op(*this);
  std::unique_ptr<TZTIDataSet> row = OpenQuery(*this, dsPropGUID, {{"AGUID", GUID}});
  return ReadFirst(*row, Prop);
}

void TZTDM::LoadSubProps(const std::string& ParentGUID, TCatalogItemProps* Props) {
  if (!Props) return;
  TZTReadOperation op(*this);
  std::unique_ptr<TZTIDataSet> rows = OpenQuery(*this, dsPropParentGUID, {{"AParentGUID", ParentGUID}});
  Props->AttachDataSet(rows.get());
}

bool TZTDM::LoadParentProp(const TCatalogItemProp* Prop, TCatalogItemProp* Parent) {
  if (!Prop || !Parent) return false;
  TZTReadOperation op(*this);
  std::string parent;
  GetParentGUID(Prop->GUID, parent);
  // For a top category the parent found is a tree's GUID, which has no ztProp row, so the load
  // gives false.
  return !parent.empty() && LoadPropByGUID(parent, Parent);
}

bool TZTDM::FindPropByName(const std::string& ParentGUID, const std::string& Name, TCatalogItemProp* Prop) {
  if (!Prop) return false;
  TZTReadOperation op(*this);
  // An empty ParentGUID widens the search to the categories of every tree.
  std::unique_ptr<TZTIDataSet> row =
      ParentGUID.empty() ? OpenQuery(*this, dsPropNamed, {{"AName", Name}})
                         : OpenQuery(*this, dsPropName, {{"AParentGUID", ParentGUID}, {"AName", Name}});
  return ReadFirst(*row, Prop);
}

bool TZTDM::FindProps(const std::string& ParentGUID, const std::string& Name, TCatalogItemProps* Props,
                      bool InSubtree, int32_t Operator, int32_t Top) {
  if (!Props) return false;
  std::string condition, value;
  if (!NameCondition(Operator, Name, condition, value)) return false;
  // InSubtree counts only together with a ParentGUID; without one the whole table is searched
  // anyway and Top applies again.
  const bool subtree = !ParentGUID.empty() && InSubtree;
  const bool limited = Top > 0 && !subtree;
  std::string sql;
  if (ParentGUID.empty()) {
    sql = "SELECT * FROM ztProp WHERE " + condition;
  } else if (subtree) {
    // Everything below the parent in one recursive query.
    sql = "WITH RECURSIVE ztSubtree(GUID) AS (SELECT GUID FROM ztProp WHERE ParentGUID = :AParentGUID UNION "
          "SELECT ztProp.GUID FROM ztProp INNER JOIN ztSubtree ON ztProp.ParentGUID = ztSubtree.GUID) "
          "SELECT * FROM ztProp WHERE GUID IN ztSubtree AND " + condition;
  } else {
    sql = "SELECT * FROM ztProp WHERE ParentGUID = :AParentGUID AND " + condition;
  }
  if (limited) sql += " LIMIT :ATop";

  TZTReadOperation op(*this);
  std::unique_ptr<TZTIDataSet> rows = NewDataSet();
  rows->SetCommandText(sql);
  rows->LockType = ltReadOnly;
  rows->SetParam("AName", value);
  if (!ParentGUID.empty()) rows->SetParam("AParentGUID", ParentGUID);
  if (limited) rows->SetParam("ATop", int64_t{Top});
  rows->Open();

  // The result compares sizes, so a search that merely refreshes members already in the list
  // returns false.
  const int before = Props->GetViewCount();
  // Rows differ in GUID, so into a list empty before each row is a new member.
  std::unordered_map<std::string, TCatalogItemProp*> members = MembersByGUID(*Props);
  for (; !rows->Eof(); rows->Next()) {
    // Top limits the size of the whole list, not just the rows added: with three members present
    // and Top 5, at most two new ones join, and a list that already holds five is left as it is.
    if (limited && Props->GetViewCount() >= Top) break;
    if (members.empty()) {
      Props->Add()->ReadFromDataSet(rows.get());
      continue;
    }
    const std::string key = FoldCase(FieldText(*rows, "GUID"));
    if (auto it = members.find(key); it != members.end()) {
      // A member already listed is read again in place, so the list gets no second entry for the
      // same GUID.
      it->second->ReadFromDataSet(rows.get());
      continue;
    }
    TCatalogItemProp* prop = Props->Add();
    prop->ReadFromDataSet(rows.get());
    members.emplace(key, prop);
  }
  return Props->GetViewCount() > before;
}

void TZTDM::GetParentGUID(const std::string& GUID, std::string& ParentGUID) {
  // Cleared first, so a GUID without a row leaves it empty; callers take that as the end of the
  // chain. The two arguments must not be the same string.
  ParentGUID.clear();
  TZTReadOperation op(*this);
  std::unique_ptr<TZTIDataSet> row = OpenQuery(*this, dsPropGUID, {{"AGUID", GUID}});
  if (!row->Eof()) ParentGUID = FieldText(*row, "ParentGUID");
}

bool TZTDM::IsPropInParent(const TCatalogItemProp* Prop, const std::string& ParentGUID, bool Recursive) {
  if (!Prop || ParentGUID.empty()) return false;
  TZTReadOperation op(*this);
  if (Recursive) {
    // The walk leaves out the category itself, so a category does not count as lying in itself.
    for (const std::string& ancestor : Ancestors(*this, Prop->GUID, true))
      if (SameFolded(ancestor, ParentGUID)) return true;
    return false;
  }
  return !OpenSql(*this, "SELECT 1 FROM ztProp WHERE GUID = :AGUID AND ParentGUID = :AParentGUID LIMIT 1",
                  {{"AGUID", Prop->GUID}, {"AParentGUID", ParentGUID}})
              ->Eof();
}

void TZTDM::GetPropAncestors(const std::string& GUID, bool Recursive, std::string& Text) {
  Text.clear();
  TZTReadOperation op(*this);
  for (const std::string& ancestor : Ancestors(*this, GUID, Recursive))
    Text += (Text.empty() ? "'" : ", '") + ancestor + "'";
}

void TZTDM::CollectPropAncestors(const TCatalogItemProp* Prop, TStringList* List) {
  if (!Prop || !List) return;
  TZTReadOperation op(*this);
  for (std::string& ancestor : Ancestors(*this, Prop->GUID, true)) List->push_back(std::move(ancestor));
}

void TZTDM::GetPropDisplayPath(const TCatalogItemProp* Prop, const std::string& Separator, std::string& Text,
                               bool InParentheses) {
  Text.clear();
  if (!Prop) return;
  TZTReadOperation op(*this);
  // The name passed in is only the fallback; the stored one replaces it when the row exists.
  Text = Prop->PropName;
  {
    TOwned<TCatalogItemProp> stored = Make<TCatalogItemProp>();
    if (LoadPropByGUID(Prop->GUID, stored.get())) Text = stored->PropName;
  }
  std::string path;
  const std::vector<std::string> chain = Ancestors(*this, Prop->GUID, true);
  // The chain runs from the nearest ancestor to the tree and is read backwards. For "Rome" below
  // "Europe" in the tree "Places", with "/" as separator, this builds "Places/Europe", giving
  // "Places/Europe/Rome" or "Rome (Places/Europe)".
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    std::string part;
    TOwned<TCatalogItemProp> ancestor = Make<TCatalogItemProp>();
    if (LoadPropByGUID(*it, ancestor.get())) {
      part = ancestor->PropName;
    } else {
      // A GUID without a category row is looked up as a tree; false keeps this display call from
      // creating one.
      TOwned<TCatalogItemProps> tree = NewPropList();
      tree->GUID = *it;
      if (LoadCategory(tree.get(), false)) part = tree->Name;
    }
    // An ancestor without a name is left out together with its separator, so no doubled separator
    // appears.
    if (part.empty()) continue;
    if (!path.empty()) path += Separator;
    path += part;
  }
  if (InParentheses) Text += " (" + path + ")";
  else if (!path.empty()) Text = path + Separator + Text;
}

void TZTDM::SetPropsDisplayText(TCatalogItemProps* Props, const std::string& Separator, bool InParentheses) {
  if (!Props) return;
  // Held around the loop, while each member's path is looked up by its own walk.
  TZTReadOperation op(*this);
  for (int i = 0; i < Props->GetViewCount(); ++i) {
    TCatalogItemProp* member = Props->GetItem(i);
    std::string text;
    GetPropDisplayPath(member, Separator, text, InParentheses);
    member->SetText(text);
  }
}

// Props' GUID is the key. When the tree exists, its stored name and private flag overwrite those
// in Props; when it is made, they are the values written.
bool TZTDM::LoadCategory(TCatalogItemProps* Props, bool CreateIfMissing) {
  if (!Props) return false;
  const auto take = [&](const TZTIDataSet& Row) {
    Props->Name = FieldText(Row, "CategoryName");
    Props->IsPrivate = FieldNumber(Row, "IsPrivate") == 1;
  };
  // A plain lookup needs only a read operation and leaves Props untouched when there is no such
  // tree.
  if (!CreateIfMissing) {
    TZTReadOperation op(*this);
    std::unique_ptr<TZTIDataSet> row = OpenQuery(*this, dsProps, {{"AGUID", Props->GUID}});
    if (row->Eof()) return false;
    take(*row);
    return true;
  }
  TZTOperation op(*this);
  std::unique_ptr<TZTIDataSet> row = OpenQuery(*this, dsProps, {{"AGUID", Props->GUID}}, ltOptimistic);
  if (!row->Eof()) {
    take(*row);
  } else {
    row->Insert();
    row->SetFieldValue("GUID", Props->GUID);
    row->SetFieldValue("CategoryName", Props->Name);
    row->SetFieldValue("IsPrivate", Flag(Props->IsPrivate));
    row->UpdateBatch();
  }
  row.reset();
  op.Commit();
  return true;
}

bool TZTDM::FindCategoryByName(const std::string& Name, TCatalogItemProps* Props) {
  if (!Props) return false;
  TZTReadOperation op(*this);
  // Without an ordering, which of several trees of the same name is found is not fixed. The GUID
  // in Props is replaced as well, but only on success.
  std::unique_ptr<TZTIDataSet> row =
      OpenSql(*this, "SELECT * FROM ztPropCategory WHERE CategoryName = :AName LIMIT 1", {{"AName", Name}});
  if (row->Eof()) return false;
  Props->GUID = FieldText(*row, "GUID");
  Props->Name = FieldText(*row, "CategoryName");
  Props->IsPrivate = FieldNumber(*row, "IsPrivate") == 1;
  return true;
}

bool TZTDM::GetCategoryName(const std::string& GUID, std::string& Name) {
  Name.clear();
  TZTReadOperation op(*this);
  std::unique_ptr<TZTIDataSet> row = OpenQuery(*this, dsProps, {{"AGUID", GUID}});
  if (row->Eof()) return false;
  Name = FieldText(*row, "CategoryName");
  return true;
}

}  // namespace trovisk
