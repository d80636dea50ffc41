/*
 * Effects that rewrite a picture's pixels in place: contrast and level stretching, small colour
 * operations, filter matrices, sepia and channel balance. An Apply first brings the picture to
 * three bytes a pixel in the order blue, green, red, then reduces its work to byte tables or a
 * per-pixel formula and runs that over the rows in parallel. Row work writes only its own row, so
 * no locking is needed there. Settings are indexed red, green, blue, so the code mirrors the index
 * wherever it meets pixel bytes. ApplyOnDest copies first and then runs the same Apply on the
 * copy.
 */
#include "imaging/XqvEnTransf.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "foundation/Round.h"
#include "imaging/EnConvolution.h"
#include "imaging/HistogramLibrary.h"
#include "imaging/ParallelRows.h"
#include "imaging/TrueColorRows.h"

namespace trovisk {

TROVISK_PUBLISHED(TAutoLevelColorValue,
  Published("Color", &TAutoLevelColorValue::Color),
  Published("Level", &TAutoLevelColorValue::Level))

TROVISK_PUBLISHED(TAutoLevelColorValues)

namespace {

uint8_t ToByte(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }

// Runs Row(y) for every row of a picture of w x h pixels, split over the
// cores, reporting each row to Transform (when given) against h - 1.
template <class RowFn>
void ForEachRow(TImageTransform* Transform, int w, int h, RowFn&& Row) {
  ParallelFor(
      h, TransformWorkers(static_cast<int64_t>(w) * h, h), [&](int64_t y) { Row(static_cast<int>(y)); },
      [&](int64_t done) {
        // The count of finished rows becomes a zero-based position, so the last of h rows reports
        // h - 1, the end of the range.
        if (Transform) Transform->Progress(done - 1, 0, h - 1);
      });
}

// Maps every channel of a true-colour picture through its table (blue,
// green, red), row by row.
void MapChannels(TImageTransform* Transform, TDibGraphic& Graphic, const uint8_t (&Table)[3][256]) {
  const int w = Graphic.Width();
  ForEachRow(Transform, w, Graphic.Height(), [&](int y) {
    // Expects true colour already. The tables are only read and each row is written by one call,
    // so rows can run in any order.
    uint8_t* p = Graphic.GetScanline(y);
    for (int x = 0; x < w; ++x, p += 3) {
      p[0] = Table[0][p[0]];
      p[1] = Table[1][p[1]];
      p[2] = Table[2][p[2]];
    }
  });
}

// The level of a channel's item, or Default without one.
int32_t LevelOf(const TAutoLevelColorValues* Values, TAutoLevelColor Color, int32_t Default) {
  // An item whose level is 0 still overrides Default; only a missing collection or a missing item
  // falls back to it.
  const TAutoLevelColorValue* item = Values ? Values->FindColor(Color) : nullptr;
  return item ? item->Level : Default;
}

}  // namespace

// ---- per-channel levels -----------------------------------------------------

TAutoLevelColorValue* TAutoLevelColorValues::FindColor(TAutoLevelColor Color) const {
  std::lock_guard guard(CollectionLock());
  for (int i = 0; i < Count(); ++i)
    if (GetItem(i)->Color == Color) return GetItem(i);
  return nullptr;
}

void TAutoLevelColorValues::SetLevel(TAutoLevelColor Color, int32_t Level) {
  // Held over both search and add, so two callers cannot each add an item for the same channel.
  // FindColor takes the lock again on the same thread, so it must allow nested locking.
  std::lock_guard guard(CollectionLock());
  TAutoLevelColorValue* item = FindColor(Color);
  if (!item) item = Add();
  item->Color = Color;
  item->Level = Level;
}

double AdjustByPercent(int Percent, double Value) {
  // 50 changed by 20 gives 60, by -20 gives 40; 200 changed by 100 gives 400 and is held to 255.
  // Negating as a double keeps the smallest int from overflowing.
  double result = Value;
  if (Percent > 0)
    result = Value + Value / 100 * Percent;
  else if (Percent < 0)
    result = Value - Value / 100 * -static_cast<double>(Percent);
  return std::clamp(result, 0.0, 255.0);
}

// ---- automatic contrast -----------------------------------------------------

void TAutoContrastTransform::Apply(TDibGraphic* Graphic) {
  if (Graphic->Empty()) return;
  TKeepResolution keep(*Graphic);
  MakeTrueColor(*Graphic);
  StartProgress();
  const int w = Graphic->Width(), h = Graphic->Height();
  // Smallest and largest of each channel (blue, green, red) per row, then
  // over all rows.
  std::vector<uint8_t> rowLimits(static_cast<size_t>(h) * 6);
  // Six bytes a row, three minima and then three maxima, let the parallel rows record their limits
  // without sharing anything. They are merged afterwards on the calling thread.
  ForEachRow(this, w, h, [&](int y) {
    uint8_t lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    const uint8_t* p = Graphic->GetScanline(y);
    for (int x = 0; x < w; ++x, p += 3)
      for (int c = 0; c < 3; ++c) {
        lo[c] = std::min(lo[c], p[c]);
        hi[c] = std::max(hi[c], p[c]);
      }
    uint8_t* out = &rowLimits[static_cast<size_t>(y) * 6];
    std::memcpy(out, lo, 3);
    std::memcpy(out + 3, hi, 3);
  });
  uint8_t lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
  for (int y = 0; y < h; ++y)
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::min(lo[c], rowLimits[static_cast<size_t>(y) * 6 + c]);
      hi[c] = std::max(hi[c], rowLimits[static_cast<size_t>(y) * 6 + 3 + c]);
    }
  uint8_t table[3][256];
  // With limits 50 and 200, a value of 125 becomes 75 * 255 / 150 = 127. A channel with one value
  // throughout would divide by zero, so it goes to 255 instead; the test for 0 comes first so that
  // a channel that is 0 throughout stays 0.
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v)
      table[c][v] = v == 0 ? 0 : lo[c] == hi[c] ? 255 : ToByte((v - lo[c]) * 255 / (hi[c] - lo[c]));
  MapChannels(nullptr, *Graphic, table);  // the second pass reports nothing
  Graphic->ClearFrames();
  FinishProgress();
}

void TAutoContrastTransform::ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) {
  Dest->Assign(Source);
  Apply(Dest);
}

// ---- automatic levels -------------------------------------------------------

TAutoLevelTransform::TAutoLevelTransform() : ColorValues(Make<TAutoLevelColorValues>()) {}

TAutoLevelTransform::~TAutoLevelTransform() = default;

namespace {

// The first bin whose running sum reaches Percent % of the pixels, 254 at
// the latest.
int Percentile(const THistogram& Histogram, int64_t Pixels, double Percent) {
  // With 1000 pixels and Percent 1 the sum must reach 10: bins of 4, 3 and 5 give 4, 7 and 12, so
  // the result is 2.
  int i = 0;
  int64_t running = Histogram.Bins[0];
  while (i < 254 && static_cast<double>(running) / static_cast<double>(Pixels) < Percent / 100) {
    ++i;
    running += Histogram.Bins[i];
  }
  return i;
}

}  // namespace

void TAutoLevelTransform::Apply(TDibGraphic* Graphic) {
  if (Graphic->Empty()) return;
  TKeepResolution keep(*Graphic);
  MakeTrueColor(*Graphic);
  THistogram histogram;
  // All four planes are measured before a pixel changes, because each colour channel below also
  // needs the figures of plane 0.
  for (uint8_t plane = 0; plane < 4; ++plane) {
    GetHistogram(*Graphic, plane, histogram);
    const int64_t pixels = histogram.Count();
    Low[plane] = Percentile(histogram, pixels, LowPercent);
    const int high = Percentile(histogram, pixels, HighPercent);
    const int range = high - Low[plane];
    // Bounds 20 and 220 give a range of 200; at Strength 1 the gain is (200 + 55) / 200 = 1.275,
    // at Strength 0 it is 1. An empty range keeps gain 1 and avoids the division.
    Gain[plane] = range == 0 ? 1.0 : static_cast<double>(range + Round((255 - range) * Strength)) / range;
  }
  StartProgress();
  uint8_t table[3][256];
  for (int plane = 1; plane <= 3; ++plane) {
    const auto color = static_cast<TAutoLevelColor>(plane - 1);  // red, green, blue
    // The level changes only the intensity's gain, and a channel's own item replaces Level rather
    // than adding to it. At -100 this part is 0, which still leaves half of the channel's own gain
    // after averaging.
    const double overall = AdjustByPercent(LevelOf(ColorValues.get(), color, Level), Gain[0]);
    const double gain = (overall + Gain[plane]) / 2;
    const double low = (Low[0] + Low[plane]) / 2.0;
    uint8_t* row = table[3 - plane];  // bytes are blue, green, red
    // With gain 1.2 and low 15, a value of 115 becomes 120; values below low come out negative and
    // are held to 0.
    for (int v = 0; v < 256; ++v) row[v] = ToByte(Round(gain * (v - low)));
  }
  MapChannels(this, *Graphic, table);
  Graphic->ClearFrames();
  FinishProgress();
}

void TAutoLevelTransform::ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) {
  Dest->Assign(Source);
  Apply(Dest);
}

// ---- colour operations and matrices -------------------------------------------

namespace {

// Coefficients are stored row by row; a preset of size 3 uses the first nine and leaves the rest
// zero.
struct MatrixPreset {
  int Size;  // 3 or 5
  int32_t Coef[25];
  int32_t Divisor;
};

// Indexed by MatrixKind - 1. In the first nine the coefficients add up to the divisor, so an area
// of one colour keeps it. The tenth and twelfth add up to 0 and the eleventh to -1, so such an
// area turns black.
const MatrixPreset kMatrixPresets[12] = {
    {3, {0, 0, 0, 0, 1, 1, 0, 1, 1}, 4},
    {3, {1, 2, 1, 2, 20, 2, 1, 2, 1}, 32},
    {5, {1, 2, 4, 2, 1, 2, 4, 6, 4, 2, 4, 6, 8, 6, 4, 2, 4, 6, 4, 2, 1, 2, 4, 2, 1}, 84},
    {3, {-1, -2, -1, -2, 28, -2, -1, -2, -1}, 16},
    {3, {0, -1, 0, -1, 6, -1, 0, -1, 0}, 2},
    {3, {-5, -5, -5, -5, 42, -5, -5, -5, -5}, 2},
    {3, {-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1},
    {3, {0, -1, 0, -1, 1, 1, 0, 1, 0}, 1},
    {3, {0, 0, 0, 0, 1, 0, 0, 0, 0}, 1},
    {3, {1, 1, 1, 1, -8, 1, 1, 1, 1}, 1},
    {3, {4, 4, 4, 4, -33, 4, 4, 4, 4}, 1},
    {3, {0, -1, -1, 0, 2, 0, 0, 0, 0}, 1},
};

}  // namespace

void TXqvPellaryTransform::Apply(TDibGraphic* Graphic) {
  if (Graphic->Empty()) return;
  TKeepResolution keep(*Graphic);
  Run(*Graphic, 1);
}

void TXqvPellaryTransform::ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) {
  Dest->Assign(Source);
  // Apply is virtual, so a TPellaryColorTransform runs here with its own amount.
  Apply(Dest);
}

void TXqvPellaryTransform::Run(TDibGraphic& Work, int32_t Amount) {
  // Values outside 1 to 12 count as none. With neither pass chosen the picture is not even
  // converted; with both, the matrix filters the result of the pixel operation.
  const bool pixels = PixelOperation >= 1 && PixelOperation <= 12;
  const bool matrix = MatrixKind >= 1 && MatrixKind <= 12;
  if (pixels) {
    MakeTrueColor(Work);
    RunPixelOperation(Work, Amount);
  }
  if (matrix) {
    MakeTrueColor(Work);
    RunMatrix(Work);
  }
  if (pixels || matrix) {
    Work.ClearFrames();
    FinishProgress();
  }
}

void TXqvPellaryTransform::RunPixelOperation(TDibGraphic& Work, int32_t Amount) {
  StartProgress();
  const int op = PixelOperation;
  // Only the size of Amount counts, so -3 acts like 3. Each step moves a channel by an eighth of
  // its distance from the lightness: 16 / 128 for 1, 80 / 128 for 5.
  const int64_t strength = std::abs(static_cast<int64_t>(Amount)) * 16;
  const int w = Work.Width();
  // Operations 3 to 6 treat every channel alike.
  uint8_t table[256];
  // Operations 3 and 4 pivot on 128: 228 becomes 235 or 221. Operation 5 goes a quarter of the way
  // to 250, so 50 becomes 100, and 6 turns 160 into 150.
  for (int v = 0; v < 256; ++v) {
    int t = v;
    if (op == 3) t = v + ((v - 128) * 20) / 256;
    else if (op == 4) t = v - ((v - 128) * 20) / 256;
    else if (op == 5) t = (3 * v + 250) / 4;
    else if (op == 6) t = (15 * v) / 16;
    table[v] = ToByte(t);
  }
  ForEachRow(this, w, Work.Height(), [&](int y) {
    uint8_t* p = Work.GetScanline(y);
    for (int x = 0; x < w; ++x, p += 3) {
      const int b = p[0], g = p[1], r = p[2];
      switch (op) {
        case 1:
        case 2: {
          // Red 200, green 100, blue 50 have lightness 125; at strength 16, operation 1 gives 209,
          // 97, 41 and operation 2 gives 191, 103, 59.
          const int64_t l = (std::max({r, g, b}) + std::min({r, g, b})) / 2;
          for (int c = 0; c < 3; ++c) {
            const int64_t change = strength * (p[c] - l) / 128;
            p[c] = ToByte(op == 1 ? p[c] + change : p[c] - change);
          }
          break;
        }
        case 3:
        case 4:
        case 5:
        case 6:
          p[0] = table[b];
          p[1] = table[g];
          p[2] = table[r];
          break;
        // The weights 7 and 1 add up to the divisor 8, so the mix stays within a byte without
        // clamping: 100 tinted by 180 gives 110.
        case 7: p[1] = static_cast<uint8_t>((7 * g + r) / 8); break;
        case 8: p[0] = static_cast<uint8_t>((7 * b + r) / 8); break;
        case 9: p[2] = static_cast<uint8_t>((7 * r + g) / 8); break;
        case 10: p[0] = static_cast<uint8_t>((7 * b + g) / 8); break;
        case 11: p[2] = static_cast<uint8_t>((7 * r + b) / 8); break;
        case 12: p[1] = static_cast<uint8_t>((7 * g + b) / 8); break;
        default: break;
      }
    }
  });
}

void TXqvPellaryTransform::RunMatrix(TDibGraphic& Work) {
  const MatrixPreset& preset = kMatrixPresets[MatrixKind - 1];
  // Clearing first leaves a zero ring around a 3 x 3 preset, which is placed one cell in so that
  // its centre is always at [2][2].
  std::memset(Matrix, 0, sizeof Matrix);
  const int offset = preset.Size == 3 ? 1 : 0;
  for (int y = 0; y < preset.Size; ++y)
    for (int x = 0; x < preset.Size; ++x) Matrix[y + offset][x + offset] = preset.Coef[y * preset.Size + x];
  Divisor = preset.Divisor;
  const int32_t divisor = Divisor == 0 ? 1 : Divisor;
  const int radius = preset.Size / 2;

  StartProgress();
  // Filtering reads neighbours, so it needs a copy that does not change while Work is being
  // overwritten.
  TDibGraphic copy;  // the unfiltered pixels
  CopyAsTrueColor(Work, copy);
  const int w = Work.Width(), h = Work.Height();
  // Away from the edges this is the convolution with no bias: trunc of a
  // floating quotient clipped at 0 equals the integer quotient clipped.
  int16_t kernel[7][7] = {};
  // One more cell of offset moves the centre from [2][2] to [3][3] of the larger kernel.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) kernel[y + 1][x + 1] = static_cast<int16_t>(Matrix[y][x]);
  // Near the edges a neighbour outside the picture is the pixel itself.
  auto edgePixel = [&](int x, int y) {
    const uint8_t* centre = copy.GetScanline(y) + 3 * x;
    int64_t sum[3] = {};
    for (int dy = -radius; dy <= radius; ++dy)
      for (int dx = -radius; dx <= radius; ++dx) {
        const int32_t k = Matrix[dy + 2][dx + 2];
        if (k == 0) continue;
        const int nx = x + dx, ny = y + dy;
        // For the tenth-from-last style of corner case, take MatrixKind 7 at (0, 0): five
        // neighbours lie outside and count as the centre, so a centre of 100 with three neighbours
        // of 90 gives 4 * 100 - 270 = 130.
        const uint8_t* p = nx < 0 || ny < 0 || nx >= w || ny >= h ? centre : copy.GetScanline(ny) + 3 * nx;
        for (int c = 0; c < 3; ++c) sum[c] += static_cast<int64_t>(k) * p[c];
      }
    uint8_t* q = Work.GetScanline(y) + 3 * x;
    for (int c = 0; c < 3; ++c) q[c] = ToByte(sum[c] / divisor);
  };
  ConvolveRows(copy, Work, radius, kernel, divisor, 0, this, [&](int y) {
    // Rows near the top or bottom, and pictures smaller than the kernel, are computed pixel by
    // pixel throughout. The width test also protects the jump below: with radius 2 and width 3 it
    // would step back from 2 to 1 without end.
    const bool whole = y < radius || y >= h - radius || w < 2 * radius + 1 || h < 2 * radius + 1;
    for (int x = 0; x < w; ++x) {
      // Skips the interior that the convolution covers: for width 100 and radius 2 the columns are
      // 0, 1, 98 and 99.
      if (!whole && x == radius) x = w - radius;
      edgePixel(x, y);
    }
  });
}

void TPellaryColorTransform::Apply(TDibGraphic* Graphic) {
  if (Graphic->Empty()) return;
  TKeepResolution keep(*Graphic);
  Run(*Graphic, amount_);
}

void TPellaryColorTransform::SetAmount(int32_t Value) { amount_ = std::clamp(Value, -5, 5); }

// ---- sepia and colour balance -----------------------------------------------------

TSephiaTransform::TSephiaTransform() : Levels(Make<TAutoLevelColorValues>()) {
  Levels->SetLevel(alcRed, 120);
  Levels->SetLevel(alcGreen, 100);
  Levels->SetLevel(alcBlue, 70);
}

TSephiaTransform::~TSephiaTransform() = default;

void TSephiaTransform::Apply(TDibGraphic* Graphic) {
  if (Graphic->Empty()) return;
  TKeepResolution keep(*Graphic);
  double factor[3];  // red, green, blue
  // A channel without an item counts as 100 and takes the plain grey.
  for (int c = 0; c < 3; ++c) factor[c] = LevelOf(Levels.get(), static_cast<TAutoLevelColor>(c), 100) / 100.0;
  // Whole thousandths keep the grey sum in integers; the default weights become 299, 587 and 114,
  // which add up to 1000.
  const int64_t wr = Round(1000 * RedWeight), wg = Round(1000 * GreenWeight), wb = Round(1000 * BlueWeight);
  // In place: the same bytes as a new true-colour picture assigned back.
  MakeTrueColor(*Graphic);
  StartProgress();
  const int w = Graphic->Width();
  ForEachRow(this, w, Graphic->Height(), [&](int y) {
    uint8_t* p = Graphic->GetScanline(y);
    for (int x = 0; x < w; ++x, p += 3) {
      // Red 200, green 100, blue 50 give 124200 / 1000 = 124, and the default factors turn that
      // into 149, 124 and 87. The limit matters when the weights add up to more than 1.
      const int64_t gray = std::min<int64_t>((wr * p[2] + wg * p[1] + wb * p[0]) / 1000, 255);
      // Levels below 0 give 0 rather than wrapping round.
      p[2] = ToByte(Round(gray * factor[0]));
      p[1] = ToByte(Round(gray * factor[1]));
      p[0] = ToByte(Round(gray * factor[2]));
    }
  });
  Graphic->ClearFrames();
  FinishProgress();
}

void TSephiaTransform::ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) {
  Dest->Assign(Source);
  Apply(Dest);
}

TColorBalanceTransform::TColorBalanceTransform() : Levels(Make<TAutoLevelColorValues>()) {
  Levels->SetLevel(alcRed, 100);
  Levels->SetLevel(alcGreen, 100);
  Levels->SetLevel(alcBlue, 100);
}

TColorBalanceTransform::~TColorBalanceTransform() = default;

void TColorBalanceTransform::Apply(TDibGraphic* Graphic) {
  if (Graphic->Empty()) return;
  int32_t level[3];  // red, green, blue
  // Here a missing item means 0, no change, unlike the sepia factors, where 100 is neutral.
  for (int c = 0; c < 3; ++c) level[c] = LevelOf(Levels.get(), static_cast<TAutoLevelColor>(c), 0);
  // Returns before the conversion, so a picture with nothing to change also keeps its pixel
  // format.
  if (level[0] == 0 && level[1] == 0 && level[2] == 0) return;
  TKeepResolution keep(*Graphic);
  uint8_t table[3][256];  // blue, green, red
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) table[2 - c][v] = static_cast<uint8_t>(AdjustByPercent(level[c], v));
  MakeTrueColor(*Graphic);
  StartProgress();
  MapChannels(this, *Graphic, table);
  Graphic->ClearFrames();
  FinishProgress();
}

void TColorBalanceTransform::ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) {
  Dest->Assign(Source);
  Apply(Dest);
}

}  // namespace trovisk
