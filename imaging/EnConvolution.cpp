#include "imaging/EnConvolution.h"

#include <immintrin.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "imaging/ParallelRows.h"
#include "imaging/TrueColorRows.h"

namespace trovisk {

namespace {

std::atomic<bool> gUseVectorUnits{true};

bool UseAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have && gUseVectorUnits.load();
}

// The taps of one output row: the source bytes each coefficient multiplies,
// already moved by its offset, so byte i of the output is the sum over taps
// of Coef[t] x Rows[t][i] whatever the channel. Zero coefficients are left
// out: the sum is an exact integer (at most 49 x 32768 x 255 in magnitude),
// so neither they nor the order of the terms change it.
struct RowTaps {
  const uint8_t* Rows[49];
  int16_t Coef[49];
  int Count = 0;
};

// The division and the bias in floating point, then the clipping to a byte.
inline uint8_t Finish(int32_t Sum, double Divisor, double Bias) {
  const double v = Sum / Divisor + Bias;
  if (v < 0) return 0;
  if (v > 255) return 255;
  return static_cast<uint8_t>(v);
}

void ConvolveRowScalar(const RowTaps& taps, int from, int n, double divisor, double bias, uint8_t* out) {
  for (int i = from; i < n; ++i) {
    int32_t s = 0;
    for (int t = 0; t < taps.Count; ++t) s += taps.Coef[t] * static_cast<int32_t>(taps.Rows[t][i]);
    out[i] = Finish(s, divisor, bias);
  }
}

// With a divisor 2^Shift the division need not be floating: for an integer
// bias, trunc(S / 2^k + B) clipped at 0 and 255 equals the floor of
// (S + B x 2^k) / 2^k clipped the same way, and the floor is an arithmetic
// shift. Valid while S + B x 2^k stays far inside 32 bits.
bool ShiftForm(int32_t divisor, int32_t bias, int& shift, int32_t& offset) {
  if (divisor <= 0 || (divisor & (divisor - 1)) != 0) return false;
  const int64_t scaled = static_cast<int64_t>(bias) * divisor;
  if (scaled >= (int64_t{1} << 30) || scaled <= -(int64_t{1} << 30)) return false;
  shift = __builtin_ctz(static_cast<uint32_t>(divisor));
  offset = static_cast<int32_t>(scaled);
  return true;
}

// Finish of four sums at once, exactly as the scalar one.
__attribute__((target("avx2"))) inline __m128i Finish4(__m128i s, __m256d divV, __m256d biasV, __m256d zeroD,
                                                       __m256d topD) {
  __m256d v = _mm256_add_pd(_mm256_div_pd(_mm256_cvtepi32_pd(s), divV), biasV);
  v = _mm256_min_pd(_mm256_max_pd(v, zeroD), topD);
  return _mm256_cvttpd_epi32(v);
}

__attribute__((target("avx2"))) void ConvolveRowAvx2(const RowTaps& taps, int n, int32_t divisor, int32_t bias,
                                                     uint8_t* out) {
  // Taps go in pairs: the bytes of two taps interleaved as 16-bit values meet
  // their two coefficients in one multiply-add into 32-bit sums.
  const int pairs = (taps.Count + 1) / 2;
  const uint8_t* a[25];
  const uint8_t* b[25];
  __m256i k[25];
  for (int p = 0; p < pairs; ++p) {
    const int t = 2 * p;
    const bool second = t + 1 < taps.Count;
    a[p] = taps.Rows[t];
    b[p] = second ? taps.Rows[t + 1] : taps.Rows[t];
    const uint32_t ka = static_cast<uint16_t>(taps.Coef[t]);
    const uint32_t kb = second ? static_cast<uint16_t>(taps.Coef[t + 1]) : 0;
    k[p] = _mm256_set1_epi32(static_cast<int32_t>(ka | (kb << 16)));
  }
  int shift = 0;
  int32_t offset = 0;
  const bool shiftForm = ShiftForm(divisor, bias, shift, offset);
  const __m256i offsetV = _mm256_set1_epi32(offset);
  const __m128i shiftV = _mm_cvtsi32_si128(shift);
  const __m256d divV = _mm256_set1_pd(divisor), biasV = _mm256_set1_pd(bias);
  const __m256d zeroD = _mm256_setzero_pd(), topD = _mm256_set1_pd(255.0);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
    for (int p = 0; p < pairs; ++p) {
      const __m256i va = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a[p] + i)));
      const __m256i vb = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b[p] + i)));
      lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(va, vb), k[p]));
      hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(va, vb), k[p]));
    }
    // lo holds outputs 0-3 and 8-11, hi 4-7 and 12-15.
    const __m256i s0 = _mm256_permute2x128_si256(lo, hi, 0x20);
    const __m256i s1 = _mm256_permute2x128_si256(lo, hi, 0x31);
    __m128i packed;
    if (shiftForm) {
      const __m256i q0 = _mm256_sra_epi32(_mm256_add_epi32(s0, offsetV), shiftV);
      const __m256i q1 = _mm256_sra_epi32(_mm256_add_epi32(s1, offsetV), shiftV);
      // Saturating packs clip at 0 and 255 (through signed 16 bits).
      const __m256i w = _mm256_packs_epi32(q0, q1);  // per lane: q0 lo, q1 lo | q0 hi, q1 hi
      const __m128i w0 = _mm256_castsi256_si128(w), w1 = _mm256_extracti128_si256(w, 1);
      // w0 = outputs 0-3, 8-11; w1 = 4-7, 12-15.
      packed = _mm_packus_epi16(_mm_unpacklo_epi64(w0, w1), _mm_unpackhi_epi64(w0, w1));
    } else {
      const __m128i q0 = Finish4(_mm256_castsi256_si128(s0), divV, biasV, zeroD, topD);
      const __m128i q1 = Finish4(_mm256_extracti128_si256(s0, 1), divV, biasV, zeroD, topD);
      const __m128i q2 = Finish4(_mm256_castsi256_si128(s1), divV, biasV, zeroD, topD);
      const __m128i q3 = Finish4(_mm256_extracti128_si256(s1, 1), divV, biasV, zeroD, topD);
      packed = _mm_packus_epi16(_mm_packs_epi32(q0, q1), _mm_packs_epi32(q2, q3));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
  }
  ConvolveRowScalar(taps, i, n, divisor, bias, out);
}

}  // namespace

void SetConvolutionVectorUnits(bool Use) { gUseVectorUnits.store(Use); }

void TConvolutionTransformEx::Apply(TDibGraphic* Graphic) {
  if (Graphic->Empty()) return;
  if (FilterSize > 2) throw ERiduruzoError("Incorrect filter size");
  const int r = FilterSize + 1;
  if (Graphic->ImageFormat != ifTrueColor || Graphic->Width() < 2 * r + 1 || Graphic->Height() < 2 * r + 1) {
    TImageTransform::Apply(Graphic);
    return;
  }
  // The same bytes as filtering into a new picture and assigning it back,
  // without the second picture: the border already holds the source's
  // colours, and the interior is read from a copy.
  TDibGraphic source;
  CopyAsTrueColor(*Graphic, source);
  if (Divisor == 0) Divisor = 1;
  StartProgress();
  ConvolveRows(source, *Graphic, r, Kernel, Divisor, Bias, this, nullptr);
  Graphic->ClearFrames();
  FinishProgress();
}

void TConvolutionTransformEx::ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) {
  if (FilterSize > 2) throw ERiduruzoError("Incorrect filter size");
  const int r = FilterSize + 1;
  const int w = Source->Width(), h = Source->Height();
  if (w < 2 * r + 1 || h < 2 * r + 1) {
    Dest->Assign(Source);
    return;
  }
  NewTrueColorLike(*Source, *Dest);
  if (Divisor == 0) Divisor = 1;
  StartProgress();
  // The border of width r keeps the source's colours, through the pixel
  // getter; each row's border is copied with the row, on its thread.
  ConvolveRows(*Source, *Dest, r, Kernel, Divisor, Bias, this, [&](int y) {
    const bool whole = y < r || y >= h - r;
    for (int x = 0; x < w; ++x) {
      if (!whole && x == r) x = w - r;
      Dest->SetPixel(x, y, Source->GetPixel(x, y));
    }
  });
  FinishProgress();
}

void ConvolveRows(const TDibGraphic& Source, TDibGraphic& Dest, int Radius, const int16_t (&Kernel)[7][7],
                  int32_t Divisor, int32_t Bias, TImageTransform* Transform, const std::function<void(int)>& EdgeRow) {
  const int r = Radius;
  const int w = Source.Width(), h = Source.Height();
  if (r < 1 || r > 3 || w < 1 || h < 1) return;
  const bool interior = w >= 2 * r + 1 && h >= 2 * r + 1;
  if (Divisor == 0) Divisor = 1;
  // The interior reads 24-bit rows; other formats are read once through the
  // pixel getter.
  TDibGraphic converted;
  const TDibGraphic* src = &Source;
  if (interior && Source.ImageFormat != ifTrueColor) {
    CopyAsTrueColor(Source, converted);
    src = &converted;
  }
  struct Tap {
    int dy, dx;
    int16_t k;
  };
  std::vector<Tap> taps;
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx)
      if (int16_t k = Kernel[dy + 3][dx + 3]; k != 0) taps.push_back({dy, dx, k});
  const int n = 3 * (w - 2 * r);
  const bool vector = UseAvx2();
  ParallelFor(
      h, TransformWorkers(static_cast<int64_t>(w) * h, h),
      [&](int64_t i) {
        const int y = static_cast<int>(i);
        if (EdgeRow) EdgeRow(y);
        if (!interior || y < r || y >= h - r) return;
        RowTaps row;
        for (const Tap& t : taps) {
          row.Rows[row.Count] = src->GetScanline(y + t.dy) + 3 * (r + t.dx);
          row.Coef[row.Count++] = t.k;
        }
        uint8_t* out = Dest.GetScanline(y) + 3 * r;
        if (vector)
          ConvolveRowAvx2(row, n, Divisor, Bias, out);
        else
          ConvolveRowScalar(row, 0, n, Divisor, Bias, out);
      },
      [&](int64_t done) {
        if (Transform) Transform->Progress(done - 1, 0, h - 1);
      });
}

TBlurTransform::TBlurTransform() {
  static const int16_t k[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) Kernel[y + 2][x + 2] = k[y][x];
  FilterSize = 0;
  Divisor = 16;
  Bias = 0;
  FilterName = "Blur Standard";
}

}  // namespace trovisk
