#pragma once
// Named binary resources (an image file, an XMP packet, any file content)
// with a name, a file extension and a display height, and the list of them
// with a look-up by name.

#include <string>
#include <string_view>

#include "imaging/Picture.h"
#include "objectmodel/XOM.h"

namespace trovisk {

class THTMLResources;

class THTMLResource : public TXOMObject {
  TROVISK_CLASS(THTMLResource, TXOMObject)
public:
  THTMLResource() = default;

  // Copies identity and properties (the picture among them), then the data
  // of a resource source.
  void AssignObject(const TPersistent* Source) override;
  // The data streams as "ResourceData", always written; reading appends.
  void DefineProperties(TFiler& Filer) override;

  const std::string& GetResourceName() const { return ResourceName_; }
  void SetResourceName(const std::string& Value) { ResourceName_ = Value; }
  int32_t GetStreamSize() const;

  // Owned by the resource and stored with it.
  TOwned<TPicture> Picture = Make<TPicture>();
  std::string Extension;
  int32_t DisplayHeight = 21;
  // The resource's bytes, an in-memory stream owned by the resource.
  std::string Data;

private:
  std::string ResourceName_;
};

class THTMLResources : public TXOMClassOf<THTMLResource> {
  TROVISK_CLASS(THTMLResources, TXOMClassOf<THTMLResource>)
public:
  explicit THTMLResources(std::string Name = {}, uint8_t Flags = 0, TXOMModel* Owner = nullptr)
      : TXOMClassOf(THTMLResource::ClassInfo(), std::move(Name), Flags, Owner) {}
  THTMLResources(const TClassInfo& ItemClass, std::string Name, uint8_t Flags = 0, TXOMModel* Owner = nullptr)
      : TXOMClassOf(ItemClass, std::move(Name), Flags, Owner) {}

  // The item at Index; an item of another class raises EInvalidCast.
  THTMLResource* GetItem(int Index) const override;

  // The first resource, in list order, whose name equals Name ignoring case
  // (FoldCase); searched under the list's lock. None when absent.
  virtual THTMLResource* FindByName(std::string_view Name);
};

}  // namespace trovisk
