#pragma once
// The catalog engine as the image model reaches it: the engine's half of
// the services the catalog registers (the data module's unit adds its
// own), and the info text of an image item from the catalog's template.

#include <string>

#include "model/CatalogServices.h"

namespace trovisk {

class TImageItem;

namespace catalog {

class TCatalogEngineServices : public ICatalogServices {
public:
  bool CatalogImage(trovisk::TCatalogContext* Context, TImageItem& Image) override;
  bool RemoveImage(trovisk::TCatalogContext* Context, TImageItem& Image) override;
  bool RenameFile(trovisk::TCatalogContext* Context, const TImageItem& Image, const std::string& NewName) override;
  void AddFileAsVersion(trovisk::TCatalogContext* Context, const std::string& MainFileName,
                        const std::string& VersionFileName) override;
  bool AddImageAsVersion(trovisk::TCatalogContext* Context, TImageItem& Main, TImageItem& Version) override;
  bool RedateEntry(trovisk::TCatalogContext* Context, TImageItem& Image) override;
  // The XMP packets (uCatalogXMPCallers.cpp).
  void LoadImageXMP(trovisk::TCatalogContext* Context, TImageItem& Image, TObject& XMP, bool FromCatalog) override;
  void SaveImageXMP(trovisk::TCatalogContext* Context, TImageItem& Image, TObject& XMP, bool CatalogOnly) override;
  void StoreWrittenImageXMP(trovisk::TCatalogContext* Context, TImageItem& Image, TObject& XMP,
                            bool MayCatalogue) override;
  bool TurnByOrientation(trovisk::TCatalogContext* Context, TImageItem& Image, double Angle, bool CachedXMP) override;
  // The image details step's catalog part (uCatalogXMPSyncDetails.cpp).
  bool StoreImageDetails(trovisk::TCatalogContext* Context, TImageItem& Image, TObject& XMP, bool CascadeKeywords,
                         const TOptions& Options) override;
};

// The image item's info text while a context is in force on this thread:
// the ThumbInfoTipText of the options of the item's image model (defaults
// without one) expanded for the item as a mask, with the context. False,
// leaving Text alone, without a context.
bool CatalogInfoText(TImageItem& Item, std::string& Text);

}  // namespace catalog
}  // namespace trovisk
