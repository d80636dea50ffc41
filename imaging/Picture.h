#pragma once
// The picture holder: one graphic of any class, owned by the picture, or
// none. Persistent objects publish pictures as owned sub-objects; a model
// file stores a picture that holds a graphic as the binary property "Data":
// the graphic's class name (a length byte and the name) followed by the
// graphic's own bytes.

#include <memory>
#include <string>
#include <string_view>

#include "objectmodel/Persistent.h"

namespace trovisk {

// Declared in imaging/Graphic.h, kept out of here so that the resource and
// cache headers, which the metadata layer includes, stay free of Qt.
class TGraphic;

class TPicture : public TPersistent {
  TROVISK_CLASS(TPicture, TPersistent)
public:
  TPicture();
  ~TPicture() override;

  TGraphic* GetGraphic() const { return graphic_.get(); }
  // Holds a copy of Value, a new graphic of Value's own class; none empties
  // the picture.
  void SetGraphic(const TGraphic* Value);
  // Takes Value over.
  void SetGraphic(std::unique_ptr<TGraphic> Value);
  void Clear();

  // No graphic, or an empty one.
  bool Empty() const;
  int Width() const;
  int Height() const;

  // Copies another picture's graphic.
  void Assign(const TPersistent& Source) override;

  // The stored form; empty for an empty picture.
  std::string SaveToBytes() const;
  // Replaces the graphic from the stored form. The graphic class is the one
  // of that name among the registered formats, else the registered format
  // whose signature the bytes carry; when neither is found the picture is
  // left empty. A format's read error passes on with the picture unchanged.
  void LoadFromBytes(std::string_view Bytes);

  void DefineProperties(TFiler& Filer) override;

private:
  std::unique_ptr<TGraphic> graphic_;
};

}  // namespace trovisk
