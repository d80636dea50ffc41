/*
 * Fills the tag-to-XMP mapping from the definition model and looks rows up in it.
 * BuildDefaultMappingWhenEmpty guards BuildDefaultMapping, which walks the definition groups
 * through the recursive AddDefinitionMappings and then saves the result. These three share the
 * global MetaMappingModel and add nothing while it is null, so the mapping model and the
 * definitions must both exist before the first build.
 */
#include "xmp/uMapping.h"

#include <mutex>
#include <string>

#include "foundation/omPublicText.h"
#include "macro/uMacroParser.h"
#include "xmp/uXMPUnit.h"

namespace trovisk {

TImageMetaMappingModel* MetaMappingModel = nullptr;

TROVISK_PUBLISHED(TImageMetaMapping,
  Published("ImageField", &TImageMetaMapping::ImageField),
  Published("NameSpace", &TImageMetaMapping::NameSpace),
  Published("MetaField", &TImageMetaMapping::MetaField))

TROVISK_PUBLISHED(TImageMetaMappings)

TROVISK_PUBLISHED(TImageMetaMappingModel,
  Published("Mappings", &TImageMetaMappingModel::Mappings))

TImageMetaMapping* TImageMetaMappings::AddMapping(const std::string& ImageField, const std::string& NameSpace,
                                                  const std::string& MetaField) {
  TImageMetaMapping* row = Add();
  row->ImageField = ImageField;
  row->NameSpace = NameSpace;
  row->MetaField = MetaField;
  return row;
}

TImageMetaMapping* TImageMetaMappings::FindByImageField(const std::string& ImageField) const {
  const std::string wanted = FoldCase(ImageField);
  for (int i = 0; i < Count(); ++i)
    if (TImageMetaMapping* row = GetItem(i); FoldCase(row->ImageField) == wanted) return row;
  return nullptr;
}

void TImageMetaMappingModel::AfterConstruction() {
  TXOMModel::AfterConstruction();
  Mappings = Make<TImageMetaMappings>("Mappings", 0, this);
}

void TImageMetaMappingModel::BeforeDestruction() {
  TXOMModel::BeforeDestruction();
  Mappings.reset();
}

void AddDefinitionMappings(const TMacroParam* Param) {
  if (!Param || !MetaMappingModel) return;
  // A definition with Tag 270 gives the row "270", "", ParamCommand. A Tag of 0 gives no row, but
  // the definitions below it are still walked.
  if (const int32_t tag = Param->GetTag(); tag != 0)
    MetaMappingModel->Mappings->AddMapping(std::to_string(tag), "", Param->ParamCommand);
  // Structure fields, vocabularies, qualifiers and items never give rows.
  for (int i = 0; i < Param->SubParams->Count(); ++i) AddDefinitionMappings(Param->SubParams->GetItem(i));
}

void BuildDefaultMapping() {
  if (!MetaMappingModel || !XMPDefinitionModel) return;
  const TMacroParams& groups = *XMPDefinitionModel->Params;
  for (int i = 0; i < groups.Count(); ++i) AddDefinitionMappings(groups.GetItem(i));
  // Without a file name the rows live in memory only.
  if (XMPMappingFileName.empty()) return;
  try {
    MetaMappingModel->SaveToFile(XMPMappingFileName, false);
  } catch (const std::exception&) {
  }
}

void BuildDefaultMappingWhenEmpty() {
  static std::mutex lock;
  // The lock covers the count as well as the build: two threads that both saw no rows would
  // otherwise each append the whole mapping.
  std::lock_guard guard(lock);
  if (MetaMappingModel && MetaMappingModel->Mappings->Count() == 0) BuildDefaultMapping();
}

}  // namespace trovisk
