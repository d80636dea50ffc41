// The catalog engine's context and the host's list of trees.
#include "catalog/uCatalogContext.h"

namespace trovisk::catalog {

// The context owns one tree for each of the eight catalog types and a host list whose entries
// merely point at trees, these or others. The trees start without GUIDs; InitRootCategories gives
// them theirs.
TROVISK_PUBLISHED(TCatalogTreeEntry)
TROVISK_PUBLISHED(TCatalogTrees)
TROVISK_PUBLISHED(TCatalogContext)

TCatalogTreeEntry* TCatalogTrees::AddTree(TObject* Object) {
  TCatalogTreeEntry* entry = Add();
  entry->Object = Object;
  return entry;
}

namespace {

TOwned<TCatalogItemProps> NewTree(TCatalogItemType Type) {
  return Make<TCatalogItemProps>(std::string(), nullptr, Type);
}

}  // namespace

TCatalogContext::TCatalogContext(TZTDM* Module)
    : Trees(Make<TCatalogTrees>(std::string("Trees"))),
      DataModule(Module),
      OtherTree(NewTree(citOther)),
      EntityTree(NewTree(citEntity)),
      ObjectTree(NewTree(citObject)),
      PlacesTree(NewTree(citPlaces)),
      EventTree(NewTree(citEvent)),
      StyleTree(NewTree(citStyle)),
      KeywordTree(NewTree(citKeyWord)),
      SystemTree(NewTree(citAuto)) {}

// The body runs before any member is destroyed, so the list goes first whatever the order of
// declaration.
TCatalogContext::~TCatalogContext() {
  // The host's entries point at trees that may be these.
  Trees.reset();
}

TCatalogItemProps* TCatalogContext::Tree(TCatalogItemType Type) const {
  switch (Type) {
    case citOther: return OtherTree.get();
    case citEntity: return EntityTree.get();
    case citObject: return ObjectTree.get();
    case citPlaces: return PlacesTree.get();
    case citEvent: return EventTree.get();
    case citStyle: return StyleTree.get();
    case citKeyWord: return KeywordTree.get();
    case citAuto: return SystemTree.get();
  }
  // Reached only by a value outside the enum, as from a cast integer; callers test for null.
  return nullptr;
}

// Null when no context is active or the active one is of another class.
TCatalogContext* ActiveContext() { return dynamic_cast<TCatalogContext*>(ActiveCatalogContext()); }

}  // namespace trovisk::catalog
