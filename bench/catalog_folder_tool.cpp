// A folder of pictures catalogued through the catalog engine, for
// catalog_folder.sh.
//   trovisk_catalog_folder make <catalog>
//       a current catalog (the template through the whole open)
//   trovisk_catalog_folder run <catalog> <folder> <thumbs>
//       every file of <folder> catalogued by CatalogFile (thumbs 0), or,
//       with thumbs 1, as a list shows it first (its file information read
//       and its thumbnail made) and then catalogued with that thumbnail
//       (AddImageToCatalog); prints "catalogued<TAB>seconds<TAB>count"
// The program's settings and data go where HOME and the XDG folders point;
// the cache files go below the catalog's folder.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog/uCatalogEngine.h"
#include "bench/BenchCatalog.h"
#include "catalog/ztDataModule.h"
#include "model/uWallSchedImageItem.h"

namespace {

using namespace trovisk;
using Clock = bench::Clock;
namespace fs = std::filesystem;

int CatalogueFolder(const std::string& Catalog, const std::string& Folder, bool Thumbs) {
  CatalogPath = fs::path(Catalog).parent_path().string();
  std::unique_ptr<TZTDM> module = bench::OpenCatalogModule(Catalog);
  TOwned<catalog::TCatalogContext> context = trovisk::Make<catalog::TCatalogContext>(module.get());
  catalog::InitRootCategories(context.get());
  CatalogContext = context.get();
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(Folder))
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  int catalogued = 0;
  const auto start = Clock::now();
  for (const std::string& file : files) {
    TOwned<TCatalogItem> item = trovisk::Make<TCatalogItem>();
    if (!Thumbs) {
      catalogued += catalog::CatalogFile(context.get(), file, item.get(), false);
      continue;
    }
    TOwned<TImageItem> image = trovisk::Make<TImageItem>();
    image->SetFileName(file);
    image->RefreshFileInfo(false);
    image->CreateThumbnail(file, true, 120, 0, false, false, false, false, false, nullptr);
    catalogued += catalog::AddImageToCatalog(context.get(), image.get(), item.get(), false);
  }
  std::printf("catalogued\t%.6f\t%d\n", bench::Since(start), catalogued);
  CatalogContext = nullptr;
  context.reset();
  return catalogued == static_cast<int>(files.size()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2 || (args[0] == "run" && args.size() < 4)) {
    std::fprintf(stderr, "usage: %s make <catalog> | run <catalog> <folder> <thumbs>\n", argv[0]);
    return 2;
  }
  int result = 2;
  {
    bench::TCatalogBenchUnits units;
    if (args[0] == "make") result = bench::OpenCatalogModule(args[1]) ? 0 : 1;
    else if (args[0] == "run") result = CatalogueFolder(args[1], args[2], args[3] == "1");
  }
  return result;
}
