// Catalogued pictures kept in step with their XMP sidecars, for
// catalog_sync.sh.
//   trovisk_catalog_sync make <catalog> <list>
//       catalogues every picture named in <list> (one a line) in a current
//       catalog (the template through the whole open) and gives each the
//       keywords "Harbour" and "Smith, John", rating 3 and label "Red",
//       written once to its sidecar (which the sync makes from the picture)
//   trovisk_catalog_sync run <catalog> <list>
//       writes every picture's keywords, rating and label to its packet
//       (SyncCatalogItemToXMP), then reads every packet back
//       (SyncCatalogItemFromXMP); prints "phase<TAB>seconds" for each
// The program's settings and data go where HOME and the XDG folders point.

#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchCatalog.h"
#include "catalog/uCatalogContext.h"
#include "catalog/uCatalogEngine.h"
#include "catalog/uCatalogXMPSync.h"

namespace {

using namespace trovisk;

std::vector<TOwned<TCatalogItem>> SyncBenchItems(catalog::TCatalogContext& Context,
                                                 const std::vector<std::string>& Files, bool Catalogue) {
  std::vector<TOwned<TCatalogItem>> items;
  for (const std::string& file : Files) {
    TOwned<TCatalogItem> item = trovisk::Make<TCatalogItem>();
    const bool found = Catalogue ? catalog::CatalogFile(&Context, file, item.get(), true)
                                 : catalog::FindItemByFile(&Context, file, mtFixed, "", 0, false, item.get());
    if (!found) {
      std::fprintf(stderr, "not catalogued: %s\n", file.c_str());
      return {};
    }
    items.push_back(std::move(item));
  }
  return items;
}

int MakeSyncCatalog(catalog::TCatalogContext& Context, const std::vector<std::string>& Files) {
  std::vector<TOwned<TCatalogItem>> items = SyncBenchItems(Context, Files, true);
  if (items.size() != Files.size()) return 1;
  for (TOwned<TCatalogItem>& item : items) {
    item->Rating = 3;
    item->ztLabel = "Red";
    if (!catalog::SaveCatalogItem(&Context, item.get(), false)) return 1;
    catalog::SetItemKeywords(&Context, item.get(), "", ksMerge, "Harbour,\"Smith, John\"");
  }
  TOwned<TXMPSyncWriteSettings> write = trovisk::Make<TXMPSyncWriteSettings>();
  write->StoreCategoryGUID = "none";
  for (TOwned<TCatalogItem>& item : items)
    catalog::SyncCatalogItemToXMP(&Context, item.get(), write.get(), false, false);
  return 0;
}

int RunSyncs(catalog::TCatalogContext& Context, const std::vector<std::string>& Files) {
  std::vector<TOwned<TCatalogItem>> items = SyncBenchItems(Context, Files, false);
  if (items.size() != Files.size()) return 1;
  TOwned<TXMPSyncWriteSettings> write = trovisk::Make<TXMPSyncWriteSettings>();
  write->StoreCategoryGUID = "none";
  TOwned<TXMPSyncReadSettings> read = trovisk::Make<TXMPSyncReadSettings>();
  read->StoreCategoryGUID = "none";
  auto start = bench::Clock::now();
  for (TOwned<TCatalogItem>& item : items)
    catalog::SyncCatalogItemToXMP(&Context, item.get(), write.get(), false, false);
  const double toSeconds = bench::Since(start);
  start = bench::Clock::now();
  for (TOwned<TCatalogItem>& item : items)
    catalog::SyncCatalogItemFromXMP(&Context, item.get(), read.get(), nullptr);
  const double fromSeconds = bench::Since(start);
  // Every picture went both ways: in step, with its rating.
  for (TOwned<TCatalogItem>& item : items)
    if (!item->InSync || item->Rating != 3) {
      std::fprintf(stderr, "not in step: %s\n", item->FileName.c_str());
      return 1;
    }
  std::printf("to\t%.6f\nfrom\t%.6f\n", toSeconds, fromSeconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() != 3 || (args[0] != "make" && args[0] != "run")) {
    std::fprintf(stderr, "usage: %s make|run <catalog> <list>\n", argv[0]);
    return 2;
  }
  bench::TCatalogBenchUnits units(true, true);
  std::unique_ptr<TZTDM> module = bench::OpenCatalogModule(args[1]);
  TOwned<catalog::TCatalogContext> context = trovisk::Make<catalog::TCatalogContext>(module.get());
  catalog::InitRootCategories(context.get());
  const std::vector<std::string> files = bench::ReadPictureList(args[2]);
  const int result = args[0] == "make" ? MakeSyncCatalog(*context, files) : RunSyncs(*context, files);
  context.reset();
  module.reset();
  return result;
}
