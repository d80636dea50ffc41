// The data module's category search and item store, for catalog_props.sh.
//   trovisk_catalog_props make <catalog> <categories>
//       a current catalog holding <categories> categories in a tree of six
//       levels below the tree "Places": 10 at the top, five children to
//       each node of levels 1 to 4, the rest spread over level 5's nodes.
//       Node i (from 1, level by level) has the GUID of i in 32 hexadecimal
//       digits and the name "<word> <i>", the word the (i mod 10)th of
//       harbour, beach, sunset, forest, mountain, river, street, portrait,
//       market, garden. Prints the GUID of the first node of level 3.
//   trovisk_catalog_props find <catalog> {<operator> <name> <parent> <subtree> <repeat>}...
//       each query <repeat> times, FindProps into a new list ("-" for no
//       parent); prints "seconds<TAB>members" for each
//   trovisk_catalog_props store <catalog> <items>
//       <items> StoreCatalogItem calls of new items, then <items> more of
//       the same items; prints "phase<TAB>seconds"
// The program's settings and data go where HOME and the XDG folders point.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchCatalog.h"
#include "catalog/uCatalog.h"
#include "catalog/ztDataModule.h"
#include "catalog/ztDataModuleSchema.h"
#include "model/uWallSchedUsers.h"

namespace {

using namespace trovisk;
using Clock = bench::Clock;

constexpr char kPlaces[] = "{5D6E3B0A-9C41-4F8E-A1B2-C3D4E5F60718}";
const char* const kWords[] = {"harbour", "beach",    "sunset", "forest", "mountain",
                              "river",   "street", "portrait", "market", "garden"};

std::string GUIDOf(int Index) {
  char text[40];
  std::snprintf(text, sizeof text, "%032X", Index);
  return text;
}

int MakeCatalog(const std::string& Catalog, int Categories) {
  {
    TSqlDatabase db;
    db.Open(Catalog, TSqlDatabase::TOpenMode::Create);
    CreateCatalogSchema(db);
    db.UseWriteAheadLog();
  }
  std::unique_ptr<TZTDM> module = bench::OpenCatalogModule(Catalog);
  TZTWriteTransaction write(*module->GetConnection());
  std::unique_ptr<TZTCommand> insert = module->NewCommand();
  insert->SetCommandText(
      "INSERT INTO ztProp (GUID, ParentGUID, PropName, PropValue, Quick, UserGUID) VALUES (:AGUID, :AParent, :AName, "
      "'', 0, :AUser)");
  insert->SetParam("AUser", TSqlValue(AdministratorGUID));
  std::unique_ptr<TZTCommand> tree = module->NewCommand();
  tree->SetCommandText("INSERT INTO ztPropCategory (GUID, CategoryName, IsPrivate) VALUES (:AGUID, 'Places', 0)");
  tree->SetParam("AGUID", TSqlValue(kPlaces));
  tree->Execute();
  // The levels: first index and count of each.
  std::vector<std::pair<int, int>> levels{{1, 10}};
  for (int l = 1; l < 5; ++l) levels.push_back({levels.back().first + levels.back().second, levels.back().second * 5});
  const int used = levels.back().first + levels.back().second - 1;
  levels.push_back({used + 1, Categories - used});
  int middle = 0;
  for (size_t l = 0; l < levels.size(); ++l) {
    const auto [first, count] = levels[l];
    if (l == 2) middle = first;
    for (int k = 0; k < count; ++k) {
      const int i = first + k;
      std::string parent = kPlaces;
      if (l > 0) {
        const auto [parentFirst, parentCount] = levels[l - 1];
        parent = GUIDOf(parentFirst + static_cast<int>(static_cast<int64_t>(k) * parentCount / count));
      }
      insert->SetParam("AGUID", TSqlValue(GUIDOf(i)));
      insert->SetParam("AParent", TSqlValue(parent));
      insert->SetParam("AName", TSqlValue(std::string(kWords[i % 10]) + " " + std::to_string(i)));
      insert->Execute();
    }
  }
  write.Commit();
  std::printf("%s\n", GUIDOf(middle).c_str());
  return 0;
}

int Find(const std::string& Catalog, const std::vector<std::string>& Queries) {
  std::unique_ptr<TZTDM> module = bench::OpenCatalogModule(Catalog);
  for (size_t q = 0; q + 4 < Queries.size(); q += 5) {
    const int op = std::atoi(Queries[q].c_str());
    const std::string& name = Queries[q + 1];
    const std::string parent = Queries[q + 2] == "-" ? std::string() : Queries[q + 2];
    const bool subtree = Queries[q + 3] == "1";
    const int repeat = std::atoi(Queries[q + 4].c_str());
    int members = 0;
    const auto start = Clock::now();
    for (int r = 0; r < repeat; ++r) {
      TOwned<TCatalogItemProps> props = trovisk::Make<TCatalogItemProps>();
      module->FindProps(parent, name, props.get(), subtree, op, 0);
      members = props->GetViewCount();
    }
    std::printf("%.6f\t%d\n", bench::Since(start), members);
  }
  return 0;
}

int Store(const std::string& Catalog, int Items) {
  std::unique_ptr<TZTDM> module = bench::OpenCatalogModule(Catalog);
  std::vector<TOwned<TCatalogItem>> items;
  for (int i = 0; i < Items; ++i) {
    TOwned<TCatalogItem> item = trovisk::Make<TCatalogItem>();
    char name[80];
    std::snprintf(name, sizeof name, "/home/anna/Pictures/2024/IMG_%06d.JPG", i);
    item->FileName = name;
    item->ImageName = name + 25;
    item->Rating = i % 6;
    item->DateTimeStamp = 45000 + i / 100.0;
    items.push_back(std::move(item));
  }
  for (const char* phase : {"store new", "store again"}) {
    const auto start = Clock::now();
    for (auto& item : items)
      if (!module->StoreCatalogItem(item.get(), 0)) {
        std::fprintf(stderr, "a store failed\n");
        return 1;
      }
    std::printf("%s\t%.6f\n", phase, bench::Since(start));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: %s make <catalog> <categories> | find <catalog> <query>... | store <catalog> <items>\n",
                 argv[0]);
    return 2;
  }
  int result = 2;
  {
    bench::TCatalogBenchUnits units;
    if (args[0] == "make" && args.size() == 3) result = MakeCatalog(args[1], std::atoi(args[2].c_str()));
    else if (args[0] == "find") result = Find(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
    else if (args[0] == "store" && args.size() == 3) result = Store(args[1], std::atoi(args[2].c_str()));
  }
  return result;
}
