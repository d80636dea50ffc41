// Directory listings come from an FTP server: LIST lines of any style or
// none, and NLST names. Parsing must never crash, keep to its item bound,
// and give only names that stand in the listing as they were sent.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/FtpParsers.h"

using namespace trovisk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t bound = 1 + size % 300;
  const auto items = ParseFtpListing(text, bound);
  if (items.size() > bound) std::abort();
  for (const TFtpListItem& item : items) {
    if (item.Name.empty() || item.Name.find('\n') != std::string::npos) std::abort();
    if (text.find(item.Name) == std::string_view::npos) std::abort();
    if (item.Kind != fikLink && !item.LinkTarget.empty()) std::abort();
    if (item.Size < -1) std::abort();
  }
  const auto names = ParseFtpNameList(text, bound);
  if (names.size() > bound) std::abort();
  for (const std::string& name : names)
    if (name.empty() || name.find('\n') != std::string::npos || text.find(name) == std::string_view::npos)
      std::abort();
  return 0;
}
