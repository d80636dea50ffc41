// Stored passwords on arbitrary bytes: unscrambling never crashes and never
// returns more than the stored form holds, and any text scrambles and comes
// back unchanged.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "foundation/PasswordScrambler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::istringstream stream(input);
  const std::string clear = trovisk::UnscrambleString(stream);
  if (clear.size() + 5 > size && !clear.empty()) std::abort();
  const std::string fromText = trovisk::UnscrambleText(input);
  if (fromText.size() > size) std::abort();
  if (trovisk::UnscrambleText(trovisk::ScrambleText(input)) != input) std::abort();
  return 0;
}
