// The catalog data module's look-ups and one-row stores, for
// catalog_queries.sh.
//   trovisk_catalog_queries make <catalog> <items>
//       a current catalog (the template through the whole open) holding
//       <items> catalog items, one version for every tenth
//   trovisk_catalog_queries run <catalog> <lookups> <stores>
//       <lookups> look-ups by file and as many by GUID (dsFilesName,
//       dsFilesGUID), then <stores> one-row stores (read by GUID, edit,
//       batch update), each through a run-time data set of the module;
//       prints "phase<TAB>seconds" for each
// The program's settings and data go where HOME and the XDG folders point.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchCatalog.h"
#include "catalog/ztDataModule.h"
#include "foundation/omPublicText.h"
#include "model/uWallSchedUsers.h"

namespace {

using namespace trovisk;
using Clock = bench::Clock;

// Fills a catalog with numbered items, then times reads and writes against it through the data
// module. Make writes the rows in one transaction; Run reads every item's GUID and file name into
// memory as TItem pairs, and its three timed phases pick their keys from that list, so fetching
// the keys is not part of the measured time. The phases add the rows they got to one shared total,
// which decides the exit code at the end.
struct TItem {
  std::string GUID, FileName;
};

// Inserts straight into the tables with two prepared commands whose parameters are set anew for
// each row. The one write transaction spans the whole loop, so SQLite does not commit row by row;
// the rows count only once Commit is reached.
int Make(const std::string& Catalog, int Items) {
  std::unique_ptr<TZTDM> module = bench::OpenCatalogModule(Catalog);
  TZTWriteTransaction write(*module->GetConnection());
  std::unique_ptr<TZTCommand> item = module->NewCommand();
  item->SetCommandText(
      "INSERT INTO ztCatalogItem (GUID, FileName, MediumType, MediumName, MediumSerial, Rating, ImageName, UserGUID) "
      "VALUES (:AGUID, :AFileName, '0', '', 0, 0, :AName, :AUser)");
  std::unique_ptr<TZTCommand> version = module->NewCommand();
  version->SetCommandText(
      "INSERT INTO ztImageVersion (GUID, MainImageGUID, FileName, MediumType, MediumName, MediumSerial, VersionName) "
      "VALUES (:AGUID, :AMain, :AFileName, '0', '', 0, 'edit')");
  for (int i = 0; i < Items; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "/home/anna/Pictures/2024/IMG_%06d.JPG", i);
    // Kept in a local because the version row below must name the same GUID as its main image.
    const std::string guid = CreateGUIDText();
    item->SetParam("AGUID", TSqlValue(guid));
    item->SetParam("AFileName", TSqlValue(name));
    item->SetParam("AName", TSqlValue(std::string(name).substr(27)));
    item->SetParam("AUser", TSqlValue(AdministratorGUID));
    item->Execute();
    // Items 0, 10, 20 and so on get a version, so 25 items give 3 versions. Its file lies in
    // another folder with another extension, so it shares no file name with an item.
    if (i % 10 == 0) {
      std::snprintf(name, sizeof name, "/home/anna/Pictures/2024/edits/IMG_%06d.tif", i);
      version->SetParam("AGUID", TSqlValue(CreateGUIDText()));
      version->SetParam("AMain", TSqlValue(guid));
      version->SetParam("AFileName", TSqlValue(name));
      version->Execute();
    }
  }
  write.Commit();
  return 0;
}

int Run(const std::string& Catalog, int Lookups, int Stores) {
  std::unique_ptr<TZTDM> module = bench::OpenCatalogModule(Catalog);
  // The list is read in file name order, which makes the picks below the same from run to run on
  // one catalog. The data set ends with its block, before any phase starts.
  std::vector<TItem> items;
  {
    std::unique_ptr<TZTIDataSet> all = module->NewDataSet();
    all->SetCommandText("SELECT GUID, FileName FROM ztCatalogItem ORDER BY FileName");
    all->Open();
    for (; !all->Eof(); all->Next())
      items.push_back({std::string(all->Field(0).Bytes), std::string(all->Field(1).Bytes)});
  }
  if (items.empty()) return 1;
  const auto timed = [](const char* Phase, auto&& Body) {
    const auto start = Clock::now();
    Body();
    std::printf("%s\t%.6f\n", Phase, bench::Since(start));
  };
  size_t found = 0;
  timed("by file", [&] {
    for (int i = 0; i < Lookups; ++i) {
      // The stride spreads the picks over the list instead of walking neighbouring rows: with 1000
      // items, i = 0, 1, 2 picks items 0, 919 and 838. The remainder keeps the index in range for
      // a list that is not empty, as checked above.
      const TItem& item = items[static_cast<size_t>(i * 7919) % items.size()];
      // Cloned inside the loop, so the time of each look-up includes making the data set, binding
      // and opening it, not just the query.
      std::unique_ptr<TZTIDataSet> ds = module->CloneDataSet(TZTDM::dsFilesName);
      ds->SetParam("AFileName", TSqlValue(item.FileName));
      ds->SetParam("AMediumType", TSqlValue("0"));
      ds->SetParam("AMediumName", TSqlValue(""));
      ds->SetParam("AMediumSerial", TSqlValue(int64_t{0}));
      ds->Open();
      found += static_cast<size_t>(ds->RecordCount());
    }
  });
  timed("by GUID", [&] {
    for (int i = 0; i < Lookups; ++i) {
      const TItem& item = items[static_cast<size_t>(i * 7919) % items.size()];
      std::unique_ptr<TZTIDataSet> ds = module->CloneDataSet(TZTDM::dsFilesGUID);
      ds->SetParam("AGUID", TSqlValue(item.GUID));
      ds->Open();
      found += static_cast<size_t>(ds->RecordCount());
    }
  });
  timed("store", [&] {
    for (int i = 0; i < Stores; ++i) {
      const TItem& item = items[static_cast<size_t>(i * 7919) % items.size()];
      std::unique_ptr<TZTIDataSet> ds = module->CloneDataSet(TZTDM::dsFilesGUID);
      ds->SetParam("AGUID", TSqlValue(item.GUID));
      // The lock type is set before Open, and Edit comes before the field values, which
      // UpdateBatch then writes. For i = 7 the row gets rating 1 and label "Red".
      ds->LockType = ltOptimistic;
      ds->Open();
      ds->Edit();
      ds->SetFieldValue("Rating", TSqlValue(int64_t{i % 6}));
      ds->SetFieldValue("ztLabel", TSqlValue(i % 2 ? "Red" : "Blue"));
      ds->UpdateBatch();
      found += static_cast<size_t>(ds->RecordCount());
    }
  });
  // Each look-up and each store should meet exactly one row, so 1000 look-ups and 100 stores must
  // total 2100. Timings are already printed by then; the exit code tells whether they can be used.
  if (found != static_cast<size_t>(2 * Lookups + Stores)) {
    std::fprintf(stderr, "found %zu rows\n", found);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: %s make <catalog> <items> | run <catalog> <lookups> <stores>\n", argv[0]);
    return 2;
  }
  int result = 2;
  {
    // The block ends the units before main returns, and after Make or Run has released its own
    // module. An unknown command, or run with a wrong number of arguments, leaves the result at 2.
    bench::TCatalogBenchUnits units(false);
    if (args[0] == "make") result = Make(args[1], std::atoi(args[2].c_str()));
    else if (args[0] == "run" && args.size() == 4)
      result = Run(args[1], std::atoi(args[2].c_str()), std::atoi(args[3].c_str()));
  }
  return result;
}
