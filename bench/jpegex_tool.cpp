// trovisk_jpegex decode8 IN.jpg OUT.ppm     eighth-scale decode at best speed
// trovisk_jpegex rotate90 IN.jpg OUT.jpg    lossless turn by 90 degrees, written as jpegtran writes
// trovisk_jpegex rotate90safe IN.jpg OUT.jpg the same saved as the program saves (temporary
//                                           file, flushed to disk, renamed over OUT)
// trovisk_jpegex startup                    nothing: the cost of starting the program
// The preview decode and the lossless turn of TJPEGImage as whole commands,
// so jpegex_side_by_side.sh can time them like djpeg, jpegtran and vips.

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "imaging/jpegex.h"

using namespace trovisk;

namespace {

void SavePpm(TBitmap& bitmap, const std::string& file) {
  const QImage& image = bitmap.Handle();
  std::ofstream out(file, std::ios::binary);
  out << "P6\n" << image.width() << " " << image.height() << "\n255\n";
  std::string row(static_cast<size_t>(image.width()) * 3, '\0');
  for (int y = 0; y < image.height(); ++y) {
    const uint8_t* p = image.constScanLine(y);  // blue, green, red
    for (int x = 0; x < image.width(); ++x, p += 3) {
      row[x * 3] = static_cast<char>(p[2]);
      row[x * 3 + 1] = static_cast<char>(p[1]);
      row[x * 3 + 2] = static_cast<char>(p[0]);
    }
    out.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
  if (!out) throw std::runtime_error("Cannot write " + file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "startup") return 0;
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s decode8|rotate90 IN.jpg OUT\n", argv[0]);
    return 2;
  }
  try {
    const std::string command = argv[1];
    TJPEGImage image;
    image.LoadFromFile(argv[2]);
    if (command == "decode8") {
      image.SetScale(jsEighth);
      image.SetPerformance(jpBestSpeed);
      SavePpm(image.Bitmap(), argv[3]);
    } else if (command == "rotate90") {
      image.Transform(4);
      std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
      image.SaveToStream(out);
      if (!out.flush()) throw std::runtime_error(std::string("Cannot write ") + argv[3]);
    } else if (command == "rotate90safe") {
      image.Transform(4);
      image.SaveToFile(argv[3]);
    } else {
      std::fprintf(stderr, "unknown command %s\n", argv[1]);
      return 2;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
