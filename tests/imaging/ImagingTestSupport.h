#pragma once
// Helpers of the imaging suites: pictures of random pixels, BMP export and
// reading pixels back through ImageMagick.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestSupport.h"
#include "imaging/EnDiGrph.h"

namespace trovisk::test {

// A picture of the format with pseudo-random pixels (indices for palette formats).
inline void RandomPicture(TDibGraphic& g, int w, int h, TImageFormat format, uint32_t seed,
                          const TLogPalette* palette = nullptr, uint16_t dpi = 72) {
  g.NewImage(w, h, format, palette, dpi, dpi);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (format == ifTrueColor) g.SetPixel(x, y, rng() & 0xFFFFFF);
      else g.SetPixelIndex(x, y, static_cast<uint8_t>(rng() % g.LogPalette.palNumEntries));
    }
}

inline void SaveBmp(const TDibGraphic& g, const fs::path& file) {
  std::vector<uint8_t> dib = g.CreateDIBHandle();
  std::ofstream out(file, std::ios::binary);
  SaveDIBHandleToStream(dib, out);
}

struct MagickPicture {
  int Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;  // 0x00RRGGBB, top-down
  uint32_t At(int x, int y) const { return Pixels[static_cast<size_t>(y) * Width + x]; }
};

// Runs convert <args...> txt:- and parses the pixel enumeration.
inline MagickPicture MagickPixels(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"convert"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back("-depth");
  argv.push_back("8");
  argv.push_back("txt:-");
  CommandResult r = RunCommand(argv);
  EXPECT_EQ(r.exitCode, 0) << "convert failed";
  MagickPicture pic;
  std::istringstream in(r.output);
  std::string line;
  std::getline(in, line);  // "# ImageMagick pixel enumeration: W,H,..."
  auto colon = line.find(':');
  if (colon == std::string::npos) return pic;
  std::sscanf(line.c_str() + colon + 1, "%d,%d", &pic.Width, &pic.Height);
  pic.Pixels.assign(static_cast<size_t>(pic.Width) * pic.Height, 0);
  while (std::getline(in, line)) {
    int x, y;
    if (std::sscanf(line.c_str(), "%d,%d:", &x, &y) != 2) continue;
    auto hash = line.find('#');
    if (hash == std::string::npos) continue;
    std::string hex;
    for (size_t i = hash + 1; i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i])); ++i) hex += line[i];
    uint32_t v = 0;
    if (hex.size() >= 6) v = static_cast<uint32_t>(std::stoul(hex.substr(0, 6), nullptr, 16));
    if (x >= 0 && y >= 0 && x < pic.Width && y < pic.Height) pic.Pixels[static_cast<size_t>(y) * pic.Width + x] = v;
  }
  return pic;
}

// Every pixel of g as a colour, top-down.
inline std::vector<uint32_t> Colors(const TDibGraphic& g) {
  std::vector<uint32_t> out;
  for (int y = 0; y < g.Height(); ++y)
    for (int x = 0; x < g.Width(); ++x) out.push_back(g.GetPixel(x, y));
  return out;
}

}  // namespace trovisk::test
