// trovisk_imageitem quick4 IN.jpg OUT.ppm   the quick load at one quarter (a size of 1,000 on a 4,032 picture)
// trovisk_imageitem full IN.jpg OUT.ppm     the full load
// trovisk_imageitem thumb160 IN.jpg OUT.jpg the 160-pixel thumbnail data, from the picture
// trovisk_imageitem startup                 nothing but the units' start: the cost of starting
// A fifth argument N repeats the operation N times in one process (each on a
// new item), so the script can take the start-up out of the figures.
// An image item's loads as whole commands, so imageitem_side_by_side.sh can
// time them beside djpeg, vips, vipsthumbnail and ImageMagick.

#include <immintrin.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

#include "foundation/uPublic.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedUnit.h"

using namespace trovisk;

namespace {

// Blue-green-red pixels to red-green-blue, as a PPM holds them: sixteen
// bytes at a time where the processor has byte shuffles.
__attribute__((target("ssse3"))) void SwapRowShuffled(const uint8_t* p, char* out, int width) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  int x = 0;
  for (; x + 6 <= width; x += 5, p += 15, out += 15)  // 16 bytes read, 15 of them kept
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), order));
  for (; x < width; ++x, p += 3, out += 3) {
    out[0] = static_cast<char>(p[2]);
    out[1] = static_cast<char>(p[1]);
    out[2] = static_cast<char>(p[0]);
  }
}

void SavePpm(const TDibGraphic& Graphic, const std::string& File) {
  std::ofstream out(File, std::ios::binary);
  out << "P6\n" << Graphic.Width() << " " << Graphic.Height() << "\n255\n";
  // A row more of room: each shuffle stores sixteen bytes.
  std::string rows(static_cast<size_t>(Graphic.Width()) * 3 * 16 + 16, '\0');
  static const bool shuffles = __builtin_cpu_supports("ssse3");
  const size_t rowBytes = static_cast<size_t>(Graphic.Width()) * 3;
  for (int y = 0; y < Graphic.Height();) {
    const int count = std::min(16, Graphic.Height() - y);
    for (int i = 0; i < count; ++i, ++y) {
      const uint8_t* p = Graphic.GetScanline(y);  // blue, green, red
      char* row = rows.data() + i * rowBytes;
      if (shuffles) {
        SwapRowShuffled(p, row, Graphic.Width());
      } else {
        for (int x = 0; x < Graphic.Width(); ++x, p += 3) {
          row[x * 3] = static_cast<char>(p[2]);
          row[x * 3 + 1] = static_cast<char>(p[1]);
          row[x * 3 + 2] = static_cast<char>(p[0]);
        }
      }
    }
    out.write(rows.data(), static_cast<std::streamsize>(rowBytes * count));
  }
  if (!out) throw std::runtime_error("Cannot write " + File);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    StartPublicUnit();
    InitModelUnit();
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "startup") return 0;
    if (argc != 4 && argc != 5) {
      std::fprintf(stderr, "usage: trovisk_imageitem quick4|full|thumb160 IN OUT [N]\n");
      return 2;
    }
    const int repeat = argc == 5 ? std::max(1, std::atoi(argv[4])) : 1;
    for (int i = 0; i < repeat; ++i) {
      auto item = Make<TImageItem>();
      item->SetFileName(argv[2]);
      if (mode == "quick4" || mode == "full") {
        item->LoadImage(mode == "quick4", false, false, mode == "quick4" ? 1000 : -1);
        SavePpm(*item->GetPicture(), argv[3]);
      } else if (mode == "thumb160") {
        if (!item->CreateThumbnail("", true, 160, 0, true, true, false, false, false, nullptr)) return 1;
        std::ofstream(argv[3], std::ios::binary) << item->ThumbData;
      } else {
        return 2;
      }
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
