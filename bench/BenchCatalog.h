#pragma once
// The data module of the catalog benchmarks: made without the full open, then
// opened on a catalog the whole way; a catalog that does not open ends the
// tool.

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
