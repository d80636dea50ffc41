#pragma once
// Translation of user texts: a thin layer over the C library's gettext.
//
// Catalogs are message catalogs at <program folder>/locale/<code>/LC_MESSAGES/<domain>.mo;
// the system's texts live in the domain "default". Forms are translated by
// TranslateForm (foundation/ui), which leaves the properties registered with
// IgnoreTranslationProperty untouched.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace trovisk {

// The translator behind every lookup. There is one per process, since the
// C library's choice of language is process-wide.
class TGnuGettextInstance {
public:
  // The translation of Text in the domain ("" means "default"); Text itself
  // when there is none. The empty text stays empty.
  std::string dgettext(const std::string& domain, const std::string& text);
  std::string gettext(const std::string& text) { return dgettext("", text); }
  // Switches to the catalogs of Code; later lookups use them.
  void UseLanguage(const std::string& code);
  std::string GetCurrentLanguage();
  // The language codes that have a catalog of the domain, sorted.
  std::vector<std::string> GetListOfLanguages(const std::string& domain);
  // The folder holding the language folders: <program folder>/locale.
  std::string LocaleFolder() const;

  // Properties that translation must leave alone, by class and property name.
  void TP_IgnoreClassProperty(const std::string& className, const std::string& propertyName);
  std::vector<std::pair<std::string, std::string>> IgnoredProperties();
  void ClearIgnoredProperties();

private:
  void BindDomain(const std::string& domain);  // with lock_ held

  std::mutex lock_;
  std::string language_;
  std::vector<std::pair<std::string, std::string>> bound_;  // domain, folder it is bound to
  std::vector<std::pair<std::string, std::string>> ignored_;
};

TGnuGettextInstance& GetDefaultTranslator();

// The language in use; "en" from the unit start until SetLanguage.
std::string CurrentLanguage();

std::string TranslateText(const std::string& Text);
void SetLanguage(const std::string& Code);
void IgnoreTranslationProperty(const std::string& Class, const std::string& PropertyName);
// The start-up choice of the language from the setting "Language"; with none
// stored, the only language that has catalogs, else "en", is chosen and stored.
void InitLanguage();

// Unit start and end; the start runs by itself on first use.
void InitMyGnuGetTextUnit();
void DoneMyGnuGetTextUnit();

}  // namespace trovisk
