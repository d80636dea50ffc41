#include "model/CatalogServices.h"

#include <atomic>

namespace trovisk {

namespace {

std::atomic<ICatalogServices*> g_services{nullptr};

}  // namespace

void SetCatalogServices(ICatalogServices* Services) { g_services = Services; }

ICatalogServices* CatalogServices() { return g_services; }

}  // namespace trovisk
