// trovisk_filter IN OUT.ppm FILTER [THREADS]
// trovisk_filter IN OUT.ppm icc THREADS SOURCE.icc TARGET.icc
// trovisk_filter --kernel FILTER SEPARATOR
// One filter (blur, gauss7, box7, autolevels, gblur2, gblur10, or the
// colour-profile transform between two profiles, perceptual) as a whole command, so the
// side-by-side script can time it like the other tools; --kernel prints the
// 7 x 7 kernel for them. THREADS 0 (the default) takes one per core.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "BenchFilters.h"
#include "BenchPicture.h"
#include "imaging/ParallelRows.h"

using namespace trovisk;

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--kernel") {
    std::fputs(bench::KernelText(argv[2], argv[3][0]).c_str(), stdout);
    return 0;
  }
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: %s IN OUT.ppm blur|gauss7|box7|autolevels|gblur2|gblur10 [THREADS]\n"
                 "       %s IN OUT.ppm icc THREADS SOURCE.icc TARGET.icc\n",
                 argv[0], argv[0]);
    return 2;
  }
  try {
    std::unique_ptr<TImageTransform> filter = bench::MakeFilter(argv[3]);
    if (std::string(argv[3]) == "icc" && argc == 7) {
      auto icc = std::make_unique<TZCSTransform>();
      icc->SourceProfile = argv[5];
      icc->TargetProfile = argv[6];
      filter = std::move(icc);
    }
    if (!filter) throw std::runtime_error(std::string("unknown filter ") + argv[3]);
    SetTransformThreadCount(argc > 4 ? std::atoi(argv[4]) : 0);
    TDibGraphic picture;
    bench::LoadPicture(argv[1], picture);
    filter->Apply(&picture);
    bench::SavePpm(picture, argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
