#pragma once
// Translating a whole form or frame: every text of the widget and of all the
// objects below it (captions, hints, texts, list items, tab and header texts,
// actions), except the properties registered as untranslated.

#include <string>

class QWidget;

namespace trovisk {

// Nothing happens while the language in use is "en" (any case). An empty
// TextDomain means the default domain. Errors are swallowed: the control then
// keeps its texts.
void TranslateForm(QWidget* Control, const std::string& TextDomain = std::string());

}  // namespace trovisk
