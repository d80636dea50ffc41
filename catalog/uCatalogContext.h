#pragma once
// The catalog engine's context: what every engine routine takes first. It
// holds the data module the routines work through, the eight root category
// trees and the host's list of the trees it shows.
//
// A host that opens a catalog makes a context after the module's
// OpenCatalog, names its trees, calls InitRootCategories and makes the
// context current (CurrentCatalogContext, the one pointer the macros, the
// image model and the catalog unit share). This program opens no catalog
// and makes none; while there is none every caller skips its catalog work.

#include <string>

#include "catalog/uCatalog.h"
#include "macro/uMacroParser.h"
#include "objectmodel/XOM.h"

namespace trovisk {

class TZTDM;

namespace catalog {

// The fixed GUIDs of the eight root trees, by TCatalogItemType.
inline constexpr const char* RootTreeGUIDs[8] = {
    "{750A8DF3-1242-4B5D-90F4-4C1E4FCBF110}",  // citOther
    "{EF40C002-483E-4816-8A5D-8FDEBE0A4914}",  // citEntity
    "{B4ED6E99-EBF4-461D-A34F-BA145A088ED8}",  // citObject
    "{2AD216A8-9A52-482B-87A1-547F0D6C6F6B}",  // citPlaces
    "{01941BB4-5EAB-4A42-8F73-97563B5689EE}",  // citEvent
    "{D37056E1-AAD7-4D77-A884-B86095D224E3}",  // citStyle
    "{6B36224B-1405-47A0-8430-573229C8CCB9}",  // citKeyWord
    "{7BEC8497-1FFB-426D-BED4-82364F177666}",  // citAuto
};

// One entry of the host's list of trees; those whose Object is a
// TCatalogItemProps are the category trees it shows.
class TCatalogTreeEntry : public TXOMObject {
  TROVISK_CLASS(TCatalogTreeEntry, TXOMObject)
public:
  TObject* Object = nullptr;  // the host's, not owned
};

class TCatalogTrees : public TXOMClassOf<TCatalogTreeEntry> {
  TROVISK_CLASS(TCatalogTrees, TXOMClassOf<TCatalogTreeEntry>)
public:
  using TXOMClassOf::TXOMClassOf;
  // A new entry carrying Object.
  TCatalogTreeEntry* AddTree(TObject* Object);
};

class TCatalogContext : public trovisk::TCatalogContext {
  TROVISK_CLASS(TCatalogContext, trovisk::TCatalogContext)
public:
  // The eight trees are made empty (their GUIDs are given by
  // InitRootCategories, their names by the host).
  explicit TCatalogContext(TZTDM* Module = nullptr);
  ~TCatalogContext() override;
  TCatalogContext(const TCatalogContext&) = delete;
  TCatalogContext& operator=(const TCatalogContext&) = delete;

  // The tree of a catalog type.
  TCatalogItemProps* Tree(TCatalogItemType Type) const;

  TOwned<TCatalogTrees> Trees;
  TZTDM* DataModule = nullptr;  // the host's, not owned
  TOwned<TCatalogItemProps> OtherTree, EntityTree, ObjectTree, PlacesTree, EventTree, StyleTree, KeywordTree,
      SystemTree;
};

// The context in force on this thread: the current one as the catalog's,
// or none (none made, or suspended on this thread).
TCatalogContext* ActiveContext();

}  // namespace catalog
}  // namespace trovisk
