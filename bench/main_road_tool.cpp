// trovisk_mainroad IN.jpg OUT.jpg LONGEST KB [plain|item]
// The program's main road as one command, so the main-road script can time it
// beside the other tools: the photograph and its metadata loaded, resized to
// LONGEST pixels on its longest side with Lanczos3, and saved as a JPEG file
// of at most KB kilobytes that keeps the metadata. The photograph is resized
// while it is decoded (the same pixels as resizing it once loaded). "plain" saves without
// metadata; "item" saves as the main window does, through the image item's
// SaveGraphicToFile (which reads the metadata itself, so its save stage
// holds that read too). The time of each stage goes to standard error.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "imaging/EnJpgGr.h"
#include "imaging/EnTransf.h"
#include "metadata/TargetSizeSave.h"
#include "metadata/uztTif.h"
#include "foundation/uPublic.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedUnit.h"

using namespace trovisk;

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s IN.jpg OUT.jpg LONGEST KB [plain]\n", argv[0]);
    return 2;
  }
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
  };
  try {
    const bool plain = argc > 5 && std::string(argv[5]) == "plain";
    const bool item = argc > 5 && std::string(argv[5]) == "item";
    if (item) {
      StartPublicUnit();
      InitModelUnit();
    }
    // TROVISK_THREADS=n: the resize and the save on n threads (a batch runs one picture per core).
    if (const char* threads = std::getenv("TROVISK_THREADS")) {
      SetTargetSizeThreadCount(std::atoi(threads));
      SetResampleThreadCount(std::atoi(threads));
    }
    const auto t0 = Clock::now();
    TTif tif;
    if (!plain && !item) {
      tif.FileName = argv[1];
      tif.UseCache = false;
      tif.LoadMetadata(true, false);
    }
    const auto t1 = Clock::now();
    const int longest = std::atoi(argv[3]);
    TResizeTransform resize;
    resize.Interpolated = true;
    resize.Filter = ifLanczos3;
    auto size = [&](int w, int h) {
      resize.Width = w >= h ? longest : static_cast<int>(static_cast<int64_t>(w) * longest / h);
      resize.Height = w >= h ? static_cast<int>(static_cast<int64_t>(h) * longest / w) : longest;
    };
    // The photograph resized while it is decoded; the same pixels as loading
    // it whole and resizing it, which pictures that road does not take do.
    TJpegGraphic picture;
    auto t2 = Clock::now();
    const bool whileDecoding = LoadJpegResized(argv[1], resize, picture, size);
    if (!whileDecoding) {
      picture.LoadFromFile(argv[1]);
      t2 = Clock::now();
      size(picture.Width(), picture.Height());
      resize.Apply(&picture);
    }
    const auto t3 = Clock::now();
    const uint32_t target = static_cast<uint32_t>(std::atoi(argv[4])) * 1024u;
    std::string written = argv[2];
    if (plain) {
      std::vector<uint8_t> stream;
      TargetSizeSaveResult r = EncodeJpegToTargetSize(picture, argv[2], target, nullptr, stream);
      if (!r.fits) throw std::runtime_error("nothing fitted");
      if (!SafeRewriteFile(r.fileName, stream)) throw std::runtime_error("cannot write " + r.fileName);
      written = r.fileName;
      std::string tried;
      for (int q : r.search.qualitiesTried) tried += " " + std::to_string(q);
      std::fprintf(stderr, "qualities tried:%s; %d encodings\n", tried.c_str(), r.search.encodings);
    } else if (item) {
      // The source as the main window names it: a relative name has no
      // volume, so its item would count as offline and lend no metadata.
      std::error_code ec;
      const std::string source = std::filesystem::absolute(argv[1], ec).string();
      TImageItem saver;
      saver.SaveGraphicToFile(picture, source.empty() ? argv[1] : source, argv[2], true, true, -1, target, 3, true,
                              tcLZW);
    } else {
      written = tif.SaveGraphic(picture, argv[2], target, 0, true);
    }
    const auto t4 = Clock::now();
    if (whileDecoding)
      std::fprintf(stderr, "metadata %.1f ms, decode and resize %.1f ms, save %.1f ms -> %s\n", ms(t0, t1),
                   ms(t1, t3), ms(t3, t4), written.c_str());
    else
      std::fprintf(stderr, "metadata %.1f ms, decode %.1f ms, resize %.1f ms, save %.1f ms -> %s\n", ms(t0, t1),
                   ms(t1, t2), ms(t2, t3), ms(t3, t4), written.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
