/*
 * Looks up translated texts through gettext and holds the language choice for the whole process.
 * The functions that read, set or use the language first run EnsureStarted, which sets "en" and
 * registers the built-in ignored properties once. Lookups then go to the single translator, which
 * binds a domain to its catalog folder before asking the C library. SetLanguage records the code
 * in the unit state and in the translator, each under its own lock, and the translator passes it
 * on through the LANGUAGE variable.
 */
#include "foundation/uMyGnuGetText.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <libintl.h>
#include <sys/stat.h>

#include "foundation/omPublic.h"
#include "platform/AppPaths.h"

// The C library keeps translations it has looked up; this counter tells it
// that the catalogs in force have changed.
extern "C" int _nl_msg_cat_cntr;

namespace trovisk {

namespace {

const char* const kDefaultDomain = "default";

struct UnitState {
  std::mutex lock;
  bool started = false;
  std::string currentLanguage;
};

// Built on the first call, so the state is ready even for code that runs during static
// initialization.
UnitState& Unit() {
  static UnitState state;
  return state;
}

void EnsureStarted();

// A code becomes a folder name of the catalog lookup; it must stay one.
bool SafeLanguageCode(const std::string& code) {
  return code.find('/') == std::string::npos && code.find("..") == std::string::npos;
}

}  // namespace

std::string TGnuGettextInstance::LocaleFolder() const { return GetProgramFolder() + "/locale"; }

// Binds each domain once and rebinds it only when the program folder has moved. The UTF-8 codeset
// is set with the first binding and stays with the domain, so a rebind need not repeat it.
void TGnuGettextInstance::BindDomain(const std::string& domain) {
  std::string folder = LocaleFolder();
  for (auto& [d, f] : bound_) {
    if (d == domain) {
      if (f == folder) return;
      f = folder;
      ::bindtextdomain(domain.c_str(), folder.c_str());
      return;
    }
  }
  bound_.emplace_back(domain, folder);
  ::bindtextdomain(domain.c_str(), folder.c_str());
  ::bind_textdomain_codeset(domain.c_str(), "UTF-8");
}

std::string TGnuGettextInstance::dgettext(const std::string& domain, const std::string& text) {
  // The empty message id names the catalog header, never a text.
  if (text.empty()) return text;
  std::string d = domain.empty() ? kDefaultDomain : domain;
  {
    // Only the binding list needs the lock; it is released before the lookup itself.
    std::lock_guard<std::mutex> guard(lock_);
    BindDomain(d);
  }
  const char* result = ::dgettext(d.c_str(), text.c_str());
  return result ? std::string(result) : text;
}

void TGnuGettextInstance::UseLanguage(const std::string& code) {
  std::lock_guard<std::mutex> guard(lock_);
  language_ = code;
  BindDomain(kDefaultDomain);
  // The library ignores the language list under the plain C locale; the
  // built-in UTF-8 variant of it honours the list and changes nothing else.
  const char* messages = std::setlocale(LC_MESSAGES, nullptr);
  if (!messages || std::strcmp(messages, "C") == 0 || std::strcmp(messages, "POSIX") == 0) {
    if (!std::setlocale(LC_MESSAGES, "C.UTF-8")) std::setlocale(LC_MESSAGES, "C.utf8");
  }
  // An empty code, or one such as "../x" that would leave the locale folder, selects "en" for
  // lookups, while language_ keeps the code as it was given.
  if (SafeLanguageCode(code) && !code.empty()) setenv("LANGUAGE", code.c_str(), 1);
  else setenv("LANGUAGE", "en", 1);
  // Raised after LANGUAGE is set, so that the next lookup reads the new list instead of a
  // remembered result.
  ++_nl_msg_cat_cntr;
}

std::string TGnuGettextInstance::GetCurrentLanguage() {
  std::lock_guard<std::mutex> guard(lock_);
  return language_;
}

// A folder counts as a language only when it holds a regular catalog file: for "de" and the
// default domain that is de/LC_MESSAGES/default.mo. A missing locale folder gives an empty list.
std::vector<std::string> TGnuGettextInstance::GetListOfLanguages(const std::string& domain) {
  std::string d = domain.empty() ? kDefaultDomain : domain;
  std::string folder = LocaleFolder();
  std::vector<std::string> codes;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return codes;
  while (dirent* e = readdir(dir)) {
    std::string code = e->d_name;
    if (code == "." || code == "..") continue;
    struct stat st{};
    std::string mo = folder + "/" + code + "/LC_MESSAGES/" + d + ".mo";
    if (stat(mo.c_str(), &st) == 0 && S_ISREG(st.st_mode)) codes.push_back(code);
  }
  closedir(dir);
  // readdir returns entries in no fixed order.
  std::sort(codes.begin(), codes.end());
  return codes;
}

void TGnuGettextInstance::TP_IgnoreClassProperty(const std::string& className, const std::string& propertyName) {
  std::lock_guard<std::mutex> guard(lock_);
  // Registering a pair again changes nothing, so a unit restart does not lengthen the list.
  for (auto& [c, p] : ignored_)
    if (c == className && p == propertyName) return;
  ignored_.emplace_back(className, propertyName);
}

std::vector<std::pair<std::string, std::string>> TGnuGettextInstance::IgnoredProperties() {
  std::lock_guard<std::mutex> guard(lock_);
  return ignored_;
}

void TGnuGettextInstance::ClearIgnoredProperties() {
  std::lock_guard<std::mutex> guard(lock_);
  ignored_.clear();
}

TGnuGettextInstance& GetDefaultTranslator() {
  static TGnuGettextInstance instance;
  return instance;
}

namespace {

void EnsureStarted() {
  UnitState& u = Unit();
  {
    std::lock_guard<std::mutex> guard(u.lock);
    if (u.started) return;
    // Set before the registrations below and with the lock released after it, so a second caller
    // returns at once instead of registering too.
    u.started = true;
    u.currentLanguage = "en";
  }
  IgnoreTranslationProperty("TCustomAction", "SecondaryShortCuts");
  IgnoreTranslationProperty("TCustomAction", "ShortCut");
  IgnoreTranslationProperty("TForm", "Options");
}

}  // namespace

std::string CurrentLanguage() {
  EnsureStarted();
  std::lock_guard<std::mutex> guard(Unit().lock);
  return Unit().currentLanguage;
}

std::string TranslateText(const std::string& Text) {
  EnsureStarted();
  return GetDefaultTranslator().dgettext(kDefaultDomain, Text);
}

void SetLanguage(const std::string& Code) {
  EnsureStarted();
  {
    std::lock_guard<std::mutex> guard(Unit().lock);
    Unit().currentLanguage = Code;
  }
  GetDefaultTranslator().UseLanguage(Code);
}

void IgnoreTranslationProperty(const std::string& Class, const std::string& PropertyName) {
  GetDefaultTranslator().TP_IgnoreClassProperty(Class, PropertyName);
}

void InitLanguage() {
  EnsureStarted();
  IgnoreTranslationProperty("TControl", "HelpKeyword");
  std::string code = VarToStr(ReadStoreValue("", "Language", std::string()));
  if (code.empty()) {
    std::vector<std::string> codes = GetDefaultTranslator().GetListOfLanguages(kDefaultDomain);
    // One catalog folder, say "de", gives "de"; none, or both "de" and "fr", gives "en". The
    // choice is stored, so catalogs added later do not change it.
    code = codes.size() == 1 ? codes[0] : std::string("en");
    WriteStoreValue("", "Language", code);
  }
  SetLanguage(code);
}

void InitMyGnuGetTextUnit() { EnsureStarted(); }

// Ends only the unit state: the translator keeps its language, bindings and ignored properties. A
// later call that runs EnsureStarted starts the unit again with "en".
void DoneMyGnuGetTextUnit() {
  UnitState& u = Unit();
  std::lock_guard<std::mutex> guard(u.lock);
  u.currentLanguage.clear();
  u.started = false;
}

}  // namespace trovisk
