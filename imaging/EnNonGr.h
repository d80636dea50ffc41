#pragma once
// The placeholder picture of a file that is not decoded as a picture: the
// large icon of its file type, or, where the type has none, a 32 x 32 box
// naming the type ("xyz file"). Works from the name alone.

#include <string>

#include "imaging/EnDiGrph.h"

namespace trovisk {

class TEnNonGraphic : public TDibGraphic {
public:
  TEnNonGraphic() = default;
  const char* ClassName() const override { return "TEnNonGraphic"; }
  TDibGraphic* NewInstance() const override { return new TEnNonGraphic; }
  void LoadFromFile(const std::string& FileName) override;
};

}  // namespace trovisk
