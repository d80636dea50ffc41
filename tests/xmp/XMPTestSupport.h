#pragma once
// A definition model of the test's own: XMPDefinitionModel points at it and
// the definition file into a temporary folder while the object lives.

#include <string>

#include "common/TestSupport.h"
#include "xmp/uXMPDefinitions.h"

namespace trovisk::test {

class ScopedDefinitionModel {
public:
  ScopedDefinitionModel() : model_(Make<TMacroParamModel>()), oldModel_(XMPDefinitionModel),
                            oldFile_(XMPDefinitionFileName) {
    XMPDefinitionModel = model_.get();
    XMPDefinitionFileName = (dir_ / "default.ztxmpdef").string();
  }
  ~ScopedDefinitionModel() {
    XMPDefinitionModel = oldModel_;
    XMPDefinitionFileName = oldFile_;
  }
  ScopedDefinitionModel(const ScopedDefinitionModel&) = delete;
  ScopedDefinitionModel& operator=(const ScopedDefinitionModel&) = delete;

  TMacroParamModel& model() { return *model_; }
  const TempDir& dir() const { return dir_; }

private:
  TempDir dir_;
  TOwned<TMacroParamModel> model_;
  TMacroParamModel* oldModel_;
  std::string oldFile_;
};

}  // namespace trovisk::test
