#pragma once
// What the parameter editors need of a display profile to re-bind their
// controls to another packet's parameters. The XMP layer's display profile
// implements it; the editors know nothing else of that layer.

#include <string>

namespace trovisk {

class TMacroParam;

class TBoundParamSource {
public:
  virtual ~TBoundParamSource() = default;
  // The parameter shown under PropertyName (a qualified name such as
  // "dc:title", compared without regard to case), or none.
  virtual TMacroParam* FindBoundParam(const std::string& PropertyName) const = 0;
};

}  // namespace trovisk
