// The queries the catalog operations run, over the tables and views of the
// catalog's schema. Values travel only as the named parameters.
#include "catalog/ztDataModule.h"

namespace trovisk {

// A file is identified by all four values together: the same name on a medium with another serial
// is another file. The macro is pasted between string literals, so it brings no WHERE of its own,
// and each query using it needs all four parameters, which OpenByFile sets.
#define ZT_FILE_MATCH                                                                                       \
  "FileName = :AFileName AND MediumType = :AMediumType AND MediumName = :AMediumName AND MediumSerial = " \
  ":AMediumSerial"

const TZTIQuery TZTDM::dsFilesName{"dsFilesName", "SELECT * FROM v_CatalogItem WHERE " ZT_FILE_MATCH, "ztCatalogItem"};
const TZTIQuery TZTDM::dsFilesGUID{"dsFilesGUID", "SELECT * FROM v_CatalogItem WHERE GUID = :AGUID", "ztCatalogItem"};
const TZTIQuery TZTDM::dsFileVersion{"dsFileVersion", "SELECT * FROM v_ImageVersion WHERE " ZT_FILE_MATCH,
                                     "ztImageVersion"};
// Oldest version first.
const TZTIQuery TZTDM::dsFileVersions{
    "dsFileVersions", "SELECT * FROM v_ImageVersion WHERE MainImageGUID = :AMainImageGUID ORDER BY DateCreated",
    "ztImageVersion"};
// Goes from a version's file to the item it is a version of. Only v_CatalogItem's columns are
// selected, so the row reads as a catalog item; the inner join gives no row when the main item is
// absent.
const TZTIQuery TZTDM::dsFileMainVersion{
    "dsFileMainVersion",
    "SELECT v_CatalogItem.* FROM v_ImageVersion INNER JOIN v_CatalogItem ON v_ImageVersion.MainImageGUID = "
    "v_CatalogItem.GUID WHERE v_ImageVersion.FileName = :AFileName AND v_ImageVersion.MediumType = :AMediumType "
    "AND v_ImageVersion.MediumName = :AMediumName AND v_ImageVersion.MediumSerial = :AMediumSerial",
    "ztCatalogItem"};
// The parameter is spelled AGuid here but AGUID in the other queries by GUID; SQLite tells
// parameter names apart by case.
const TZTIQuery TZTDM::dsFileVersionGUID{"dsFileVersionGUID", "SELECT * FROM v_ImageVersion WHERE GUID = :AGuid",
                                         "ztImageVersion"};
// GUID in this table is the category's, as the joins to ztProp below show, so it repeats for each
// item in the category. It takes both columns to name one row.
const TZTIQuery TZTDM::dsItemDefItem{"dsItemDefItem",
                                     "SELECT * FROM ztCatalogItemDefinition WHERE CatalogItemGUID = :AItemGUID",
                                     "ztCatalogItemDefinition", "GUID,CatalogItemGUID"};
const TZTIQuery TZTDM::dsItemDefItemProp{
    "dsItemDefItemProp",
    "SELECT * FROM ztCatalogItemDefinition WHERE GUID = :APropGUID AND CatalogItemGUID = :AItemGUID",
    "ztCatalogItemDefinition", "GUID,CatalogItemGUID"};
// ANoPropValue is the one PropValue to leave out. Rows whose PropValue is Null drop out too,
// because a comparison with Null is never true in SQL.
const TZTIQuery TZTDM::dsItemDefProps{
    "dsItemDefProps",
    "SELECT ztProp.* FROM ztProp INNER JOIN ztCatalogItemDefinition ON ztCatalogItemDefinition.GUID = ztProp.GUID "
    "WHERE ztCatalogItemDefinition.CatalogItemGUID = :AItemGUID AND ztProp.PropValue <> :ANoPropValue",
    "ztProp"};
// Finds direct children of AParentGUID only; categories deeper down need a query for each level.
const TZTIQuery TZTDM::dsItemDefPropsInParent{
    "dsItemDefPropsInParent",
    "SELECT ztProp.* FROM ztProp INNER JOIN ztCatalogItemDefinition ON ztCatalogItemDefinition.GUID = ztProp.GUID "
    "WHERE ztCatalogItemDefinition.CatalogItemGUID = :AItemGUID AND ztProp.PropValue <> :ANoPropValue AND "
    "ztProp.ParentGUID = :AParentGUID",
    "ztProp"};
// Unlike the two queries above, the excluded value is fixed in the text. A count gives one row
// even when nothing matches, so test NrCount and not Eof.
const TZTIQuery TZTDM::dsFileIsPropped{
    "dsFileIsPropped",
    "SELECT Count(1) AS NrCount FROM ztCatalogItemDefinition INNER JOIN ztProp ON ztProp.GUID = "
    "ztCatalogItemDefinition.GUID WHERE ztCatalogItemDefinition.CatalogItemGUID = :AItemGUID AND ztProp.PropValue "
    "<> 'A'",
    ""};
const TZTIQuery TZTDM::dsPropGUID{"dsPropGUID", "SELECT * FROM ztProp WHERE GUID = :AGUID", "ztProp"};
// Looks among the children of one parent, whereas dsPropName's neighbour below searches the whole
// tree and can return several rows for one name.
const TZTIQuery TZTDM::dsPropName{"dsPropName",
                                  "SELECT * FROM ztProp WHERE ParentGUID = :AParentGUID AND PropName = :AName", "ztProp"};
const TZTIQuery TZTDM::dsPropNamed{"dsPropNamed", "SELECT * FROM ztProp WHERE PropName = :AName", "ztProp"};
const TZTIQuery TZTDM::dsPropParentGUID{
    "dsPropParentGUID", "SELECT * FROM ztProp WHERE ParentGUID = :AParentGUID ORDER BY PropName", "ztProp"};
// Despite its name this reads ztPropCategory, not ztProp.
const TZTIQuery TZTDM::dsProps{"dsProps", "SELECT * FROM ztPropCategory WHERE GUID = :AGUID", "ztPropCategory"};
// In ztImageCollectionItem, GUID is the collection's and ItemGUID the member's; mixing them up
// gives an empty result, not an error.
const TZTIQuery TZTDM::dsItemCollections{
    "dsItemCollections",
    "SELECT ztImageCollection.* FROM ztImageCollection INNER JOIN ztImageCollectionItem ON "
    "ztImageCollectionItem.GUID = ztImageCollection.GUID WHERE ztImageCollectionItem.ItemGUID = :AItemGUID",
    "ztImageCollection"};
const TZTIQuery TZTDM::dsImageCollectionItem{
    "dsImageCollectionItem", "SELECT * FROM ztImageCollectionItem WHERE GUID = :ACollGUID AND ItemGUID = :AItemGUID",
    "ztImageCollectionItem", "GUID,ItemGUID"};
// HotItem comes from the membership row and is added to the item's own columns, so the same item
// can be hot in one collection and not in another.
const TZTIQuery TZTDM::dsCollectionHotItems{
    "dsCollectionHotItems",
    "SELECT v_CatalogItem.*, ztImageCollectionItem.HotItem FROM ztImageCollectionItem INNER JOIN v_CatalogItem ON "
    "v_CatalogItem.GUID = ztImageCollectionItem.ItemGUID WHERE ztImageCollectionItem.GUID = :ACollGUID AND "
    "ztImageCollectionItem.HotItem = 1",
    ""};
const TZTIQuery TZTDM::dsItemNamedData{
    "dsItemNamedData", "SELECT * FROM ztImageData WHERE ImageGUID = :AImageGUID AND DataName = :ADataName",
    "ztImageData"};
const TZTIQuery TZTDM::dsAllUsers{"dsAllUsers", "SELECT * FROM ztUser", "ztUser"};
const TZTIQuery TZTDM::dsUser{"dsUser", "SELECT * FROM ztUser WHERE GUID = :AGUID", "ztUser"};
// There is no WHERE because the table is treated as a single row; the upgrade steps update it
// without one as well.
const TZTIQuery TZTDM::dsVersionNr{"dsVersionNr", "SELECT VersionNr FROM ztVersionInfo", "ztVersionInfo", "VersionNr"};

#undef ZT_FILE_MATCH

}  // namespace trovisk
