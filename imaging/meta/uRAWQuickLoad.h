#pragma once
// The JPEG previews that camera RAW files carry, taken without touching the
// sensor data: each family keeps its preview in its own place (a strip of
// the first directory, a sub-directory, the largest thumbnail, a maker-note
// tag, a companion ".thm" file). A preview is delivered into a picture (its
// pixels), into a stream (the JPEG's bytes), or both.

#include <cstdint>
#include <iosfwd>
#include <string>

namespace trovisk {

class TJpegGraphic;
class TTif;

class TQuickLoader {
public:
  // The smallest acceptable longer side of a preview, in pixels; the
  // default means no minimum.
  static constexpr int32_t kNoMinimum = 999999999;
  int32_t MinSize = kNoMinimum;

  // By the upper-case extension: ".CR2", ".DNG", ".MRW", ".PEF", ".SR2",
  // ".ARW", ".ORF", ".NEF"; others give false without opening the file.
  // With a picture and a minimum, a preview whose longer side is below
  // MinSize gives false (it stays loaded). Errors give false.
  bool LoadPreview(const std::string& FileName, TJpegGraphic* Picture, std::ostream* Stream);
  // The TIFF reader's last-but-one image of the file (the only one of a
  // one-image file) into the picture; the stream gets it as a JPEG of
  // quality 100. Errors give false.
  bool LoadTiffPreview(const std::string& FileName, TJpegGraphic* Picture, std::ostream* Stream);

private:
  bool LoadStrip(const std::string& FileName, TJpegGraphic* Picture, std::ostream* Stream);
  bool LoadNef(const std::string& FileName, TJpegGraphic* Picture, std::ostream* Stream);
  bool LoadDng(const std::string& FileName, TJpegGraphic* Picture, std::ostream* Stream);
  bool LoadCompanion(const std::string& FileName, TJpegGraphic* Picture, std::ostream* Stream);
  bool LoadLargestThumbnail(const std::string& FileName, TJpegGraphic* Picture, std::ostream* Stream);
  bool LoadMakerNote(const std::string& FileName, TJpegGraphic* Picture, std::ostream* Stream);
};

}  // namespace trovisk
