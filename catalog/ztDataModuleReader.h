#pragma once
// The catalog work of a background reader (ICatalogReaderWork of the model's
// services), made on the reader's thread over the data module it made.

#include <memory>

#include "model/CatalogServices.h"

namespace trovisk {

// The work on Module, a catalog data module (none for any other module).
std::unique_ptr<ICatalogReaderWork> NewReaderCatalogWork(ICatalogDataModule& Module);

}  // namespace trovisk
