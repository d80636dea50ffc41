#pragma once
// Root of every class whose objects travel by reference inside a Variant
// (persistent objects, pictures, parameter trees).

namespace trovisk {

class TObject {
public:
  virtual ~TObject() = default;
};

}  // namespace trovisk
