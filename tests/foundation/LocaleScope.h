#pragma once
// Switches the process's format settings to a locale for one scope, the way
// start-up fills them, and puts the previous ones back afterwards.

#include <string>

#include "common/TestSupport.h"
#include "foundation/FormatSettings.h"

namespace trovisk::test {

class LocaleScope {
public:
  explicit LocaleScope(const std::string& locale) : saved_(FormatSettings()), env_("LC_ALL", locale) {
    LoadFormatSettingsFromLocale();
  }
  ~LocaleScope() { FormatSettings() = saved_; }
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;

private:
  TFormatSettings saved_;
  ScopedEnv env_;
};

// The locales every number and date text is checked under.
inline const char* const kLocales[] = {"C", "de_DE.UTF-8"};

}  // namespace trovisk::test
