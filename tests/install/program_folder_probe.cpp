// Tells where the program finds its files: the program folder, the library
// folder, the RAW converter library, the catalogs and one resource; with a language and a text, the
// text in that language.
//
// Usage: trovisk-probe [LANGUAGE TEXT]

#include <iostream>
#include <sstream>

#include "foundation/uMyGnuGetText.h"
#include "foundation/uPublic.h"
#include "imaging/meta/EnRawGr.h"
#include "platform/AppPaths.h"

using namespace trovisk;

int main(int argc, char** argv) {
  TGnuGettextInstance& translator = GetDefaultTranslator();
  std::cout << "program " << GetProgramFolder() << "\n";
  std::cout << "library " << GetProgramLibraryFolder() << "\n";
  std::cout << "rawconv " << RawConverterPath() << "\n";
  std::cout << "locale " << translator.LocaleFolder() << "\n";
  std::cout << "languages";
  for (const std::string& code : translator.GetListOfLanguages("")) std::cout << " " << code;
  std::cout << "\n";
  std::stringstream sample(std::ios::in | std::ios::out | std::ios::binary);
  LoadResourceToStream("SAMPLEIMAGE", "BINARY", &sample);
  std::cout << "resource " << sample.str().size() << "\n";
  if (argc > 2) {
    translator.UseLanguage(argv[1]);
    std::cout << "text " << translator.gettext(argv[2]) << "\n";
  }
  return 0;
}
