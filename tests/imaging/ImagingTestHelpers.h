#pragma once
// Reference readings for the imaging tests: pixels as ImageMagick and the
// libjpeg tools see them.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestSupport.h"
#include "imaging/EnDiGrph.h"

namespace trovisk::test {

// A graphic's pixels, colours 0x00RRGGBB, rows from the top.
inline std::vector<uint32_t> Pixels(const TDibGraphic& g) {
  std::vector<uint32_t> out;
  for (int y = 0; y < g.GetHeight(); ++y)
    for (int x = 0; x < g.GetWidth(); ++x) out.push_back(g.GetPixel(x, y));
  return out;
}

// Run raises an error of class E whose text is Text.
template <class E, class F>
void ExpectErrorText(F Run, const char* Text) {
  try {
    Run();
    ADD_FAILURE() << "no error, expected \"" << Text << '"';
  } catch (const E& e) {
    EXPECT_STREQ(e.what(), Text);
  }
}

// A picture as a reference tool printed it: colours 0x00RRGGBB, rows from the top.
struct ReferencePixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> rgb;
};

// `convert file -depth 8 txt:-` parsed; transparency is ignored.
inline ReferencePixels MagickPixels(const fs::path& file) {
  EXPECT_TRUE(HaveTool("convert")) << "ImageMagick is missing";
  CommandResult r = RunCommand({"convert", file.string() + "[0]", "-depth", "8", "txt:-"});
  EXPECT_EQ(r.exitCode, 0) << "convert could not read " << file;
  // Ink pictures are listed in ink; their screen colours are what counts.
  if (r.output.substr(0, r.output.find('\n')).ends_with(",cmyk"))
    r = RunCommand({"convert", file.string() + "[0]", "-colorspace", "sRGB", "-depth", "8", "txt:-"});
  ReferencePixels ref;
  std::istringstream in(r.output);
  std::string line;
  std::getline(in, line);
  if (sscanf(line.c_str(), "# ImageMagick pixel enumeration: %d,%d", &ref.width, &ref.height) != 2) {
    ADD_FAILURE() << "unexpected txt: header " << line;
    return ref;
  }
  ref.rgb.assign(static_cast<size_t>(ref.width) * ref.height, 0);
  while (std::getline(in, line)) {
    int x = 0, y = 0;
    if (sscanf(line.c_str(), "%d,%d:", &x, &y) != 2) continue;
    size_t hash = line.find('#');
    if (hash == std::string::npos || x < 0 || y < 0 || x >= ref.width || y >= ref.height) continue;
    std::string hex = line.substr(hash + 1, line.find(' ', hash) - hash - 1);
    uint32_t v = static_cast<uint32_t>(std::stoul(hex.substr(0, 6), nullptr, 16));
    ref.rgb[static_cast<size_t>(y) * ref.width + x] = v;
  }
  return ref;
}

// Pixels of a binary PGM or PPM with maxval 255 (what djpeg writes).
inline ReferencePixels PnmPixels(const std::string& bytes, int* components = nullptr) {
  ReferencePixels ref;
  std::istringstream in(bytes);
  std::string magic;
  int maxval = 0;
  in >> magic >> ref.width >> ref.height >> maxval;
  in.get();
  int comps = magic == "P6" ? 3 : 1;
  if (components) *components = comps;
  EXPECT_TRUE((magic == "P6" || magic == "P5") && maxval == 255) << "unexpected PNM header " << magic;
  size_t offset = static_cast<size_t>(in.tellg());
  EXPECT_GE(bytes.size(), offset + static_cast<size_t>(ref.width) * ref.height * comps);
  for (size_t i = 0; i < static_cast<size_t>(ref.width) * ref.height && offset + i * comps + comps <= bytes.size(); ++i) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + offset + i * comps);
    ref.rgb.push_back(comps == 3 ? (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]
                                 : (uint32_t{p[0]} << 16) | (uint32_t{p[0]} << 8) | p[0]);
  }
  return ref;
}

// Runs a tool and expects it to succeed; returns its standard output.
// djpeg ends with 2 after warnings about damaged data: warningsOk allows that.
inline std::string Tool(const std::vector<std::string>& argv, bool warningsOk = false) {
  EXPECT_TRUE(HaveTool(argv.at(0))) << argv[0] << " is missing";
  CommandResult r = RunCommand(argv);
  EXPECT_TRUE(r.exitCode == 0 || (warningsOk && r.exitCode == 2)) << argv[0] << " failed with " << r.exitCode;
  return r.output;
}

// Counts pixels that differ and reports the first.
inline ::testing::AssertionResult SamePixels(const ReferencePixels& expected, int width, int height,
                                             const std::vector<uint32_t>& actual) {
  if (expected.width != width || expected.height != height)
    return ::testing::AssertionFailure() << "size " << width << "x" << height << ", expected " << expected.width << "x"
                                         << expected.height;
  if (actual.size() != expected.rgb.size()) return ::testing::AssertionFailure() << "pixel count differs";
  size_t bad = 0, first = 0;
  for (size_t i = 0; i < actual.size(); ++i)
    if (actual[i] != expected.rgb[i] && bad++ == 0) first = i;
  if (bad == 0) return ::testing::AssertionSuccess();
  char text[160];
  snprintf(text, sizeof text, "%zu pixels differ; first at (%zu,%zu): %06X, expected %06X", bad, first % width,
           first / width, actual[first], expected.rgb[first]);
  return ::testing::AssertionFailure() << text;
}

}  // namespace trovisk::test
