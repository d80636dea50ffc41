// Resampling of the image transforms: the six filters, the separable
// filtered resize, the stretch of the plain resize, TResizeTransform, and the
// resize of a JPEG file made while it is decoded.

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "imaging/EnJpgGr.h"
#include "imaging/EnTransf.h"
#include "imaging/JpegCodec.h"
#include "imaging/ParallelRows.h"
#include "platform/Canvas.h"

namespace trovisk {

// Resampling

float SinC(float Value) {
  if (Value == 0) return 1;
  double x = static_cast<double>(Value) * std::numbers::pi;
  return static_cast<float>(std::sin(x) / x);
}

float TriangleFilter(float Value) {
  double x = std::fabs(static_cast<double>(Value));
  return x < 1 ? static_cast<float>(1 - x) : 0.0f;
}

float HermiteFilter(float Value) {
  double x = std::fabs(static_cast<double>(Value));
  return x < 1 ? static_cast<float>((2 * x - 3) * x * x + 1) : 0.0f;
}

float BellFilter(float Value) {
  double x = std::fabs(static_cast<double>(Value));
  if (x < 0.5) return static_cast<float>(0.75 - x * x);
  if (x < 1.5) return static_cast<float>(0.5 * (x - 1.5) * (x - 1.5));
  return 0.0f;
}

float BSplineFilter(float Value) {
  double x = std::fabs(static_cast<double>(Value));
  if (x < 1) return static_cast<float>(0.5 * x * x * x - x * x + 2.0 / 3.0);
  if (x < 2) {
    double t = 2 - x;
    return static_cast<float>(t * t * t / 6);
  }
  return 0.0f;
}

float Lanczos3Filter(float Value) {
  double x = std::fabs(static_cast<double>(Value));
  if (x >= 3) return 0.0f;
  return static_cast<float>(static_cast<double>(SinC(Value)) * SinC(static_cast<float>(Value / 3.0)));
}

float MitchellFilter(float Value) {
  double x = std::fabs(static_cast<double>(Value));
  if (x < 1) return static_cast<float>((7 * x * x * x - 12 * x * x + 16.0 / 3.0) / 6);
  if (x < 2) return static_cast<float>((-7.0 / 3.0 * x * x * x + 12 * x * x - 20 * x + 32.0 / 3.0) / 6);
  return 0.0f;
}

const TFilterEntry FilterTable[6] = {{TriangleFilter, 1.0f}, {HermiteFilter, 1.0f}, {BellFilter, 1.5f},
                                     {BSplineFilter, 2.0f},  {Lanczos3Filter, 3.0f}, {MitchellFilter, 2.0f}};

bool IsValidFilter(int Number) { return Number >= 0 && Number < 6; }

static int32_t SafeTrunc(double Value) {
  if (!std::isfinite(Value) || Value <= INT32_MIN - 1.0 || Value >= INT32_MAX + 1.0)
    throw ERiduruzoError("EnMisc unit: Error in SafeTrunc.");
  return static_cast<int32_t>(Value);
}

int32_t SafeFloor(double Value) { return SafeTrunc(std::floor(Value)); }
int32_t SafeCeil(double Value) { return SafeTrunc(std::ceil(Value)); }

namespace {

std::atomic<int> gResampleThreads{0};

int Workers(int64_t units) { return WorkerCount(gResampleThreads.load(), units); }

// The contributors of every destination index, zero weights left out, in the
// order their products are summed.
struct Contributors {
  std::vector<int32_t> Start;  // Start[i] .. Start[i + 1] index Pixel and Weight
  std::vector<int32_t> Pixel;
  std::vector<float> Weight;
  // The horizontal pass's tiles of destination indices: the lowest and
  // highest source index each reads (filled by the pass's first use).
  mutable std::vector<std::pair<int32_t, int32_t>> TileSpans;
  int Count(int i) const { return Start[i + 1] - Start[i]; }
};

Contributors BuildContributors(int srcSize, int dstSize, float scale, TFilterFunction filter, float support,
                               TImageTransform* t, int64_t progressBase, int64_t progressMax) {
  Contributors c;
  c.Start.reserve(dstSize + 1);
  c.Start.push_back(0);
  for (int i = 0; i < dstSize; ++i) {
    t->Progress(progressBase + i, 0, progressMax);
    float centre = static_cast<float>(i / static_cast<double>(scale));
    if (scale < 1) {
      float width = static_cast<float>(support / static_cast<double>(scale));
      float fscale = static_cast<float>(1.0 / scale);
      int32_t left = SafeFloor(static_cast<double>(centre) - width);
      int32_t right = SafeCeil(static_cast<double>(centre) + width);
      for (int32_t j = left; j <= right; ++j) {
        float arg = static_cast<float>((static_cast<double>(centre) - j) / fscale);
        float weight = static_cast<float>(static_cast<double>(filter(arg)) / fscale);
        if (weight == 0) continue;
        int32_t n = j < 0 ? -j : (j >= srcSize ? 2 * srcSize - 1 - j : j);
        if (n < 0 || n >= srcSize) continue;  // mirrored and still outside: adds nothing
        c.Pixel.push_back(n);
        c.Weight.push_back(weight);
      }
    } else {
      int32_t left = SafeFloor(static_cast<double>(centre) - support);
      int32_t right = SafeCeil(static_cast<double>(centre) + support);
      for (int32_t j = left; j <= right; ++j) {
        float weight = filter(static_cast<float>(static_cast<double>(centre) - j));
        if (weight == 0) continue;
        int32_t n = j < 0 ? -j : (j >= srcSize ? 2 * srcSize - 1 - j : j);
        if (n < 0 || n >= srcSize) continue;
        c.Pixel.push_back(n);
        c.Weight.push_back(weight);
      }
    }
    c.Start.push_back(static_cast<int32_t>(c.Pixel.size()));
  }
  return c;
}

// Destination columns the horizontal pass makes at a time, so the floats of
// the source columns they read stay in the cache.
constexpr int kHorizontalTile = 128;

// The span of source indices of each tile of destination indices; made once,
// before the pass runs on several threads.
void MakeTileSpans(const Contributors& c, int dw, int sw) {
  c.TileSpans.clear();
  for (int i0 = 0; i0 < dw; i0 += kHorizontalTile) {
    const int i1 = std::min(dw, i0 + kHorizontalTile);
    int lo = sw, hi = -1;
    for (int j = c.Start[i0]; j < c.Start[i1]; ++j) {
      lo = std::min(lo, c.Pixel[j]);
      hi = std::max(hi, c.Pixel[j]);
    }
    c.TileSpans.emplace_back(hi < lo ? 0 : lo, hi < lo ? 0 : hi);
  }
}

// A sum becomes a byte: above 255 gives 255, below 0 gives 0, else the nearest
// integer with halves to even.
inline uint8_t ToByte(float v) {
  if (v > 255) return 255;
  if (v < 0) return 0;
  return static_cast<uint8_t>(std::nearbyint(v));
}

std::atomic<bool> gUseVectorUnits{true};

bool HaveFma() {
  static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return have && gUseVectorUnits.load();
}

constexpr int kBlockRows = 16;

// Rows of the source as blue, green, red bytes; palette rows are converted.
struct RowReader {
  const TDibGraphic* g;
  std::vector<uint8_t> buffer;
  // Rows already in blue-green-red order, from row First on, instead of g's.
  const uint8_t* const* rows = nullptr;
  int first = 0;
  bool Direct() const { return rows || g->ImageFormat == ifTrueColor; }
  const uint8_t* Row(int y) {
    if (rows) return rows[y - first];
    if (g->ImageFormat == ifTrueColor) return g->GetScanline(y);
    int w = g->Width();
    buffer.resize(static_cast<size_t>(w) * 3 + 8);
    for (int x = 0; x < w; ++x) {
      uint32_t c = g->GetPixel(x, y);
      buffer[3 * x] = static_cast<uint8_t>(c);
      buffer[3 * x + 1] = static_cast<uint8_t>(c >> 8);
      buffer[3 * x + 2] = static_cast<uint8_t>(c >> 16);
    }
    return buffer.data();
  }
};

// Horizontal pass of the rows y0 .. y0 + 15 (those that exist) into the work picture.
void HorizontalBlockScalar(RowReader& reader, int y0, int sh, int sw, const Contributors& c, TDibGraphic* work) {
  int dw = work->Width();
  for (int y = y0; y < std::min(y0 + kBlockRows, sh); ++y) {
    const uint8_t* src = reader.Row(y);
    uint8_t* out = work->GetScanline(y);
    for (int i = 0; i < dw; ++i) {
      float b = 0, g = 0, r = 0;
      for (int k = c.Start[i]; k < c.Start[i + 1]; ++k) {
        const uint8_t* p = src + 3 * c.Pixel[k];
        float w = c.Weight[k];
        b = std::fma(static_cast<float>(p[0]), w, b);
        g = std::fma(static_cast<float>(p[1]), w, g);
        r = std::fma(static_cast<float>(p[2]), w, r);
      }
      out[3 * i] = ToByte(b);
      out[3 * i + 1] = ToByte(g);
      out[3 * i + 2] = ToByte(r);
    }
  }
  (void)sw;
}

// The bytes [From, To) of the sixteen rows side by side as floats:
// t[(k - From) * 16 + row] for byte k, so one tap of one channel of sixteen
// rows is two vector loads. Rows hold N bytes.
__attribute__((target("avx2,fma"))) void TransposeRows(const uint8_t* const* rows, int from, int to, int n, float* tp) {
  int k = from;
  for (; k + 8 <= to && k + 8 <= n; k += 8) {
    float* out = tp + static_cast<size_t>(k - from) * kBlockRows;
    for (int half = 0; half < 2; ++half) {
      const uint8_t* const* rr = rows + 8 * half;
      __m128i a0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rr[0] + k));
      __m128i a1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rr[1] + k));
      __m128i a2 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rr[2] + k));
      __m128i a3 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rr[3] + k));
      __m128i a4 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rr[4] + k));
      __m128i a5 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rr[5] + k));
      __m128i a6 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rr[6] + k));
      __m128i a7 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rr[7] + k));
      // 8 x 8 byte transpose.
      __m128i b0 = _mm_unpacklo_epi8(a0, a1), b1 = _mm_unpacklo_epi8(a2, a3);
      __m128i b2 = _mm_unpacklo_epi8(a4, a5), b3 = _mm_unpacklo_epi8(a6, a7);
      __m128i c0 = _mm_unpacklo_epi16(b0, b1), c1 = _mm_unpackhi_epi16(b0, b1);
      __m128i c2 = _mm_unpacklo_epi16(b2, b3), c3 = _mm_unpackhi_epi16(b2, b3);
      __m128i d0 = _mm_unpacklo_epi32(c0, c2), d1 = _mm_unpackhi_epi32(c0, c2);
      __m128i d2 = _mm_unpacklo_epi32(c1, c3), d3 = _mm_unpackhi_epi32(c1, c3);
      // d0 holds columns k and k + 1 (8 rows each), d1 columns k + 2, k + 3, ...
      __m128i cols[4] = {d0, d1, d2, d3};
      for (int q = 0; q < 4; ++q) {
        __m256 lo = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(cols[q]));
        __m256 hi = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(cols[q], 8)));
        _mm256_storeu_ps(out + (2 * q) * kBlockRows + 8 * half, lo);
        _mm256_storeu_ps(out + (2 * q + 1) * kBlockRows + 8 * half, hi);
      }
    }
  }
  for (; k < to; ++k)
    for (int r = 0; r < kBlockRows; ++r) tp[static_cast<size_t>(k - from) * kBlockRows + r] = rows[r][k];
}

// Sums clamped to 0 .. 255 and rounded to the nearest integer, halves to even.
__attribute__((target("avx2,fma"))) inline __m256i ClampedLevels(__m256 v) {
  return _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(255.0f)));
}

__attribute__((target("avx2,fma"))) void HorizontalBlockAvx(RowReader& reader, int y0, int sh, int sw,
                                                             const Contributors& c, TDibGraphic* work,
                                                             std::vector<float>& t, std::vector<uint8_t>& zero) {
  const int n = sw * 3;
  zero.assign(static_cast<size_t>(n) + 8, 0);
  const uint8_t* rows[kBlockRows];
  std::vector<std::vector<uint8_t>> copies;
  for (int r = 0; r < kBlockRows; ++r) {
    int y = y0 + r;
    if (y >= sh) {
      rows[r] = zero.data();
    } else if (reader.Direct()) {
      rows[r] = reader.Row(y);
    } else {
      copies.emplace_back(reader.Row(y), reader.Row(y) + n);
      rows[r] = copies.back().data();
    }
  }
  const int dw = work->Width();
  const int live = std::min(kBlockRows, sh - y0);
  uint8_t* outRows[kBlockRows];
  for (int r = 0; r < live; ++r) outRows[r] = work->GetScanline(y0 + r);
  const __m256 zeroV = _mm256_setzero_ps();
  alignas(32) uint32_t pixels[16];
  for (int i0 = 0; i0 < dw; i0 += kHorizontalTile) {
    const int i1 = std::min(dw, i0 + kHorizontalTile);
    const auto [lo, hi] = c.TileSpans[static_cast<size_t>(i0 / kHorizontalTile)];
    t.resize(std::max(t.size(), static_cast<size_t>(hi - lo + 1) * 3 * kBlockRows));
    float* tp = t.data();
    TransposeRows(rows, 3 * lo, 3 * (hi + 1), n, tp);
    for (int i = i0; i < i1; ++i) {
      __m256 s0 = zeroV, s1 = zeroV, s2 = zeroV, s3 = zeroV, s4 = zeroV, s5 = zeroV;
      for (int j = c.Start[i]; j < c.Start[i + 1]; ++j) {
        const float* p = tp + static_cast<size_t>(c.Pixel[j] - lo) * 3 * kBlockRows;
        __m256 w = _mm256_set1_ps(c.Weight[j]);
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(p), w, s0);
        s1 = _mm256_fmadd_ps(_mm256_loadu_ps(p + 8), w, s1);
        s2 = _mm256_fmadd_ps(_mm256_loadu_ps(p + 16), w, s2);
        s3 = _mm256_fmadd_ps(_mm256_loadu_ps(p + 24), w, s3);
        s4 = _mm256_fmadd_ps(_mm256_loadu_ps(p + 32), w, s4);
        s5 = _mm256_fmadd_ps(_mm256_loadu_ps(p + 40), w, s5);
      }
      // s[2 * channel + half]: a channel of rows 0 .. 7 or 8 .. 15. Each row's
      // pixel becomes blue, green, red and a 0 in one 32-bit lane.
      _mm256_store_si256(reinterpret_cast<__m256i*>(pixels),
                         _mm256_or_si256(_mm256_or_si256(ClampedLevels(s0), _mm256_slli_epi32(ClampedLevels(s2), 8)),
                                         _mm256_slli_epi32(ClampedLevels(s4), 16)));
      _mm256_store_si256(reinterpret_cast<__m256i*>(pixels + 8),
                         _mm256_or_si256(_mm256_or_si256(ClampedLevels(s1), _mm256_slli_epi32(ClampedLevels(s3), 8)),
                                         _mm256_slli_epi32(ClampedLevels(s5), 16)));
      if (i + 1 < dw) {
        // Four bytes a row: the fourth falls on the next pixel, written after this one.
        for (int r = 0; r < live; ++r) std::memcpy(outRows[r] + 3 * i, pixels + r, 4);
      } else {
        for (int r = 0; r < live; ++r) std::memcpy(outRows[r] + 3 * i, pixels + r, 3);
      }
    }
  }
}

// One destination row of the vertical pass into out (3 x width bytes).
void VerticalRowScalar(const TDibGraphic* work, const Contributors& c, int i, uint8_t* out) {
  int n = work->Width() * 3;
  int first = c.Start[i], last = c.Start[i + 1];
  for (int j = 0; j < n; ++j) {
    float s = 0;
    for (int k = first; k < last; ++k) s = std::fma(static_cast<float>(work->GetScanline(c.Pixel[k])[j]), c.Weight[k], s);
    out[j] = ToByte(s);
  }
}

// Thirty-two sums become bytes: clamped to 0..255, nearest with halves to even.
__attribute__((target("avx2,fma"))) inline void PackBytes(__m256 a, __m256 b, __m256 cc, __m256 d, uint8_t* dst) {
  const __m256 zeroV = _mm256_setzero_ps(), maxV = _mm256_set1_ps(255.0f);
  __m256i ia = _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(a, zeroV), maxV));
  __m256i ib = _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(b, zeroV), maxV));
  __m256i ic = _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(cc, zeroV), maxV));
  __m256i id = _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(d, zeroV), maxV));
  __m256i ab = _mm256_packus_epi32(ia, ib);  // packs work within 128-bit halves
  __m256i cd = _mm256_packus_epi32(ic, id);
  __m256i all = _mm256_packus_epi16(ab, cd);
  all = _mm256_permutevar8x32_epi32(all, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), all);
}

__attribute__((target("avx2,fma"))) void VerticalRowAvx(const TDibGraphic* work, const Contributors& c, int i,
                                                        uint8_t* out) {
  const int n = work->Width() * 3;
  const int first = c.Start[i], count = c.Start[i + 1] - first;
  const uint8_t* rows[64];
  std::vector<const uint8_t*> many;
  const uint8_t** rp = rows;
  if (count > 64) {
    many.resize(count);
    rp = many.data();
  }
  for (int k = 0; k < count; ++k) rp[k] = work->GetScanline(c.Pixel[first + k]);
  const float* wp = c.Weight.data() + first;
  const __m256 zeroV = _mm256_setzero_ps();
  int j = 0;
  for (; j + 32 <= n; j += 32) {
    __m256 s0 = zeroV, s1 = zeroV, s2 = zeroV, s3 = zeroV;
    for (int k = 0; k < count; ++k) {
      const uint8_t* p = rp[k] + j;
      __m256 w = _mm256_set1_ps(wp[k]);
      s0 = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)))), w, s0);
      s1 = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8)))), w, s1);
      s2 = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16)))), w, s2);
      s3 = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 24)))), w, s3);
    }
    PackBytes(s0, s1, s2, s3, out + j);
  }
  for (; j < n; ++j) {
    float s = 0;
    for (int k = 0; k < count; ++k) s = std::fma(static_cast<float>(rp[k][j]), wp[k], s);
    out[j] = ToByte(s);
  }
}

}  // namespace

void SetResampleThreadCount(int Count) { gResampleThreads.store(std::max(0, Count)); }

int WorkerThreads(int64_t Units) { return Workers(Units); }

int ResampleThreadCount() { return Workers(INT32_MAX); }

void SetResampleVectorUnits(bool Use) { gUseVectorUnits.store(Use); }

void ResampleImage(TDibGraphic* Source, TDibGraphic* Dest, TFilterFunction Filter, float Support,
                   TImageTransform* Transform) {
  const int sw = Source->Width(), sh = Source->Height(), dw = Dest->Width(), dh = Dest->Height();
  if (sw < 1 || sh < 1) throw ERiduruzoError("Source graphic too small");
  if (dw <= 1 || dh <= 1) throw ERiduruzoError("Destination graphic too small");
  TDibGraphic work;
  work.NewImage(dw, sh, ifTrueColor, nullptr, 0, 0);

  float xscale = sw == 1 ? static_cast<float>(dw) / sw : static_cast<float>(static_cast<double>(dw - 1) / (sw - 1));
  float yscale = sh == 1 ? static_cast<float>(dh) / sh : static_cast<float>(static_cast<double>(dh - 1) / (sh - 1));
  const bool fma = HaveFma();

  // Horizontal pass: Source into the work picture (dw x sh).
  Contributors cx = BuildContributors(sw, dw, xscale, Filter, Support, Transform, 0, 5 * (static_cast<int64_t>(dw) - 1));
  MakeTileSpans(cx, dw, sw);
  {
    int64_t blocks = (sh + kBlockRows - 1) / kBlockRows;
    int64_t reported = 0;
    auto done = [&](int64_t n) {
      int64_t rows = std::min<int64_t>(sh, n * kBlockRows);
      for (; reported < rows; ++reported) Transform->Progress(sh + reported, 0, 5 * (static_cast<int64_t>(sh) - 1));
    };
    ParallelFor(blocks, Workers(blocks), [&](int64_t b) {
      thread_local std::vector<float> t;
      thread_local std::vector<uint8_t> zero;
      RowReader reader{Source, {}};
      int y0 = static_cast<int>(b * kBlockRows);
      if (fma) HorizontalBlockAvx(reader, y0, sh, sw, cx, &work, t, zero);
      else HorizontalBlockScalar(reader, y0, sh, sw, cx, &work);
    }, Transform->OnProgress ? std::function<void(int64_t)>(done) : nullptr);
  }
  cx = Contributors{};

  // Vertical pass: the work picture into Dest, a row at a time.
  Contributors cy = BuildContributors(sh, dh, yscale, Filter, Support, Transform, 2 * static_cast<int64_t>(dh),
                                      5 * (static_cast<int64_t>(dh) - 1));
  {
    const bool direct = Dest->ImageFormat == ifTrueColor;
    std::vector<uint8_t> colours;
    if (!direct) colours.resize(static_cast<size_t>(dw) * 3 * dh);
    int64_t reported = 0;
    const int64_t base = static_cast<int64_t>(1.5 * dw), top = static_cast<int64_t>(2.5 * (dw - 1));
    auto done = [&](int64_t rows) {
      int64_t cols = rows >= dh ? dw : rows * dw / dh;
      for (; reported < cols; ++reported) Transform->Progress(base + reported, 0, top);
    };
    ParallelFor(dh, Workers(dh / 8), [&](int64_t i) {
      uint8_t* out = direct ? Dest->GetScanline(static_cast<int>(i)) : colours.data() + static_cast<size_t>(i) * dw * 3;
      if (fma) VerticalRowAvx(&work, cy, static_cast<int>(i), out);
      else VerticalRowScalar(&work, cy, static_cast<int>(i), out);
    }, Transform->OnProgress ? std::function<void(int64_t)>(done) : nullptr);
    if (!direct) {
      for (int y = 0; y < dh; ++y) {
        const uint8_t* p = colours.data() + static_cast<size_t>(y) * dw * 3;
        for (int x = 0; x < dw; ++x, p += 3) Dest->SetPixel(x, y, PackRgb(p[2], p[1], p[0]));
      }
    }
  }
}

// The stretch of the non-interpolated resize

namespace {

// For every destination index the source indices it takes and their integer
// weights; every list's weights sum to Total.
struct AxisMap {
  std::vector<int32_t> Start, Pixel;
  std::vector<uint32_t> Weight;
  uint32_t Total = 1;
  bool Nearest = false;
};

AxisMap AreaAxis(int s, int d) {
  // Destination pixel i covers [i * s, (i + 1) * s) and source pixel j covers
  // [j * d, (j + 1) * d), both in units of 1 / d source pixel.
  AxisMap m;
  m.Total = static_cast<uint32_t>(s);
  m.Start.push_back(0);
  for (int64_t i = 0; i < d; ++i) {
    int64_t lo = i * s, hi = (i + 1) * s;
    for (int64_t j = lo / d; j * d < hi && j < s; ++j) {
      int64_t overlap = std::min(hi, (j + 1) * d) - std::max(lo, j * d);
      if (overlap <= 0) continue;
      m.Pixel.push_back(static_cast<int32_t>(j));
      m.Weight.push_back(static_cast<uint32_t>(overlap));
    }
    m.Start.push_back(static_cast<int32_t>(m.Pixel.size()));
  }
  return m;
}

AxisMap NearestAxis(int s, int d) {
  // The source pixel under the centre of each destination pixel.
  AxisMap m;
  m.Nearest = true;
  m.Start.push_back(0);
  for (int64_t i = 0; i < d; ++i) {
    m.Pixel.push_back(static_cast<int32_t>(std::min<int64_t>(s - 1, (2 * i + 1) * s / (2 * static_cast<int64_t>(d)))));
    m.Weight.push_back(1);
    m.Start.push_back(static_cast<int32_t>(m.Pixel.size()));
  }
  return m;
}

AxisMap ChooseAxis(int s, int d, TStretchMode mode) {
  if (d < s || mode == TStretchMode::Halftone) return AreaAxis(s, d);
  return NearestAxis(s, d);
}

}  // namespace

void StretchImage(const TDibGraphic* Source, TDibGraphic* Dest, TStretchMode Mode) {
  if (Source->Empty() || Dest->Empty()) return;
  const int sw = Source->Width(), sh = Source->Height(), dw = Dest->Width(), dh = Dest->Height();
  AxisMap mx = ChooseAxis(sw, dw, Mode), my = ChooseAxis(sh, dh, Mode);

  // Pure repetition between pictures of one palette copies the indices.
  if (mx.Nearest && my.Nearest && Source->ImageFormat != ifTrueColor && Dest->ImageFormat == Source->ImageFormat &&
      std::memcmp(&Dest->LogPalette, &Source->LogPalette, sizeof(TLogPalette)) == 0) {
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw; ++x) Dest->SetPixelIndex(x, y, Source->GetPixelIndex(mx.Pixel[x], my.Pixel[y]));
    return;
  }

  // Per destination row: the weighted source rows summed (exact integers),
  // then the weighted columns of that sum, divided once by the total weight.
  const uint64_t total = static_cast<uint64_t>(mx.Total) * my.Total;
  const bool direct = Dest->ImageFormat == ifTrueColor;
  std::vector<uint8_t> colours;
  if (!direct) colours.resize(static_cast<size_t>(dw) * 3 * dh);
  ParallelFor(dh, Workers(dh / 16), [&](int64_t y) {
    thread_local std::vector<uint32_t> acc;
    acc.assign(static_cast<size_t>(sw) * 3, 0);
    RowReader reader{Source, {}};
    for (int k = my.Start[y]; k < my.Start[y + 1]; ++k) {
      const uint8_t* src = reader.Row(my.Pixel[k]);
      uint32_t w = my.Weight[k];
      uint32_t* a = acc.data();
      for (size_t j = 0; j < acc.size(); ++j) a[j] += src[j] * w;
    }
    uint8_t* out = direct ? Dest->GetScanline(static_cast<int>(y)) : colours.data() + static_cast<size_t>(y) * dw * 3;
    for (int i = 0; i < dw; ++i) {
      uint64_t b = 0, g = 0, r = 0;
      for (int k = mx.Start[i]; k < mx.Start[i + 1]; ++k) {
        const uint32_t* p = acc.data() + 3 * static_cast<size_t>(mx.Pixel[k]);
        uint64_t w = mx.Weight[k];
        b += p[0] * w, g += p[1] * w, r += p[2] * w;
      }
      out[3 * i] = static_cast<uint8_t>((b + total / 2) / total);
      out[3 * i + 1] = static_cast<uint8_t>((g + total / 2) / total);
      out[3 * i + 2] = static_cast<uint8_t>((r + total / 2) / total);
    }
  }, nullptr);
  if (!direct) {
    for (int y = 0; y < dh; ++y) {
      const uint8_t* p = colours.data() + static_cast<size_t>(y) * dw * 3;
      for (int x = 0; x < dw; ++x, p += 3) Dest->SetPixel(x, y, PackRgb(p[2], p[1], p[0]));
    }
  }
}

// The resize of a JPEG file while it is decoded

namespace {

// The decoder's rows, sixteen at a time, go through the horizontal pass on
// the other threads while it decodes the next ones, and each destination row
// goes through the vertical pass as soon as the work rows it reads are made:
// the passes and their order of sums are ResampleImage's, so are the bytes.
class DecodingResample {
public:
  DecodingResample(JpegDecoder& Decoder, int SourceWidth, int SourceHeight, TDibGraphic& Dest, TFilterFunction Filter,
                   float Support, TImageTransform* Transform)
      : decoder_(Decoder), sw_(SourceWidth), sh_(SourceHeight), dest_(Dest) {
    dw_ = Dest.Width();
    dh_ = Dest.Height();
    work_.NewImage(dw_, sh_, ifTrueColor, nullptr, 0, 0);
    const float xscale = sw_ == 1 ? static_cast<float>(dw_) / sw_ : static_cast<float>(static_cast<double>(dw_ - 1) / (sw_ - 1));
    const float yscale = sh_ == 1 ? static_cast<float>(dh_) / sh_ : static_cast<float>(static_cast<double>(dh_ - 1) / (sh_ - 1));
    cx_ = BuildContributors(sw_, dw_, xscale, Filter, Support, Transform, 0, 5 * (static_cast<int64_t>(dw_) - 1));
    MakeTileSpans(cx_, dw_, sw_);
    cy_ = BuildContributors(sh_, dh_, yscale, Filter, Support, Transform, 2 * static_cast<int64_t>(dh_),
                            5 * (static_cast<int64_t>(dh_) - 1));
    // Each destination row waits for the work rows up to the last one it reads.
    rowsNeeded_.resize(static_cast<size_t>(dh_));
    for (int i = 0; i < dh_; ++i) {
      int last = -1;
      for (int k = cy_.Start[i]; k < cy_.Start[i + 1]; ++k) last = std::max(last, cy_.Pixel[k]);
      rowsNeeded_[i] = last + 1;
    }
    blocks_ = (sh_ + kBlockRows - 1) / kBlockRows;
    blockDone_.assign(static_cast<size_t>(blocks_), false);
    fma_ = HaveFma();
  }

  void Run() {
    const int helpers = Workers(blocks_) - 1;
    buffers_.resize(static_cast<size_t>(helpers) + 2);
    for (size_t b = 0; b < buffers_.size(); ++b) {
      buffers_[b].resize(static_cast<size_t>(kBlockRows) * sw_ * 3);
      free_.push_back(static_cast<int>(b));
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < helpers; ++t) threads.emplace_back([this] { Serve(); });
    try {
      Decode();
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (!error_) error_ = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      decoding_ = false;
    }
    taskReady_.notify_all();
    Serve();
    for (std::thread& t : threads) t.join();
    if (error_) std::rethrow_exception(error_);
  }

private:
  struct Task {
    bool horizontal = false;
    int block = 0, buffer = 0;  // horizontal: the block of source rows and where it lies
    int first = 0, count = 0;   // vertical: destination rows
  };

  void Decode() {
    std::vector<uint8_t*> rows(kBlockRows);
    for (int b = 0; b < blocks_; ++b) {
      int buffer;
      {
        std::unique_lock lock(mutex_);
        // No buffer free: the decoder works on what waits, as a helper would,
        // or waits for a helper to give a buffer back.
        while (free_.empty() && !error_) {
          Task task;
          if (Take(task)) {
            lock.unlock();
            Do(task);
            lock.lock();
            Done(task);
          } else {
            bufferFree_.wait(lock);
          }
        }
        if (error_) return;
        buffer = free_.back();
        free_.pop_back();
      }
      const int y0 = b * kBlockRows, count = std::min(kBlockRows, sh_ - y0);
      uint8_t* base = buffers_[buffer].data();
      for (int i = 0; i < count; ++i) rows[i] = base + static_cast<size_t>(i) * sw_ * 3;
      for (int done = 0; done < count;) {
        const int got = decoder_.ReadScanlines(rows.data() + done, count - done);
        if (got == 0) {  // never with a source that does not suspend; the rows stay black
          for (int i = done; i < count; ++i) std::memset(rows[i], 0, static_cast<size_t>(sw_) * 3);
          break;
        }
        done += got;
      }
      {
        std::lock_guard lock(mutex_);
        ready_.push_back({true, b, buffer, 0, 0});
      }
      taskReady_.notify_one();
    }
  }

  // Under the lock: the next task, work rows first so the decoder gets its buffers back.
  bool Take(Task& task) {
    if (!ready_.empty()) {
      task = ready_.front();
      ready_.erase(ready_.begin());
      return true;
    }
    if (nextRow_ < dh_ && rowsNeeded_[nextRow_] <= rowsMade_) {
      int last = nextRow_;
      while (last < dh_ && last - nextRow_ < kRowsPerTask && rowsNeeded_[last] <= rowsMade_) ++last;
      task = {false, 0, 0, nextRow_, last - nextRow_};
      nextRow_ = last;
      if (nextRow_ >= dh_) taskReady_.notify_all();  // the helpers waiting may end
      return true;
    }
    return false;
  }

  void Do(const Task& task) {
    if (task.horizontal) {
      thread_local std::vector<float> t;
      thread_local std::vector<uint8_t> zero;
      const uint8_t* rows[kBlockRows];
      for (int i = 0; i < kBlockRows; ++i) rows[i] = buffers_[task.buffer].data() + static_cast<size_t>(i) * sw_ * 3;
      RowReader reader{nullptr, {}, rows, task.block * kBlockRows};
      if (fma_) HorizontalBlockAvx(reader, task.block * kBlockRows, sh_, sw_, cx_, &work_, t, zero);
      else HorizontalBlockScalar(reader, task.block * kBlockRows, sh_, sw_, cx_, &work_);
      return;
    }
    for (int i = task.first; i < task.first + task.count; ++i) {
      if (fma_) VerticalRowAvx(&work_, cy_, i, dest_.GetScanline(i));
      else VerticalRowScalar(&work_, cy_, i, dest_.GetScanline(i));
    }
  }

  // Under the lock: what a finished task makes possible. One helper is woken
  // for each task it makes, not all of them for every block.
  void Done(const Task& task) {
    if (!task.horizontal) return;
    blockDone_[task.block] = true;
    free_.push_back(task.buffer);
    bufferFree_.notify_one();
    while (blocksMade_ < blocks_ && blockDone_[blocksMade_]) ++blocksMade_;
    rowsMade_ = std::min(sh_, blocksMade_ * kBlockRows);
    int rows = 0;
    for (int i = nextRow_; i < dh_ && rowsNeeded_[i] <= rowsMade_; ++i) ++rows;
    for (int n = (rows + kRowsPerTask - 1) / kRowsPerTask; n > 0; --n) taskReady_.notify_one();
  }

  void Serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (error_) return;
      Task task;
      if (Take(task)) {
        lock.unlock();
        try {
          Do(task);
        } catch (...) {
          lock.lock();
          if (!error_) error_ = std::current_exception();
          taskReady_.notify_all();
          bufferFree_.notify_all();
          return;
        }
        lock.lock();
        Done(task);
        continue;
      }
      if (!decoding_ && ready_.empty() && nextRow_ >= dh_) return;
      taskReady_.wait(lock);
    }
  }

  JpegDecoder& decoder_;
  const int sw_, sh_;
  int dw_ = 0, dh_ = 0;
  TDibGraphic& dest_;
  TDibGraphic work_;
  Contributors cx_, cy_;
  std::vector<int> rowsNeeded_;
  int blocks_ = 0;
  bool fma_ = false;
  std::vector<std::vector<uint8_t>> buffers_;

  static constexpr int kRowsPerTask = 8;
  std::mutex mutex_;
  std::condition_variable taskReady_;   // a task to take, or the end
  std::condition_variable bufferFree_;  // the decoder's wait for a buffer
  std::vector<int> free_;
  std::vector<Task> ready_;
  std::vector<bool> blockDone_;
  int blocksMade_ = 0, rowsMade_ = 0;
  int nextRow_ = 0;
  bool decoding_ = true;
  std::exception_ptr error_;
};

}  // namespace

bool LoadJpegResized(const std::string& FileName, TResizeTransform& Transform, TDibGraphic& Dest,
                     const std::function<void(int Width, int Height)>& Sized, bool* DataEndedEarly) {
  if (DataEndedEarly) *DataEndedEarly = false;
  if (!Transform.Interpolated || !IsValidFilter(Transform.Filter) || Transform.OnProgress ||
      (Transform.ForceFormat && Transform.ForcedFormat != ifTrueColor))
    return false;
  std::string bytes;
  {
    std::ifstream in(FileName, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    in.seekg(0);
    if (size < 0 || !in) return false;
    bytes.resize(static_cast<size_t>(size));
    in.read(bytes.data(), size);
    bytes.resize(static_cast<size_t>(in.gcount()));
  }
  // Read in the pieces a stream gives the JPEG graphic: where the data are
  // damaged, what the decoder makes of them depends on where its input ends.
  JpegMemoryReader reader(bytes.data(), bytes.size());
  JpegDecoder decoder(reader);
  try {
    decoder.ReadHeader();
    const JpegColorSpace space = decoder.SourceColorSpace();
    if (space != JpegColorSpace::YCbCr && space != JpegColorSpace::Rgb) return false;
    if (Sized) Sized(decoder.ImageWidth(), decoder.ImageHeight());
    decoder.Start(JpegColorSpace::Bgr);
    if (decoder.OutputComponents() != 3)
      throw EJpegError("Invalid number of samples, " + std::to_string(decoder.OutputComponents()));
    // The resolution the JPEG graphic would hold and pass on.
    const auto held = [](uint16_t dpi) {
      return static_cast<uint16_t>(
          PixelsPerMeterToDpi(DpiToPixelsPerMeter(dpi ? dpi : static_cast<uint16_t>(ScreenPixelsPerInch()))));
    };
    const uint16_t xDpi = held(JpegDensityDpi(decoder.DensityUnit(), decoder.XDensity()));
    const uint16_t yDpi = held(JpegDensityDpi(decoder.DensityUnit(), decoder.YDensity()));
    Transform.StartProgress();
    Dest.NewImage(Transform.Width, Transform.Height, ifTrueColor, nullptr, xDpi, yDpi);
    const int sw = decoder.OutputWidth(), sh = decoder.OutputHeight();
    if (Dest.Width() <= 1 || Dest.Height() <= 1) throw ERiduruzoError("Destination graphic too small");
    const TFilterEntry& entry = FilterTable[Transform.Filter];
    DecodingResample resample(decoder, sw, sh, Dest, entry.Function, entry.Support, &Transform);
    resample.Run();
    decoder.Finish();
    if (DataEndedEarly) *DataEndedEarly = decoder.DataEndedEarly();
    Transform.FinishProgress();
  } catch (const JpegLibraryError& e) {
    throw std::runtime_error(e.what());
  }
  return true;
}

void TResizeTransform::ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) {
  StartProgress();
  TImageFormat format = ForceFormat ? ForcedFormat : Source->ImageFormat;
  const TLogPalette* palette = format == Source->ImageFormat ? &Source->LogPalette : nullptr;
  Dest->NewImage(Width, Height, format, palette, static_cast<uint16_t>(Source->GetXResolution()),
                 static_cast<uint16_t>(Source->GetYResolution()));
  if (Interpolated) {
    if (!IsValidFilter(Filter)) throw ERiduruzoError("Internal error: Invalid filter");
    const TFilterEntry& entry = FilterTable[Filter];
    ResampleImage(Source, Dest, entry.Function, entry.Support, this);
    FinishProgress();
    return;
  }
  Progress(50, 0, 100);
  TStretchMode mode = static_cast<int64_t>(Source->Width()) * Source->Height() > 1024 && Source->ImageFormat == ifTrueColor
                          ? TStretchMode::Halftone
                          : TStretchMode::ColorOnColor;
  Dest->Canvas()->StretchMode = mode;
  Dest->Canvas()->BrushOrigin = QPoint(0, 0);
  StretchImage(Source, Dest, mode);
  FinishProgress();
}

}  // namespace trovisk
