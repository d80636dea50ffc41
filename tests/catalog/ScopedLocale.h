#pragma once
// The C library's locale and the format settings made from it switched to
// one locale for a scope, the previous ones put back afterwards.

#include <clocale>
#include <string>

#include "foundation/FormatSettings.h"

namespace trovisk::test {

class ScopedLocale {
public:
  explicit ScopedLocale(const char* Name) : old_(std::setlocale(LC_ALL, nullptr)) {
    ok_ = std::setlocale(LC_ALL, Name) != nullptr;
    LoadFormatSettingsFromLocale();
  }
  ~ScopedLocale() {
    std::setlocale(LC_ALL, old_.c_str());
    LoadFormatSettingsFromLocale();
  }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;
  bool ok() const { return ok_; }

private:
  std::string old_;
  bool ok_ = false;
};

}  // namespace trovisk::test
