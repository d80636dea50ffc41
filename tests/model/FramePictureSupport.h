// Pictures for the frame, design and watermark suites: bitmaps from Qt
// images, a pattern whose every pixel differs, files made by a reference tool
// and pictures as ImageMagick decodes them.
#pragma once

#include <QImage>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestSupport.h"
#include "imaging/EnTransf.h"
#include "imaging/ImageLibraryGraphics.h"

namespace trovisk::test {

inline std::unique_ptr<TDibGraphic> DibFrom(const QImage& image) {
  auto dib = std::make_unique<TDibGraphic>();
  LoadDibFromBitmapHandle(dib.get(), image.convertToFormat(QImage::Format_BGR888));
  return dib;
}

// Every pixel different, so a shifted or resized copy never matches by chance.
inline QImage Pattern(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb((x * 7 + y) & 255, (y * 5 + x / 3) & 255, (x + y * 3) & 255));
  return image;
}

// A file made by a reference tool ("{out}" in its arguments names it) in a
// folder of the test run; its path.
inline std::string ToolFile(const std::string& name, std::vector<std::string> argv) {
  static TempDir dir;
  const std::string out = (dir / name).string();
  for (std::string& arg : argv)
    if (arg == "{out}") arg = out;
  EXPECT_TRUE(HaveTool(argv[0])) << argv[0] << " is missing";
  EXPECT_EQ(RunCommand(argv).exitCode, 0) << "making " << name;
  return out;
}

// A picture file as ImageMagick decodes it.
inline QImage Decoded(const std::string& file) {
  std::istringstream in(ReadFileBytes(ToolFile(std::filesystem::path(file).filename().string() + ".ppm",
                                               {"convert", file, "{out}"})));
  TPpmGraphic ppm;
  ppm.LoadFromStream(in);
  return ppm.ToImage().convertToFormat(QImage::Format_RGB32);
}

// A camera photograph resized to w x h.
inline QImage Photo(int w, int h) {
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  return Decoded(ToolFile("photo" + size + ".png", {"convert", TestData("exif-samples/camera/Canon_40D.jpg").string(),
                                                    "-resize", size + "!", "{out}"}));
}

}  // namespace trovisk::test
