// Caption texts and rename masks come from model files, and the values put
// into them from the pictures' metadata: expanding any text for an item whose
// fields and file hold any bytes must end with a result or a clean error, no
// value is expanded once it is in (so none brings the item's folder), and in
// file-name mode no value may add or climb a folder.

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzInputFile.h"
#include "FuzzTry.h"
#include "macro/uMacroParser.h"
#include "platform/Dialogs.h"

using namespace trovisk;

namespace {

class FuzzItem : public TObject, public IMacroImageItem {
public:
  std::string value, file;
  void ClearPhotoDate() override {}
  double GetPhotoDate() override { return 40000.25; }
  std::string MacroImageName() override { return value; }
  TStringList MacroImageDescription() override { return {value, value}; }
  std::string MacroFileName() override { return file; }
  uint32_t MacroFileSize() override { return static_cast<uint32_t>(value.size()); }
  double MacroFileStamp() override { return 40000.5; }
  std::string MacroUDF(int) override { return value; }
  std::string MacroInfoText() override { return value; }
  std::string MacroDimensionsText() override { return value; }
  std::string MacroFileSizeText() override { return value; }
  bool MacroPictureSize(int&, int&) override { return false; }
  bool MacroIsOnline() override { return true; }
  bool MacroIsDNG() override { return false; }
  bool MacroHasWavFile() override { return false; }
  std::string MacroMetadataFileName() override { return file; }
  std::string MacroXMPFileName() override { return {}; }
  bool MacroCanWriteMetadata() override { return false; }
};

}  // namespace

// The input: the text, a NUL, the value every field gives, a NUL, the bytes
// of the item's file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TScriptedDialogs dialogs;
  static bool started = [] {
    setenv("HOME", "/nonexistent-fuzz-home", 1);
    SetDialogs(&dialogs);
    InitMacroRegistries();
    return true;
  }();
  (void)started;
  dialogs.Calls.clear();
  const std::string in(reinterpret_cast<const char*>(data), size);
  const size_t cut = in.find('\0');
  const std::string text = in.substr(0, cut);
  const std::string rest = cut == std::string::npos ? std::string() : in.substr(cut + 1);
  const size_t cut2 = rest.find('\0');
  FuzzItem item;
  item.value = rest.substr(0, cut2);
  const std::string bytes = cut2 == std::string::npos ? std::string() : rest.substr(cut2 + 1);
  item.file = fuzz::WriteInputFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), ".jpg");

  auto lowered = [](std::string t) {
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  // The only way to the item's folder is the text's own "%FilePath": no value
  // (a field, the file's Exif texts, the answer) is expanded once it is in.
  // In file-name mode no value adds a folder either.
  const std::string folded = lowered(text);
  const bool textNamesFolder = folded.find("%filepath") != std::string::npos;
  const bool textHoldsSeparator = folded.find_first_of("/\\") != std::string::npos;
  const std::string folder = item.file.substr(0, item.file.rfind('/') + 1);
  const bool inputHoldsFolder = !folder.empty() && (in.find(folder) != std::string::npos);

  for (bool fileNameMode : {false, true}) {
    fuzz::Try([&] {
      // As the item's name builder passes a caption through.
      TMacroText expanded(text + "\r\n");
      dialogs.Inputs = {item.value};
      TMacroParser::ExpandUserMacros(expanded, nullptr, "<br>", fileNameMode);
      TMacroParser::ExpandExifTagMacros(expanded, item.file, "<br>", fileNameMode);
      TMacroParser().ExpandImageItemMacros(&item, nullptr, expanded, "1", nullptr, fileNameMode);
      const std::string result = expanded.Joined();
      if (!textNamesFolder && !inputHoldsFolder && !folder.empty() && result.find(folder) != std::string::npos)
        std::abort();  // a value's macro was expanded
      if (fileNameMode && !textNamesFolder && !textHoldsSeparator && result.find('/') != std::string::npos)
        std::abort();  // a value added a folder
    });
  }
  return 0;
}
