#pragma once
// File types by name, from the system's shared MIME database (through Qt).

#include <string>

class QImage;

namespace trovisk {

// The MIME type of a file name judged by its extension alone (the file need not
// exist); "" when the database knows none.
std::string MimeTypeByExtension(const std::string& fileName);
// The MIME type judged by the file's content (and name); "" when unknown.
std::string MimeTypeByContent(const std::string& fileName);
// True when the type is (or derives from) one of the given types.
bool MimeTypeInherits(const std::string& mimeType, const std::string& parent);

// The icon of the file type of fileName (by name only), 16 or 32 pixels square,
// as an ARGB image. The icon theme's icon when there is one and a GUI
// application runs; otherwise a plain drawn document sheet, or, with
// drawnSheet false, a null image.
QImage FileTypeIcon(const std::string& fileName, bool small, bool drawnSheet = true);

// The readable name of a file type: for an extension key (".avi", any
// letter case) the comment the MIME database gives the type of that
// extension, for any other key the comment of the MIME type of that name;
// "" when the database knows none.
std::string GetClassesRootName(const std::string& Key);

// The graphic file masks ("*.jpg;*.png;...") of the image formats Qt reads.
std::string QtGraphicFileMask();

}  // namespace trovisk
