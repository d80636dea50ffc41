#pragma once
// The catalog benchmarks' module: the catalog at a path opened the whole way
// (a new one made from the template), or the tool ends with a message.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "catalog/ztDataModule.h"

namespace trovisk::bench {

inline std::unique_ptr<TZTDM> OpenCatalogModule(const std::string& Catalog) {
  SetFullCatalogOpen(false);
  std::unique_ptr<TZTDM> module = TZTDM::CreateAsync(false);
  SetFullCatalogOpen(true);
  if (!module->OpenCatalog(Catalog)) {
    std::fprintf(stderr, "cannot open %s\n", Catalog.c_str());
    std::exit(1);
  }
  return module;
}

}  // namespace trovisk::bench
