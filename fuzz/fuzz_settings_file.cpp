// The settings-file reader on arbitrary bytes: it must never crash, and what it
// accepts must format and read back to the same document.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<trovisk::TRegSection> doc, again;
  std::string error;
  if (!trovisk::ParseRegistryText(text, doc, error)) return 0;
  std::string formatted = trovisk::FormatRegistryText(doc);
  if (!trovisk::ParseRegistryText(formatted, again, error)) std::abort();
  if (trovisk::FormatRegistryText(again) != formatted) std::abort();
  return 0;
}
