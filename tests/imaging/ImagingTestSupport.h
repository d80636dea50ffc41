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

// Runs convert <args...> txt:- and parses the pixel enumeration of every
// picture it writes, in order.
inline std::vector<MagickPicture> MagickPictures(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"convert"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back("-depth");
  argv.push_back("8");
  argv.push_back("txt:-");
  CommandResult r = RunCommand(argv);
  EXPECT_EQ(r.exitCode, 0) << "convert failed";
  std::vector<MagickPicture> pictures;
  std::istringstream in(r.output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("# ImageMagick pixel enumeration:", 0) == 0) {
      MagickPicture pic;
      std::sscanf(line.c_str() + line.find(':') + 1, "%d,%d", &pic.Width, &pic.Height);
      pic.Pixels.assign(static_cast<size_t>(pic.Width) * pic.Height, 0);
      pictures.push_back(std::move(pic));
      continue;
    }
    int x, y;
    if (pictures.empty() || std::sscanf(line.c_str(), "%d,%d:", &x, &y) != 2) continue;
    auto hash = line.find('#');
    if (hash == std::string::npos) continue;
    std::string hex;
    for (size_t i = hash + 1; i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i])); ++i) hex += line[i];
    MagickPicture& pic = pictures.back();
    if (hex.size() >= 6 && x >= 0 && y >= 0 && x < pic.Width && y < pic.Height)
      pic.Pixels[static_cast<size_t>(y) * pic.Width + x] = static_cast<uint32_t>(std::stoul(hex.substr(0, 6), nullptr, 16));
  }
  return pictures;
}

inline MagickPicture MagickPictureOf(const std::vector<std::string>& args) {
  std::vector<MagickPicture> all = MagickPictures(args);
  return all.empty() ? MagickPicture{} : all.front();
}

// Every pixel of g as a colour, top-down.
inline std::vector<uint32_t> Colors(const TDibGraphic& g) {
  std::vector<uint32_t> out;
  for (int y = 0; y < g.Height(); ++y)
    for (int x = 0; x < g.Width(); ++x) out.push_back(g.GetPixel(x, y));
  return out;
}

// Out becomes a true-colour picture of g's colours, set pixel by pixel.
inline void TrueColorOf(const TDibGraphic& g, TDibGraphic& out, uint16_t dpi = 72) {
  out.NewImage(g.Width(), g.Height(), ifTrueColor, nullptr, dpi, dpi);
  for (int y = 0; y < g.Height(); ++y)
    for (int x = 0; x < g.Width(); ++x) out.SetPixel(x, y, g.GetPixel(x, y));
}

// The pixel bytes of every row, padding included, from the top.
inline std::vector<uint8_t> RowBytes(const TDibGraphic& g) {
  std::vector<uint8_t> out;
  for (int y = 0; y < g.Height(); ++y) {
    const uint8_t* r = g.GetScanline(y);
    out.insert(out.end(), r, r + g.ScanlineSize);
  }
  return out;
}

// A binary PPM of the picture's colours.
inline void WritePpm(const TDibGraphic& g, const fs::path& file) {
  std::ofstream out(file, std::ios::binary);
  out << "P6\n" << g.Width() << " " << g.Height() << "\n255\n";
  for (int y = 0; y < g.Height(); ++y)
    for (int x = 0; x < g.Width(); ++x) {
      uint32_t c = g.GetPixel(x, y);
      char rgb[3] = {char(c >> 16), char(c >> 8), char(c)};
      out.write(rgb, 3);
    }
}

// The colours of a binary PPM with maxval 255, top-down.
inline std::vector<uint32_t> ReadPpm(const fs::path& file, int& w, int& h) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int maxval;
  in >> magic >> w >> h >> maxval;
  in.get();
  std::vector<uint32_t> out(static_cast<size_t>(w) * h);
  for (auto& c : out) {
    unsigned char rgb[3];
    in.read(reinterpret_cast<char*>(rgb), 3);
    c = PackRgb(rgb[0], rgb[1], rgb[2]);
  }
  return out;
}

}  // namespace trovisk::test
