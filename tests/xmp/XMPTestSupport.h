#pragma once
// A definition model of the test's own: XMPDefinitionModel points at it and
// the definition file into a temporary folder while the object lives. The
// reader's lookups checked against the parameter model's searches.

#include <string>

#include "common/TestSupport.h"
#include "xmp/uMapping.h"
#include "xmp/uXMPDefinitions.h"
#include "xmp/uXMPReader.h"
#include "xmp/uXMPUnit.h"

namespace trovisk::test {

// The default mapping rows of the current definitions appended to Mapping
// (BuildDefaultMapping with Mapping as the mapping model, saved nowhere).
inline void AddDefaultRows(TImageMetaMappingModel& Mapping) {
  TImageMetaMappingModel* const old = MetaMappingModel;
  const std::string oldFile = XMPMappingFileName;
  MetaMappingModel = &Mapping;
  XMPMappingFileName.clear();
  BuildDefaultMapping();
  MetaMappingModel = old;
  XMPMappingFileName = oldFile;
}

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

// While the object lives, every lookup of the packet reader is made once
// more by the parameter model's own search and a difference aborts (for
// small packets: each check is a search of its own).
class CheckedLookups {
public:
  CheckedLookups() : old_(XMPReaderChecksLookups) { XMPReaderChecksLookups = true; }
  ~CheckedLookups() { XMPReaderChecksLookups = old_; }
  CheckedLookups(const CheckedLookups&) = delete;
  CheckedLookups& operator=(const CheckedLookups&) = delete;

private:
  bool old_;
};

}  // namespace trovisk::test
