#pragma once
// What the image model asks of the catalog, which lies above it. The catalog
// registers its services when its units start and clears them when they
// stop; while none are registered the model skips its catalog work. The
// interface stays small: each routine the model needs is added here by the
// work that needs it.

#include <memory>

namespace trovisk {

// A catalog data module as the model holds it: made, kept and freed on one
// thread, which alone uses it.
class ICatalogDataModule {
public:
  virtual ~ICatalogDataModule() = default;
};

class ICatalogServices {
public:
  virtual ~ICatalogServices() = default;
  // A data module of the calling thread's own (each background reader makes
  // one), opened on the program's catalog as every module is when made.
  // None when the catalog cannot give one.
  virtual std::unique_ptr<ICatalogDataModule> NewDataModule() = 0;
};

// Registered at the catalog's start-up (none: cleared at its shut-down).
// The services object outlives its registration.
void SetCatalogServices(ICatalogServices* Services);
// The registered services, or none.
ICatalogServices* CatalogServices();

}  // namespace trovisk
