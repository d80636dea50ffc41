#pragma once
// The catalog and a picture's XMP packet kept in step: the item's categories
// (as keywords in "dc:subject" and as the catalog's own category structure),
// its rating and label, and the links of a version stack, written to the
// packet and read back into the catalog. The sync settings choose what
// travels. Every routine takes the context first; none (or one without a
// data module) does nothing.
//
// The entries (uCatalogXMPSyncEntries.cpp) load and save whole packets.
// Categories (uCatalogXMPSyncCategories.cpp): the keyword list and category
// text of an item, the category structure, keywords read back into
// categories and dotted keywords made into paths. Versions
// (uCatalogXMPSyncVersions.cpp): the stack links read back, confined to
// files and GUIDs the catalog may take.

#include <string>

#include "catalog/uCatalogContext.h"
#include "catalog/uCatalogXMPSyncText.h"
#include "foundation/omPublicText.h"
#include "model/uWallSchedCompanions.h"

namespace trovisk {

class TMacroParam;
class TObject;
class TXMP;

namespace catalog {

// The script events of the sync: "OnImageMetaUpdated" with the image as
// "Image" and "OnItemStoredToMeta" with the item as "Item" after a write;
// "OnItemReadFromMeta" with the item after a read.
inline constexpr char OnImageMetaUpdated[] = "OnImageMetaUpdated";
inline constexpr char OnItemStoredToMeta[] = "OnItemStoredToMeta";
inline constexpr char OnItemReadFromMeta[] = "OnItemReadFromMeta";

// ---- the entries (uCatalogXMPSyncEntries.cpp) ----

// The item's categories, rating and label (and, for a stack, its versions'
// links) written into its packet and its versions' packets, which are saved
// to their files (unless CatalogOnly) and the catalog. The packets are
// loaded from the catalog's copies when FromCatalog. StoreCategoryGUID names
// the tree whose dotted paths are written ("none": every tree).
void SyncCatalogItemToXMP(TCatalogContext* Context, TCatalogItem* Item, const TXMPSyncWriteSettings* Settings,
                          bool CatalogOnly, bool FromCatalog);
// The write of one item (its main item when WithVersions and it is a
// version; the catalog's row of its file; else the item itself). Keywords,
// when given, are written in place of the item's category names.
void WriteItemToXMP(TCatalogContext* Context, TCatalogItem* Item, const TXMPSyncWriteSettings* Settings,
                    bool CatalogOnly, bool FromCatalog, bool WithVersions, const TStringList* Keywords);
// The item's stack read from its packets (XMP, when it is a packet, is the
// item's own, and the rest of the stack is left as it is): rating, label,
// dates, mapped fields, keywords and the catalog structures the settings
// choose. With ksReplace the main item's
// categories are replaced by its packet's, once that packet was read; an
// offline or missing file, or a packet that could not be read, changes
// nothing. With MapDotted, dotted keywords become paths.
void SyncCatalogItemFromXMP(TCatalogContext* Context, TCatalogItem* Item, const TXMPSyncReadSettings* Settings,
                            TObject* XMP);
// The main item and each version read (a given XMP only into Item); Item
// takes the values of its own file. False for no item.
bool ReadCatalogItemFromXMP(TCatalogContext* Context, TCatalogItem* Item, const TXMPSyncReadSettings* Settings,
                            TObject* XMP);
// One item read from its packet (or XMP); every failure is swallowed.
void ReadItemFromXMP(TCatalogContext* Context, TCatalogItem* Item, const TXMPSyncReadSettings* Settings,
                     TObject* XMP);

// ---- writing (categories) ----

// The keywords the item's categories give (a version's: its main item's),
// without system and private categories, appended to List: with
// StoreUpperLevels each category's missing ancestors below its tree come
// right before it; with MapDotted each is its dotted path, only those below
// Prefix (given: "Places.") and without it; else each is its name.
void CollectItemKeywords(TCatalogContext* Context, const TCatalogItem* Item, const TXMPSyncWriteSettings* Settings,
                         const std::string& Prefix, TStringList* List);
// The item's categories (a version's: its main item's) as the category
// structure Param (its values cleared first): one element a category,
// system ones only with IncludeAuto, never "Uncataloged" nor private ones.
// False for no item, a Param that is no array, or an item without
// categories.
bool FillTagStructure(TCatalogContext* Context, const TCatalogItem* Item, TMacroParam* Param, bool IncludeAuto);
// The item's category text: the names form (NamesOnly) or the structure
// form with its rating; system categories only with IncludeAuto, never
// private ones. Empty for no item.
void GetItemCategoryText(TCatalogContext* Context, const TCatalogItem* Item, bool NamesOnly, std::string& Text,
                         bool IncludeAuto);
// The names of the categories GetItemCategoryText's names form joins, as a
// list (a name may hold a comma).
void GetItemCategoryNames(TCatalogContext* Context, const TCatalogItem* Item, TStringList* Names, bool IncludeAuto);
// The packet's zcs group made again: "zcs:ImageRef" the item's GUID and a
// fresh "zcs:TagStructure" filled with its categories.
void WriteZCSCore(TCatalogContext* Context, TXMP* XMP, const TCatalogItem* Item);

// ---- reading (categories) ----

// The categories Text names in the structure form, found or made level by
// level below the tree its first field names (ignoring case), assigned to
// the file's entry (catalogued when it has none; a version's categories go
// to its main item). True when one was assigned.
bool ApplyTagStructure(TCatalogContext* Context, const std::string& FileName, const std::string& Text);
// The category structure Param applied to the item (a version: its main
// item): trees named exactly, each level found or made below the one above,
// the last of each chain assigned.
void ApplyTagStructureParam(TCatalogContext* Context, const TCatalogItem* Item, const TMacroParam* Param);
// The packet's "dc:subject" as the item's keywords (a version's merged into
// its main item).
void ReadKeywordsFromXMP(TCatalogContext* Context, TCatalogItem* Item, const TXMP* XMP,
                         const TXMPSyncReadSettings* Settings);
// Keywords (comma text) become the item's categories below ParentGUID
// (empty: the keyword tree): a name the item has in any tree is kept, else
// the first category of that name anywhere is taken or one is made. With
// ksReplace the item's keyword-tree categories not listed go. Item is read
// again from its row.
void SetItemKeywords(TCatalogContext* Context, TCatalogItem* Item, const std::string& ParentGUID,
                     TXMPSyncKeywordSetting Mode, const std::string& Keywords);
// A flat keyword with dots (Places.Europe.Paris) made the category path it
// names, below TreeName when given (else the tree its first part names, or
// the keyword tree); the flat one leaves the item, and the catalog when no
// item has it any more.
void MapDottedCategory(TCatalogContext* Context, const TCatalogItem* Item, TCatalogItemProp* Prop,
                       const std::string& TreeName, const TXMPSyncReadSettings* Settings);

// ---- reading (versions) ----

// The packet's catalog structures applied to Item: the category text and
// structure, and the links of its version stack ("zcs:MainVersionFile",
// "zcs:SubVersions"). A GUID is taken only in a cache file's form and
// becomes an identity only when no other row holds it; a named file only as
// an existing regular picture file of a supported kind, reached without a
// symbolic link, in or below the folder above Item's folder or in an
// auto-catalog folder.
void ReadZCSFromXMP(TCatalogContext* Context, TCatalogItem* Item, const TXMP* XMP);
// The file a packet names for Item's stack, when the catalog may take it
// (the rule above); empty otherwise.
std::string ConfineStackFile(TCatalogContext* Context, const TCatalogItem* Item, const std::string& Named);

}  // namespace catalog
}  // namespace trovisk
