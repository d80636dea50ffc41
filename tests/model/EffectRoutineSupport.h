/*
 * Makes repeatable input pictures, turns pictures into plain byte strings and back, and compares
 * results. The byte strings hold three bytes per pixel, top row first, with no padding between
 * rows; RgbBytes writes that layout, and FromRgbBytes and RgbAgree index into it the same way.
 * Identical works on the pictures themselves, so resolution, palette and stored indices count
 * there as well as the colours. RunNumpy hands a script to a separate Python process and returns
 * what it printed.
 */
#pragma once
// Helpers of the suites of the tone and filter routines: seeded pictures of
// every format, their pixels as RGB bytes for numpy and the reference tools,
// exact comparisons and a numpy runner.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/TestSupport.h"
#include "imaging/EnDiGrph.h"
#include "ModelTestSupport.h"
#include "model/uWallSchedImageItem.h"

namespace trovisk::test {

// The fixture of both suites: the public and model units started.
class EffectRoutineTest : public ::testing::Test {
protected:
  // GoogleTest builds a new fixture object for each test, so the units start before the test body
  // and end after it.
  StartedModelUnit unit;
};

// Random pixels (random indices for the palette and grey formats) from Seed.
inline std::unique_ptr<TDibGraphic> SeededPicture(int W, int H, unsigned Seed, TImageFormat Format = ifTrueColor,
                                                  uint16_t XDpi = 300, uint16_t YDpi = 150) {
  auto g = std::make_unique<TDibGraphic>();
  const TLogPalette palette = Format == ifTrueColor ? TLogPalette{} : DefaultPalette(Format);
  g->NewImage(W, H, Format, Format == ifTrueColor ? nullptr : &palette, XDpi, YDpi);
  // The standard fixes the number sequence of mt19937 for a given seed, so the same arguments give
  // the same pixels with any standard library.
  std::mt19937 gen(Seed);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // Each pixel takes one draw, row by row, so another loop order would change the picture of
      // every seed. The remainder keeps an index inside the palette: with 16 entries, a draw of 35
      // becomes index 3.
      if (Format == ifTrueColor)
        g->SetPixel(x, y, gen() & 0xFFFFFF);
      else
        g->SetPixelIndex(x, y, static_cast<uint8_t>(gen() % static_cast<unsigned>(palette.palNumEntries)));
    }
  return g;
}

// Takes the picture over from the caller, whose pointer is empty afterwards.
inline TOwned<TImageItem> ItemWith(std::unique_ptr<TDibGraphic> Picture) {
  TOwned<TImageItem> item = Make<TImageItem>();
  item->SetPicture(std::move(Picture));
  return item;
}

inline std::unique_ptr<TDibGraphic> CopyOf(const TDibGraphic& Picture) {
  auto copy = std::make_unique<TDibGraphic>();
  copy->Assign(&Picture);
  return copy;
}

// Red, green and blue of every pixel, rows from the top.
inline std::string RgbBytes(const TDibGraphic& Picture) {
  std::string bytes;
  bytes.reserve(static_cast<size_t>(Picture.Width()) * Picture.Height() * 3);
  for (int y = 0; y < Picture.Height(); ++y)
    for (int x = 0; x < Picture.Width(); ++x) {
      // Red sits in the high byte: 0x102030 is appended as 0x10, 0x20, 0x30.
      const uint32_t c = Picture.GetPixel(x, y);
      bytes += static_cast<char>((c >> 16) & 0xFF);
      bytes += static_cast<char>((c >> 8) & 0xFF);
      bytes += static_cast<char>(c & 0xFF);
    }
  return bytes;
}

// Bytes must hold at least W * H * 3 bytes. They carry no resolution, so 0 is passed for both
// directions.
inline std::unique_ptr<TDibGraphic> FromRgbBytes(int W, int H, const std::string& Bytes) {
  auto g = std::make_unique<TDibGraphic>();
  g->NewImage(W, H, ifTrueColor, nullptr, 0, 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // With W = 4, pixel x = 1, y = 2 starts at byte (2 * 4 + 1) * 3 = 27.
      const size_t i = (static_cast<size_t>(y) * W + x) * 3;
      g->SetPixel(x, y, PackRgb(static_cast<uint8_t>(Bytes[i]), static_cast<uint8_t>(Bytes[i + 1]),
                                static_cast<uint8_t>(Bytes[i + 2])));
    }
  return g;
}

// Two RGB byte strings of W-pixel rows agree within Tolerance per channel,
// only inside Margin pixels from every edge when Margin is given.
inline ::testing::AssertionResult RgbAgree(const std::string& Ours, const std::string& Expected, int W,
                                           int Tolerance = 0, int Margin = 0) {
  // Equal lengths let one index serve both strings below.
  if (Ours.size() != Expected.size())
    return ::testing::AssertionFailure() << "sizes " << Ours.size() << " vs " << Expected.size();
  // The height follows from the length: 24 bytes at W = 4 are 2 rows. The check of W avoids a
  // division by zero.
  const int H = W ? static_cast<int>(Ours.size() / 3 / static_cast<size_t>(W)) : 0;
  int worst = 0, count = 0;
  std::string first;
  // A width of 10 with Margin 2 compares columns 2 to 7. Both sides must exceed twice Margin, or
  // no pixel is compared and the result is success.
  for (int y = Margin; y < H - Margin; ++y)
    for (int x = Margin; x < W - Margin; ++x)
      for (int c = 0; c < 3; ++c) {
        const size_t i = (static_cast<size_t>(y) * W + x) * 3 + c;
        // Plain char may be signed, so the bytes are widened from uint8_t: 200 against 100 must
        // give 100, not 156.
        const int d = std::abs(static_cast<uint8_t>(Ours[i]) - static_cast<uint8_t>(Expected[i]));
        if (d <= Tolerance) continue;
        if (!count++)
          first = "pixel " + std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(c) + ": " +
                  std::to_string(static_cast<uint8_t>(Ours[i])) + " vs " +
                  std::to_string(static_cast<uint8_t>(Expected[i]));
        worst = std::max(worst, d);
      }
  if (!count) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << count << " channels differ by up to " << worst << ", first " << first;
}

// Format, size, exact resolution, palette and every byte of every row.
inline ::testing::AssertionResult Identical(const TDibGraphic& A, const TDibGraphic& B) {
  // Checked first, because the palette and row comparisons below rely on both pictures having one
  // format and size.
  if (A.ImageFormat != B.ImageFormat)
    return ::testing::AssertionFailure() << "format " << int(A.ImageFormat) << " vs " << int(B.ImageFormat);
  if (A.Width() != B.Width() || A.Height() != B.Height()) return ::testing::AssertionFailure() << "size";
  const auto &ha = A.BitmapInfo.bmiHeader, &hb = B.BitmapInfo.bmiHeader;
  if (ha.biXPelsPerMeter != hb.biXPelsPerMeter || ha.biYPelsPerMeter != hb.biYPelsPerMeter)
    return ::testing::AssertionFailure() << "resolution";
  if (A.ImageFormat != ifTrueColor) {
    const TLogPalette &pa = *A.GetLogPalette(), &pb = *B.GetLogPalette();
    if (pa.palNumEntries != pb.palNumEntries) return ::testing::AssertionFailure() << "palette size";
    for (int i = 0; i < pa.palNumEntries; ++i)
      if (pa.palPalEntry[i].peRed != pb.palPalEntry[i].peRed || pa.palPalEntry[i].peGreen != pb.palPalEntry[i].peGreen ||
          pa.palPalEntry[i].peBlue != pb.palPalEntry[i].peBlue)
        return ::testing::AssertionFailure() << "palette entry " << i;
  }
  // Bytes that hold pixels, rounded up: 5 pixels of 24 bits use 15 bytes, and 10 pixels of 1 bit
  // use 2. Row padding beyond them is not compared.
  const size_t used = (static_cast<size_t>(A.Width()) * A.BitmapInfo.bmiHeader.biBitCount + 7) / 8;
  for (int y = 0; y < A.Height(); ++y)
    if (std::string(reinterpret_cast<const char*>(A.GetScanline(y)), used) !=
        std::string(reinterpret_cast<const char*>(B.GetScanline(y)), used))
      return ::testing::AssertionFailure() << "row " << y;
  return ::testing::AssertionSuccess();
}

// Runs Script with /usr/bin/python3 and Args; its standard output.
inline std::string RunNumpy(const TempDir& Dir, const std::string& Script, const std::vector<std::string>& Args) {
  // The name is fixed, so a later call with the same Dir replaces the script.
  const fs::path file = Dir / "oracle.py";
  WriteFileBytes(file, Script);
  // Python sees the script's path as sys.argv[0], so Args begin at sys.argv[1].
  std::vector<std::string> argv = {"/usr/bin/python3", file.string()};
  argv.insert(argv.end(), Args.begin(), Args.end());
  const CommandResult r = RunCommand(argv);
  // A failing script marks the test as failed but does not stop it; the caller still receives the
  // output.
  EXPECT_EQ(r.exitCode, 0) << "python3 with numpy failed: " << r.output;
  return r.output;
}

}  // namespace trovisk::test
