#pragma once
// The catalog engine: the routines through which the rest of the program
// uses the catalog. Each takes the context first (none, or one without a
// data module, gives false and does nothing) and works through the
// context's data module, on the module's thread.
//
// Categories (uCatalogCategories.cpp): the root trees, assigning and
// removing categories with their relatives, finding them by name and path,
// storing trees, and which are private. Pictures (uCatalogFiling.cpp):
// finding a file in three ways (as an item, as the main item of a version,
// as the version row itself), cataloguing with the current user's catalog
// right, saving, removing, renaming, a new GUID with its cache files.
// Versions (uCatalogVersions.cpp): the version stacks.
//
// File names compare exactly, as the catalog stores them: "IMG_1.JPG" and
// "img_1.jpg" are two files.

#include <cstdint>
#include <string>

#include "catalog/uCatalog.h"
#include "catalog/uCatalogContext.h"

namespace trovisk {

class THTMLResource;
class TImageItem;
class TMacroParam;

namespace catalog {

// ---- the root trees and categories ----

// Gives the eight trees their GUIDs and makes sure each has its row (made
// from the tree's Name and IsPrivate when missing; read into them when
// there). Failures are swallowed.
void InitRootCategories(TCatalogContext* Context);
// The tree's row, made when missing.
void EnsureCategory(TCatalogContext* Context, TCatalogItemProps* Props);
void GetSystemRootGUID(TCatalogContext* Context, std::string& GUID);
void GetUncatalogedGUID(TCatalogContext* Context, std::string& GUID);
// The first tree of the context's list named like the translated Name
// (ignoring case unless ExactCase); none.
TCatalogItemProps* FindTreeByName(TCatalogContext* Context, const std::string& Name, bool ExactCase);
// Links Prop (with its parents and children when asked) to Item, and
// records the category's last use; false for no item.
bool AssignCategory(TCatalogContext* Context, TCatalogItem* Item, TCatalogItemProp* Prop, bool WithParents,
                    bool WithChildren);
// Unlinks Prop; its children first (WithChildren), then its parents up to
// the tree (WithParents). False for no item or category.
bool RemoveCategory(TCatalogContext* Context, TCatalogItem* Item, TCatalogItemProp* Prop, bool WithParents,
                    bool WithChildren);
// The categories of the item (a version: of its main item).
void LoadItemCategories(TCatalogContext* Context, TCatalogItem* Item, TCatalogItemProps* Props, bool IncludeAuto,
                        bool GUIDOnly);
bool RemoveItemCategory(TCatalogContext* Context, TCatalogItem* Item, TCatalogItemProp* Prop, bool WithParents,
                        bool WithChildren);
void DeleteCategory(TCatalogContext* Context, TCatalogItemProp* Prop);
// Stores Prop below ParentGUID, and with Recursive its SubProps below it.
// False when a row could not be stored (what lies below it is then not
// stored either), for no category, and for a category its own parent.
bool StorePropTree(TCatalogContext* Context, TCatalogItemProp* Prop, const std::string& ParentGUID, bool Recursive);
// Prop is ParentGUID, or lies below it (Recursive: anywhere below).
bool IsPropUnder(TCatalogContext* Context, const TCatalogItemProp* Prop, const std::string& ParentGUID,
                 bool Recursive);
// Prop's value is "P", or it lies below a private tree of the context's list.
bool IsPrivateProp(TCatalogContext* Context, const TCatalogItemProp* Prop);
// The GUID of Prop's tree; empty for a category without parent.
void GetRootGUID(TCatalogContext* Context, const TCatalogItemProp* Prop, std::string& GUID);
// The first category named Name below ParentGUID (its children, or with
// InSubtree anywhere below it) into Prop.
bool FindChildPropByName(TCatalogContext* Context, const std::string& Name, TCatalogItemProp* Prop, bool InSubtree,
                         const std::string& ParentGUID);
// "Tree<sep>Name<sep>Name ..." into Prop, level by level; a missing level is
// made with CreateMissing (each stored before the next is looked for; a
// level that cannot be stored stops it). False for a tree name alone (Prop
// then holds the tree's GUID), an unknown tree, an empty level name, or a
// missing level without CreateMissing.
bool FindPropByPath(TCatalogContext* Context, const std::string& Path, TCatalogItemProp* Prop, bool CreateMissing,
                    const std::string& Separator);

// ---- the data module's operations, passed on ----

bool FindProps(TCatalogContext* Context, const std::string& ParentGUID, const std::string& Name,
               TCatalogItemProps* Props, bool InSubtree, int32_t Operator, int32_t Top);
bool LoadPropByGUID(TCatalogContext* Context, const std::string& GUID, TCatalogItemProp* Prop);
bool FindPropByName(TCatalogContext* Context, const std::string& ParentGUID, const std::string& Name,
                    TCatalogItemProp* Prop);
void LoadItemProps(TCatalogContext* Context, const TCatalogItem* Item, TCatalogItemProps* Props, bool IncludeAuto,
                   bool GUIDOnly);
bool FindCategoryByName(TCatalogContext* Context, const std::string& Name, TCatalogItemProps* Props);
bool IsInAutoCatalogFolders(TCatalogContext* Context, const std::string& FileName);
bool LoadCatalogItemByGUID(TCatalogContext* Context, const std::string& GUID, TCatalogItem* Item);
void GetPropDisplayPath(TCatalogContext* Context, const TCatalogItemProp* Prop, const std::string& Separator,
                        std::string& Text, bool InParentheses);
void CollectPropAncestors(TCatalogContext* Context, const TCatalogItemProp* Prop, TStringList* List);
void LoadItemPropsInParent(TCatalogContext* Context, const TCatalogItem* Item, const std::string& ParentGUID,
                           bool IncludeAuto, TCatalogItemProps* Props);
void SetPropsDisplayText(TCatalogContext* Context, TCatalogItemProps* Props, const std::string& Separator,
                         bool InParentheses);
// False for no category.
bool IsPropAssigned(TCatalogContext* Context, const TCatalogItemProp* Prop);
bool CopyPropsToItem(TCatalogContext* Context, const TCatalogItem* From, TCatalogItem* To);
void SetItemInSync(TCatalogContext* Context, TCatalogItem* Item, bool InSync, bool AllVersions);
bool CopyCollectionsToItem(TCatalogContext* Context, const TCatalogItem* From, TCatalogItem* To);
// Stored data of an item or version; false for no item or resource.
bool HasItemData(TCatalogContext* Context, const TCatalogItem* Item, const std::string& DataName);
bool LoadItemData(TCatalogContext* Context, const TCatalogItem* Item, const std::string& DataName,
                  THTMLResource* Resource);
// Stores Resource as the item's datum DataName (its ResourceName becomes DataName).
bool StoreItemData(TCatalogContext* Context, const TCatalogItem* Item, const std::string& DataName,
                   THTMLResource* Resource);
bool StoreXMPIndexValue(TCatalogContext* Context, const TCatalogItem* Item, const TObject* Param);
void GetItemXMPValue(TCatalogContext* Context, const TCatalogItem* Item, const TMacroParam* Param,
                     std::string& Value);

// ---- finding pictures ----

// The file as an item, else (AsMainVersion) the main item of the file as a
// version, else its version row (Item's text then "V"); an item or main
// item found gives way to its version serving PlaceHolder, when it has one.
bool FindAnyCatalogItem(TCatalogContext* Context, const std::string& FileName, TMediumType MediumType,
                        const std::string& MediumName, int32_t MediumSerial,
                        TCatalogVersionPlaceHolderType PlaceHolder, bool AsMainVersion, TCatalogItem* Item);
// FindAnyCatalogItem for Item's file into Found.
bool FindCatalogItem(TCatalogContext* Context, const TCatalogItem* Item, TCatalogItem* Found,
                     TCatalogVersionPlaceHolderType PlaceHolder, bool AsMainVersion);
// The same for an image item's file; false for none or a nameless one.
bool FindImageInCatalog(TCatalogContext* Context, TImageItem* ImageItem, TCatalogItem* Found,
                        TCatalogVersionPlaceHolderType PlaceHolder, bool AsMainVersion);

// The item row of the file, with its categories (Definition) when asked.
bool FindItemByFile(TCatalogContext* Context, const std::string& FileName, TMediumType MediumType,
                    const std::string& MediumName, int32_t MediumSerial, bool LoadDefinition, TCatalogItem* Item);
// The file's version row into Item; false for a blank name.
bool FindVersionOfFile(TCatalogContext* Context, const std::string& FileName, TMediumType MediumType,
                       const std::string& MediumName, int32_t MediumSerial, TCatalogItem* Item);
// The main item of the file as a version into Main.
bool FindMainOfVersionFile(TCatalogContext* Context, const std::string& FileName, TMediumType MediumType,
                           const std::string& MediumName, int32_t MediumSerial, TCatalogItem* Main);
// Item's file is a version.
bool IsVersion(TCatalogContext* Context, const TCatalogItem* Item);
// The main item of Item's file as a version into Main; else Main becomes a
// copy of Item and the result is false.
bool GetMainItem(TCatalogContext* Context, const TCatalogItem* Item, TCatalogItem* Main);
bool LoadItemOrVersionByGUID(TCatalogContext* Context, const std::string& GUID, TCatalogItem* Item);
// The versions of Item's stack (a version's: its main item's) in creation
// order; false for none.
bool GetCatalogItemVersions(TCatalogContext* Context, const TCatalogItem* Item, TCatalogItems* Versions);

// ---- cataloguing ----

// The image's file into Item: its version row (false, though a version
// without thumbnail file takes the image's), its item row, or, with the
// current user's catalog right, a new item (with the image's thumbnail;
// "Uncataloged" in an auto-catalog folder). False without that right, or
// when the new item could not be stored; nothing is written then. Unless
// SkipPhotoDate, an item without photo date takes the image's (not stored).
bool AddImageToCatalog(TCatalogContext* Context, TImageItem* ImageItem, TCatalogItem* Item, bool SkipPhotoDate);
// AddImageToCatalog for a file, read as an image item with its file
// information; no thumbnail is made for it.
bool CatalogFile(TCatalogContext* Context, const std::string& FileName, TCatalogItem* Item, bool SkipPhotoDate);
// Writes Item's row (a version's version row), with its categories when
// asked, in one transaction; false when nothing was written.
bool SaveCatalogItem(TCatalogContext* Context, TCatalogItem* Item, bool WithCategories);
// The item or version row OldGUID takes NewGUID, and the cache files that
// exist follow it, never over another file. False, with nothing changed,
// for a NewGUID that names no cache file (32 hexadecimal digits, or the
// braced form), one another row holds, or no row of OldGUID.
bool ChangeCatalogItemGUID(TCatalogContext* Context, const std::string& OldGUID, const std::string& NewGUID);
void SetCatalogItemInSync(TCatalogContext* Context, TCatalogItem* Item, bool InSync, bool AllVersions);
// The entry of the image's file goes, in one transaction, with its cache
// files: a version row (with AsVersion the result then says whether the
// file had an item row too); an item without versions; an item with
// versions, whose first version takes its place (its GUID, categories and
// collections stay). False when the file has no entry. The image's rating
// is to be read again (-1) in any case.
bool RemoveImageFromCatalog(TCatalogContext* Context, TImageItem* ImageItem, bool AsVersion);
void RemoveFileFromCatalog(TCatalogContext* Context, const std::string& FileName, TMediumType MediumType,
                           bool AsVersion, int32_t MediumSerial, const std::string& MediumName);
// The entry of OldName (an item, or a version row) takes NewName and its
// medium, and its image name when that was the file's name; when NewName
// has an entry of its own, that one gets the old one's categories and
// collections and the old row stays. False when OldName has no entry.
bool RenameCatalogFile(TCatalogContext* Context, const std::string& OldName, TMediumType MediumType,
                       const std::string& NewName, int32_t MediumSerial, const std::string& MediumName);
// Each of an entry's four cache files that exists takes the name made of
// ToGUID, never over another file (which then stays, as does the one that
// was to move). Nothing for GUIDs equal but for case.
void MoveCacheFiles(const std::string& FromGUID, const std::string& ToGUID);

// ---- versions ----

// VersionImage made a version of MainImage's entry (its main item when
// MainImage is a version; catalogued first when it has none).
bool AddImageAsVersion(TCatalogContext* Context, TImageItem* MainImage, TImageItem* VersionImage,
                       TCatalogVersionPlaceHolderTypes PlaceHolders);
// The same for two files that exist, read as image items.
void AddFileAsVersion(TCatalogContext* Context, const std::string& MainFileName, const std::string& VersionFileName,
                      TCatalogVersionPlaceHolderTypes PlaceHolders);
// VersionImage (with its thumbnail) a version of Main, serving
// PlaceHolders; ResultItem, when given, takes the version as stored. False
// for Main's own file (medium and name compared exactly).
bool AddVersionToItem(TCatalogContext* Context, TCatalogItem* Main, TImageItem* VersionImage, TCatalogItem* ResultItem,
                      TCatalogVersionPlaceHolderTypes PlaceHolders);
// Version's file a version of Main (Version then holds its row, its
// thumbnail stream saved as the row's), and Main in "Version Stacks".
bool StoreVersionOf(TCatalogContext* Context, TCatalogItem* Main, TCatalogItem* Version);
// Main takes Version's file and Main's former file becomes a version (into
// Version), in one transaction; the data, packets, index rows and cache
// files of each file follow the file. False for the same file, or when a
// row cannot be written (the objects as they were).
bool PromoteVersion(TCatalogContext* Context, TCatalogItem* Main, TCatalogItem* Version);

}  // namespace catalog
}  // namespace trovisk
