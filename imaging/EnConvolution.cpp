#include "imaging/EnConvolution.h"

#include <immintrin.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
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

// How the vector code finishes a sum S into a byte, each form giving the
// bytes of Finish. Since trunc(S / D + B) clipped at 0 and 255 only matters
// at or above 0, where it is the floor, it equals the floor of the exact
// (S + B x D) / D clipped the same way (the double division is close enough
// never to cross an integer, and neither is the single one while the
// numerator stays below 2^24 in magnitude).
struct FinishForm {
  enum Kind { Shift, Single, Double } kind = Double;
  int shift = 0;           // Shift: D = 2^shift
  int32_t offset = 0;      // Shift, Single: B x D
  int32_t divisor = 1, bias = 0;
};

// Bound is the largest |S| the kernel can give.
FinishForm ChooseFinish(int32_t divisor, int32_t bias, int64_t bound) {
  FinishForm f;
  f.divisor = divisor;
  f.bias = bias;
  const int64_t scaled = static_cast<int64_t>(bias) * divisor;
  if (divisor > 0 && (divisor & (divisor - 1)) == 0 && bound + std::abs(scaled) < (int64_t{1} << 31)) {
    f.kind = FinishForm::Shift;
    f.shift = __builtin_ctz(static_cast<uint32_t>(divisor));
    f.offset = static_cast<int32_t>(scaled);
  } else if (bound + std::abs(scaled) < (int64_t{1} << 24)) {
    f.kind = FinishForm::Single;
    f.offset = static_cast<int32_t>(scaled);
  }
  return f;
}

// Eight int32 results (0..255 after clipping) of each of two vectors, in
// order, as sixteen bytes.
__attribute__((target("avx2"))) inline __m128i PackInOrder(__m256i q0, __m256i q1) {
  // Saturating packs clip at 0 and 255 (through signed 16 bits).
  const __m256i w = _mm256_packs_epi32(q0, q1);  // per lane: q0 lo, q1 lo | q0 hi, q1 hi
  const __m128i w0 = _mm256_castsi256_si128(w), w1 = _mm256_extracti128_si256(w, 1);
  return _mm_packus_epi16(_mm_unpacklo_epi64(w0, w1), _mm_unpackhi_epi64(w0, w1));
}

// Finish of four sums at once in double, exactly as the scalar one.
__attribute__((target("avx2"))) inline __m128i FinishDouble4(__m128i s, const FinishForm& f) {
  __m256d v = _mm256_add_pd(_mm256_div_pd(_mm256_cvtepi32_pd(s), _mm256_set1_pd(f.divisor)), _mm256_set1_pd(f.bias));
  v = _mm256_min_pd(_mm256_max_pd(v, _mm256_setzero_pd()), _mm256_set1_pd(255.0));
  return _mm256_cvttpd_epi32(v);
}

__attribute__((target("avx2"))) inline __m256i FinishSingle8(__m256i s, const FinishForm& f) {
  const __m256 n = _mm256_cvtepi32_ps(_mm256_add_epi32(s, _mm256_set1_epi32(f.offset)));
  __m256 q = _mm256_div_ps(n, _mm256_set1_ps(static_cast<float>(f.divisor)));
  q = _mm256_min_ps(_mm256_max_ps(q, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
  return _mm256_cvttps_epi32(q);
}

// Sixteen sums, outputs 0-7 in s0 and 8-15 in s1, finished into bytes.
__attribute__((target("avx2"))) inline __m128i FinishSums(__m256i s0, __m256i s1, const FinishForm& f) {
  switch (f.kind) {
    case FinishForm::Shift: {
      const __m256i offset = _mm256_set1_epi32(f.offset);
      const __m128i shift = _mm_cvtsi32_si128(f.shift);
      return PackInOrder(_mm256_sra_epi32(_mm256_add_epi32(s0, offset), shift),
                         _mm256_sra_epi32(_mm256_add_epi32(s1, offset), shift));
    }
    case FinishForm::Single:
      return PackInOrder(FinishSingle8(s0, f), FinishSingle8(s1, f));
    case FinishForm::Double:
      break;
  }
  const __m128i q0 = FinishDouble4(_mm256_castsi256_si128(s0), f);
  const __m128i q1 = FinishDouble4(_mm256_extracti128_si256(s0, 1), f);
  const __m128i q2 = FinishDouble4(_mm256_castsi256_si128(s1), f);
  const __m128i q3 = FinishDouble4(_mm256_extracti128_si256(s1, 1), f);
  return _mm_packus_epi16(_mm_packs_epi32(q0, q1), _mm_packs_epi32(q2, q3));
}

// Taps go in pairs: the bytes of two taps meet their two coefficients in one
// multiply-add. A missing second tap repeats the first with coefficient 0.
struct TapPairs {
  const uint8_t* a[25];
  const uint8_t* b[25];
  int16_t ka[25], kb[25];
  int count = 0;
  explicit TapPairs(const RowTaps& taps) {
    for (int t = 0; t < taps.Count; t += 2, ++count) {
      const bool second = t + 1 < taps.Count;
      a[count] = taps.Rows[t];
      b[count] = second ? taps.Rows[t + 1] : taps.Rows[t];
      ka[count] = taps.Coef[t];
      kb[count] = second ? taps.Coef[t + 1] : 0;
    }
  }
};

// Kernels whose coefficients fit a signed byte and whose sum of magnitudes
// is at most 128: every sum fits 16 bits exactly, so the bytes of two taps
// are multiplied and added as bytes, 32 outputs at a time. Returns how far
// it got.
__attribute__((target("avx2"))) int ConvolveSmallAvx2(const TapPairs& pairs, int n, const FinishForm& f,
                                                      uint8_t* out) {
  __m256i k[25];
  for (int p = 0; p < pairs.count; ++p)
    k[p] = _mm256_set1_epi16(static_cast<int16_t>(static_cast<uint8_t>(pairs.ka[p]) |
                                                  (static_cast<uint16_t>(static_cast<uint8_t>(pairs.kb[p])) << 8)));
  // A divisor up to 128 and a small bias finish in 16 bits: a saturated sum
  // still clips to the same byte.
  const bool shift16 = f.kind == FinishForm::Shift && f.shift <= 7 && f.offset >= -32767 && f.offset <= 32767;
  const __m256i offset16 = _mm256_set1_epi16(static_cast<int16_t>(f.offset));
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
    for (int p = 0; p < pairs.count; ++p) {
      const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs.a[p] + i));
      const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs.b[p] + i));
      lo = _mm256_add_epi16(lo, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(va, vb), k[p]));
      hi = _mm256_add_epi16(hi, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(va, vb), k[p]));
    }
    // lo holds outputs 0-7 and 16-23, hi 8-15 and 24-31.
    if (shift16) {
      lo = _mm256_srai_epi16(_mm256_adds_epi16(lo, offset16), f.shift);
      hi = _mm256_srai_epi16(_mm256_adds_epi16(hi, offset16), f.shift);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packus_epi16(lo, hi));
      continue;
    }
    const __m256i s0 = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(lo));
    const __m256i s1 = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(hi));
    const __m256i s2 = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(lo, 1));
    const __m256i s3 = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(hi, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), FinishSums(s0, s1, f));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16), FinishSums(s2, s3, f));
  }
  return i;
}

// Any kernel: the bytes of two taps widened and interleaved as 16-bit values,
// 32-bit sums, 16 outputs at a time, from From on. Returns how far it got.
__attribute__((target("avx2"))) int ConvolveWideAvx2(const TapPairs& pairs, int from, int n, const FinishForm& f,
                                                     uint8_t* out) {
  __m256i k[25];
  for (int p = 0; p < pairs.count; ++p)
    k[p] = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(pairs.ka[p]) |
                                                  (static_cast<uint32_t>(static_cast<uint16_t>(pairs.kb[p])) << 16)));
  int i = from;
  for (; i + 16 <= n; i += 16) {
    __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
    for (int p = 0; p < pairs.count; ++p) {
      const __m256i va = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs.a[p] + i)));
      const __m256i vb = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs.b[p] + i)));
      lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(va, vb), k[p]));
      hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(va, vb), k[p]));
    }
    // lo holds outputs 0-3 and 8-11, hi 4-7 and 12-15.
    const __m256i s0 = _mm256_permute2x128_si256(lo, hi, 0x20);
    const __m256i s1 = _mm256_permute2x128_si256(lo, hi, 0x31);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), FinishSums(s0, s1, f));
  }
  return i;
}

// The vector form of one row; what the vector steps leave is done by the
// scalar code.
void ConvolveRowAvx2(const RowTaps& taps, bool small, int n, const FinishForm& f, uint8_t* out) {
  const TapPairs pairs(taps);
  int i = small ? ConvolveSmallAvx2(pairs, n, f, out) : 0;
  i = ConvolveWideAvx2(pairs, i, n, f, out);
  ConvolveRowScalar(taps, i, n, f.divisor, f.bias, out);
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
  int64_t magnitude = 0;  // the largest |S| is 255 x this
  bool bytes = true;      // every coefficient a signed byte
  for (const Tap& t : taps) {
    magnitude += std::abs(t.k);
    bytes = bytes && t.k >= -128 && t.k <= 127;
  }
  const bool small = bytes && magnitude <= 128;
  const FinishForm finish = ChooseFinish(Divisor, Bias, magnitude * 255);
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
          ConvolveRowAvx2(row, small, n, finish, out);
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
