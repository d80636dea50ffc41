/*
 * Holds the one process-wide pointer to the catalog's services, and the do-nothing bodies an
 * implementation inherits for each engine step it does not override.
 */
#include "model/CatalogServices.h"

#include <atomic>

namespace trovisk {

namespace {

// Atomic, so one thread may read the pointer while another sets it; the object itself is not owned
// here.
std::atomic<ICatalogServices*> g_services{nullptr};

}  // namespace

void SetCatalogServices(ICatalogServices* Services) { g_services = Services; }

// Test and use one fetched copy: a second call may return null after a clear.
ICatalogServices* CatalogServices() { return g_services; }

// Without an engine nothing is done.
bool ICatalogServices::CatalogImage(TCatalogContext*, TImageItem&) { return false; }
bool ICatalogServices::RemoveImage(TCatalogContext*, TImageItem&) { return false; }
bool ICatalogServices::RenameFile(TCatalogContext*, const TImageItem&, const std::string&) { return false; }
void ICatalogServices::AddFileAsVersion(TCatalogContext*, const std::string&, const std::string&) {}
bool ICatalogServices::AddImageAsVersion(TCatalogContext*, TImageItem&, TImageItem&) { return false; }
bool ICatalogServices::RedateEntry(TCatalogContext*, TImageItem&) { return false; }
// With no result to check, the caller just finds XMP as it passed it in.
void ICatalogServices::LoadImageXMP(TCatalogContext*, TImageItem&, TObject&, bool) {}
void ICatalogServices::SaveImageXMP(TCatalogContext*, TImageItem&, TObject&, bool) {}
void ICatalogServices::StoreWrittenImageXMP(TCatalogContext*, TImageItem&, TObject&, bool) {}
bool ICatalogServices::TurnByOrientation(TCatalogContext*, TImageItem&, double, bool) { return false; }
// The same false also means the image has no entry, so callers cannot tell the two apart.
bool ICatalogServices::StoreImageDetails(TCatalogContext*, TImageItem&, TObject&, bool, const TOptions&) {
  return false;
}

}  // namespace trovisk
