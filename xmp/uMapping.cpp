#include "xmp/uMapping.h"

#include "foundation/omPublicText.h"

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

}  // namespace trovisk
