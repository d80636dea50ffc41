#pragma once
// Pictures for the benchmarks: JPEG decoded straight through libjpeg (the
// program's own JPEG graphic is not needed here) and binary PPM in and out.

#include <string>

#include "imaging/EnDiGrph.h"

namespace trovisk::bench {

// Throws std::runtime_error with the reason when the file cannot be read.
void LoadJpeg(const std::string& file, TDibGraphic& picture);
void LoadPpm(const std::string& file, TDibGraphic& picture);
void SavePpm(const TDibGraphic& picture, const std::string& file);
// The JPEG File decoded once and kept for the life of the process.
const TDibGraphic& KeptJpeg(const std::string& file);
// By extension: ".ppm" or else JPEG.
void LoadPicture(const std::string& file, TDibGraphic& picture);

}  // namespace trovisk::bench
