// The catalog upgrade chain as commands, for catalog_upgrade.sh:
//   trovisk_catalog_upgrade seed TEMPLATE OUT ITEMS VERSIONS XMP
//     a copy of the empty catalog brought to version 2698 by the chain's
//     steps and filled with ITEMS items, VERSIONS versions and XMP indexed
//     values (one in fifty longer than the 255 code points step 2707 keeps),
//     two category links an item and a thousand links to no item;
//   trovisk_catalog_upgrade upgrade FILE
//     opens the catalog as the data module does (write-ahead log, synced at
//     checkpoints) and brings it to 2709, printing the seconds it took.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "catalog/ztDataModuleSchema.h"
#include "platform/SqlDataSet.h"

namespace {

using namespace trovisk;

// Builds a large catalog at an old schema version and measures how long the upgrade to the current
// one takes. Seed and Upgrade both open their file through OpenCatalog, so they work under the
// same journal settings, and both finish by reading the version back to choose the exit code. Seed
// must have run first, as Upgrade works in place on the file it is given. Errors thrown on the way
// end in main, which prints them.
void OpenCatalog(TSqlDatabase& Db, const std::string& File) {
  Db.Open(File, TSqlDatabase::TOpenMode::ReadWrite);
  Db.UseWriteAheadLog();
  Db.Execute("PRAGMA synchronous = NORMAL");
}

int Seed(const std::string& Template, const std::string& Out, long Items, long Versions, long Xmp) {
  std::filesystem::copy_file(Template, Out, std::filesystem::copy_options::overwrite_existing);
  TSqlDatabase db;
  OpenCatalog(db, Out);
  // The schema steps come before the inserts, since the rows must fit the tables as they stand at
  // 2698 and leave the later steps something to convert.
  RunCatalogUpgradeSteps(db, 0, 2698);
  // One transaction holds all the inserts, so they are committed together. Each insert counts with
  // a recursive query whose first row is unconditional, so a count of 0 still adds one row.
  db.BeginTransaction(TSqlDatabase::TTransactionKind::Immediate);
  const TSqlNamedParams counts{{"AItems", static_cast<int64_t>(Items)}};
  // The GUID is the row number in hexadecimal, which lets the later inserts work out an item's
  // GUID without reading it. Row 14 lies under 2014 and, being a multiple of 7, in the long-named
  // subfolder.
  db.Execute(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < :AItems) "
      "INSERT INTO ztCatalogItem (GUID, FileName, DateTimeStamp, MediumType, MediumName, MediumSerial, FileSize, "
      "FileStamp, Rating, ImageName, UserGUID) SELECT printf('%032X', i), '/home/photographer/Pictures/' || "
      "(2000 + i % 25) || '/' || (CASE WHEN i % 7 = 0 THEN 'a long folder name of an event that took place' || "
      "' on a long weekend by the sea/' ELSE '' END) || 'IMG_' || i || '.JPG', 40000 + i / 100.0, '0', 'disk', "
      "1, 2000000 + i, 40000 + i / 90.0, i % 6, 'Picture ' || i, '{6C0D41E8-8F0C-489A-8904-2741F1FB70BE}' FROM n",
      counts);
  // The remainder plus one keeps the main image within items 1 to ITEMS: with 10 items, version 3
  // belongs to item 6. Every third version carries two placeholder names in one field.
  db.Execute(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < :AVersions) "
      "INSERT INTO ztImageVersion (GUID, MainImageGUID, DateCreated, VersionName, FileName, MediumType, MediumName, "
      "MediumSerial, FileSize, FileStamp, ztPlaceHolder) SELECT printf('V%031X', i), printf('%032X', 1 + (i * 5) % "
      ":AItems), 40000 + i / 10.0, 'version ' || i, '/home/photographer/Pictures/versions/IMG_' || i || '_v.JPG', "
      "'0', 'disk', 1, 1000000 + i, 40000 + i / 9.0, CASE WHEN i % 3 = 0 THEN 'phtNone,phtAlbumDisplay' ELSE "
      "'phtNone' END FROM n",
      TSqlNamedParams{{"AItems", static_cast<int64_t>(Items)}, {"AVersions", static_cast<int64_t>(Versions)}});
  // The long value is 150 zero bytes written as 300 hexadecimal digits, each "00" replaced by
  // "ab": 300 characters, past the 255 limit.
  db.Execute(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < :AXmp) "
      "INSERT INTO ztImageXMP (GUID, ImageGUID, XMP_Property, XMP_Value, VersionGUID) SELECT printf('X%031X', i), "
      "printf('%032X', 1 + i % :AItems), 'dc:subject' || (i % 10), CASE WHEN i % 50 = 0 THEN "
      "replace(hex(zeroblob(150)), '00', 'ab') ELSE 'keyword number ' || (i % 5000) END, '' FROM n",
      TSqlNamedParams{{"AItems", static_cast<int64_t>(Items)}, {"AXmp", static_cast<int64_t>(Xmp)}});
  // These GUIDs, P and the numbers 1 to 1000, are the ones the links below refer to.
  db.Execute(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
      "INSERT INTO ztProp (GUID, ParentGUID, PropName, PropValue, Quick) SELECT printf('P%031X', i), "
      "'{00000000-0000-0000-0000-000000000001}', 'Keyword ' || i, '', 0 FROM n");
  // Rows above twice ITEMS point at "GONE" and their number, which no item GUID can equal: with
  // 100 items these are rows 201 to 1200.
  db.Execute(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2 * :AItems + 1000) "
      "INSERT INTO ztCatalogItemDefinition (GUID, CatalogItemGUID) SELECT printf('P%031X', 1 + i % 1000), CASE "
      "WHEN i <= 2 * :AItems THEN printf('%032X', 1 + i / 2) ELSE 'GONE' || i END FROM n",
      counts);
  db.Commit();
  // Runs after the commit because SQLite cannot checkpoint inside an open write transaction. It
  // moves the log into the main file and empties it, so the catalog file holds all the rows by
  // itself.
  db.Execute("PRAGMA wal_checkpoint(TRUNCATE)");
  return ReadCatalogVersion(db) == 2698 ? 0 : 1;
}

int Upgrade(const std::string& File) {
  TSqlDatabase db;
  OpenCatalog(db, File);
  // The clock starts after the open, so the printed seconds cover the schema upgrade alone.
  const auto t0 = std::chrono::steady_clock::now();
  UpgradeCatalogSchema(db);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%.3f\n", seconds);
  return ReadCatalogVersion(db) == CatalogSchemaVersion ? 0 : 1;
}

}  // namespace

// Returns 0 or 1 from the command, 1 after an exception, and 2 with the usage line when the mode
// or the number of arguments does not match.
int main(int argc, char** argv) {
  try {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "seed" && argc == 7)
      return Seed(argv[2], argv[3], std::atol(argv[4]), std::atol(argv[5]), std::atol(argv[6]));
    if (mode == "upgrade" && argc == 3) return Upgrade(argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "trovisk_catalog_upgrade: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: trovisk_catalog_upgrade seed TEMPLATE OUT ITEMS VERSIONS XMP | upgrade FILE\n");
  return 2;
}
