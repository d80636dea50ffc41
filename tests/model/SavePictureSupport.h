// Pictures for the save suites: a file's picture as the main window saves it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>

#include "imaging/EnDiGrphRegistry.h"
#include "imaging/EnJpgGr.h"
#include "imaging/EnTransf.h"

namespace trovisk::test {

// File's picture, its longest side at most Longest pixels (made smaller as
// the main window does). A file no reader decodes (damaged, or of a kind the
// suite has no reader for) lends a grey GreyWidth x GreyHeight picture at
// GreyResolution dots per inch.
inline std::unique_ptr<TJpegGraphic> SavePicture(const std::filesystem::path& File, int Longest, int GreyWidth,
                                                 int GreyHeight, int GreyResolution) {
  auto picture = std::make_unique<TJpegGraphic>();
  try {
    picture->LoadFromFile(File.string());
  } catch (const std::exception&) {
  }
  if (picture->Empty()) {
    try {
      std::unique_ptr<TDibGraphic> other = NewGraphicForFile(File.string());
      other->LoadFromFile(File.string());
      if (!other->Empty()) picture->Assign(other.get());
    } catch (const std::exception&) {
    }
  }
  if (picture->Empty()) {
    picture->NewImage(GreyWidth, GreyHeight, ifTrueColor, nullptr, GreyResolution, GreyResolution);
    picture->Fill(0x808080);
  }
  const int w = picture->Width(), h = picture->Height();
  if (std::max(w, h) > Longest) {
    TResizeTransform resize;
    resize.Width = w >= h ? Longest : static_cast<int>(int64_t{w} * Longest / h);
    resize.Height = w >= h ? static_cast<int>(int64_t{h} * Longest / w) : Longest;
    resize.Interpolated = true;
    resize.Filter = ifLanczos3;
    resize.Apply(picture.get());
  }
  return picture;
}

}  // namespace trovisk::test
