#pragma once
// The built XMP definitions and their default mapping rows, made once for the
// targets that import and export through the mapping.

#include <string>

#include "xmp/uMapping.h"
#include "xmp/uXMPDefinitions.h"

namespace trovisk::fuzz {

inline void PrepareXmpMapping() {
  static const bool done = [] {
    static TOwned<TMacroParamModel> definitions = Make<TMacroParamModel>();
    XMPDefinitionModel = definitions.get();
    BuildXmpDefinitionModel(false);
    static TOwned<TImageMetaMappingModel> mapping = Make<TImageMetaMappingModel>();
    MetaMappingModel = mapping.get();
    BuildDefaultMapping();
    return true;
  }();
  (void)done;
}

}  // namespace trovisk::fuzz
