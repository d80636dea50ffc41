// Caption texts and rename masks come from model files, and the values put
// into them from the pictures' metadata: expanding any text for an item whose
// fields and file hold any bytes must end with a result or a clean error, and
// in file-name mode no value may add or climb a folder.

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
  // A path may come out of a text that names one, or from "%filepath" that a
  // value (the answer, the file's Exif texts) carries into the passes after
  // it: the passes expand what earlier ones inserted, and the rename confines
  // whatever name comes out. A value's own separators never come through.
  const std::string folded = lowered(text);
  const bool textHoldsPath = folded.find_first_of("/\\") != std::string::npos ||
                             folded.find("%filepath") != std::string::npos ||
                             lowered(item.value).find("%filepath") != std::string::npos ||
                             lowered(bytes).find("%filepath") != std::string::npos;

  for (bool fileNameMode : {false, true}) {
    fuzz::Try([&] {
      TStringList lines{text};
      dialogs.Inputs = {item.value};
      TMacroParser::ExpandUserMacros(lines, nullptr, "<br>", fileNameMode);
      TMacroParser::ExpandExifTagMacros(lines, item.file, "<br>", fileNameMode);
      std::string joined;
      for (const std::string& line : lines) joined += line + "\n";
      std::string result;
      TMacroParser().ExpandImageItemMacros(&item, nullptr, result, "1", joined, nullptr, fileNameMode);
      if (fileNameMode && !textHoldsPath && result.find('/') != std::string::npos) std::abort();  // a value added a folder
    });
  }
  return 0;
}
