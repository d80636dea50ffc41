// The gaussian blur, noise, masking and noise removal of the effect
// transforms.

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "foundation/Random.h"
#include "foundation/Round.h"
#include "imaging/EffectProcessorService.h"
#include "imaging/ParallelRows.h"
#include "imaging/TrueColorRows.h"
#include "imaging/XqvEnTransf.h"
#include "imaging/magwand.h"
#include "imaging/uAlphaBlender.h"

namespace trovisk {

// ---- gaussian blur ------------------------------------------------------------

namespace {

std::atomic<bool> gBlurVectorUnits{true};

bool BlurAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have && gBlurVectorUnits.load();
}

// One pass of the blur: taps weights for offsets -Reach..Reach (a pass that
// is off is the single weight 1, which leaves every value exactly as it is).
struct BlurPass {
  int Reach = 0;
  std::vector<double> Weights;
  int Taps() const { return 2 * Reach + 1; }
  static BlurPass Identity() { return {0, {1.0}}; }
};

// Work is cut into tiles: bands of rows by strips of columns. A strip's rows
// of horizontal sums stay in the cache, and a band only recomputes the Reach
// rows of sums on either side that its neighbours compute too.
constexpr int kStripPixels = 512;

// Values are computed sixteen at a time; buffers are padded to that.
constexpr int kBlock = 16;
int RoundUpToBlock(int n) { return (n + kBlock - 1) / kBlock * kBlock; }

// Out[k] = sum over t of Weights[t] x In[k + 3t], t in order, for k below
// Count (a multiple of kBlock).
void WeightedRowScalar(const double* In, const BlurPass& Pass, int Count, double* Out) {
  const int taps = Pass.Taps();
  for (int k = 0; k < Count; ++k) {
    double s = 0;
    for (int t = 0; t < taps; ++t) s += Pass.Weights[t] * In[k + 3 * t];
    Out[k] = s;
  }
}

__attribute__((target("avx2"))) void WeightedRowAvx2(const double* In, const BlurPass& Pass, int Count, double* Out) {
  const int taps = Pass.Taps();
  for (int k = 0; k < Count; k += kBlock) {
    __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
    const double* p = In + k;
    for (int t = 0; t < taps; ++t, p += 3) {
      const __m256d w = _mm256_broadcast_sd(&Pass.Weights[t]);
      a0 = _mm256_add_pd(a0, _mm256_mul_pd(w, _mm256_loadu_pd(p)));
      a1 = _mm256_add_pd(a1, _mm256_mul_pd(w, _mm256_loadu_pd(p + 4)));
      a2 = _mm256_add_pd(a2, _mm256_mul_pd(w, _mm256_loadu_pd(p + 8)));
      a3 = _mm256_add_pd(a3, _mm256_mul_pd(w, _mm256_loadu_pd(p + 12)));
    }
    _mm256_storeu_pd(Out + k, a0);
    _mm256_storeu_pd(Out + k + 4, a1);
    _mm256_storeu_pd(Out + k + 8, a2);
    _mm256_storeu_pd(Out + k + 12, a3);
  }
}

uint8_t FinishValue(double v) { return static_cast<uint8_t>(std::clamp<int64_t>(Round(v), 0, 255)); }

// Out[k] = the byte of sum over t of Weights[t] x Rows[t][k], t in order,
// rounded halves to even, for k below Count (a multiple of kBlock).
void WeightedColumnsScalar(const double* const* Rows, const BlurPass& Pass, int Count, uint8_t* Out) {
  const int taps = Pass.Taps();
  for (int k = 0; k < Count; ++k) {
    double s = 0;
    for (int t = 0; t < taps; ++t) s += Pass.Weights[t] * Rows[t][k];
    Out[k] = FinishValue(s);
  }
}

__attribute__((target("avx2"))) void WeightedColumnsAvx2(const double* const* Rows, const BlurPass& Pass, int Count,
                                                         uint8_t* Out) {
  const int taps = Pass.Taps();
  for (int k = 0; k < Count; k += kBlock) {
    __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
    for (int t = 0; t < taps; ++t) {
      const __m256d w = _mm256_broadcast_sd(&Pass.Weights[t]);
      const double* p = Rows[t] + k;
      a0 = _mm256_add_pd(a0, _mm256_mul_pd(w, _mm256_loadu_pd(p)));
      a1 = _mm256_add_pd(a1, _mm256_mul_pd(w, _mm256_loadu_pd(p + 4)));
      a2 = _mm256_add_pd(a2, _mm256_mul_pd(w, _mm256_loadu_pd(p + 8)));
      a3 = _mm256_add_pd(a3, _mm256_mul_pd(w, _mm256_loadu_pd(p + 12)));
    }
    // The current rounding mode rounds halves to even, like Round; the
    // saturating packs clip to 0..255.
    constexpr int kNearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
    const __m128i q0 = _mm256_cvtpd_epi32(_mm256_round_pd(a0, kNearest));
    const __m128i q1 = _mm256_cvtpd_epi32(_mm256_round_pd(a1, kNearest));
    const __m128i q2 = _mm256_cvtpd_epi32(_mm256_round_pd(a2, kNearest));
    const __m128i q3 = _mm256_cvtpd_epi32(_mm256_round_pd(a3, kNearest));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + k),
                     _mm_packus_epi16(_mm_packs_epi32(q0, q1), _mm_packs_epi32(q2, q3)));
  }
}

struct BlurJob {
  const TDibGraphic* Source;  // read only
  TDibGraphic* Dest;          // each tile writes only its own pixels
  int Width, Height;
  BlurPass Across, Down;
  int BandRows, StripPixels, Strips;
  bool Vector;
};

// The sums across for the columns [X0, X0 + Pixels) of source row Y: the
// row's bytes as doubles, the edge pixels repeated Reach times beyond each
// end, weighted.
void SumsAcross(const BlurJob& job, int Y, int X0, int Pixels, double* Padded, double* Out) {
  const int reach = job.Across.Reach;
  const uint8_t* row = job.Source->GetScanline(Y);
  const int count = RoundUpToBlock(3 * Pixels);
  const int padded = count + 6 * reach;
  int j = 0;
  for (int x = X0 - reach; j < padded; ++x) {
    const uint8_t* p = row + 3 * std::clamp(x, 0, job.Width - 1);
    Padded[j++] = p[0];
    Padded[j++] = p[1];
    Padded[j++] = p[2];
  }
  if (job.Vector)
    WeightedRowAvx2(Padded, job.Across, count, Out);
  else
    WeightedRowScalar(Padded, job.Across, count, Out);
}

// RowDone runs after each row of the tile.
template <class RowDoneFn>
void BlurTile(const BlurJob& job, int Band, int Strip, RowDoneFn&& RowDone) {
  const int y0 = Band * job.BandRows, y1 = std::min(job.Height, y0 + job.BandRows);
  const int x0 = Strip * job.StripPixels, pixels = std::min(job.Width - x0, job.StripPixels);
  const int count = RoundUpToBlock(3 * pixels);
  const int reach = job.Down.Reach, taps = job.Down.Taps();
  // Padded row (with room for the last block's reads), the ring of taps rows
  // of sums across (row r in slot r mod taps) and one row of result bytes.
  const size_t paddedSize = static_cast<size_t>(count + 6 * job.Across.Reach + 3 * kBlock);
  std::unique_ptr<double[]> padded(new double[paddedSize]);
  std::unique_ptr<double[]> ring(new double[static_cast<size_t>(taps) * count]);
  std::vector<uint8_t> bytes(count);
  std::vector<const double*> rows(taps);
  int next = std::max(0, y0 - reach);  // the next source row to sum across
  for (int y = y0; y < y1; ++y) {
    for (const int last = std::min(job.Height - 1, y + reach); next <= last; ++next)
      SumsAcross(job, next, x0, pixels, padded.get(), ring.get() + static_cast<size_t>(next % taps) * count);
    for (int t = 0; t < taps; ++t)
      rows[t] = ring.get() + static_cast<size_t>(std::clamp(y + t - reach, 0, job.Height - 1) % taps) * count;
    if (job.Vector)
      WeightedColumnsAvx2(rows.data(), job.Down, count, bytes.data());
    else
      WeightedColumnsScalar(rows.data(), job.Down, count, bytes.data());
    std::memcpy(job.Dest->GetScanline(y) + 3 * x0, bytes.data(), static_cast<size_t>(3) * pixels);
    RowDone();
  }
}

}  // namespace

void SetGaussianBlurVectorUnits(bool Use) { gBlurVectorUnits.store(Use); }

std::vector<float> GaussianBlurWeights(double Radius) {
  double r = Radius;
  if (!(r > 0)) r = 1;  // NaN too
  if (r > 99) r = 99;
  const double q = r + 1;
  int n = static_cast<int>(std::trunc(q));
  if (q == std::trunc(q)) --n;
  std::vector<float> w(2 * n + 1);
  float sum = 0;
  for (int i = -n; i <= n; ++i) {
    w[i + n] = static_cast<float>(q - std::abs(i));
    sum += w[i + n];
  }
  for (float& v : w) v /= sum;
  return w;
}

void TGaussianBlurTransform::Apply(TDibGraphic* Graphic) {
  if (Graphic->Empty()) return;
  if (Graphic->ImageFormat != ifTrueColor) throw std::runtime_error("GBlur only works for 24-bit bitmaps");
  TKeepResolution keep(*Graphic);
  const std::vector<float> weights = GaussianBlurWeights(Radius);
  StartProgress();
  if (Horizontal || Vertical) {
    BlurPass blur;
    blur.Reach = static_cast<int>(weights.size() / 2);
    blur.Weights.assign(weights.begin(), weights.end());
    BlurJob job;
    job.Width = Graphic->Width();
    job.Height = Graphic->Height();
    job.Across = Horizontal ? blur : BlurPass::Identity();
    job.Down = Vertical ? blur : BlurPass::Identity();
    job.Vector = BlurAvx2();
    // The source is read from a copy, so the tiles can write the picture
    // itself in any order.
    TDibGraphic source;
    CopyAsTrueColor(*Graphic, source);
    job.Source = &source;
    job.Dest = Graphic;
    job.StripPixels = kStripPixels;
    job.Strips = (job.Width + kStripPixels - 1) / kStripPixels;
    const int64_t pixels = static_cast<int64_t>(job.Width) * job.Height;
    // Bands tall enough that the rows summed twice stay a small share.
    job.BandRows = std::min(job.Height, std::max(256, 8 * job.Down.Reach));
    int64_t bands = (job.Height + job.BandRows - 1) / job.BandRows;
    const int threads = TransformWorkers(pixels, bands * job.Strips);
    if (threads <= 1) {
      job.BandRows = job.Height;
      bands = 1;
    }
    const int64_t tiles = bands * job.Strips;
    // Progress counts the rows of every strip; only this thread reports.
    const int64_t steps = static_cast<int64_t>(job.Height) * job.Strips;
    std::atomic<int64_t> rowsDone{0};
    const std::thread::id caller = std::this_thread::get_id();
    auto report = [&] { Progress(rowsDone.load() - 1, 0, steps - 1); };
    ParallelFor(
        tiles, threads,
        [&](int64_t tile) {
          const bool reports = std::this_thread::get_id() == caller;
          BlurTile(job, static_cast<int>(tile / job.Strips), static_cast<int>(tile % job.Strips), [&] {
            rowsDone.fetch_add(1);
            if (reports) report();
          });
        },
        [&](int64_t) { report(); });
  }
  Graphic->ClearFrames();
  FinishProgress();
}

void TGaussianBlurTransform::ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) {
  Dest->Assign(Source);
  Apply(Dest);
}

// ---- noise and mask -----------------------------------------------------------

void TNoiseTransform::Apply(TDibGraphic* Graphic) {
  if (Graphic->Empty()) return;
  TKeepResolution keep(*Graphic);
  MakeTrueColor(*Graphic);
  StartProgress();
  const int w = Graphic->Width(), h = Graphic->Height();
  const int amount = NoiseAmount, half = NoiseAmount / 2;
  // Rows from the top, blue, green, red in turn: the generator's sequence
  // goes to the pixels in that order.
  std::vector<int32_t> draws(static_cast<size_t>(3) * w);
  for (int y = 0; y < h; ++y) {
    // random(0) and random(1) are always 0, and so is half: nothing changes.
    if (amount > 1) {
      RandomFill(amount, draws.data(), draws.size());
      uint8_t* p = Graphic->GetScanline(y);
      for (size_t i = 0; i < draws.size(); ++i) p[i] = static_cast<uint8_t>(std::clamp(draws[i] + p[i] - half, 0, 255));
    }
    Progress(y, 0, h - 1);
  }
  Graphic->ClearFrames();
  FinishProgress();
}

void TNoiseTransform::ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) {
  Dest->Assign(Source);
  Apply(Dest);
}

void TMaskTransform::Apply(TDibGraphic* Graphic) {
  if (Graphic->Empty()) return;
  if (Graphic->ImageFormat != ifTrueColor) throw std::runtime_error("Masking only works for 24-bit bitmaps");
  TKeepResolution keep(*Graphic);
  StartProgress();
  const int w = Graphic->Width(), h = Graphic->Height();
  const uint8_t threshold = Threshold;
  ParallelFor(
      h, TransformWorkers(static_cast<int64_t>(w) * h, h),
      [&](int64_t y) {
        uint8_t* p = Graphic->GetScanline(static_cast<int>(y));
        for (int x = 0; x < w; ++x, p += 3)
          if (p[2] > threshold) p[0] = p[1] = p[2] = 255;
      },
      [&](int64_t done) { Progress(done - 1, 0, h - 1); });
  Graphic->ClearFrames();
  FinishProgress();
}

void TMaskTransform::ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) {
  Dest->Assign(Source);
  Apply(Dest);
}

// ---- noise removal ------------------------------------------------------------

namespace {

// A bitmap's pixels as top-down 24-bit rows (blue, green, red).
QImage Rows24(TBitmap& Bitmap) {
  const QImage& image = Bitmap.Handle();
  return image.format() == QImage::Format_BGR888 ? image : image.convertToFormat(QImage::Format_BGR888);
}

void SetBitmapImage(TBitmap& Bitmap, const QImage& Image) {
  TBitmap fresh;
  fresh.Image = Image;
  Bitmap.Assign(&fresh);
}

}  // namespace

void TDeNoiseTransform::SetLevel(int Value) {
  level_ = static_cast<uint8_t>(std::clamp(Value, 2, 20));
  NoiseDivisor = 4 * level_;
}

void TDeNoiseTransform::BuildNoiseMask(TBitmap& Bitmap, TBitmap& Mask, int MinSize) {
  const QImage source = Rows24(Bitmap);
  const int w = source.width(), h = source.height();
  QImage mask(w, h, QImage::Format_BGR888);
  mask.fill(Qt::white);
  if (w > 0 && h > 0) {
    const uint8_t* bits = source.constBits();
    const ptrdiff_t stride = source.bytesPerLine();
    TRegionArray marked(w + 5, h + 5), region(w + 5, h + 5);
    // Each region is grown into the same array, which is cleared again by
    // the list of what was marked: the same as a fresh array every time.
    std::vector<std::pair<int, int>> joined;
    const int64_t least = std::max(MinSize, 5);
    for (int y = 1; y <= h - 2; ++y)
      for (int x = 1; x <= w - 2; ++x) {
        if (marked.Get(x, y)) continue;
        const uint8_t* p = bits + y * stride + 3 * x;
        const TColor color = p[2] | (p[1] << 8) | (p[0] << 16);
        joined.clear();
        const int64_t count = GrowColorRegion(bits, stride, w, h, x, y, region, 0.05, color,
                                              [&](int jx, int jy) { joined.emplace_back(jx, jy); });
        for (const auto& [jx, jy] : joined) {
          region.Set(jx, jy, false);
          if (count > least) marked.Set(jx, jy, true);
        }
      }
    for (int y = 0; y < h; ++y) {
      uint8_t* q = mask.scanLine(y);
      for (int x = 0; x < w; ++x, q += 3)
        if (marked.Get(x, y)) q[0] = q[1] = q[2] = 0;
    }
  }
  SetBitmapImage(Mask, mask);
}

void TDeNoiseTransform::Apply(TDibGraphic* Graphic) {
  if (Graphic->Empty()) return;
  TKeepResolution keep(*Graphic);
  const int w = Graphic->Width(), h = Graphic->Height();
  const int f = std::max(1, std::max(w, h) / 375);
  std::unique_ptr<TEffectProcessorService> processor = NewEffectProcessor(OnProgress);
  TFeathering feathering;

  std::unique_ptr<TEffectImageItem> blurredItem = processor->NewImageItem();
  blurredItem->Picture().Assign(Graphic);
  processor->ApplyGaussianBlur(*blurredItem, true, true, 0.8);

  // The regions are grown on a copy reduced by F. A very narrow picture
  // keeps at least one pixel in each direction.
  std::unique_ptr<TEffectImageItem> maskItem = processor->NewImageItem();
  maskItem->Picture().Assign(Graphic);
  processor->Resize(*maskItem, std::max(1, w / f), std::max(1, h / f), false);
  processor->ApplyGaussianBlur(*maskItem, true, true, level_);
  {
    TBitmap small, mask;
    maskItem->Picture().AssignTo(&small);
    // The divisor is a public field: a zero must not divide.
    const int minSize = std::max(small.Width(), small.Height()) / std::max(1, NoiseDivisor);
    BuildNoiseMask(small, mask, minSize);
    maskItem->Picture().Assign(&mask);
  }
  processor->ApplyGaussianBlur(*maskItem, true, true, 2);
  processor->Sharpen(*maskItem, 70);
  processor->Resize(*maskItem, w, h, false);

  // The picture keeps its pixels until the result replaces them, so a
  // failure on the way leaves it as it was.
  TBitmap image, blurred, mask;
  Graphic->AssignTo(&image);
  blurredItem->Picture().AssignTo(&blurred);
  maskItem->Picture().AssignTo(&mask);
  blurredItem->UnloadImage();
  maskItem->UnloadImage();
  // The blurred copy is also the result: each of its pixels is read before
  // it is written.
  feathering.CombineByMask(image, blurred, mask, blurred);
  Graphic->Assign(&blurred);
}

void TDeNoiseTransform::ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) {
  Dest->Assign(Source);
  Apply(Dest);
}

}  // namespace trovisk
