/*
 * Implements the picture transforms: anti-aliasing, convolution, flips, rotation, negative,
 * contrast, brightness, gamma, grey and crop. The base class connects two entry points: Apply
 * changes a picture in place by running ApplyOnDest into a temporary one, and ApplyOnDest writes a
 * new picture. Negative, contrast and brightness turn this round, copying the source and then
 * working on the copy in place. ApplyOnDest implementations create the destination's bitmap before
 * writing pixels, and the source and destination must be different objects where pixels are read
 * while others are written. Progress runs from StartProgress through per-row reports to
 * FinishProgress.
 */
#include "imaging/EnTransf.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/Round.h"
#include "imaging/EnConvolution.h"

namespace trovisk {

namespace {


// Dest gets Source's size (or the given one), format, palette and exact resolutions.
void NewLike(const TDibGraphic* Source, TDibGraphic* Dest, int width, int height) {
  // NewImage takes whole dots per inch, which loses the fraction, so the exact values per metre
  // are copied afterwards.
  Dest->NewImage(width, height, Source->ImageFormat, &Source->LogPalette,
                 static_cast<uint16_t>(Source->GetXResolution()), static_cast<uint16_t>(Source->GetYResolution()));
  Dest->BitmapInfo.bmiHeader.biXPelsPerMeter = Source->BitmapInfo.bmiHeader.biXPelsPerMeter;
  Dest->BitmapInfo.bmiHeader.biYPelsPerMeter = Source->BitmapInfo.bmiHeader.biYPelsPerMeter;
}

uint16_t XDpi(const TDibGraphic* g) { return static_cast<uint16_t>(g->GetXResolution()); }
uint16_t YDpi(const TDibGraphic* g) { return static_cast<uint16_t>(g->GetYResolution()); }

// Copies pixel (sx, sy) of Source to (dx, dy) of Dest of the same format: colours
// for true colour, indices for palette formats.
inline void CopyPixel(const TDibGraphic* s, int sx, int sy, TDibGraphic* d, int dx, int dy) {
  // True-colour bytes are copied directly. For palette formats the index is enough, because
  // NewLike has given both pictures the same palette.
  if (s->ImageFormat == ifTrueColor) {
    const uint8_t* p = s->GetScanline(sy) + 3 * sx;
    uint8_t* q = d->GetScanline(dy) + 3 * dx;
    q[0] = p[0];
    q[1] = p[1];
    q[2] = p[2];
  } else {
    d->SetPixelIndex(dx, dy, s->GetPixelIndex(sx, sy));
  }
}

// All pixels of one row as packed colours.
void ReadRowColors(const TDibGraphic* g, int y, uint32_t* out) {
  int w = g->Width();
  if (g->ImageFormat == ifTrueColor) {
    const uint8_t* p = g->GetScanline(y);
    // The bitmap stores blue first, while the packed colour has red in bits 16 to 23 and blue in
    // the lowest byte.
    for (int x = 0; x < w; ++x, p += 3) out[x] = PackRgb(p[2], p[1], p[0]);
  } else {
    for (int x = 0; x < w; ++x) out[x] = g->GetPixel(x, y);
  }
}

}  // namespace

// Base

void TImageTransform::Progress(int64_t Current, int64_t Minimum, int64_t Maximum) {
  LastPercent = ReportProgress(this, OnProgress, Current, Minimum, Maximum, LastPercent);
}

void TImageTransform::StartProgress() {
  // No percentage is 255, so the value left by an earlier run cannot be mistaken for the current
  // state.
  LastPercent = 255;
  Progress(0, 0, 100);
}

void TImageTransform::FinishProgress() { Progress(100, 0, 100); }

void TImageTransform::Apply(TDibGraphic* Graphic) {
  // The source stays intact while it is read, and an exception in ApplyOnDest leaves Graphic
  // unchanged.
  auto temp = std::make_unique<TDibGraphic>();
  ApplyOnDest(Graphic, temp.get());
  Graphic->Assign(temp.get());
}

void TImageTransform::ApplyOnDest(TDibGraphic*, TDibGraphic*) {
  // A transform has to override ApplyOnDest, or Apply together with it; otherwise both entry
  // points end here.
  throw ERiduruzoError(std::string("Method \"ApplyOnDest\" not implemented for ") + ClassName() + " class");
}

// Colour model

void RGBToHLS(uint32_t Color, double& H, double& L, double& S) {
  int r = (Color >> 16) & 0xFF, g = (Color >> 8) & 0xFF, b = Color & 0xFF;
  int mx = std::max({r, g, b}), mn = std::min({r, g, b});
  // Halfway between the largest and smallest component, scaled to 0..1: 510 is twice 255.
  L = (mx + mn) / 510.0;
  if (mx == mn) {
    // Greys have no hue. The value -1 marks this for HLSToRGB, and leaving here also avoids
    // dividing by d = 0.
    H = -1;
    S = 0;
    return;
  }
  double M = mx / 255.0, m = mn / 255.0, d = M - m;
  S = L <= 0.5 ? d / (M + m) : d / (2 - M - m);
  // Each value tells how far a component lies below the largest, as a share of the spread: 0 for
  // the largest, 1 for the smallest.
  double rc = (M - r / 255.0) / d, gc = (M - g / 255.0) / d, bc = (M - b / 255.0) / d;
  // The hue is counted in sixths of the colour circle and divided by 6 at the end. Orange (255,
  // 128, 0) has gc = 0.498 and so H = 0.502 / 6 = 0.084. Pure red takes the first branch, 5 + 1,
  // and comes out as 1 and not as 0.
  if (r == mx) H = g == mn ? 5 + bc : 1 - gc;
  else if (g == mx) H = b == mn ? 1 + rc : 3 - bc;
  else H = r == mn ? 3 + gc : 5 - rc;
  H /= 6;
}

uint32_t HLSToRGB(uint32_t Color, double H, double L, double S) {
  // The top byte of Color is carried over unchanged; the other three are replaced.
  uint32_t high = Color & 0xFF000000u;
  if (S == 0 || H == -1) {
    uint32_t v = static_cast<uint32_t>(Trunc(L * 255 + 0.5)) & 0xFF;
    return high | (v << 16) | (v << 8) | v;
  }
  // m2 is the largest component of the result and m1 the smallest. The third lies between them,
  // rising or falling with the position f inside the sector.
  double m2 = L <= 0.5 ? L * (1 + S) : L + S - L * S;
  double m1 = 2 * L - m2;
  int64_t sector = Trunc(6 * H);
  double f = 6 * H - sector;
  // A hue of exactly 1 (pure reds) is the same angle as 0.
  if (sector >= 6) {
    sector -= 6;
    f = 6 * H - 6;
  }
  double rising = m1 + (m2 - m1) * f, falling = m2 - (m2 - m1) * f;
  double r = 0, g = 0, b = 0;
  // Orange again, with H = 0.084, L = 0.5 and S = 1: m2 = 1, m1 = 0, sector 0 and f = 0.502, so
  // green is 0.502 * 255, rounded to 128.
  switch (sector) {
    case 0: r = m2, g = rising, b = m1; break;
    case 1: r = falling, g = m2, b = m1; break;
    case 2: r = m1, g = m2, b = rising; break;
    case 3: r = m1, g = falling, b = m2; break;
    case 4: r = rising, g = m1, b = m2; break;
    default: r = m2, g = m1, b = falling; break;
  }
  auto ch = [](double v) { return static_cast<uint32_t>(std::clamp<int64_t>(Round(v * 255), 0, 255)); };
  return high | (ch(r) << 16) | (ch(g) << 8) | ch(b);
}

// Anti-aliasing of black-and-white pictures

void TAntiAliasTransform::Apply(TDibGraphic* Graphic) {
  // Other formats are left alone without a copy or progress reports; ApplyOnDest hands them on
  // unchanged instead.
  if (Graphic->ImageFormat != ifBlackWhite) return;
  TImageTransform::Apply(Graphic);
}

void TAntiAliasTransform::ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) {
  if (Source->ImageFormat != ifBlackWhite) {
    Dest->Assign(Source);
    return;
  }
  StartProgress();
  int sw = Source->Width(), sh = Source->Height();
  // A Width or Height of 0 means the source's own size.
  int w = Width ? Width : sw, h = Height ? Height : sh;
  Dest->NewImage(w, h, ifGray256, nullptr, XDpi(Source), YDpi(Source));
  // Source positions at which each output column and row starts, with one additional entry that
  // closes the last range.
  std::vector<int> cols(w + 1), rows(h + 1);
  for (int c = 0; c < w; ++c) cols[c] = static_cast<int>(static_cast<int64_t>(c) * sw / w);
  cols[w] = sw - 1;
  for (int r = 0; r < h; ++r) rows[r] = static_cast<int>(static_cast<int64_t>(r) * sh / h);
  // Row ranges include their end, so the closing entry has to be the last valid row. Neighbouring
  // output rows share a source row: reducing 100 rows to 25, row 0 reads source rows 0 to 4.
  rows[h] = sh - 1;
  for (int k = 0; k < h; ++k) {
    uint8_t* out = Dest->GetScanline(k);
    for (int l = 0; l < w; ++l) {
      int x0 = cols[l], x1 = cols[l + 1];
      // A column whose range holds no source column (the last one when not
      // reducing) reads the column it starts at.
      if (x1 <= x0) x1 = x0 + 1;
      int u = 0, count = 0;
      for (int y = rows[k]; y <= rows[k + 1]; ++y) {
        const uint8_t* row = Source->GetScanline(y);
        for (int x = x0; x < x1; ++x) {
          ++u;
          // Clear bits count as black, and the leftmost pixel is the top bit.
          if (((row[x >> 3] >> (7 - (x & 7))) & 1) == 0) ++count;
        }
      }
      int grey;
      if (count == 0) grey = 255;
      else if (count == u || u - count < u / 8) grey = 0;
      else if (count < u / 8) grey = 255;
      else grey = (u - count) * 255 / u;
      out[l] = static_cast<uint8_t>(grey);
    }
    Progress(k, 0, h - 1);
  }
  FinishProgress();
}

// Convolution

TConvolutionTransform::TConvolutionTransform() {
  // A single 1 in the centre reproduces the picture; derived classes put in their own weights.
  std::memset(Kernel, 0, sizeof(Kernel));
  Kernel[1][1] = 1;
}

void TConvolutionTransform::ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) {
  int w = Source->Width(), h = Source->Height();
  // Without an inner pixel there is nothing to filter. The copy keeps the source's format, whereas
  // the filtered result is true colour.
  if (w < 3 || h < 3) {
    Dest->Assign(Source);
    return;
  }
  StartProgress();
  Dest->NewImage(w, h, ifTrueColor, nullptr, XDpi(Source), YDpi(Source));
  // Guards the division; the member itself is changed and stays 1.
  if (Divisor == 0) Divisor = 1;
  if (Divisor > 0) {
    // For a positive divisor the row filter's truncated quotient clipped at 0
    // and 255 is this transform's integer one: the same bytes, on every core.
    int16_t kernel[7][7] = {};
    for (int ky = 0; ky < 3; ++ky)
      for (int kx = 0; kx < 3; ++kx) kernel[ky + 2][kx + 2] = Kernel[ky][kx];
    ConvolveRows(*Source, *Dest, 1, kernel, Divisor, 0, this, [&](int y) {
      const bool whole = y == 0 || y == h - 1;
      // Border pixels lack neighbours and are copied. The first and last rows are copied whole; in
      // the others x jumps from 0 straight to w - 1, so for w = 5 the columns 0 and 4 are visited.
      for (int x = 0; x < w; x = whole || x == w - 1 ? x + 1 : w - 1) Dest->SetPixel(x, y, Source->GetPixel(x, y));
    });
    FinishProgress();
    return;
  }
  // Three rows of colours at a time, read once each.
  std::vector<uint32_t> rows[3];
  for (auto& r : rows) r.resize(w);
  // Loaded one slot late, because the loop shifts the rows before it uses them.
  ReadRowColors(Source, 0, rows[1].data());
  ReadRowColors(Source, 1, rows[2].data());
  auto put = [&](int x, int y, uint32_t c) {
    uint8_t* q = Dest->GetScanline(y) + 3 * x;
    q[0] = static_cast<uint8_t>(c);
    q[1] = static_cast<uint8_t>(c >> 8);
    q[2] = static_cast<uint8_t>(c >> 16);
  };
  for (int x = 0; x < w; ++x) put(x, 0, rows[1][x]);
  for (int y = 1; y < h - 1; ++y) {
    // The two swaps move the window down by one row without copying pixels: the rows y - 1 and y
    // end up in slots 0 and 1, and slot 2 is free for row y + 1.
    std::swap(rows[0], rows[1]);
    std::swap(rows[1], rows[2]);
    ReadRowColors(Source, y + 1, rows[2].data());
    put(0, y, rows[1][0]);
    put(w - 1, y, rows[1][w - 1]);
    for (int x = 1; x < w - 1; ++x) {
      uint32_t out = 0;
      for (int shift = 0; shift <= 16; shift += 8) {
        int sum = 0;
        for (int ky = 0; ky < 3; ++ky)
          for (int kx = 0; kx < 3; ++kx) sum += Kernel[ky][kx] * static_cast<int>((rows[ky][x + kx - 1] >> shift) & 0xFF);
        int v = sum < 0 ? 0 : std::min(sum / Divisor, 255);
        out |= static_cast<uint32_t>(v) << shift;
      }
      put(x, y, out);
    }
    Progress(y, 1, h - 2);
  }
  // After the last turn slot 2 holds the bottom row, which is copied as it is.
  for (int x = 0; x < w; ++x) put(x, h - 1, rows[2][x]);
  FinishProgress();
}

TSharpenTransform::TSharpenTransform() {
  // The centre weight 0 is just a placeholder that ApplyOnDest fills in from Factor.
  static const int8_t k[3][3] = {{-1, -2, -1}, {-2, 0, -2}, {-1, -2, -1}};
  std::memcpy(Kernel, k, sizeof(Kernel));
}

void TSharpenTransform::ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) {
  // The eight outer weights add up to -12, so a centre of a + 15 makes the total a + 3, equal to
  // the divisor, and flat areas keep their colour. Factor 100 gives a = 0, centre 15 and divisor
  // 3; Factor 0 gives a = 25, centre 40 and divisor 28, a much weaker effect. Both members are set
  // anew on each call.
  int a = static_cast<int>(Round((100 - Factor) / 4.0));
  Kernel[1][1] = static_cast<int8_t>(a + 15);
  Divisor = static_cast<int8_t>(a + 3);
  TConvolutionTransform::ApplyOnDest(Source, Dest);
}

TEmbossTransform::TEmbossTransform() {
  // The weights add up to 1, so flat areas stay as they are, while differences between the upper
  // left and the lower right are strengthened.
  static const int8_t k[3][3] = {{-1, -1, 0}, {-1, 1, 1}, {0, 1, 1}};
  std::memcpy(Kernel, k, sizeof(Kernel));
  Divisor = 1;
}

// Flips

void TFlipHorizontalTransform::ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) {
  int w = Source->Width(), h = Source->Height();
  if (w <= 1) {
    Dest->Assign(Source);
    return;
  }
  StartProgress();
  NewLike(Source, Dest, w, h);
  for (int y = 0; y < h; ++y) {
    if (Source->ImageFormat == ifTrueColor) {
      const uint8_t* p = Source->GetScanline(y);
      // Starts at the last pixel of the row and runs backwards while the source runs forwards.
      uint8_t* q = Dest->GetScanline(y) + 3 * (w - 1);
      for (int x = 0; x < w; ++x, p += 3, q -= 3) {
        q[0] = p[0];
        q[1] = p[1];
        q[2] = p[2];
      }
    } else {
      // Formats that pack several pixels into a byte cannot be mirrored byte by byte, so indices
      // are moved one at a time.
      for (int x = 0; x < w; ++x) Dest->SetPixelIndex(w - 1 - x, y, Source->GetPixelIndex(x, y));
    }
    Progress(y, 0, h - 1);
  }
  FinishProgress();
}

void TFlipVerticalTransform::ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) {
  int w = Source->Width(), h = Source->Height();
  if (h <= 1) {
    Dest->Assign(Source);
    return;
  }
  StartProgress();
  NewLike(Source, Dest, w, h);
  // Whole rows move; the columns only pace the progress reports.
  for (int y = 0; y < h; ++y) std::memcpy(Dest->GetScanline(h - 1 - y), Source->GetScanline(y), Source->ScanlineSize);
  for (int x = 0; x < w; ++x) Progress(x, 0, w - 1);
  FinishProgress();
}

// Rotation

void TRotateTransform::ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) {
  StartProgress();
  int64_t nearest = Round(Angle);
  // Angles within 0.005 degrees of a whole number count as that number: 90.004 takes the exact
  // quarter turn, 89.99 the free rotation.
  double to3 = Round(Angle * 1000) / 1000.0;
  if (std::abs(static_cast<double>(nearest) - to3) < 0.005) {
    // Brings the angle into 0..359, also for negative input, as % keeps the sign: -90 gives 270,
    // and -450 first gives -90 and then 270 in the loop.
    int64_t a = (nearest + 360) % 360;
    while (a < 0) a = (a + 360) % 360;
    switch (a) {
      case 0: Dest->Assign(Source); break;
      case 90: Rotate90(Source, Dest); break;
      case 180: Rotate180(Source, Dest); break;
      case 270: Rotate270(Source, Dest); break;
      // Whole degrees that are not quarter turns still need the general method.
      default: RotateFree(Source, Dest); break;
    }
  } else {
    RotateFree(Source, Dest);
  }
  FinishProgress();
}

void TRotateTransform::Rotate90(TDibGraphic* Source, TDibGraphic* Dest) {
  int w = Source->Width(), h = Source->Height();
  // Width and height change places. The turn is clockwise: the source's top left pixel goes to the
  // top right corner.
  NewLike(Source, Dest, h, w);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) CopyPixel(Source, x, y, Dest, h - 1 - y, x);
    Progress(y, 0, h - 1);
  }
}

void TRotateTransform::Rotate180(TDibGraphic* Source, TDibGraphic* Dest) {
  int w = Source->Width(), h = Source->Height();
  NewLike(Source, Dest, w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) CopyPixel(Source, x, y, Dest, w - 1 - x, h - 1 - y);
    Progress(y, 0, h - 1);
  }
}

void TRotateTransform::Rotate270(TDibGraphic* Source, TDibGraphic* Dest) {
  int w = Source->Width(), h = Source->Height();
  NewLike(Source, Dest, h, w);
  for (int y = 0; y < h; ++y) {
    // The top left pixel goes to the bottom left corner, a quarter turn anticlockwise.
    for (int x = 0; x < w; ++x) CopyPixel(Source, x, y, Dest, y, w - 1 - x);
    Progress(y, 0, h - 1);
  }
}

void TRotateTransform::RotateFree(TDibGraphic* Source, TDibGraphic* Dest) {
  int w = Source->Width(), h = Source->Height();
  double theta = Angle * std::numbers::pi / 180.0, c = std::cos(theta), s = std::sin(theta);
  int cx = w / 2, cy = h / 2;
  const int corners[4][2] = {{0, 0}, {0, h - 1}, {w - 1, h - 1}, {w - 1, 0}};
  int64_t minX = INT64_MAX, maxX = INT64_MIN, minY = INT64_MAX, maxY = INT64_MIN;
  for (const auto& p : corners) {
    // The corners are turned about the source's centre to find the extent of the result. A 100 x
    // 100 picture at 45 degrees spans columns -20 to 120 and becomes 141 wide.
    int64_t x = Round(cx + (p[0] - cx) * c - (p[1] - cy) * s);
    int64_t y = Round(cy + (p[0] - cx) * s + (p[1] - cy) * c);
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  int nw = static_cast<int>(maxX - minX + 1), nh = static_cast<int>(maxY - minY + 1);
  NewLike(Source, Dest, nw, nh);
  int ncx = nw / 2, ncy = nh / 2;
  for (int y = 0; y < nh; ++y) {
    double dy = y - ncy;
    for (int x = 0; x < nw; ++x) {
      double dx = x - ncx;
      // Goes backwards from each destination pixel to the nearest source pixel, using the inverse
      // rotation, so the result has no holes as it would when source pixels were sent forwards.
      int64_t sx = Round(dx * c + dy * s + cx);
      int64_t sy = Round(-dx * s + dy * c + cy);
      // Rounding can land one step beyond the edge; such a pixel takes the edge's colour and not
      // the background.
      if (sx == w) sx = w - 1;
      if (sy == h) sy = h - 1;
      if (sx < 0 || sx >= w || sy < 0 || sy >= h) Dest->SetPixel(x, y, BackgroundColor);
      else CopyPixel(Source, static_cast<int>(sx), static_cast<int>(sy), Dest, x, y);
    }
    Progress(y, 0, nh - 1);
  }
}

// Negative

void TNegativeTransform::Apply(TDibGraphic* Graphic) {
  if (Graphic->Empty()) return;
  StartProgress();
  int w = Graphic->Width(), h = Graphic->Height();
  switch (Graphic->ImageFormat) {
    case ifBlackWhite:
    case ifGray16:
    case ifGray256:
      for (int y = 0; y < h; ++y) {
        uint8_t* row = Graphic->GetScanline(y);
        // In these formats the sample is a level of grey, so inverting the bits mirrors it: in 16
        // levels, 3 becomes 12. Packed pixels are handled together, and padding bytes change too,
        // without being seen.
        for (int i = 0; i < Graphic->ScanlineSize; ++i) row[i] = static_cast<uint8_t>(~row[i]);
        Progress(y, 0, h - 1);
      }
      break;
    case ifTrueColor:
      for (int y = 0; y < h; ++y) {
        uint8_t* row = Graphic->GetScanline(y);
        for (int i = 0; i < 3 * w; ++i) row[i] = static_cast<uint8_t>(255 - row[i]);
        Progress(y, 0, h - 1);
      }
      break;
    case ifColor16:
    case ifColor256: {
      // For colour palettes the indices stay and the palette is inverted, so red (255, 0, 0)
      // becomes cyan (0, 255, 255). The pixels are saved first because NewImage, which brings in
      // the new palette, makes a new bitmap.
      std::vector<uint8_t> bits(Graphic->Bits, Graphic->Bits + Graphic->BitmapInfo.bmiHeader.biSizeImage);
      TLogPalette palette = Graphic->LogPalette;
      for (int i = 0; i < palette.palNumEntries; ++i) {
        TPaletteEntry& e = palette.palPalEntry[i];
        e.peRed = static_cast<uint8_t>(255 - e.peRed);
        e.peGreen = static_cast<uint8_t>(255 - e.peGreen);
        e.peBlue = static_cast<uint8_t>(255 - e.peBlue);
      }
      int32_t xppm = Graphic->BitmapInfo.bmiHeader.biXPelsPerMeter;
      int32_t yppm = Graphic->BitmapInfo.bmiHeader.biYPelsPerMeter;
      Graphic->NewImage(w, h, Graphic->ImageFormat, &palette, XDpi(Graphic), YDpi(Graphic));
      Graphic->BitmapInfo.bmiHeader.biXPelsPerMeter = xppm;
      Graphic->BitmapInfo.bmiHeader.biYPelsPerMeter = yppm;
      // Size and format are the same as before, so the saved bytes fit exactly.
      std::memcpy(Graphic->Bits, bits.data(), bits.size());
      break;
    }
  }
  FinishProgress();
}

void TNegativeTransform::ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) {
  Dest->Assign(Source);
  // Calls this class's own Apply, which works in place and does not come back to ApplyOnDest.
  Apply(Dest);
}

// Contrast and brightness

void TContrastTransform::SetFactor(int32_t Value) { factor_ = std::clamp(Value, 0, 100); }

// Replaces every pixel's lightness by NewLightness(L), keeping hue and
// saturation, with progress by rows.
template <class F>
static void MapLightness(TImageTransform& Transform, TDibGraphic* Graphic, F NewLightness) {
  int w = Graphic->Width(), h = Graphic->Height();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint32_t c = Graphic->GetPixel(x, y);
      double H, L, S;
      RGBToHLS(c, H, L, S);
      // The mask removes the top byte that HLSToRGB passes through. Greys have saturation 0 and
      // stay grey at the new lightness.
      Graphic->SetPixel(x, y, HLSToRGB(c, H, NewLightness(L), S) & 0xFFFFFF);
    }
    Transform.Progress(y, 0, h - 1);
  }
}

void TContrastTransform::Apply(TDibGraphic* Graphic) {
  if (Graphic->Empty()) return;
  StartProgress();
  // The factor 0..100 becomes a strength of 0..20, negative when contrast is to be reduced.
  double k = factor_ / 5.0;
  if (!Increase) k = -k;
  MapLightness(*this, Graphic, [k](double L) {
    // Moves L along its distance from an S-shaped sine curve that meets the straight line at 0,
    // 0.5 and 1. At factor 10, k is 2 and L lands on the curve itself: 0.25 becomes 0.146 and 0.75
    // becomes 0.854. Reducing by the same factor turns 0.25 into 0.354.
    double l2 = L + ((std::sin((L - 0.5) * std::numbers::pi) + 1) / 2 - L) * k / 2;
    // Written as a negation so that a value that is not a number becomes 0 as well.
    if (!(l2 >= 0)) l2 = 0;
    if (l2 > 1) l2 = 1;
    return l2;
  });
  FinishProgress();
}

void TContrastTransform::ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) {
  Dest->Assign(Source);
  Apply(Dest);
}

void TBrightnessTransform::SetPercent(double Value) { percent_ = std::clamp(Value, -100.0, 100.0); }

void TBrightnessTransform::Apply(TDibGraphic* Graphic) {
  if (Graphic->Empty()) return;
  StartProgress();
  double shift = percent_ / 100.0;
  // The shift is added to the lightness, not multiplied: 25 percent turns 0.4 into 0.65, and 100
  // percent makes every pixel white.
  MapLightness(*this, Graphic, [shift](double L) { return std::clamp(L + shift, 0.0, 1.0); });
  FinishProgress();
}

void TBrightnessTransform::ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) {
  Dest->Assign(Source);
  Apply(Dest);
}

// Gamma

void TGammaTransform::SetGamma(double Value) { gamma_ = std::clamp(Value, 0.1, 7.0); }

void TGammaTransform::ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) {
  StartProgress();
  int w = Source->Width(), h = Source->Height();
  Dest->NewImage(w, h, ifTrueColor, nullptr, XDpi(Source), YDpi(Source));
  // The power is computed once per level and not per pixel; the three channels share the table.
  uint8_t table[256];
  table[0] = 0;
  // With gamma 2 level 64 becomes 128, while 0 and 255 keep their values. The lower limit in
  // SetGamma keeps the division by gamma_ away from zero.
  for (int i = 1; i < 256; ++i)
    table[i] = static_cast<uint8_t>(std::clamp<int64_t>(Round(std::pow(i / 255.0, 1 / gamma_) * 255), 0, 255));
  std::vector<uint32_t> row(w);
  for (int y = 0; y < h; ++y) {
    ReadRowColors(Source, y, row.data());
    uint8_t* q = Dest->GetScanline(y);
    for (int x = 0; x < w; ++x, q += 3) {
      q[0] = table[row[x] & 0xFF];
      q[1] = table[(row[x] >> 8) & 0xFF];
      q[2] = table[(row[x] >> 16) & 0xFF];
    }
    Progress(y, 0, h - 1);
  }
  FinishProgress();
}

// Grey conversion

void TConvertToGrayTransform::ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) {
  StartProgress();
  int w = Source->Width(), h = Source->Height();
  Dest->NewImage(w, h, TargetFormat, nullptr, XDpi(Source), YDpi(Source));
  // Weights in thousandths let the pixel loop work in integers. With 0.299, 0.587 and 0.114, the
  // colour (200, 100, 50) gives 124200 / 1000 = 124.
  int64_t wr = Round(RedWeight * 1000), wg = Round(GreenWeight * 1000), wb = Round(BlueWeight * 1000);
  std::vector<uint32_t> row(w);
  for (int y = 0; y < h; ++y) {
    ReadRowColors(Source, y, row.data());
    for (int x = 0; x < w; ++x) {
      uint32_t c = row[x];
      int64_t grey = (wr * ((c >> 16) & 0xFF) + wg * ((c >> 8) & 0xFF) + wb * (c & 0xFF)) / 1000;
      // The weights need not add up to 1, so the sum can leave the range of a byte.
      uint32_t v = static_cast<uint32_t>(std::clamp<int64_t>(grey, 0, 255));
      Dest->SetPixel(x, y, (v << 16) | (v << 8) | v);
    }
    Progress(y, 0, h - 1);
  }
  FinishProgress();
}

// Crop

void TCropTransform::ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) {
  StartProgress();
  int sw = Source->Width(), sh = Source->Height();
  int64_t left = Left, top = Top, right, bottom;
  // With UseRect, Right and Bottom are coordinates just behind the area; otherwise they are
  // margins to cut off. For a width of 100, Left 10 and Right 20 as margins keep columns 10 to 79,
  // which is 70 columns.
  if (UseRect) {
    right = Right;
    bottom = Bottom;
  } else {
    right = static_cast<int64_t>(sw) - Right;
    bottom = static_cast<int64_t>(sh) - Bottom;
  }
  if (bottom <= top || left >= right) throw ERiduruzoError("Invalid crop parameters");
  // An area reaching beyond the right or bottom edge is cut back to the source.
  int64_t w = std::min<int64_t>(right - left, sw - left);
  int64_t h = std::min<int64_t>(bottom - top, sh - top);
  // Nothing of the source left: no empty picture is made.
  if (w < 1 || h < 1 || left < 0 || top < 0) throw ERiduruzoError("Invalid crop parameters");
  NewLike(Source, Dest, static_cast<int>(w), static_cast<int>(h));
  for (int y = 0; y < h; ++y) {
    // Formats with whole bytes per pixel are copied by row. In packed formats the area may begin
    // in the middle of a byte, so the indices are moved singly.
    if (Source->ImageFormat == ifTrueColor || Source->ImageFormat == ifGray256 || Source->ImageFormat == ifColor256) {
      int bytes = Source->ImageFormat == ifTrueColor ? 3 : 1;
      std::memcpy(Dest->GetScanline(y), Source->GetScanline(static_cast<int>(y + top)) + bytes * left,
                  static_cast<size_t>(bytes * w));
    } else {
      for (int x = 0; x < w; ++x)
        Dest->SetPixelIndex(x, y, Source->GetPixelIndex(static_cast<int>(x + left), static_cast<int>(y + top)));
    }
    Progress(y, 0, h - 1);
  }
  FinishProgress();
}

}  // namespace trovisk
