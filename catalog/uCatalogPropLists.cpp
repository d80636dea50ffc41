// Finding category nodes in a list and in the lists below its members.
#include "catalog/uCatalog.h"

#include "foundation/omPublicText.h"

namespace trovisk {

// The cast gives null both for no match and for a match of another class, and either way the
// search goes on below.
TCatalogItemProp* TCatalogItemProps::FindByGUIDDeep(std::string_view GUID, bool Recursive) {
  if (auto* found = dynamic_cast<TCatalogItemProp*>(FindByGUID(GUID))) return found;
  if (!Recursive) return nullptr;
  for (int i = 0; i < GetViewCount(); ++i) {
    TCatalogItemProp* member = GetItem(i);
    // A member without a list below it has null here, so it is passed over before the call.
    if (!member->SubProps) continue;
    if (TCatalogItemProp* found = member->SubProps->FindByGUIDDeep(GUID, true)) return found;
  }
  return nullptr;
}

// Case is ignored, and among equal names the first in list order wins.
TCatalogItemProp* TCatalogItemProps::FindByName(std::string_view Name, bool Recursive) {
  const std::string wanted = FoldCase(Name);
  for (int i = 0; i < GetViewCount(); ++i) {
    TCatalogItemProp* member = GetItem(i);
    if (FoldCase(member->PropName) == wanted) return member;
  }
  if (!Recursive) return nullptr;
  // Branches are entered only after the whole level has failed: with A (holding X) listed before
  // another X, the outer X is found.
  for (int i = 0; i < GetViewCount(); ++i) {
    TCatalogItemProp* member = GetItem(i);
    if (!member->SubProps) continue;
    if (TCatalogItemProp* found = member->SubProps->FindByName(Name, true)) return found;
  }
  return nullptr;
}

}  // namespace trovisk
