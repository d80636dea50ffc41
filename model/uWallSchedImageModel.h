#pragma once
// The image model: one document holding the galleries with their
// collections, the current HTML template and the list of templates, and the
// application options. It is saved and loaded as a model file; loading
// brings files of older layouts up to date. Model files come from outside:
// the reader makes nothing but the model's own classes and bounds every
// length, and a file that cannot be read leaves the model as it was.

#include <string>

#include "model/uWallSchedCollection.h"
#include "model/uWallSchedHTMLTemplate.h"
#include "model/uWallSchedOptions.h"
#include "objectmodel/XOM.h"

namespace trovisk {

// The identity of every image model's current template.
inline constexpr char kCurrentTemplateGUID[] = "{370BE59A-281B-44CA-B57C-00BCD2B7EFC5}";

class TImageModel : public TXOMModel {
  TROVISK_CLASS(TImageModel, TXOMModel)
public:
  explicit TImageModel(TComponent* Owner = nullptr);
  ~TImageModel() override;

  // A new identity and creation time, the lists (the galleries with their
  // "Main Gallery"), the current template and the options.
  void AfterConstruction() override;
  void BeforeDestruction() override;
  // The inherited definitions; the template list hidden.
  void DefineProps() override;

  using TXOMModel::LoadFromFile;
  using TXOMModel::SaveToFile;
  // The inherited save with photo-date look-ups suspended meanwhile.
  void SaveToFile(const std::string& FileName, bool Compressed) override;
  // The inherited load (a file that cannot be read raises EReadError naming
  // it, the model as it was), then: the file name remembered, an empty
  // ModelName from it and an empty GUID made anew (modified); collections
  // of older files moved into the first gallery; the templates' older
  // pictures and passe-partout moved to their frame designs, their
  // resources' pictures into their data; once per user, the options' list
  // of automatically catalogued extensions set to the picture types.
  void LoadFromFile(const std::string& FileName, bool Compressed) override;
  // What the load does after reading, on a model read otherwise.
  void UpgradeLoaded();

  // The file last loaded; empty for a new model.
  const std::string& GetFileName() const { return fileName_; }

  std::string GUID;
  double CreatedAt = 0;
  std::string ModelName;
  // Kept only to read older files: their collections move to the first gallery.
  TOwned<TImageCollections> Collections;
  TOwned<TImageGalleries> Galleries;
  TOwned<THTMLTemplate> HTMLTemplate;
  TOwned<THTMLTemplates> HTMLTemplates;
  TOwned<TOptions> Options;
  std::string LastUsedTemplate, LastUsedTargetDir, LastUsedFTPDir;

private:
  std::string fileName_;
};

// Lets the effect processor find the options of its image model; run by the
// model unit's start-up (and undone at shut-down).
void InstallImageModelOptionsReader();
void RemoveImageModelOptionsReader();

}  // namespace trovisk
