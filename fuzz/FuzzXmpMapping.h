#pragma once
// The built XMP definitions and a mapping row for every definition that names
// a tag, made once for the targets that import and export through the mapping.

#include <string>

#include "xmp/uMapping.h"
#include "xmp/uXMPDefinitions.h"

namespace trovisk::fuzz {

inline void AddTaggedDefinitionRows(TImageMetaMappings& Rows, const TMacroParams& Params) {
  for (int i = 0; i < Params.Count(); ++i) {
    const TMacroParam* p = Params.GetItem(i);
    if (p->GetTag() > 0) Rows.AddMapping(std::to_string(p->GetTag()), "", p->ParamCommand);
    AddTaggedDefinitionRows(Rows, *p->SubParams);
  }
}

inline void PrepareXmpMapping() {
  static const bool done = [] {
    static TOwned<TMacroParamModel> definitions = Make<TMacroParamModel>();
    XMPDefinitionModel = definitions.get();
    BuildXmpDefinitionModel(false);
    static TOwned<TImageMetaMappingModel> mapping = Make<TImageMetaMappingModel>();
    AddTaggedDefinitionRows(*mapping->Mappings, *XMPDefinitionModel->Params);
    MetaMappingModel = mapping.get();
    return true;
  }();
  (void)done;
}

}  // namespace trovisk::fuzz
