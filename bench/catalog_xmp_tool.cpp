// Pictures' XMP packets from the catalog and from their files, for
// catalog_xmp.sh.
//   trovisk_catalog_xmp make <catalog> <list>
//       catalogues every picture named in <list> (one a line) in a current
//       catalog (the template through the whole open) and stores its packet
//       read from the file
//   trovisk_catalog_xmp run <catalog> <list>
//       loads every picture's packet from the catalog's copy (LoadStoredXMP),
//       then from its files (TXMP.Open); prints "phase<TAB>seconds" for each
// The program's settings and data go where HOME and the XDG folders point.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "BenchCatalog.h"
#include "catalog/uCatalog.h"
#include "catalog/uCatalogContext.h"
#include "catalog/uCatalogEngine.h"
#include "catalog/uCatalogXMP.h"
#include "catalog/ztDataModule.h"
#include "foundation/omPublic.h"
#include "foundation/uPublic.h"
#include "macro/uMacroParser.h"
#include "model/uWallSchedUnit.h"
#include "xmp/uXMP.h"
#include "xmp/uXMPUnit.h"

namespace {

using namespace trovisk;
using Clock = std::chrono::steady_clock;

int StoreXMPPackets(catalog::TCatalogContext& Context, const std::vector<std::string>& Files) {
  for (const std::string& file : Files) {
    TOwned<TCatalogItem> item = trovisk::Make<TCatalogItem>();
    if (!catalog::CatalogFile(&Context, file, item.get(), true)) return 1;
    TXMP xmp(true);
    xmp.Open(item->GetXMPFileName(), item->GetMetadataFileName(), item->CanWriteMetadata());
    if (!catalog::StoreXMPPacket(&Context, item.get(), &xmp)) return 1;
  }
  return 0;
}

int LoadXMPPackets(catalog::TCatalogContext& Context, const std::vector<std::string>& Files) {
  std::vector<TOwned<TCatalogItem>> items;
  for (const std::string& file : Files) {
    TOwned<TCatalogItem> item = trovisk::Make<TCatalogItem>();
    if (!catalog::FindItemByFile(&Context, file, mtFixed, "", 0, false, item.get())) {
      std::fprintf(stderr, "not catalogued: %s\n", file.c_str());
      return 1;
    }
    items.push_back(std::move(item));
  }
  size_t properties = 0;
  auto t = Clock::now();
  for (auto& item : items) {
    TXMP xmp(true);
    if (catalog::LoadStoredXMP(&Context, item.get(), &xmp) && xmp.HasProperties()) ++properties;
  }
  const double catalogSeconds = std::chrono::duration<double>(Clock::now() - t).count();
  size_t fromFiles = 0;
  t = Clock::now();
  for (auto& item : items) {
    TXMP xmp(true);
    xmp.Open(item->GetXMPFileName(), item->GetMetadataFileName(), item->CanWriteMetadata());
    if (xmp.HasProperties()) ++fromFiles;
  }
  const double fileSeconds = std::chrono::duration<double>(Clock::now() - t).count();
  if (properties != items.size() || fromFiles != items.size()) {
    std::fprintf(stderr, "packets: %zu from the catalog, %zu from the files, of %zu\n", properties, fromFiles,
                 items.size());
    return 1;
  }
  std::printf("catalog\t%.6f\nfiles\t%.6f\n", catalogSeconds, fileSeconds);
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
  const std::vector<std::string> files = bench::ReadPictureList(args[2]);
  return args[0] == "make" ? StoreXMPPackets(*context, files) : LoadXMPPackets(*context, files);
}
