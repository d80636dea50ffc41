#include "foundation/UtilityLock.h"

namespace trovisk {

std::recursive_mutex& UtilityLock() {
  // Never destroyed, so helpers called from static destructors still find it.
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

}  // namespace trovisk
