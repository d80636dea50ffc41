// The upgrade chain's steps, from the four tables of the empty template to
// the schema of CatalogSchema.sql. Each row is one statement of one step;
// kIgnored and the group numbers say which failures the step survives.
//
// SQLite differs from the engine the steps were first written for, and the
// rows say it thus:
// - an index name is one for the whole file: the first medium table's GUID
//   index is ztMediumInfo_idxGUID, as idxGUID is the collection table's;
// - DROP INDEX names the index alone;
// - a relation is a REFERENCES clause with cascading updates and deletes,
//   in the CREATE TABLE or the ADD COLUMN of its step; a column added with
//   one has no default (SQLite refuses any other with foreign keys on);
// - ADD COLUMN takes no default of "now" and changes no column: those steps
//   make the table again (AddColumnsByRebuild, RebuildTable);
// - an update over a join is a correlated subquery (2666), "no such row" is
//   NOT EXISTS (2708), and the file-name length of 2699 is computed by the
//   program's function trovisk_file_name_length.

#include "catalog/ztDataModuleSteps.h"

#include <array>

namespace trovisk::catalog_steps {

namespace {

// Local time as a day count with the time of day as its fraction: 0 falls at midnight on
// 1899-12-30, so midnight on 2000-01-01, Julian day 2451544.5, gives 36526 and 06:00 that day
// gives 36526.25. The outer parentheses are needed, as SQLite takes an expression for a DEFAULT in
// parentheses alone. As a default it is worked out anew at each insert; in the UPDATE of 2654 the
// whole statement sees one moment, so the rows get the same value.
#define NOW "(julianday('now','localtime')-2415018.5)"
// Goes straight after "REFERENCES table (GUID)", hence the leading space. Deleting a parent row
// deletes its children, and theirs in turn: a user's row takes the user's items along, and these
// take their versions, comments and cards. SQLite does this only while foreign keys are enforced
// on the connection. It then also treats DROP TABLE as a delete of the rows, so a new step must
// not simply drop a table that others refer to.
#define CASCADE " ON UPDATE CASCADE ON DELETE CASCADE"
// The first column of most keyed tables. NOT NULL is written out because SQLite lets NULL into a
// primary key that is not an INTEGER one. With NOCASE, two GUIDs that differ just in the case of
// their letters are the same key, so the second insert fails. Columns that hold such a GUID carry
// NOCASE too, so that joins and look-ups from either side compare alike.
#define KEY "GUID TEXT NOT NULL PRIMARY KEY COLLATE NOCASE"
// Follows a column's name, as in "UserGUID" TO_USER("ztComment_User"); the argument must be a
// string literal, since the pieces are joined by the compiler, and it becomes the constraint's
// name. The column may be NULL, which refers to no user and passes the foreign key check. That is
// also what existing rows hold after an ADD COLUMN with it. Tables that need a user in each row,
// such as ztImageBoxUsage and ztUserProp, write the column out with NOT NULL instead.
#define TO_USER(name) " TEXT COLLATE NOCASE CONSTRAINT " name " REFERENCES ztUser (GUID)" CASCADE
// The same for a column that points at an item, whatever the column is called: MainImageGUID,
// ImageGUID, ItemGUID or CatalogItemGUID. Deleting the item removes the rows that point at it,
// while a row with NULL here belongs to no item and stays. A value that matches no item is refused
// once the relation is enforced.
#define TO_ITEM(name) " TEXT COLLATE NOCASE CONSTRAINT " name " REFERENCES ztCatalogItem (GUID)" CASCADE

// The counts the item and version views carry.
#define VERSION_COUNT(main) \
  "(SELECT count(*) FROM ztImageVersion AS s WHERE s.MainImageGUID = " main ") AS ztVersionCount"
// Counts an item's definitions whose ztProp row exists and has a PropValue other than 'A'. IS NOT
// matters: a NULL PropValue is counted, where <> would drop it. An item with three definitions
// whose values are 'A', 'B' and NULL gets 2. The argument must name the outer table as well, as in
// "ztCatalogItem.GUID": a bare GUID would be ambiguous between d and p.
#define PROP_COUNT(item)                                                                     \
  "(SELECT count(*) FROM ztCatalogItemDefinition AS d JOIN ztProp AS p ON p.GUID = d.GUID " \
  "WHERE d.CatalogItemGUID = " item " AND p.PropValue IS NOT 'A') AS ztPropCount"

// SQLite keeps a view as its text, so ztCatalogItem.* also covers columns that later steps add to
// the table. The album views count on this: they read ztInSync, added by 2692, through this view,
// which is not made again until 2702. The added columns come before the three computed ones and
// shift their positions, so readers should go by name. ztMainVersion is 0 here and 1 for a
// version's row.
constexpr const char* kCatalogItemView2671 =
    "CREATE VIEW v_CatalogItem AS SELECT ztCatalogItem.*, " VERSION_COUNT("ztCatalogItem.GUID") ", "
    "0 AS ztMainVersion, " PROP_COUNT("ztCatalogItem.GUID") " FROM ztCatalogItem";
// Used from 2702 on. MainGUID repeats the item's own GUID, so a reader can take the owning item
// from the same column as in the version view, where GUID and MainGUID differ. Steps 2703 to 2705
// drop the view and make it from this same text. SQLite resolves the views that read from it when
// they are queried, so it may be dropped before them.
constexpr const char* kCatalogItemView =
    "CREATE VIEW v_CatalogItem AS SELECT ztCatalogItem.*, " VERSION_COUNT("ztCatalogItem.GUID") ", "
    "0 AS ztMainVersion, ztCatalogItem.GUID AS MainGUID, " PROP_COUNT("ztCatalogItem.GUID") " FROM ztCatalogItem";

// The join takes no column from ztCatalogItem and serves as a filter: a version whose
// MainImageGUID is NULL, or matches no item, is left out. The leading space separates it from the
// alias that PROP_COUNT ends with.
#define IMAGE_VERSION_FROM " FROM ztImageVersion JOIN ztCatalogItem ON ztCatalogItem.GUID = ztImageVersion.MainImageGUID"
// The properties are counted for the main item, because ztCatalogItemDefinition links them to
// items and not to versions. ztVersionCount is the constant 0 in this form, whatever number of
// versions the item has. It holds from 2672 until 2704 replaces it.
constexpr const char* kImageVersionView2672 =
    "CREATE VIEW v_ImageVersion AS SELECT ztImageVersion.*, 0 AS ztVersionCount, 1 AS ztMainVersion, "
    PROP_COUNT("ztImageVersion.MainImageGUID") IMAGE_VERSION_FROM;
// Here ztVersionCount is the number of versions of the main item, the row itself included: an item
// with three versions has three rows in this view, and each shows 3. The column names and their
// order are those of the earlier form, so only the value changes for a reader.
constexpr const char* kImageVersionView =
    "CREATE VIEW v_ImageVersion AS SELECT ztImageVersion.*, " VERSION_COUNT("ztImageVersion.MainImageGUID") ", "
    "1 AS ztMainVersion, " PROP_COUNT("ztImageVersion.MainImageGUID") IMAGE_VERSION_FROM;

// An item's row, or the row of its album-display version in its place.
#define PICK(item, version) "CASE WHEN v.GUID IS NULL THEN c." item " ELSE v." version " END AS "
// The choice is made once for the whole row, on v.GUID, which is never NULL in a real
// ztImageVersion row. A version's NULL rating or label therefore shows as NULL and is not filled
// in from the item. Item {A} with album version {B} gives MainGUID {A}, GUID {B}, the version's
// name and file, but the item's user, counts and description; UDF1 to UDF5 are then empty strings.
// The text ends without a comma, so each further piece must begin with one.
#define ALBUM_HEAD                                                                                                 \
  "CREATE VIEW v_CatalogItemAlbumVersion AS SELECT c.GUID AS MainGUID, " PICK("GUID", "GUID") "GUID, "            \
  PICK("FileName", "FileName") "FileName, " PICK("DateTimeStamp", "DateCreated") "DateTimeStamp, "                 \
  PICK("MediumType", "MediumType") "MediumType, " PICK("MediumName", "MediumName") "MediumName, "                  \
  PICK("MediumSerial", "MediumSerial") "MediumSerial, " PICK("Rating", "Rating") "Rating, "                        \
  PICK("ztLabel", "ztLabel") "ztLabel, c.UserGUID AS UserGUID, c.ztVersionCount AS ztVersionCount, "              \
  "CASE WHEN v.GUID IS NULL THEN 0 ELSE 1 END AS ztMainVersion, c.ztPropCount AS ztPropCount, "                  \
  PICK("FileSize", "FileSize") "FileSize, " PICK("FileStamp", "FileStamp") "FileStamp, "                          \
  PICK("ImageName", "VersionName") "ImageName, c.ImageDescription AS ImageDescription, "                          \
  "CASE WHEN v.GUID IS NULL THEN c.UDF1 ELSE '' END AS UDF1, CASE WHEN v.GUID IS NULL THEN c.UDF2 ELSE '' END AS UDF2, " \
  "CASE WHEN v.GUID IS NULL THEN c.UDF3 ELSE '' END AS UDF3, CASE WHEN v.GUID IS NULL THEN c.UDF4 ELSE '' END AS UDF4, " \
  "CASE WHEN v.GUID IS NULL THEN c.UDF5 ELSE '' END AS UDF5"
// PICK's arguments are the item's column and the version's column, and its text ends in "AS ", so
// the alias follows it: this gives "CASE WHEN v.GUID IS NULL THEN c.ztInSync ELSE v.ztInSync END
// AS ztInSync". Both tables get the column in 2692, hence its first use in 2694. The item's side
// arrives through v_CatalogItem.
#define ALBUM_IN_SYNC ", " PICK("ztInSync", "ztInSync") "ztInSync"
// Needs the ztBookmark columns that 2697 adds to both tables, so a view with this piece must not
// be made before 2698.
#define ALBUM_BOOKMARK ", " PICK("ztBookmark", "ztBookmark") "ztBookmark"
// The two sides have different names, since ztImageVersion has no ztCreated: a version gives its
// DateCreated, the value that also stands in DateTimeStamp. An item gives the ztCreated added in
// 2623, which may differ from its DateTimeStamp.
#define ALBUM_CREATED ", " PICK("ztCreated", "DateCreated") "ztCreated"
// The stored length from 2699, not one worked out on reading. That step fills both tables with
// trovisk_file_name_length, which must be registered on the connection before the step runs, or
// its UPDATE fails and the step is rolled back.
#define ALBUM_NAME_LEN ", " PICK("ztFileNameLen", "ztFileNameLen") "ztFileNameLen"
// The placeholder test stands in the ON clause so that an item with no such version keeps its row,
// with v all NULL; in a WHERE it would drop those items. LIKE finds the word anywhere in the text,
// so a ztPlaceHolder may hold more than one word; NULL and the 'phtNone' that 2659 writes do not
// match. An item with two matching versions gives two rows, as nothing here limits it to one.
#define ALBUM_FROM                                                                   \
  " FROM v_CatalogItem AS c LEFT JOIN ztImageVersion AS v ON v.MainImageGUID = c.GUID " \
  "AND v.ztPlaceHolder LIKE '%phtAlbumDisplay%'"
// Made in 2682 and again in 2683, where the DROP may fail but the CREATE may not. It reads columns
// from four earlier steps: FileSize and FileStamp of versions (2614), ztPlaceHolder (2659), the
// versions' Rating (2666) and ztLabel (2667).
constexpr const char* kAlbumView2682 = ALBUM_HEAD ALBUM_FROM;
// Used by 2694 and 2695. SQLite does not check a view's columns at CREATE VIEW, so a view made
// before its columns exist would pass its step and fail when it is first read. When adding a
// column to a view, put the ALTER TABLE in an earlier row.
constexpr const char* kAlbumView2694 = ALBUM_HEAD ALBUM_IN_SYNC ALBUM_FROM;
// Lives from 2698 to 2700. The text must stay as it is even though later forms replace it: a
// catalog that stops at one of these steps has this view, and the forms are built from shared
// pieces, so an edit to ALBUM_HEAD changes each of them.
constexpr const char* kAlbumView2698 = ALBUM_HEAD ALBUM_IN_SYNC ALBUM_BOOKMARK ALBUM_FROM;
// Used by 2700, 2701 and 2702 alike. The last two make the same view again beside the other views
// they change.
constexpr const char* kAlbumView2700 = ALBUM_HEAD ALBUM_IN_SYNC ALBUM_BOOKMARK ALBUM_NAME_LEN ALBUM_FROM;
// ztCreated goes in before ztFileNameLen, not at the end. ALBUM_HEAD has 22 columns, so ztInSync
// is the 23rd and ztBookmark the 24th, and ztFileNameLen moves from the 25th place to the 26th.
// Code that reads the view by position would notice; code that reads it by name would not.
constexpr const char* kAlbumView2703 =
    ALBUM_HEAD ALBUM_IN_SYNC ALBUM_BOOKMARK ALBUM_CREATED ALBUM_NAME_LEN ALBUM_FROM;
// The view that 2704 and 2705 leave behind. ztPlaceHolder is taken from v without PICK, so it is
// NULL in the rows where the item stands for itself and holds the matching text where a version
// took its place.
constexpr const char* kAlbumView = ALBUM_HEAD ALBUM_IN_SYNC ALBUM_BOOKMARK ALBUM_CREATED ALBUM_NAME_LEN
    ", v.ztPlaceHolder AS ztPlaceHolder" ALBUM_FROM;

// A version shaped as a catalog item.
#define VERSION_HEAD "CREATE VIEW v_CatalogItemVersion AS SELECT v.GUID AS GUID, "
// Continues a SELECT list that already ends in a comma and ends without one, so what follows must
// begin with a comma or with FROM. From FileName to UDF5 the names and their order match the album
// view's. The version's own file, medium, rating and label are used; the user, the counts and the
// description come from the item. The UDF columns are empty strings, not NULL, so comparisons with
// '' hold.
#define VERSION_BODY                                                                                             \
  "v.FileName AS FileName, v.DateCreated AS DateTimeStamp, v.MediumType AS MediumType, "                         \
  "v.MediumName AS MediumName, v.MediumSerial AS MediumSerial, v.Rating AS Rating, v.ztLabel AS ztLabel, "       \
  "c.UserGUID AS UserGUID, c.ztVersionCount AS ztVersionCount, 1 AS ztMainVersion, c.ztPropCount AS ztPropCount, " \
  "v.FileSize AS FileSize, v.FileStamp AS FileStamp, v.VersionName AS ImageName, "                               \
  "c.ImageDescription AS ImageDescription, '' AS UDF1, '' AS UDF2, '' AS UDF3, '' AS UDF4, '' AS UDF5"
// Joins the view v_CatalogItem and not the table, because ztVersionCount and ztPropCount exist in
// the view alone. As an inner join it leaves out a version with no item. A change to those two
// column names in the item view breaks this one when it is read.
#define VERSION_FROM " FROM ztImageVersion AS v JOIN v_CatalogItem AS c ON c.GUID = v.MainImageGUID"
// The first form, in place from 2691 until 2694. Its GUID is the version's own and nothing in the
// row tells which item it belongs to; MainGUID comes with 2701.
constexpr const char* kVersionView2691 = VERSION_HEAD VERSION_BODY VERSION_FROM;
// The v. prefix is needed, since v_CatalogItem has a ztInSync as well and a bare name would be
// ambiguous. No CASE is needed as in the album view, because here each row is a version.
constexpr const char* kVersionView2694 = VERSION_HEAD VERSION_BODY ", v.ztInSync AS ztInSync" VERSION_FROM;
// Made in 2698, one step after 2697 has added ztBookmark to ztImageVersion and set it to 0 in the
// rows already there.
constexpr const char* kVersionView2698 =
    VERSION_HEAD VERSION_BODY ", v.ztInSync AS ztInSync, v.ztBookmark AS ztBookmark" VERSION_FROM;
// Made in 2700, after 2699 has filled ztFileNameLen. The new column goes at the end, so the
// positions of the older ones stay.
constexpr const char* kVersionView2700 = VERSION_HEAD VERSION_BODY
    ", v.ztInSync AS ztInSync, v.ztBookmark AS ztBookmark, v.ztFileNameLen AS ztFileNameLen" VERSION_FROM;
// Made in 2701 and, unchanged, in 2702 to 2705. MainGUID is the item's GUID and stands second,
// after GUID, while the album view has MainGUID first and GUID second. A UNION of the two views,
// which pairs columns by position, must therefore list its columns by name.
constexpr const char* kVersionView = VERSION_HEAD "v.MainImageGUID AS MainGUID, " VERSION_BODY
    ", v.ztInSync AS ztInSync, v.ztBookmark AS ztBookmark, v.ztFileNameLen AS ztFileNameLen" VERSION_FROM;

// The same file name may occur on two media, but not twice on one with the same type, name and
// serial. MediumSerial is part of the key, so 2308 must add the column before 2400 first uses this
// text. Rows with a NULL in one of the four columns do not clash, as SQLite holds NULLs in a
// unique index to be distinct. 2404 and 2405 try it again and survive its failure; 2406 moves to
// the name ztCatalogItem_idxFileName over the same columns.
constexpr const char* kFileNameIndex =
    "CREATE UNIQUE INDEX idxFileName ON ztCatalogItem (FileName, MediumType, MediumName, MediumSerial)";

using enum TStepKind;

// A row whose text is one complete SQL statement without parameters. The fourth field stays null,
// because a table's name is needed just by the rebuild kinds, whose last field is a column list
// and not a statement; those rows are written out in full. Commas inside the SQL do no harm to the
// macro, as they lie within string literals or a nested macro's parentheses.
#define S(version, group, sql) {version, group, Sql, nullptr, sql}
// For statements that contain the parameter :AGUID; a row that has it must use this macro and not
// S. In 2402 the InsertAdministrator row has to come before the UPDATE that sets each item's
// UserGUID to that GUID, since the new relation to ztUser refuses a user who does not exist yet.
#define A(version, group, sql) {version, group, SqlWithAdministrator, nullptr, sql}

// Keep the rows in ascending version order and in working order within a version: tables before
// their indexes and relations, columns before the statements that fill them. No row writes a later
// number into ztVersionInfo; 2300 merely inserts the first one. 2658, 2674, 2675, 2678, 2681,
// 2684, 2690, 2693 and 2709 have no rows, though StepVersions lists them. Catalogs already past a
// step never run it again, so a schema change belongs in a new step, not in an old row. In 2407
// the division by 24.0 turns hours into a part of a day: 6 hours become 0.25.
constexpr TStepStatement kStatements[] = {
    S(2300, kMust, "CREATE TABLE ztVersionInfo (VersionNr REAL)"),
    S(2300, kMust, "INSERT INTO ztVersionInfo (VersionNr) VALUES (2300)"),
    S(2300, kMust,
      "CREATE TABLE ztCollectionInfo (GUID TEXT COLLATE NOCASE, CollectionSource TEXT, CollectionName TEXT, "
      "CollectionDescription TEXT, CollectionHotItemGUID TEXT COLLATE NOCASE, LastSort TEXT, ViewStyle TEXT)"),
    S(2300, kMust, "CREATE UNIQUE INDEX idxGUID ON ztCollectionInfo (GUID)"),
    S(2300, kMust, "CREATE UNIQUE INDEX idxSource ON ztCollectionInfo (CollectionSource)"),

    S(2308, kMust, "CREATE TABLE ztMediumInfo (GUID TEXT COLLATE NOCASE, MediumName TEXT, MediumSerial REAL)"),
    S(2308, kMust, "CREATE UNIQUE INDEX ztMediumInfo_idxGUID ON ztMediumInfo (GUID)"),
    S(2308, kMust, "CREATE UNIQUE INDEX idxMediumName ON ztMediumInfo (MediumName)"),
    S(2308, kMust, "ALTER TABLE ztCatalogItem ADD COLUMN MediumSerial REAL DEFAULT 0"),
    S(2308, kMust, "UPDATE ztCatalogItem SET MediumSerial = 0"),

    S(2400, kMust, "DROP INDEX idxlFileName"),
    S(2400, kMust, kFileNameIndex),

    S(2401, kMust, "CREATE TABLE ztTempList (ClassGUID TEXT COLLATE NOCASE, GUID TEXT COLLATE NOCASE)"),
    S(2401, kMust, "CREATE UNIQUE INDEX ztTempList_CLASSGUID_GUID ON ztTempList (ClassGUID, GUID)"),
    S(2401, kMust, "CREATE INDEX ztTempList_CLASSGUID ON ztTempList (ClassGUID)"),
    S(2401, kMust, "CREATE INDEX ztTempList_GUID ON ztTempList (GUID)"),

    S(2402, kMust,
      "CREATE TABLE ztUser (" KEY ", ztUserName TEXT, ztPassword TEXT, FullUserName TEXT, DefaultShare TEXT)"),
    S(2402, kMust,
      "CREATE TABLE ztImageBox (" KEY ", ShareName TEXT, ztProtected REAL, ztPassword TEXT, BoxName TEXT)"),
    S(2402, kMust,
      "CREATE TABLE ztImageBoxUsage (BoxGUID TEXT NOT NULL COLLATE NOCASE CONSTRAINT BoxUsage_Box REFERENCES "
      "ztImageBox (GUID)" CASCADE ", UserGUID TEXT NOT NULL COLLATE NOCASE CONSTRAINT BoxUsage_User REFERENCES "
      "ztUser (GUID)" CASCADE ", PRIMARY KEY (BoxGUID, UserGUID))"),
    S(2402, kMust, "ALTER TABLE ztCatalogItem ADD COLUMN UserGUID" TO_USER("CatalogItem_User")),
    S(2402, kMust, "CREATE INDEX ztCatalogItem_UserGUID ON ztCatalogItem (UserGUID)"),
    S(2402, kMust, "CREATE INDEX ztImageBoxUsage_BoxGUID ON ztImageBoxUsage (BoxGUID)"),
    S(2402, kMust, "CREATE INDEX ztImageBoxUsage_UserGUID ON ztImageBoxUsage (UserGUID)"),
    {2402, kMust, InsertAdministrator, nullptr, nullptr},
    A(2402, kMust, "UPDATE ztCatalogItem SET UserGUID = :AGUID"),

    S(2403, kMust, "CREATE INDEX ztProp_GUID_VALUE ON ztProp (GUID, PropValue)"),

    S(2404, kMust,
      "CREATE TABLE ztImageVersion (" KEY ", MainImageGUID" TO_ITEM("CatalogItem_Version") ", DateCreated DATETIME, "
      "VersionName TEXT, FileName TEXT, MediumType TEXT, MediumName TEXT, MediumSerial REAL)"),
    S(2404, kIgnored, "DROP INDEX idxFileName"),
    S(2404, kIgnored, kFileNameIndex),
    S(2404, kMust,
      "CREATE UNIQUE INDEX ztImageVersion_FileName ON ztImageVersion (FileName, MediumType, MediumName, "
      "MediumSerial)"),
    S(2404, kMust, "CREATE INDEX ztImageVersion_MainImageGUID ON ztImageVersion (MainImageGUID)"),

    S(2405, kIgnored, "DROP INDEX idxFileName"),
    S(2405, kIgnored, kFileNameIndex),

    S(2406, kIgnored, "DROP INDEX idxFileName"),
    S(2406, kIgnored, "DROP INDEX ztCatalogItem_idxFileName"),
    S(2406, kIgnored,
      "CREATE UNIQUE INDEX ztCatalogItem_idxFileName ON ztCatalogItem (FileName, MediumType, MediumName, "
      "MediumSerial)"),

    {2407, kIgnored, SqlWithTimeZone, nullptr, "UPDATE ztCatalogItem SET FileStamp = FileStamp - :AOffset / 24.0"},

    S(2408, 1, "ALTER TABLE ztUser ADD COLUMN CatalogOwner REAL DEFAULT 0"),
    S(2408, 1, "UPDATE ztUser SET CatalogOwner = 1"),

    S(2500, 1,
      "CREATE TABLE ztImageIPTC (" KEY ", ImageGUID" TO_ITEM("CatalogItem_IPTC") ", IPTC_TagName TEXT DEFAULT '', "
      "IPTC_TagValue TEXT DEFAULT '', IPTC_MaxSize REAL DEFAULT 0, IPTC_Description TEXT DEFAULT '')"),
    S(2500, 1, "CREATE INDEX ztImageIPTC_idxImageGuid ON ztImageIPTC (ImageGUID)"),
    S(2500, 1, "CREATE UNIQUE INDEX ztImageIPTC_idxIptcImageGUID_Tag ON ztImageIPTC (ImageGUID, IPTC_TagName)"),

    S(2501, 1, "ALTER TABLE ztUser ADD COLUMN UserOwner REAL DEFAULT 0"),
    A(2501, 1, "UPDATE ztUser SET CatalogOwner = 1000, UserOwner = 1000 WHERE GUID = :AGUID"),

    S(2502, 1, "ALTER TABLE ztUser ADD COLUMN ImageOwner REAL DEFAULT 0"),
    A(2502, 2, "UPDATE ztUser SET CatalogOwner = 1000, UserOwner = 1000, ImageOwner = 1000 WHERE GUID = :AGUID"),
    A(2502, 2, "UPDATE ztUser SET ImageOwner = 100 WHERE GUID <> :AGUID"),

    S(2503, kIgnored, "CREATE INDEX ztCatalogItem_idxMedium ON ztCatalogItem (MediumType, MediumName, MediumSerial)"),

    S(2510, 1,
      "CREATE TABLE ztUserProp (GUID TEXT NOT NULL COLLATE NOCASE CONSTRAINT ztUserProp_Prop REFERENCES ztProp "
      "(GUID)" CASCADE ", UserGUID TEXT NOT NULL COLLATE NOCASE CONSTRAINT ztUserProp_User REFERENCES ztUser "
      "(GUID)" CASCADE ", ExpirationDate DATETIME)"),
    S(2510, 1, "CREATE INDEX ztUserProp_idxGuid ON ztUserProp (GUID)"),
    S(2510, 1, "CREATE INDEX ztUserProp_idxUserGuid ON ztUserProp (UserGUID)"),
    S(2510, 1, "CREATE UNIQUE INDEX ztUserProp_idxGuidUserGuid ON ztUserProp (GUID, UserGUID)"),

    S(2511, 1,
      "CREATE TABLE ztSyncImageIPTC (" KEY ", ImageGUID TEXT COLLATE NOCASE, IPTC_TagName TEXT DEFAULT '', "
      "IPTC_TagValue TEXT DEFAULT '')"),
    S(2511, 1, "CREATE INDEX ztSyncImageIPTC_idxImageGuid ON ztSyncImageIPTC (ImageGUID)"),

    S(2512, kIgnored, "ALTER TABLE ztSyncImageIPTC ADD COLUMN RequestMoment DATETIME"),

    S(2613, 1, "ALTER TABLE ztCatalogItem ADD COLUMN AutoCataloged REAL DEFAULT 0"),
    S(2613, 1, "CREATE INDEX ztCatalogItem_AutoCatalog ON ztCatalogItem (AutoCataloged)"),

    S(2614, 1, "ALTER TABLE ztImageVersion ADD COLUMN FileSize REAL DEFAULT 0"),
    S(2614, 1, "ALTER TABLE ztImageVersion ADD COLUMN FileStamp DATETIME"),

    S(2615, 1,
      "CREATE TABLE ztImageModel (" KEY ", ModelName TEXT DEFAULT '', LastUsedTemplate TEXT, LastUsedFTPDir TEXT, "
      "LastUsedTargetDir TEXT)"),
    S(2615, 1,
      "CREATE TABLE ztImageGallery (" KEY ", ModelGUID TEXT COLLATE NOCASE CONSTRAINT ImageGallery_Model REFERENCES "
      "ztImageModel (GUID)" CASCADE ", GalleryName TEXT DEFAULT '', LastUsedTemplate TEXT, LastUsedFTPDir TEXT, "
      "LastUsedTargetDir TEXT, LastOpenState REAL DEFAULT 1)"),
    S(2615, 1,
      "CREATE TABLE ztImageCollection (" KEY ", ParentGUID TEXT COLLATE NOCASE, CollectionName TEXT DEFAULT '', "
      "CollectionDescription TEXT, CollectionSource TEXT, Locked REAL DEFAULT 0, Remark TEXT, UDF1 TEXT, UDF2 TEXT, "
      "UDF3 TEXT, UDF4 TEXT, UDF5 TEXT, LastUsedTemplate TEXT, LastUsedFTPDir TEXT, LastUsedTargetDir TEXT)"),
    S(2615, 1,
      "CREATE TABLE ztImageCollectionItem (GUID TEXT COLLATE NOCASE CONSTRAINT ztCollectionItem_Coll REFERENCES "
      "ztImageCollection (GUID)" CASCADE ", ItemGUID" TO_ITEM("ztCollectionItem_Item") ")"),
    S(2615, 1, "CREATE INDEX idxImageCollectionParent ON ztImageCollection (ParentGUID)"),
    S(2615, 1,
      "CREATE UNIQUE INDEX ztImageCollectionItem_idxGuidItemGuid ON ztImageCollectionItem (GUID, ItemGUID)"),

    S(2616, 1,
      "ALTER TABLE ztImageCollection ADD COLUMN GalleryGUID TEXT COLLATE NOCASE CONSTRAINT ImageCollection_Gallery "
      "REFERENCES ztImageGallery (GUID)" CASCADE),

    S(2617, 1, "ALTER TABLE ztImageCollection ADD COLUMN GalleryOrder REAL DEFAULT 0"),
    S(2617, 1, "CREATE INDEX idxImageCollectionGallOrder ON ztImageCollection (GalleryGUID, GalleryOrder)"),
    S(2617, 1, "ALTER TABLE ztImageCollection ADD COLUMN ParentOrder REAL DEFAULT 0"),
    S(2617, 1, "CREATE INDEX idxImageCollectionParentOrder ON ztImageCollection (ParentGUID, ParentOrder)"),
    S(2617, 1, "ALTER TABLE ztImageGallery ADD COLUMN ModelOrder REAL DEFAULT 0"),
    S(2617, 1, "CREATE INDEX idxImageGalleryModelOrder ON ztImageGallery (ModelGUID, ModelOrder)"),
    S(2617, 1, "ALTER TABLE ztImageCollectionItem ADD COLUMN CollectionOrder REAL DEFAULT 0"),
    S(2617, 1, "CREATE INDEX idxImageCollItemCollOrder ON ztImageCollectionItem (GUID, CollectionOrder)"),

    S(2618, 1, "ALTER TABLE ztImageModel ADD COLUMN UserGUID" TO_USER("ImageModel_User")),
    S(2618, 1, "CREATE INDEX idxImageModelUser ON ztImageModel (GUID, UserGUID)"),

    S(2619, kIgnored, "ALTER TABLE ztImageCollectionItem ADD COLUMN HotItem REAL DEFAULT 0"),

    S(2620, 1, "ALTER TABLE ztUser ADD COLUMN EMailAddress TEXT"),
    S(2620, 1, "ALTER TABLE ztUser ADD COLUMN LastInlog DATETIME DEFAULT 0"),
    S(2620, 1, "ALTER TABLE ztUser ADD COLUMN UDF1 TEXT"),
    S(2620, 1, "ALTER TABLE ztUser ADD COLUMN UDF2 TEXT"),
    S(2620, 1, "ALTER TABLE ztUser ADD COLUMN UDF3 TEXT"),
    S(2620, 1, "ALTER TABLE ztUser ADD COLUMN UDF4 TEXT"),
    S(2620, 1, "ALTER TABLE ztUser ADD COLUMN UDF5 TEXT"),

    S(2621, 1, "ALTER TABLE ztUser ADD COLUMN FirstInlog DATETIME DEFAULT 0"),
    S(2621, 1, "ALTER TABLE ztUser ADD COLUMN PrevInlog DATETIME DEFAULT 0"),
    S(2621, 1, "ALTER TABLE ztUser ADD COLUMN LastIP TEXT"),

    S(2622, 1, "ALTER TABLE ztCatalogItem ADD COLUMN ThumbFile TEXT"),
    S(2622, 1, "ALTER TABLE ztCatalogItem ADD COLUMN SmallFile TEXT"),
    S(2622, 1, "ALTER TABLE ztCatalogItem ADD COLUMN MediumFile TEXT"),
    S(2622, 1, "ALTER TABLE ztCatalogItem ADD COLUMN LastUpdate DATETIME"),

    {2623, 1, AddColumnsByRebuild, "ztCatalogItem", "ztCreated DATETIME DEFAULT " NOW},
    S(2623, 1, "CREATE INDEX idxItemCreated ON ztCatalogItem (ztCreated)"),
    S(2623, 1, "CREATE INDEX idxItemCreated2 ON ztCatalogItem (UserGUID, ztCreated)"),

    S(2624, 1, "ALTER TABLE ztProp ADD COLUMN UserGUID" TO_USER("ztProp_User")),
    S(2624, 1, "CREATE INDEX idxPropUserGUID ON ztProp (UserGUID)"),

    S(2625, 1, "ALTER TABLE ztCatalogItem ADD COLUMN ztCounter REAL DEFAULT 0"),
    S(2625, 1, "CREATE INDEX idxItemCounter ON ztCatalogItem (ztCounter)"),

    S(2626, 1,
      "CREATE TABLE ztImageComment (" KEY ", ImageGUID" TO_ITEM("ztComment_Image") ", ztMoment DATETIME DEFAULT " NOW
      ", UserGUID" TO_USER("ztComment_User") ", CommentLine TEXT)"),

    {2627, 1, AddColumnsByRebuild, "ztImageModel", "ztCreated DATETIME DEFAULT " NOW},
    {2627, 1, AddColumnsByRebuild, "ztImageGallery", "ztCreated DATETIME DEFAULT " NOW},
    {2627, 1, AddColumnsByRebuild, "ztImageCollection", "ztCreated DATETIME DEFAULT " NOW},
    S(2627, 1, "CREATE INDEX idxModelCreated ON ztImageModel (ztCreated)"),
    S(2627, 1, "CREATE INDEX idxGalleryCreated ON ztImageGallery (ztCreated)"),
    S(2627, 1, "CREATE INDEX idxCollectionCreated ON ztImageCollection (ztCreated)"),

    {2628, 1, AddColumnsByRebuild, "ztUser", "ztCreated DATETIME DEFAULT " NOW},
    S(2628, 1, "CREATE INDEX idxUserCreated ON ztUser (ztCreated)"),

    S(2629, kIgnored, "ALTER TABLE ztImageComment ADD COLUMN ztRating REAL DEFAULT 0"),

    S(2630, 1,
      "CREATE TABLE ztUserFavorite (" KEY ", ImageGUID" TO_ITEM("ztImageFavo") ", ztMoment DATETIME DEFAULT " NOW
      ", UserGUID" TO_USER("ztUserFavo") ")"),
    S(2630, 1, "CREATE UNIQUE INDEX idxUserImageFavorite ON ztUserFavorite (UserGUID, ImageGUID)"),

    S(2631, kIgnored, "ALTER TABLE ztUser ADD COLUMN WebAddress TEXT"),

    S(2632, 1, "CREATE INDEX idxCommentUser ON ztImageComment (UserGUID)"),
    S(2632, 1, "CREATE INDEX idxCommentMoment ON ztImageComment (ztMoment)"),
    S(2632, 1, "CREATE INDEX idxCommentUserMoment ON ztImageComment (UserGUID, ztMoment)"),
    S(2632, 1, "CREATE INDEX idxCommentImageMoment ON ztImageComment (ImageGUID, ztMoment)"),
    S(2632, 1, "CREATE INDEX idxCommentUserImage ON ztImageComment (UserGUID, ImageGUID)"),

    S(2633, 1, "CREATE INDEX idxPropValue ON ztProp (PropValue)"),
    S(2633, 1, "CREATE INDEX idxPropName ON ztProp (PropName)"),

    S(2634, kIgnored, "CREATE INDEX idxPropGUIDUserGUID ON ztProp (GUID, UserGUID)"),

    S(2635, 1, "CREATE INDEX idxCatItemUserGUID ON ztCatalogItem (UserGUID)"),
    S(2635, 1, "CREATE INDEX idxCatItemGUIDUserGUID ON ztCatalogItem (GUID, UserGUID)"),
    S(2635, 1, "CREATE INDEX idxCatItemCreated ON ztCatalogItem (ztCreated)"),

    S(2636, 1, "CREATE INDEX idxColItemGUID ON ztImageCollectionItem (GUID)"),
    S(2636, 1, "CREATE INDEX idxColItemItemGUID ON ztImageCollectionItem (ItemGUID)"),
    S(2636, 1, "CREATE INDEX idxUserFavoImageGUID ON ztUserFavorite (ImageGUID)"),

    {2637, 1, AddColumnsByRebuild, "ztImageCollection",
     "ztOpen DATETIME DEFAULT " NOW ", ztClose DATETIME DEFAULT " NOW ", ztEnd DATETIME DEFAULT " NOW},
    S(2637, 1, "CREATE INDEX idxImageColClose ON ztImageCollection (ztClose)"),
    S(2637, 1, "CREATE INDEX idxImageColEnd ON ztImageCollection (ztEnd)"),
    S(2637, 1, "CREATE INDEX idxImageColOpen ON ztImageCollection (ztOpen)"),

    S(2638, 1,
      "CREATE TABLE ztImageScore (" KEY ", ContestGUID TEXT COLLATE NOCASE, ImageGUID TEXT COLLATE NOCASE, "
      "ztMoment DATETIME DEFAULT " NOW ", UserGUID" TO_USER("ztScore_User") ", ztScore REAL DEFAULT 0, "
      "CONSTRAINT ztScore_Image FOREIGN KEY (ContestGUID, ImageGUID) REFERENCES ztImageCollectionItem (GUID, "
      "ItemGUID)" CASCADE ")"),

    S(2639, 1, "CREATE INDEX idxScoreContest ON ztImageScore (ContestGUID, ImageGUID)"),
    S(2639, 1, "CREATE INDEX idxScoreUser ON ztImageScore (UserGUID)"),
    S(2639, 1, "CREATE INDEX idxScoreMoment ON ztImageScore (ztMoment)"),
    S(2639, 1, "CREATE INDEX idxScoreUserMoment ON ztImageScore (UserGUID, ztMoment)"),
    S(2639, 1, "CREATE INDEX idxScoreImageMoment ON ztImageScore (ImageGUID, ztMoment)"),
    S(2639, 1, "CREATE INDEX idxScoreUserImage ON ztImageScore (UserGUID, ContestGUID, ImageGUID)"),

    S(2640, 1,
      "CREATE TABLE ztUserUser (" KEY ", UserGUID" TO_USER("ztUser_User") ", UserGUID2" TO_USER("ztUser_User2")
      ", ztMoment DATETIME DEFAULT " NOW ")"),
    S(2640, 1, "CREATE INDEX idxUserUserUser ON ztUserUser (UserGUID)"),
    S(2640, 1, "CREATE INDEX idxUserUserUsers ON ztUserUser (UserGUID, UserGUID2)"),
    S(2640, 1, "CREATE INDEX idxUserUserUsers2 ON ztUserUser (UserGUID2, UserGUID)"),

    S(2641, 1, "CREATE INDEX idxImageCollectionGUIDProt ON ztImageCollection (GUID, UDF1)"),
    S(2641, 1, "CREATE INDEX idxImageCollectionProt ON ztImageCollection (UDF1, ztCreated)"),

    S(2642, 1, "ALTER TABLE ztUser ADD COLUMN ztQuota REAL DEFAULT 0"),
    {2642, 1, AddColumnsByRebuild, "ztUser", "ztQuotaExpires DATETIME DEFAULT " NOW},
    S(2642, 1,
      "CREATE TABLE ztUserUsage (" KEY ", UserGUID" TO_USER("ztUser_Usage_User") ", ztPeriod TEXT DEFAULT '', "
      "ztUsage REAL DEFAULT 0)"),
    S(2642, 1, "CREATE INDEX idxUserUsageUser ON ztUserUsage (UserGUID)"),
    S(2642, 1, "CREATE INDEX idxUserUsageUserPeriod ON ztUserUsage (UserGUID, ztPeriod)"),
    S(2642, 1, "CREATE INDEX idxUserUsagePeriod ON ztUserUsage (ztPeriod)"),

    S(2643, 1, "ALTER TABLE ztUser ADD COLUMN ztDiskQuota REAL DEFAULT 0"),
    {2643, 1, AddColumnsByRebuild, "ztUser", "ztDiskQuotaExpires DATETIME DEFAULT " NOW},
    S(2643, kIgnored, "ALTER TABLE ztUserUsage ADD COLUMN ztDiskUsage REAL DEFAULT 0"),

    S(2644, 1, "ALTER TABLE ztUser ADD COLUMN ztDiskUsage REAL DEFAULT 0"),
    S(2644, 1, "UPDATE ztUser SET ztDiskQuota = 0, ztDiskUsage = 0"),

    S(2645, 1, "ALTER TABLE ztUser ADD COLUMN ztUserType TEXT DEFAULT 'B'"),
    S(2645, 1, "UPDATE ztUser SET ztUserType = 'B'"),

    S(2646, kIgnored, "CREATE INDEX idxUserUserType ON ztUser (ztUserType)"),

    S(2647, 1, "ALTER TABLE ztCatalogItem ADD COLUMN ztMarked REAL DEFAULT 0"),
    S(2647, 1, "CREATE INDEX idxCatItemMarked ON ztCatalogItem (ztMarked)"),

    S(2648, 1, "ALTER TABLE ztUser ADD COLUMN FailedLoginCount REAL DEFAULT 0"),
    S(2648, 1, "ALTER TABLE ztUser ADD COLUMN LoginLockExpires DATETIME DEFAULT NULL"),

    S(2649, kIgnored, "ALTER TABLE ztUser ADD COLUMN LastFailedLogin DATETIME DEFAULT NULL"),

    S(2650, 1,
      "CREATE TABLE ztImageCard (" KEY ", ImageGUID" TO_ITEM("ztImageCard_Image") ", UserGUID" TO_USER(
          "ztImageCard_User") ", ztPassword TEXT, ReceiverName TEXT, ReceiverEMail TEXT, IsRead REAL DEFAULT 0, "
                              "ztCreated DATETIME DEFAULT " NOW ")"),
    S(2650, 1, "CREATE INDEX idxImageCardUser ON ztImageCard (UserGUID)"),
    S(2650, 1, "CREATE INDEX idxImageCardImage ON ztImageCard (ImageGUID)"),

    S(2651, 1, "ALTER TABLE ztImageCard ADD COLUMN ztMessage TEXT"),
    S(2651, 1, "ALTER TABLE ztImageCard ADD COLUMN AskConfirm REAL DEFAULT 1"),

    S(2652, 1, "CREATE INDEX idxImageCardReadCreated ON ztImageCard (IsRead, ztCreated)"),
    S(2652, 1, "CREATE INDEX idxImageCardCreated ON ztImageCard (ztCreated)"),

    S(2653, kIgnored, "DROP TABLE ztMediumInfo"),
    S(2653, 1, "CREATE TABLE ztMediumInfo (MediumType TEXT, MediumName TEXT, MediumSerial REAL, AlternateName TEXT)"),
    S(2653, 1, "CREATE UNIQUE INDEX idxMediumNameType ON ztMediumInfo (MediumType, MediumName, MediumSerial)"),
    S(2653, 1,
      "INSERT INTO ztMediumInfo (MediumType, MediumName, MediumSerial, AlternateName) SELECT DISTINCT MediumType, "
      "MediumName, MediumSerial, MediumName FROM ztCatalogItem WHERE MediumType = '1'"),

    {2654, 1, AddColumnsByRebuild, "ztProp", "ztCreated DATETIME DEFAULT " NOW},
    S(2654, 1, "CREATE INDEX idxPropCreate ON ztProp (ztCreated)"),
    S(2654, 1, "UPDATE ztProp SET ztCreated = " NOW),

    S(2655, 1,
      "CREATE TABLE ztImageSubscription (" KEY ", ImageGUID" TO_ITEM("ztImageSubscr_Image") ", UserGUID" TO_USER(
          "ztImageSubscr_User") ", ztCreated DATETIME DEFAULT " NOW ")"),
    S(2655, 1, "CREATE INDEX idxImageSubscription ON ztImageSubscription (UserGUID)"),
    S(2655, 1, "CREATE INDEX idxImageSubscriptionImage ON ztImageSubscription (ImageGUID)"),

    S(2656, 1, "ALTER TABLE ztUser ADD COLUMN TimezoneOffset REAL DEFAULT 1"),
    S(2656, 1, "UPDATE ztUser SET TimezoneOffset = 1"),

    S(2657, 1,
      "CREATE TABLE ztImageXMP (" KEY ", ImageGUID" TO_ITEM("CatalogItem_XMP") ", XMP_Property TEXT COLLATE NOCASE "
      "DEFAULT '', XMP_Value TEXT DEFAULT '')"),
    S(2657, 1, "CREATE INDEX ztImageXMP_idxImageGuid ON ztImageXMP (ImageGUID)"),
    S(2657, 1, "CREATE UNIQUE INDEX ztImageXMP_idxXmpImageGUID_Tag ON ztImageXMP (ImageGUID, XMP_Property)"),

    S(2659, 1, "ALTER TABLE ztImageVersion ADD COLUMN ztPlaceHolder TEXT"),
    S(2659, 1, "UPDATE ztImageVersion SET ztPlaceHolder = 'phtNone'"),

    S(2660, 1, "ALTER TABLE ztCollectionInfo ADD COLUMN LastSortOrder TEXT"),
    S(2660, 1, "UPDATE ztCollectionInfo SET LastSortOrder = '0'"),

    S(2661, 1, "ALTER TABLE ztPropCategory ADD COLUMN IsPrivate REAL DEFAULT 0"),
    S(2661, 1, "UPDATE ztPropCategory SET IsPrivate = 0"),

    S(2662, 1, "ALTER TABLE ztUser ADD COLUMN ztProtected REAL DEFAULT 0"),
    S(2662, 1, "UPDATE ztUser SET ztProtected = 0"),

    S(2663, kIgnored, "ALTER TABLE ztImageCollection ADD COLUMN ztThumb BLOB"),

    S(2664, kIgnored, "ALTER TABLE ztProp ADD COLUMN ztLastAccess DATETIME DEFAULT 0"),
    S(2664, kMust, "UPDATE ztProp SET ztLastAccess = 0"),

    S(2665, kMust, "CREATE INDEX ztPropLastAccess ON ztProp (ztLastAccess, Quick, PropValue)"),

    S(2666, kIgnored, "ALTER TABLE ztImageVersion ADD COLUMN Rating REAL DEFAULT 0"),
    S(2666, kMust, "UPDATE ztImageVersion SET Rating = 0"),
    S(2666, kMust,
      "UPDATE ztImageVersion SET Rating = (SELECT Rating FROM ztCatalogItem WHERE ztCatalogItem.GUID = "
      "ztImageVersion.MainImageGUID) WHERE EXISTS (SELECT 1 FROM ztCatalogItem WHERE ztCatalogItem.GUID = "
      "ztImageVersion.MainImageGUID)"),

    S(2667, 1, "ALTER TABLE ztImageVersion ADD COLUMN ztLabel TEXT DEFAULT ''"),
    S(2667, 1, "ALTER TABLE ztCatalogItem ADD COLUMN ztLabel TEXT DEFAULT ''"),
    S(2667, kMust, "UPDATE ztImageVersion SET ztLabel = ''"),
    S(2667, kMust, "UPDATE ztCatalogItem SET ztLabel = ''"),

    S(2668, 1,
      "CREATE TABLE ztImageData (GUID TEXT COLLATE NOCASE, ImageGUID TEXT COLLATE NOCASE, DataName TEXT COLLATE "
      "NOCASE, ztCreated DATETIME DEFAULT " NOW ", ztUpdated DATETIME DEFAULT " NOW ", ztData BLOB)"),
    S(2668, 1, "CREATE UNIQUE INDEX ztImageData_idxGUID ON ztImageData (GUID)"),
    S(2668, 1, "CREATE UNIQUE INDEX ztImageData_idxImageGUID_Name ON ztImageData (ImageGUID, DataName)"),
    S(2668, 1, "CREATE INDEX ztImageData_idxImageData ON ztImageData (DataName)"),

    S(2669, kIgnored, "ALTER TABLE ztImageData ADD COLUMN Extension TEXT DEFAULT ''"),

    S(2670, 1, "ALTER TABLE ztProp ADD COLUMN PropXMPLink TEXT DEFAULT ''"),
    S(2670, 1, "UPDATE ztProp SET PropXMPLink = ''"),

    S(2671, kIgnored, kCatalogItemView2671),
    S(2672, kIgnored, kImageVersionView2672),

    S(2673, kIgnored, "DROP INDEX ztImageXMP_idxXmpImageGUID_Tag"),
    S(2673, kIgnored, "ALTER TABLE ztImageXMP ADD COLUMN VersionGUID TEXT COLLATE NOCASE"),
    S(2673, kMust, "CREATE INDEX ztImageXMP_idxXmpImageGUID_Tag ON ztImageXMP (ImageGUID, XMP_Property)"),

    S(2676, kMust, "CREATE INDEX ztImageXMP_idxXmpVersionGUID_Tag ON ztImageXMP (VersionGUID, XMP_Property)"),

    S(2677, kIgnored, "UPDATE ztImageXMP SET VersionGUID = ''"),

    S(2679, kIgnored, "ALTER TABLE ztImageData ADD COLUMN ztMarked REAL DEFAULT 0"),
    S(2679, kMust, "UPDATE ztImageData SET ztMarked = 0"),

    S(2680, kIgnored, "CREATE INDEX ztCatItem_idxLabel ON ztCatalogItem (ztLabel)"),
    S(2680, kIgnored, "CREATE INDEX ztCatItem_idxRating ON ztCatalogItem (Rating)"),

    S(2682, kMust, kAlbumView2682),
    S(2683, kIgnored, "DROP VIEW v_CatalogItemAlbumVersion"),
    S(2683, kMust, kAlbumView2682),

    S(2685, kMust, "ALTER TABLE ztCollectionInfo ADD COLUMN LastUsedTemplate TEXT"),
    S(2685, kMust, "ALTER TABLE ztCollectionInfo ADD COLUMN LastUsedFTPDir TEXT"),
    S(2685, kMust, "ALTER TABLE ztCollectionInfo ADD COLUMN LastUsedTargetDir TEXT"),

    S(2686, kMust, "ALTER TABLE ztUser ADD COLUMN ztPublished REAL DEFAULT 0"),
    S(2686, kMust, "UPDATE ztUser SET ztPublished = 0"),

    S(2687, 1,
      "CREATE TABLE ztPropGroup (" KEY ", GroupName TEXT, GroupStyle REAL DEFAULT 1, InclHierarchical REAL DEFAULT "
      "1, ExclHierarchical REAL DEFAULT 1)"),
    S(2687, 1,
      "CREATE TABLE ztPropGroupContent (GUID TEXT COLLATE NOCASE CONSTRAINT Group_GroupContent REFERENCES "
      "ztPropGroup (GUID)" CASCADE ", PropGUID TEXT COLLATE NOCASE CONSTRAINT Prop_GroupContent REFERENCES ztProp "
      "(GUID)" CASCADE ", PropType TEXT)"),
    S(2687, 1, "CREATE UNIQUE INDEX idxPropGroupContentPK ON ztPropGroupContent (GUID, PropGUID, PropType)"),
    S(2687, 1, "CREATE INDEX idxPropGroupContentPropGUID ON ztPropGroupContent (PropGUID)"),

    {2688, kMust, AddColumnsByRebuild, "ztPropGroup",
     "UserGUID" TO_USER("Group_User") ", ztCreated DATETIME DEFAULT " NOW},

    S(2689, kMust, "ALTER TABLE ztPropGroup ADD COLUMN ztRatings TEXT DEFAULT ''"),
    S(2689, kMust, "ALTER TABLE ztPropGroup ADD COLUMN ztLabels TEXT DEFAULT ''"),
    S(2689, kMust, "UPDATE ztPropGroup SET ztRatings = '', ztLabels = ''"),

    S(2691, kMust, kVersionView2691),

    S(2692, kIgnored, "ALTER TABLE ztCatalogItem ADD COLUMN ztInSync REAL DEFAULT 0"),
    S(2692, kMust, "ALTER TABLE ztImageVersion ADD COLUMN ztInSync REAL DEFAULT 0"),
    S(2692, kMust, "UPDATE ztCatalogItem SET ztInSync = 0"),
    S(2692, kMust, "UPDATE ztImageVersion SET ztInSync = 0"),

    S(2694, kMust, "DROP VIEW v_CatalogItemAlbumVersion"),
    S(2694, kMust, kAlbumView2694),
    S(2694, kMust, "DROP VIEW v_CatalogItemVersion"),
    S(2694, kMust, kVersionView2694),
    S(2694, kMust, "CREATE INDEX ztCatItem_idxInSync ON ztCatalogItem (ztInSync)"),
    S(2694, kMust, "CREATE INDEX ztImageVersion_idxInSync ON ztImageVersion (ztInSync)"),

    S(2695, kIgnored, "DROP VIEW v_CatalogItemAlbumVersion"),
    S(2695, kMust, kAlbumView2694),

    S(2696, kIgnored, "DELETE FROM ztImageXMP WHERE XMP_Property LIKE 'zcs:%'"),

    S(2697, kIgnored, "ALTER TABLE ztCatalogItem ADD COLUMN ztBookmark REAL DEFAULT 0"),
    S(2697, kIgnored, "ALTER TABLE ztImageVersion ADD COLUMN ztBookmark REAL DEFAULT 0"),
    S(2697, kMust, "UPDATE ztCatalogItem SET ztBookmark = 0"),
    S(2697, kMust, "UPDATE ztImageVersion SET ztBookmark = 0"),
    S(2697, kIgnored, "CREATE INDEX ztCatItem_idxBookmark ON ztCatalogItem (ztBookmark)"),
    S(2697, kIgnored, "CREATE INDEX ztImgVers_idxBookmark ON ztImageVersion (ztBookmark)"),

    S(2698, kMust, "DROP VIEW v_CatalogItemAlbumVersion"),
    S(2698, kMust, kAlbumView2698),
    S(2698, kMust, "DROP VIEW v_CatalogItemVersion"),
    S(2698, kMust, kVersionView2698),

    S(2699, 1, "ALTER TABLE ztCatalogItem ADD COLUMN ztFileNameLen REAL DEFAULT 0"),
    S(2699, 1, "ALTER TABLE ztImageVersion ADD COLUMN ztFileNameLen REAL DEFAULT 0"),
    S(2699, kMust, "UPDATE ztCatalogItem SET ztFileNameLen = trovisk_file_name_length(FileName)"),
    S(2699, kMust, "UPDATE ztImageVersion SET ztFileNameLen = trovisk_file_name_length(FileName)"),

    S(2700, kMust, "DROP VIEW v_CatalogItemAlbumVersion"),
    S(2700, kMust, kAlbumView2700),
    S(2700, kMust, "DROP VIEW v_CatalogItemVersion"),
    S(2700, kMust, kVersionView2700),

    S(2701, kMust, "DROP VIEW v_CatalogItemAlbumVersion"),
    S(2701, kMust, kAlbumView2700),
    S(2701, kMust, "DROP VIEW v_CatalogItemVersion"),
    S(2701, kMust, kVersionView),

    S(2702, kMust, "DROP VIEW v_CatalogItem"),
    S(2702, kMust, kCatalogItemView),
    S(2702, kMust, "DROP VIEW v_CatalogItemAlbumVersion"),
    S(2702, kMust, kAlbumView2700),
    S(2702, kMust, "DROP VIEW v_CatalogItemVersion"),
    S(2702, kMust, kVersionView),

    S(2703, kMust, "DROP VIEW v_CatalogItem"),
    S(2703, kMust, kCatalogItemView),
    S(2703, kMust, "DROP VIEW v_CatalogItemAlbumVersion"),
    S(2703, kMust, kAlbumView2703),
    S(2703, kMust, "DROP VIEW v_CatalogItemVersion"),
    S(2703, kMust, kVersionView),

    S(2704, kMust, "DROP VIEW v_CatalogItem"),
    S(2704, kMust, kCatalogItemView),
    S(2704, kMust, "DROP VIEW v_ImageVersion"),
    S(2704, kMust, kImageVersionView),
    S(2704, kMust, "DROP VIEW v_CatalogItemAlbumVersion"),
    S(2704, kMust, kAlbumView),
    S(2704, kMust, "DROP VIEW v_CatalogItemVersion"),
    S(2704, kMust, kVersionView),

    S(2705, kMust, "DROP VIEW v_CatalogItem"),
    S(2705, kMust, kCatalogItemView),
    S(2705, kMust, "DROP VIEW v_ImageVersion"),
    S(2705, kMust, kImageVersionView),
    S(2705, kMust, "DROP VIEW v_CatalogItemAlbumVersion"),
    S(2705, kMust, kAlbumView),
    S(2705, kMust, "DROP VIEW v_CatalogItemVersion"),
    S(2705, kMust, kVersionView),

    S(2706, kIgnored, "DROP INDEX ztImageXMP_idxImageGuid"),

    // Values are cut to 255 code points before the column takes no more; the
    // old index goes first, so the rebuild does not make it again.
    S(2707, kMust, "UPDATE ztImageXMP SET XMP_Value = substr(XMP_Value, 1, 255) WHERE length(XMP_Value) > 255"),
    S(2707, kMust, "DROP INDEX ztImageXMP_idxXmpImageGUID_Tag"),
    {2707, kMust, RebuildTable, "ztImageXMP",
     KEY ", ImageGUID" TO_ITEM("CatalogItem_XMP") ", XMP_Property TEXT COLLATE NOCASE DEFAULT '', XMP_Value TEXT "
     "CHECK (length(XMP_Value) <= 255), VersionGUID TEXT COLLATE NOCASE"},
    S(2707, kMust,
      "CREATE INDEX ztImageXMP_idxImageGUID_Tag_Val ON ztImageXMP (ImageGUID, XMP_Property, XMP_Value)"),

    // A definition without its item (or without any item) goes before the
    // relation keys the column.
    S(2708, 1,
      "DELETE FROM ztCatalogItemDefinition WHERE NOT EXISTS (SELECT 1 FROM ztCatalogItem WHERE ztCatalogItem.GUID = "
      "ztCatalogItemDefinition.CatalogItemGUID)"),
    {2708, 1, RebuildTable, "ztCatalogItemDefinition",
     "GUID TEXT COLLATE NOCASE, CatalogItemGUID" TO_ITEM("Catalog_Definition")},
};

#undef S
#undef A
#undef NOW
#undef CASCADE
#undef KEY
#undef TO_USER
#undef TO_ITEM
#undef VERSION_COUNT
#undef PROP_COUNT
#undef IMAGE_VERSION_FROM
#undef PICK
#undef ALBUM_HEAD
#undef ALBUM_IN_SYNC
#undef ALBUM_BOOKMARK
#undef ALBUM_CREATED
#undef ALBUM_NAME_LEN
#undef ALBUM_FROM
#undef VERSION_HEAD
#undef VERSION_BODY
#undef VERSION_FROM

// The steps: 2300, 2308, 2400 to 2408, 2500 to 2503, 2510 to 2512, 2613 to 2709.
constexpr auto MakeVersions() {
  // Both ends are included, and the pairs must ascend without overlap, since the numbers are
  // handed out in this order. They give 1 + 1 + 9 + 4 + 3 + 97 = 115 versions, the size of the
  // array below. The gaps, such as 2409 to 2499, are numbers that no step has.
  constexpr int ranges[][2] = {{2300, 2300}, {2308, 2308}, {2400, 2408}, {2500, 2503}, {2510, 2512}, {2613, 2709}};
  // The size is written by hand and must follow the ranges. One number too many would write past
  // the end, which a constant evaluation rejects as a compile error; too few leave zeros at the
  // end, which the static_assert catches. A new step 2710 therefore needs the last range, this
  // size and the assertion changed together, besides CatalogSchemaVersion.
  std::array<int, 115> versions{};
  // The next free place, carried on from range to range and not reset, so the versions lie side by
  // side without holes.
  size_t n = 0;
  // Place 0 gets 2300, place 1 gets 2308, places 2 to 10 get 2400 to 2408, 11 to 14 get 2500 to
  // 2503, 15 to 17 get 2510 to 2512, and 18 to 114 get 2613 to 2709.
  for (const auto& range : ranges)
    for (int v = range[0]; v <= range[1]; ++v) versions[n++] = v;
  return versions;
}

// Being constexpr, this is worked out by the compiler and has static storage, so StepVersions can
// hand out a view of it that stays valid as long as the program runs.
constexpr auto kVersions = MakeVersions();
// The last place is written last, so one check covers the count: with 114 versions in 115 places
// it would still be 0 and the build would stop. It also ties the end of the list to the number the
// chain has to reach.
static_assert(kVersions.back() == 2709, "the ranges fill the table");

}  // namespace

// A view of the constant table, with nothing copied or allocated; it may be kept. The rows of one
// version lie next to each other in the order they have to run.
std::span<const TStepStatement> StepStatements() { return kStatements; }
// In ascending order, and the list to walk for the chain. Going by the statement rows instead
// would pass over the versions that have none and end at 2708, so the catalog would not reach
// 2709.
std::span<const int> StepVersions() { return kVersions; }
// True for 2697 alone. This is kept apart from the rows' groups because the write of a step's
// number is not a row of the table and so has no group of its own.
bool VersionWriteIgnored(int Version) { return Version == 2697; }

}  // namespace trovisk::catalog_steps
