#pragma once
// Rows that link a field to a metadata property: in the XMP mapping a tag or
// IPTC dataset number (as decimal text) to a qualified XMP name; in the image
// model an image-item field to an XMP or IPTC property.

#include <string>

#include "objectmodel/XOM.h"

namespace trovisk {

class TMacroParam;

class TImageMetaMapping : public TXOMObject {
  TROVISK_CLASS(TImageMetaMapping, TXOMObject)
public:
  std::string ImageField;
  std::string NameSpace;
  std::string MetaField;  // "dc:title"
};

class TImageMetaMappings : public TXOMClassOf<TImageMetaMapping> {
  TROVISK_CLASS(TImageMetaMappings, TXOMClassOf<TImageMetaMapping>)
public:
  explicit TImageMetaMappings(std::string Name = "Mappings", uint8_t Flags = 0, TXOMModel* Owner = nullptr)
      : TXOMClassOf(std::move(Name), Flags, Owner) {}
  // Appends a row with the three texts.
  TImageMetaMapping* AddMapping(const std::string& ImageField, const std::string& NameSpace,
                                const std::string& MetaField);
  // The first row whose ImageField equals the text ignoring case; none when absent.
  TImageMetaMapping* FindByImageField(const std::string& ImageField) const;
};

// The mapping document.
class TImageMetaMappingModel : public TXOMModel {
  TROVISK_CLASS(TImageMetaMappingModel, TXOMModel)
public:
  void AfterConstruction() override;
  void BeforeDestruction() override;
  TOwned<TImageMetaMappings> Mappings;
};

// The tag-to-XMP mapping of the XMP import and export; none until the XMP
// start-up makes it.
extern TImageMetaMappingModel* MetaMappingModel;

// The default mapping, derived from the definitions: a row for every
// definition whose Tag is not 0 (the Tag as decimal text, no namespace, the
// qualified name), walking namespace groups and their SubParams only.
// Appends the rows of Param and of the definitions below it to
// MetaMappingModel.
void AddDefinitionMappings(const TMacroParam* Param);
// Appends the rows of every namespace group of XMPDefinitionModel, in model
// order, and saves the mapping to XMPMappingFileName uncompressed. Nothing
// is looked up first: a second build doubles every row. A save that fails
// keeps the former file and the rows in memory.
void BuildDefaultMapping();
// What a new packet runs: BuildDefaultMapping when MetaMappingModel exists
// and holds no rows, once however many threads make packets.
void BuildDefaultMappingWhenEmpty();

}  // namespace trovisk
