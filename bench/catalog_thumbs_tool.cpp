// Catalog thumbnails as the catalog items keep them: Count thumbnails saved
// by SaveThumbnail into the cache folders below Folder, loaded back cold
// (the memory cache emptied, so from their files) and warm (from the memory
// cache, which keeps the 500 stored last: those are loaded over and over,
// Count loads in all). Prints one line per step with its milliseconds.
//   trovisk_catalog_thumbs <folder> <count> [size]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalog/uCatalog.h"
#include "foundation/uCache.h"
#include "foundation/uPublic.h"
#include "model/uWallSchedUnit.h"

namespace {

using namespace trovisk;
using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point From) { return std::chrono::duration<double, std::milli>(Clock::now() - From).count(); }

// The GUID of thumbnail I: its number in 32 hexadecimal digits.
std::string GUIDOf(int I) {
  char text[40];
  std::snprintf(text, sizeof text, "%032X", I);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <folder> <count> [size]\n", argv[0]);
    return 2;
  }
  const int count = std::atoi(argv[2]);
  const size_t size = argc > 3 ? static_cast<size_t>(std::atoi(argv[3])) : 8000;
  StartPublicUnit();
  InitModelUnit();
  InitCatalogUnit();
  CatalogPath = argv[1];
  CatalogThumbStorageLevel = 3;

  std::vector<TOwned<TCatalogItem>> items;
  std::vector<std::string> thumbs;
  unsigned seed = 12345;
  for (int i = 0; i < count; ++i) {
    auto item = Make<TCatalogItem>();
    item->GUID = GUIDOf(i);
    item->FileName = "/pictures/IMG_" + std::to_string(i) + ".JPG";
    items.push_back(std::move(item));
    std::string bytes(size + static_cast<size_t>(i % 97), '\0');
    for (char& c : bytes) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    bytes[0] = '\xFF';
    bytes[1] = '\xD8';
    thumbs.push_back(std::move(bytes));
  }

  auto t = Clock::now();
  int written = 0;
  for (int i = 0; i < count; ++i) written += items[static_cast<size_t>(i)]->SaveThumbnail(&thumbs[static_cast<size_t>(i)]);
  const double save = Ms(t);

  CatalogThumbCache()->Clear();
  size_t bytes = 0;
  t = Clock::now();
  for (auto& item : items) {
    std::string stream;
    item->LoadThumbnail(&stream);
    bytes += stream.size();
  }
  const double cold = Ms(t);

  const int cached = CatalogThumbCache()->Count();
  size_t warmBytes = 0;
  t = Clock::now();
  for (int i = 0; i < count; ++i) {
    std::string stream;
    items[static_cast<size_t>(count - 1 - i % cached)]->LoadThumbnail(&stream);
    warmBytes += stream.size();
  }
  const double warm = Ms(t);

  std::printf("save %.2f\ncold %.2f\nwarm %.2f\n", save, cold, warm);
  std::fprintf(stderr, "%d written, %zu bytes read cold, %zu warm, %d cached\n", written, bytes, warmBytes, cached);
  items.clear();
  DoneCatalogUnit();
  DoneModelUnit();
  EndPublicUnit();
  return written == count ? 0 : 1;
}
