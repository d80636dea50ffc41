#pragma once
// Root of every class whose objects travel by reference inside a Variant
// (persistent objects, pictures, parameter trees).

#include <functional>
#include <stdexcept>

namespace trovisk {

class TObject {
public:
  virtual ~TObject() = default;
};

// An event that only says who fired it.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// Raised when an object cannot be assigned to or made from another; shared by
// the persistent classes and the graphics, which meet in the picture holder.
class EConvertError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Raised when an object is taken for a class it is not of.
class EInvalidCast : public std::runtime_error {
public:
  EInvalidCast() : std::runtime_error("Invalid class typecast") {}
};

}  // namespace trovisk
