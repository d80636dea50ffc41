// RAW development and previews as commands, for raw_side_by_side.sh:
//   trovisk_raw make-dng OUT.dng WIDTH HEIGHT   a CFA DNG (12-bit RGGB) written with libtiff
//   trovisk_raw develop IN OUT.ppm              the RAW graphic's development, default settings
//   trovisk_raw preview IN OUT.jpg [MINSIZE]    the preview loader's JPEG bytes
// The converter library is the build tree's (lib/trovisk/Tools/raw/dcraw.so).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "imaging/EnJpgGr.h"
#include "imaging/ImageLibraryGraphics.h"
#include "imaging/PnmCodec.h"
#include "imaging/meta/EnRawGr.h"
#include "imaging/meta/uRAWQuickLoad.h"
#include "imaging/meta/CfaDng.h"  // tests/imaging/meta

int main(int argc, char** argv) {
  using namespace trovisk;
  const std::string mode = argc > 1 ? argv[1] : "";
  try {
    if (mode == "make-dng" && argc == 5)
      return test::WriteCfaDng(argv[2], std::atoi(argv[3]), std::atoi(argv[4])) ? 0 : 1;
    if (mode == "develop" && argc == 4) {
      if (!IsRawConverterAvailable()) throw std::runtime_error("no converter library in the build tree");
      TRawGraphic raw;
      raw.LoadFromFile(argv[2]);
      if (!raw.Developed()) throw std::runtime_error("not developed");
      const std::string bytes = EncodePnm(DibToRaster(raw));
      std::ofstream out(argv[3], std::ios::binary);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      return out ? 0 : 1;
    }
    if (mode == "preview" && (argc == 4 || argc == 5)) {
      TQuickLoader loader;
      if (argc == 5) loader.MinSize = std::atoi(argv[4]);
      std::ofstream out(argv[3], std::ios::binary);
      return loader.LoadPreview(argv[2], nullptr, &out) ? 0 : 1;
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  std::cerr << "usage: trovisk_raw make-dng OUT W H | develop IN OUT.ppm | preview IN OUT.jpg [MINSIZE]\n";
  return 2;
}
