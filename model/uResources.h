#pragma once
// Named binary resources (an image file, an XMP packet, any file content)
// with a name, a file extension and a display height, and the list of them
// with a look-up by name. A resource turns its bytes into a picture chosen by
// its extension and writes itself into a folder as a file.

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
  ~THTMLResource() override;

  // Copies identity and properties (the picture among them), then the data
  // of a resource source.
  void AssignObject(const TPersistent* Source) override;
  // The data streams as "ResourceData", always written; reading appends.
  void DefineProperties(TFiler& Filer) override;
  // Writes the data to Folder + "/" + Prefix + ResourceName + Extension,
  // making the missing folders and replacing a file of that name; FileName
  // is that name, or empty when the write failed (the error passes on). The
  // name may lead into folders below Folder ("\" read as "/"), never out
  // of it: a ".." part, an absolute name elsewhere, a symbolic link below
  // Folder on the way or at the target, or a folder at the target raise
  // EFilerError saying why, and nothing is written.
  virtual void SaveToFolder(const std::string& Folder, const std::string& Prefix, std::string& FileName);

  // Fills Picture from the data: a picture when the extension names a
  // registered picture kind and the bytes read as one picture, else the
  // placeholder. Never raises.
  void RenderToPicture(TPicture* Picture) const;
  // Picture holds the decoded data, and true comes back, when the extension
  // names a registered picture kind and the bytes read as one picture;
  // otherwise Picture is left empty (no placeholder). Never raises.
  bool DecodeToPicture(TPicture* Picture) const;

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
  using TXOMClassOf::TXOMClassOf;

  // The item at Index; an item of another class raises EInvalidCast.
  THTMLResource* GetItem(int Index) const override;
  // SaveToFolder(Folder, "") for every resource in list order.
  virtual void SaveAllToFolder(const std::string& Folder);
  // The first resource, in list order, whose name equals Name ignoring case
  // (FoldCase); searched under the list's lock. None when absent.
  virtual THTMLResource* FindByName(std::string_view Name);
};

}  // namespace trovisk
