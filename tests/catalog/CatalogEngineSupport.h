#pragma once
// The catalog engine under test: the data module's fixture with a context
// on its module, the eight trees named as a host names them and listed in
// the context's trees, the catalog unit started, and the context made
// current for as long as the fixture lives.

#include <gtest/gtest.h>

#include <string>

#include "CatalogOpsSupport.h"
#include "catalog/uCatalogContext.h"
#include "catalog/uCatalogEngine.h"

namespace trovisk::test {

// The names a host gives the trees, by TCatalogItemType.
inline constexpr const char* kTreeNames[8] = {"Other", "People", "Objects", "Places",
                                              "Events", "Style", "Keywords", "System"};

class CatalogEngine : public CatalogOps {
protected:
  CatalogEngine() {
    context = Make<catalog::TCatalogContext>(module.get());
    for (int type = 0; type < 8; ++type) {
      TCatalogItemProps* tree = context->Tree(static_cast<TCatalogItemType>(type));
      tree->Name = kTreeNames[type];
      context->Trees->AddTree(tree);
    }
    catalog::InitRootCategories(context.get());
    CatalogContext = context.get();
  }
  ~CatalogEngine() override { CatalogContext = nullptr; }

  catalog::TCatalogContext* Ctx() const { return context.get(); }

  TOwned<catalog::TCatalogContext> context;
};

// Text as an SQL literal.
inline std::string Quoted(const std::string& Text) {
  std::string out = "'";
  for (const char c : Text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

}  // namespace trovisk::test
