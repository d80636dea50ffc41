#include "imaging/JpegSizeCounter.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "imaging/EnDiGrph.h"
#include "imaging/JpegCodec.h"
#include "imaging/ParallelRows.h"

namespace trovisk {

namespace {

std::atomic<bool> gUseVectorUnits{true};

bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have && gUseVectorUnits.load();
}

// The zig-zag order of the coefficients: entry k is the natural (row by row)
// position of the k-th coefficient the entropy coder writes.
constexpr std::array<uint8_t, 64> ZigZagToNatural() {
  std::array<uint8_t, 64> order{};
  int k = 0;
  for (int s = 0; s < 15; ++s) {
    const int lo = std::max(0, s - 7), hi = std::min(s, 7);
    for (int i = lo; i <= hi; ++i) {
      const int row = s % 2 ? i : s - i;  // odd diagonals run down, even ones up
      order[k++] = static_cast<uint8_t>(row * 8 + (s - row));
    }
  }
  return order;
}
constexpr std::array<uint8_t, 64> kNatural = ZigZagToNatural();

// ---------------------------------------------------------------- forward DCT

// The library's accurate integer transform (13-bit constants, two passes with
// 2 bits kept between them); the result is 8 times the true DCT.
constexpr int kConstBits = 13, kPass1Bits = 2;
constexpr int32_t F0298 = 2446, F0390 = 3196, F0541 = 4433, F0765 = 6270, F0899 = 7373, F1175 = 9633,
                  F1501 = 12299, F1847 = 15137, F1961 = 16069, F2053 = 16819, F2562 = 20995, F3072 = 25172;

constexpr int32_t Descale(int32_t x, int n) { return (x + (1 << (n - 1))) >> n; }

// One pass over eight lines of eight values, Stride apart within a line and
// Step apart between lines; Pass 1 keeps kPass1Bits, pass 2 removes them.
void DctPass(int32_t* d, int stride, int step, bool first) {
  const int evenShift = first ? 0 : kPass1Bits;
  const int oddShift = first ? kConstBits - kPass1Bits : kConstBits + kPass1Bits;
  for (int line = 0; line < 8; ++line, d += step) {
    auto at = [&](int i) -> int32_t& { return d[i * stride]; };
    int32_t tmp0 = at(0) + at(7), tmp7 = at(0) - at(7);
    int32_t tmp1 = at(1) + at(6), tmp6 = at(1) - at(6);
    int32_t tmp2 = at(2) + at(5), tmp5 = at(2) - at(5);
    int32_t tmp3 = at(3) + at(4), tmp4 = at(3) - at(4);
    const int32_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3, tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
    if (first) {
      at(0) = (tmp10 + tmp11) * (1 << kPass1Bits);
      at(4) = (tmp10 - tmp11) * (1 << kPass1Bits);
    } else {
      at(0) = Descale(tmp10 + tmp11, evenShift);
      at(4) = Descale(tmp10 - tmp11, evenShift);
    }
    int32_t z1 = (tmp12 + tmp13) * F0541;
    at(2) = Descale(z1 + tmp13 * F0765, oddShift);
    at(6) = Descale(z1 - tmp12 * F1847, oddShift);
    z1 = tmp4 + tmp7;
    int32_t z2 = tmp5 + tmp6, z3 = tmp4 + tmp6, z4 = tmp5 + tmp7;
    const int32_t z5 = (z3 + z4) * F1175;
    tmp4 *= F0298;
    tmp5 *= F2053;
    tmp6 *= F3072;
    tmp7 *= F1501;
    z1 *= -F0899;
    z2 *= -F2562;
    z3 = z3 * -F1961 + z5;
    z4 = z4 * -F0390 + z5;
    at(7) = Descale(tmp4 + z1 + z3, oddShift);
    at(5) = Descale(tmp5 + z2 + z4, oddShift);
    at(3) = Descale(tmp6 + z2 + z3, oddShift);
    at(1) = Descale(tmp7 + z1 + z4, oddShift);
  }
}

// Samples (8 rows of 8, Stride apart) to the coefficients in zig-zag order.
void ForwardDctScalar(const uint8_t* samples, int stride, int16_t* out) {
  int32_t d[64];
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) d[r * 8 + c] = samples[r * stride + c] - 128;
  DctPass(d, 1, 8, true);   // rows
  DctPass(d, 8, 1, false);  // columns
  for (int k = 0; k < 64; ++k) out[k] = static_cast<int16_t>(d[kNatural[k]]);
}

#define TROVISK_AVX2 __attribute__((target("avx2")))

TROVISK_AVX2 inline void Transpose8(__m256i* r) {
  const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
  const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
  const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
  const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
  r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
  r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
  r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
  r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
  r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
  r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
  r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
  r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// The pass of DctPass on eight lines at once: v[i] holds element i of each line.
TROVISK_AVX2 inline __m256i Splat(int32_t c) { return _mm256_set1_epi32(c); }
TROVISK_AVX2 inline __m256i DescaleAvx(__m256i x, int n) {
  return _mm256_srai_epi32(_mm256_add_epi32(x, _mm256_set1_epi32(1 << (n - 1))), n);
}
TROVISK_AVX2 inline __m256i MulAvx(__m256i x, __m256i c) { return _mm256_mullo_epi32(x, c); }

TROVISK_AVX2 inline void DctPassAvx(__m256i* v, bool first) {
  const int oddShift = first ? kConstBits - kPass1Bits : kConstBits + kPass1Bits;
  __m256i tmp0 = _mm256_add_epi32(v[0], v[7]), tmp7 = _mm256_sub_epi32(v[0], v[7]);
  __m256i tmp1 = _mm256_add_epi32(v[1], v[6]), tmp6 = _mm256_sub_epi32(v[1], v[6]);
  __m256i tmp2 = _mm256_add_epi32(v[2], v[5]), tmp5 = _mm256_sub_epi32(v[2], v[5]);
  __m256i tmp3 = _mm256_add_epi32(v[3], v[4]), tmp4 = _mm256_sub_epi32(v[3], v[4]);
  const __m256i tmp10 = _mm256_add_epi32(tmp0, tmp3), tmp13 = _mm256_sub_epi32(tmp0, tmp3);
  const __m256i tmp11 = _mm256_add_epi32(tmp1, tmp2), tmp12 = _mm256_sub_epi32(tmp1, tmp2);
  if (first) {
    v[0] = _mm256_slli_epi32(_mm256_add_epi32(tmp10, tmp11), kPass1Bits);
    v[4] = _mm256_slli_epi32(_mm256_sub_epi32(tmp10, tmp11), kPass1Bits);
  } else {
    v[0] = DescaleAvx(_mm256_add_epi32(tmp10, tmp11), kPass1Bits);
    v[4] = DescaleAvx(_mm256_sub_epi32(tmp10, tmp11), kPass1Bits);
  }
  __m256i z1 = MulAvx(_mm256_add_epi32(tmp12, tmp13), Splat(F0541));
  v[2] = DescaleAvx(_mm256_add_epi32(z1, MulAvx(tmp13, Splat(F0765))), oddShift);
  v[6] = DescaleAvx(_mm256_sub_epi32(z1, MulAvx(tmp12, Splat(F1847))), oddShift);
  z1 = _mm256_add_epi32(tmp4, tmp7);
  __m256i z2 = _mm256_add_epi32(tmp5, tmp6), z3 = _mm256_add_epi32(tmp4, tmp6), z4 = _mm256_add_epi32(tmp5, tmp7);
  const __m256i z5 = MulAvx(_mm256_add_epi32(z3, z4), Splat(F1175));
  tmp4 = MulAvx(tmp4, Splat(F0298));
  tmp5 = MulAvx(tmp5, Splat(F2053));
  tmp6 = MulAvx(tmp6, Splat(F3072));
  tmp7 = MulAvx(tmp7, Splat(F1501));
  z1 = MulAvx(z1, Splat(-F0899));
  z2 = MulAvx(z2, Splat(-F2562));
  z3 = _mm256_add_epi32(MulAvx(z3, Splat(-F1961)), z5);
  z4 = _mm256_add_epi32(MulAvx(z4, Splat(-F0390)), z5);
  v[7] = DescaleAvx(_mm256_add_epi32(_mm256_add_epi32(tmp4, z1), z3), oddShift);
  v[5] = DescaleAvx(_mm256_add_epi32(_mm256_add_epi32(tmp5, z2), z4), oddShift);
  v[3] = DescaleAvx(_mm256_add_epi32(_mm256_add_epi32(tmp6, z2), z3), oddShift);
  v[1] = DescaleAvx(_mm256_add_epi32(_mm256_add_epi32(tmp7, z1), z4), oddShift);
}

TROVISK_AVX2 void ForwardDctAvx(const uint8_t* samples, int stride, int16_t* out) {
  __m256i v[8];
  const __m256i centre = _mm256_set1_epi32(128);
  for (int r = 0; r < 8; ++r)
    v[r] = _mm256_sub_epi32(
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples + r * stride))), centre);
  Transpose8(v);  // v[c]: column c of the eight rows
  DctPassAvx(v, true);
  Transpose8(v);  // v[r]: row r of the row pass's results
  DctPassAvx(v, false);
  alignas(32) int32_t d[64];
  for (int r = 0; r < 8; ++r) _mm256_store_si256(reinterpret_cast<__m256i*>(d + 8 * r), v[r]);
  for (int k = 0; k < 64; ++k) out[k] = static_cast<int16_t>(d[kNatural[k]]);
}

void ForwardDct(const uint8_t* samples, int stride, int16_t* out) {
  if (HaveAvx2()) ForwardDctAvx(samples, stride, out);
  else ForwardDctScalar(samples, stride, out);
}

// ---------------------------------------------------------------- colour

// The library's conversion to luma and chroma: 16-bit fixed-point weights,
// luma rounded, chroma rounded a hair below one half.
inline uint8_t Luma(int r, int g, int b) { return static_cast<uint8_t>((19595 * r + 38470 * g + 7471 * b + 32768) >> 16); }
inline uint8_t BlueChroma(int r, int g, int b) {
  return static_cast<uint8_t>((-11059 * r - 21709 * g + 32768 * b + (128 << 16) + 32767) >> 16);
}
inline uint8_t RedChroma(int r, int g, int b) {
  return static_cast<uint8_t>((32768 * r - 27439 * g - 5329 * b + (128 << 16) + 32767) >> 16);
}

// A row of Count blue-green-red pixels to luma and chroma.
void ConvertRowScalar(const uint8_t* src, int count, uint8_t* y, uint8_t* u, uint8_t* v) {
  for (int x = 0; x < count; ++x, src += 3) {
    const int b = src[0], g = src[1], r = src[2];
    y[x] = Luma(r, g, b);
    u[x] = BlueChroma(r, g, b);
    v[x] = RedChroma(r, g, b);
  }
}

// The low bytes of eight 32-bit lanes to eight bytes.
TROVISK_AVX2 inline void StoreLowBytes(__m256i x, uint8_t* out) {
  const __m256i bytes = _mm256_shuffle_epi8(
      x, _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12, -1, -1, -1, -1, -1,
                          -1, -1, -1, -1, -1, -1, -1));
  const __m256i packed = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
}

TROVISK_AVX2 void ConvertRowAvx(const uint8_t* src, int count, uint8_t* y, uint8_t* u, uint8_t* v) {
  // Eight pixels are 24 bytes: the first five in bytes 0 .. 14, the last three in 15 .. 23.
  const __m128i firstB = _mm_setr_epi8(0, 3, 6, 9, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i firstG = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i firstR = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i lastB = _mm_setr_epi8(-1, -1, -1, -1, -1, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i lastG = _mm_setr_epi8(-1, -1, -1, -1, -1, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i lastR = _mm_setr_epi8(-1, -1, -1, -1, -1, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i half = _mm256_set1_epi32(32768), chromaRound = _mm256_set1_epi32((128 << 16) + 32767);
  int x = 0;
  for (; x + 8 <= count; x += 8, src += 24) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 8));
    const __m256i b = _mm256_cvtepu8_epi32(_mm_or_si128(_mm_shuffle_epi8(a, firstB), _mm_shuffle_epi8(c, lastB)));
    const __m256i g = _mm256_cvtepu8_epi32(_mm_or_si128(_mm_shuffle_epi8(a, firstG), _mm_shuffle_epi8(c, lastG)));
    const __m256i r = _mm256_cvtepu8_epi32(_mm_or_si128(_mm_shuffle_epi8(a, firstR), _mm_shuffle_epi8(c, lastR)));
    const __m256i luma = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_add_epi32(MulAvx(r, Splat(19595)), MulAvx(g, Splat(38470))), _mm256_add_epi32(MulAvx(b, Splat(7471)), half)), 16);
    const __m256i blue = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_add_epi32(MulAvx(r, Splat(-11059)), MulAvx(g, Splat(-21709))), _mm256_add_epi32(_mm256_slli_epi32(b, 15), chromaRound)), 16);
    const __m256i red = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(r, 15), MulAvx(g, Splat(-27439))), _mm256_add_epi32(MulAvx(b, Splat(-5329)), chromaRound)), 16);
    StoreLowBytes(luma, y + x);
    StoreLowBytes(blue, u + x);
    StoreLowBytes(red, v + x);
  }
  ConvertRowScalar(src, count - x, y + x, u + x, v + x);
}

void ConvertRow(const uint8_t* src, int count, uint8_t* y, uint8_t* u, uint8_t* v) {
  if (HaveAvx2()) ConvertRowAvx(src, count, y, u, v);
  else ConvertRowScalar(src, count, y, u, v);
}

// ---------------------------------------------------------------- quantiser and codes

// The library's quantiser divides by 8 x the table value through a
// reciprocal: q = ((|c| + corr) x recip) >> shift, with the sign of c.
struct Divisor {
  uint16_t recip, corr, scale;
  int shift;
};

Divisor Reciprocal(uint16_t divisor) {
  const int b = std::bit_width(divisor) - 1;
  int r = 16 + b;
  uint32_t fq = (uint32_t{1} << r) / divisor;
  const uint32_t fr = (uint32_t{1} << r) % divisor;
  uint16_t c = static_cast<uint16_t>(divisor / 2);
  if (fr == 0) {  // a power of two
    fq >>= 1;
    --r;
  } else if (fr <= divisor / 2u) {
    ++c;
  } else {
    ++fq;
  }
  return {static_cast<uint16_t>(fq), c, static_cast<uint16_t>(uint32_t{1} << (32 - r)), r};
}

// Code and length of every symbol, as the encoder derives them from a table.
struct HuffmanCodes {
  std::array<uint32_t, 256> code{};
  std::array<uint8_t, 256> size{};
};

HuffmanCodes DeriveCodes(const JpegEncoderSetup::HuffmanTable& table) {
  HuffmanCodes h;
  uint32_t code = 0;
  size_t p = 0;
  for (int l = 1; l <= 16; ++l) {
    for (int i = 0; i < table.bits[l] && p < table.values.size(); ++i, ++p) {
      h.code[table.values[p]] = code++;
      h.size[table.values[p]] = static_cast<uint8_t>(l);
    }
    code <<= 1;
  }
  return h;
}

// Bytes equal to 0xFF in the words W[0 .. Count) put Pending (0 .. 31) bits
// later into a stream whose last Pending bits were Carry: the stream's words
// are (W[i - 1] << 32 - Pending) | (W[i] >> Pending).
uint64_t StuffedInWordsScalar(const uint32_t* w, size_t count, uint32_t carry, int pending) {
  uint64_t stuffed = 0;
  uint64_t acc = carry;
  for (size_t i = 0; i < count; ++i) {
    acc = (acc << 32) | w[i];
    const uint32_t v = ~static_cast<uint32_t>(acc >> pending);
    const uint32_t t = ~(((v & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | v | 0x7F7F7F7Fu) >> 7;
    stuffed += (t * 0x01010101u) >> 24;
  }
  return stuffed;
}

__attribute__((target("avx2,popcnt"))) uint64_t StuffedInWordsAvx(const uint32_t* w, size_t count, uint32_t carry,
                                                                  int pending) {
  uint64_t stuffed = StuffedInWordsScalar(w, 1, carry, pending);
  const __m128i left = _mm_cvtsi32_si128(32 - pending), right = _mm_cvtsi32_si128(pending);
  const __m256i ones = _mm256_set1_epi8(static_cast<char>(0xFF));
  size_t i = 1;
  for (; i + 8 <= count; i += 8) {
    const __m256i previous = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i - 1));
    const __m256i current = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i));
    const __m256i word = _mm256_or_si256(_mm256_sll_epi32(previous, left), _mm256_srl_epi32(current, right));
    stuffed += static_cast<uint64_t>(_mm_popcnt_u32(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(word, ones)))));
  }
  if (i < count) stuffed += StuffedInWordsScalar(w + i, count - i, w[i - 1], pending);
  return stuffed;
}

uint64_t StuffedInWords(const uint32_t* w, size_t count, uint32_t carry, int pending) {
  return HaveAvx2() ? StuffedInWordsAvx(w, count, carry, pending) : StuffedInWordsScalar(w, count, carry, pending);
}

// Bytes equal to 0xFF in a word, each of which the stream follows with a 0.
inline int StuffedBytes(uint32_t word) {
  const uint32_t v = ~word;
  const uint32_t t = ~(((v & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | v | 0x7F7F7F7Fu) >> 7;  // 1 in each such byte
  return static_cast<int>((t * 0x01010101u) >> 24);
}

}  // namespace

void SetJpegSizeCounterVectorUnits(bool Use) { gUseVectorUnits.store(Use); }

// What one quality needs: the reciprocal divisors of each table in zig-zag
// order, and the codes of each table, every entry the code above its length
// (5 bits).
struct JpegQualityTables {
  alignas(32) uint16_t recip[4][64];
  alignas(32) uint16_t corr[4][64];
  alignas(32) uint16_t scale[4][64];
  int shift[4][64];
  uint32_t dc[4][17];
  uint32_t ac[4][256];
  // A value after a run, its code and bits at once: entry (run << 11 |
  // value & 2047) holds the bits above their length (5 bits).
  const uint32_t* runValue[4] = {};
  // Per block of an MCU: its component and tables.
  int blocks = 0;
  int component[6], quant[6], dcTable[6], acTable[6];
};


// A run of MCU rows coded on its own: its bit string, then joined to the others.
struct JpegSizeCounter::Band {
  int firstRow = 0, rows = 0;
  std::vector<uint32_t> words;
  size_t used = 0;
  uint32_t tail = 0;
  int tailBits = 0;
  uint64_t bits = 0;
};

namespace {

// Quantises one block (zig-zag order) into q; returns the mask of the
// coefficients that are not zero (bit k for coefficient k).
uint64_t QuantiseScalar(const int16_t* c, const uint16_t* recip, const uint16_t* corr, const int* shift, int16_t* q) {
  uint64_t mask = 0;
  for (int k = 0; k < 64; ++k) {
    const int x = c[k];
    const uint32_t a = static_cast<uint32_t>(x < 0 ? -x : x);
    const int v = static_cast<int>(((a + corr[k]) * recip[k]) >> shift[k]);
    q[k] = static_cast<int16_t>(x < 0 ? -v : v);
    if (v) mask |= uint64_t{1} << k;
  }
  return mask;
}

TROVISK_AVX2 uint64_t QuantiseAvx(const int16_t* c, const uint16_t* recip, const uint16_t* corr,
                                  const uint16_t* scale, int16_t* q) {
  __m256i zeros[4];
  const __m256i zero = _mm256_setzero_si256();
  for (int i = 0; i < 4; ++i) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + 16 * i));
    __m256i a = _mm256_add_epi16(_mm256_abs_epi16(x), _mm256_load_si256(reinterpret_cast<const __m256i*>(corr + 16 * i)));
    a = _mm256_mulhi_epu16(a, _mm256_load_si256(reinterpret_cast<const __m256i*>(recip + 16 * i)));
    a = _mm256_mulhi_epu16(a, _mm256_load_si256(reinterpret_cast<const __m256i*>(scale + 16 * i)));
    const __m256i r = _mm256_sign_epi16(a, x);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 16 * i), r);
    zeros[i] = _mm256_cmpeq_epi16(r, zero);
  }
  const __m256i lo = _mm256_permute4x64_epi64(_mm256_packs_epi16(zeros[0], zeros[1]), 0xD8);
  const __m256i hi = _mm256_permute4x64_epi64(_mm256_packs_epi16(zeros[2], zeros[3]), 0xD8);
  const uint64_t z = static_cast<uint32_t>(_mm256_movemask_epi8(lo)) |
                     static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hi))) << 32;
  return ~z;
}

int QuantisedDc(int16_t c, uint16_t recip, uint16_t corr, int shift) {
  const int x = c;
  const uint32_t a = static_cast<uint32_t>(x < 0 ? -x : x);
  const int v = static_cast<int>(((a + corr) * recip) >> shift);
  return x < 0 ? -v : v;
}

}  // namespace

JpegSizeCounter::JpegSizeCounter(const TDibGraphic& Picture, int Threads) {
  width_ = Picture.Width();
  height_ = Picture.Height();
  if (width_ < 1 || height_ < 1) return;
  if (Picture.ImageFormat != ifTrueColor && Picture.ImageFormat != ifGray256) return;
  colour_ = Picture.ImageFormat == ifTrueColor;
  JpegEncodeParams params;
  params.width = width_;
  params.height = height_;
  params.components = colour_ ? 3 : 1;
  params.inColorSpace = colour_ ? JpegColorSpace::Bgr : JpegColorSpace::Unknown;
  JpegEncoderSetup setup;
  try {
    setup = DescribeJpegEncoder(params);
  } catch (const std::exception&) {
    return;
  }
  // Only the shape of stream counted here: baseline, integer DCT, no
  // restarts, no smoothing; grey, or luma at twice the chroma both ways.
  if (setup.progressive || setup.optimizeCoding || setup.arithmetic || !setup.islowDct || setup.restartInterval ||
      setup.restartRows || setup.smoothing || setup.adobeMarker)
    return;
  if (colour_) {
    if (!setup.ycc || setup.components.size() != 3) return;
    const auto& c = setup.components;
    if (c[0].h != 2 || c[0].v != 2 || c[1].h != 1 || c[1].v != 1 || c[2].h != 1 || c[2].v != 1) return;
    lumaBlocksWide_ = (width_ + 7) / 8;
    lumaBlocksHigh_ = (height_ + 7) / 8;
    chromaBlocksWide_ = (width_ + 15) / 16;
    blocksPerRow_ = chromaBlocksWide_ * 6;
    mcuRows_ = (height_ + 15) / 16;
  } else {
    if (setup.components.size() != 1 || setup.components[0].h != 1 || setup.components[0].v != 1) return;
    blocksPerRow_ = (width_ + 7) / 8;
    mcuRows_ = (height_ + 7) / 8;
  }
  for (const auto& c : setup.components)
    if (c.quantTable < 0 || c.quantTable > 3 || c.dcTable < 0 || c.dcTable > 3 || c.acTable < 0 || c.acTable > 3 ||
        !setup.quantUsed[c.quantTable] || !setup.dc[c.dcTable].used || !setup.ac[c.acTable].used)
      return;
  const int workers = WorkerCount(Threads, mcuRows_);
  pool_ = std::make_unique<WorkerPool>(static_cast<size_t>(workers - 1));
  const int bandCount = std::min(mcuRows_, workers == 1 ? 1 : workers * 4);
  bands_.resize(static_cast<size_t>(bandCount));
  for (int i = 0; i < bandCount; ++i) {
    bands_[i].firstRow = static_cast<int>(static_cast<int64_t>(mcuRows_) * i / bandCount);
    bands_[i].rows = static_cast<int>(static_cast<int64_t>(mcuRows_) * (i + 1) / bandCount) - bands_[i].firstRow;
  }
  // Every block is written by the preparation, so the memory is not cleared first.
  coefficients_.reset(new int16_t[static_cast<size_t>(blocksPerRow_) * mcuRows_ * 64]);
  Prepare(Picture);
  usable_ = true;
}

JpegSizeCounter::~JpegSizeCounter() = default;

void JpegSizeCounter::Prepare(const TDibGraphic& Picture) {
  std::vector<std::vector<uint8_t>> scratch(pool_->Workers());
  pool_->Run(static_cast<size_t>(mcuRows_),
             [&](size_t row, size_t worker) { PrepareRow(Picture, static_cast<int>(row), scratch[worker]); });
}

// One row of MCUs, edges padded as the encoder pads them: columns and rows
// past the picture repeat its last ones; chroma rows past the picture repeat
// the last chroma row; blocks past the planes (filling an MCU) carry the DC
// of the block before them and nothing else.
void JpegSizeCounter::PrepareRow(const TDibGraphic& Picture, int Row, std::vector<uint8_t>& Scratch) {
  int16_t* out = coefficients_.get() + static_cast<size_t>(Row) * blocksPerRow_ * 64;
  if (!colour_) {
    const int wide = blocksPerRow_ * 8;
    Scratch.resize(static_cast<size_t>(wide) * 8);
    for (int r = 0; r < 8; ++r) {
      const uint8_t* src = Picture.GetScanline(std::min(Row * 8 + r, height_ - 1));
      uint8_t* dst = Scratch.data() + static_cast<size_t>(r) * wide;
      std::memcpy(dst, src, static_cast<size_t>(width_));
      std::memset(dst + width_, src[width_ - 1], static_cast<size_t>(wide - width_));
    }
    for (int b = 0; b < blocksPerRow_; ++b) ForwardDct(Scratch.data() + 8 * b, wide, out + 64 * b);
    return;
  }
  const int wide = chromaBlocksWide_ * 16;  // samples of a full-size row the MCUs cover
  const int chromaWide = chromaBlocksWide_ * 8;
  Scratch.resize(static_cast<size_t>(wide) * 16 * 3 + static_cast<size_t>(chromaWide) * 8 * 2);
  uint8_t* luma = Scratch.data();
  uint8_t* cb = luma + static_cast<size_t>(wide) * 16;
  uint8_t* cr = cb + static_cast<size_t>(wide) * 16;
  uint8_t* cbSmall = cr + static_cast<size_t>(wide) * 16;
  uint8_t* crSmall = cbSmall + static_cast<size_t>(chromaWide) * 8;
  for (int r = 0; r < 16; ++r) {
    const uint8_t* src = Picture.GetScanline(std::min(Row * 16 + r, height_ - 1));  // blue, green, red
    uint8_t* y = luma + static_cast<size_t>(r) * wide;
    uint8_t* u = cb + static_cast<size_t>(r) * wide;
    uint8_t* v = cr + static_cast<size_t>(r) * wide;
    ConvertRow(src, width_, y, u, v);
    std::memset(y + width_, y[width_ - 1], static_cast<size_t>(wide - width_));
    std::memset(u + width_, u[width_ - 1], static_cast<size_t>(wide - width_));
    std::memset(v + width_, v[width_ - 1], static_cast<size_t>(wide - width_));
  }
  // Chroma at half size both ways, the rounding bias 1, 2, 1, 2 ... along a row.
  const int chromaRows = (height_ + 1) / 2;
  for (int t = 0; t < 8; ++t) {
    uint8_t* su = cbSmall + static_cast<size_t>(t) * chromaWide;
    uint8_t* sv = crSmall + static_cast<size_t>(t) * chromaWide;
    if (Row * 8 + t >= chromaRows) {
      std::memcpy(su, su - chromaWide, static_cast<size_t>(chromaWide));
      std::memcpy(sv, sv - chromaWide, static_cast<size_t>(chromaWide));
      continue;
    }
    const uint8_t* u0 = cb + static_cast<size_t>(2 * t) * wide;
    const uint8_t* v0 = cr + static_cast<size_t>(2 * t) * wide;
    for (int i = 0; i < chromaWide; ++i) {
      const int bias = 1 + (i & 1);
      su[i] = static_cast<uint8_t>((u0[2 * i] + u0[2 * i + 1] + u0[wide + 2 * i] + u0[wide + 2 * i + 1] + bias) >> 2);
      sv[i] = static_cast<uint8_t>((v0[2 * i] + v0[2 * i + 1] + v0[wide + 2 * i] + v0[wide + 2 * i + 1] + bias) >> 2);
    }
  }
  for (int n = 0; n < chromaBlocksWide_; ++n, out += 6 * 64) {
    for (int yi = 0; yi < 2; ++yi) {
      const bool rowReal = Row * 2 + yi < lumaBlocksHigh_;
      for (int xi = 0; xi < 2; ++xi) {
        int16_t* block = out + 64 * (2 * yi + xi);
        if (rowReal && n * 2 + xi < lumaBlocksWide_) {
          ForwardDct(luma + static_cast<size_t>(8 * yi) * wide + 16 * n + 8 * xi, wide, block);
          continue;
        }
        // A block filling the MCU: the DC of the block before it in the MCU
        // (to its left, or the last one of the row above).
        const int16_t* before = rowReal ? block - 64 : out + 64 * 1;
        std::memset(block, 0, 64 * sizeof(int16_t));
        block[0] = before[0];
      }
    }
    ForwardDct(cbSmall + 8 * n, chromaWide, out + 64 * 4);
    ForwardDct(crSmall + 8 * n, chromaWide, out + 64 * 5);
  }
}

namespace {

// Bytes of everything but the scan's data: SOI, the JFIF segment, one DQT
// segment per table, SOF0, one DHT segment per table, SOS and EOI.
uint64_t HeaderBytes(const JpegEncoderSetup& setup) {
  const uint64_t n = setup.components.size();
  uint64_t bytes = 2 + (setup.jfifMarker ? 18 : 0) + (10 + 3 * n) + (8 + 2 * n) + 2;
  std::array<bool, 4> quant{}, dc{}, ac{};
  for (const auto& c : setup.components) {
    quant[c.quantTable] = dc[c.dcTable] = ac[c.acTable] = true;
  }
  for (int t = 0; t < 4; ++t) {
    if (quant[t]) {
      const bool wide = std::any_of(setup.quant[t].begin(), setup.quant[t].end(), [](uint16_t v) { return v > 255; });
      bytes += wide ? 2 + 2 + 1 + 128 : 2 + 2 + 1 + 64;
    }
    if (dc[t]) bytes += 2 + 2 + 1 + 16 + setup.dc[t].values.size();
    if (ac[t]) bytes += 2 + 2 + 1 + 16 + setup.ac[t].values.size();
  }
  return bytes;
}

}  // namespace

JpegEncodeParams JpegSizeCounter::Params(int Quality) const {
  JpegEncodeParams params;
  params.width = width_;
  params.height = height_;
  params.components = colour_ ? 3 : 1;
  params.inColorSpace = colour_ ? JpegColorSpace::Bgr : JpegColorSpace::Unknown;
  params.quality = Quality;
  return params;
}

uint64_t JpegSizeCounter::Size(int Quality) {
  uint64_t bits = 0, stuffed = 0;
  const uint64_t header = Code(Quality, bits, stuffed, nullptr);
  return header + (bits + 7) / 8 + stuffed;
}

std::vector<uint8_t> JpegSizeCounter::ScanBytes(int Quality) {
  uint64_t bits = 0, stuffed = 0;
  std::vector<uint8_t> bytes;
  Code(Quality, bits, stuffed, &bytes);
  return bytes;
}

namespace {

// The code of a run and a value followed by the value's bits, above their
// length (5 bits); ac holds each symbol's code above its length.
uint32_t RunValueEntry(const uint32_t* ac, int run, int v) {
  const uint32_t a = static_cast<uint32_t>(v < 0 ? -v : v);
  const int bits = std::bit_width(a);
  const uint32_t value = static_cast<uint32_t>(v < 0 ? v - 1 : v) & ((uint32_t{1} << bits) - 1);
  const uint32_t code = ac[run << 4 | bits];
  return ((code >> 5 << bits | value) << 5) | ((code & 31) + static_cast<uint32_t>(bits));
}

// Where a band's coding starts and what it writes.
struct BandCoding {
  const int16_t* coefficients;  // the band's first block
  size_t blocks;
  int last[3];                  // the DC predictors at the start
  std::vector<uint32_t>* words;
  size_t used;
  uint32_t tail;
  int tailBits;
};

// The entropy coder over a run of blocks: the bits the encoder writes for
// them, without the stuffed bytes.
template <bool Avx>
[[gnu::always_inline]] inline void CodeBlocksBody(BandCoding& band, const JpegQualityTables& qz) {
  // The most a block can take: a DC code and 63 AC codes of at most 26 bits.
  constexpr size_t kWordsPerBlock = 56;
  std::vector<uint32_t>& words = *band.words;
  if (words.size() < 1024) words.resize(1024);
  uint32_t* out = words.data();
  uint32_t* end = words.data() + words.size();
  uint64_t acc = 0;
  uint64_t pending = 0;  // bits of acc not yet in a word
  // Appends Length bits; a full word is stored, the store made in any case
  // and kept only when the word is full (no branch to mispredict).
  auto put = [&](uint32_t bits, uint32_t length) {
    acc = (acc << length) | bits;
    pending += length;
    const uint64_t full = pending >> 5;
    pending &= 31;
    *out = static_cast<uint32_t>(acc >> pending);
    out += full;
  };
  const int16_t* c = band.coefficients;
  alignas(32) int16_t q[64];
  int position = 0;  // the block's place in its MCU
  for (size_t i = 0; i < band.blocks; ++i, c += 64) {
    if (static_cast<size_t>(end - out) < kWordsPerBlock) {
      const size_t at = static_cast<size_t>(out - words.data());
      words.resize(words.size() * 2);
      out = words.data() + at;
      end = words.data() + words.size();
    }
    const int t = qz.quant[position];
    uint64_t nonzero;
    if constexpr (Avx) nonzero = QuantiseAvx(c, qz.recip[t], qz.corr[t], qz.scale[t], q);
    else nonzero = QuantiseScalar(c, qz.recip[t], qz.corr[t], qz.shift[t], q);
    const uint32_t* dc = qz.dc[qz.dcTable[position]];
    const uint32_t* ac = qz.ac[qz.acTable[position]];
    const uint32_t* runValue = qz.runValue[qz.acTable[position]];
    int& predictor = band.last[qz.component[position]];
    if (++position == qz.blocks) position = 0;
    // DC: the difference from the last block of the component, as its bit
    // count's code and that many bits (one less than the value when negative).
    {
      const int diff = q[0] - predictor;
      predictor = q[0];
      const int sign = diff >> 31;
      const int bits = std::bit_width(static_cast<uint32_t>((diff ^ sign) - sign));
      const uint32_t value = static_cast<uint32_t>(diff + sign) & ((uint32_t{1} << bits) - 1);
      const uint32_t code = dc[bits];
      put(((code >> 5) << bits) | value, (code & 31) + static_cast<uint32_t>(bits));
    }
    // AC: runs of zeros and values, runs above 15 as ZRL codes, EOB after the last value.
    uint64_t m = nonzero >> 1;  // coefficient k at bit k - 1
    const int16_t* p = q + 1;
    while (m) {
      unsigned run = static_cast<unsigned>(std::countr_zero(m));
      m = m >> run >> 1;
      p += run;
      const int v = *p++;
      if (run > 15) [[unlikely]] {
        do {
          put(ac[0xF0] >> 5, ac[0xF0] & 31);
          run -= 16;
        } while (run > 15);
      }
      const uint32_t entry = runValue[run << 11 | (static_cast<unsigned>(v) & 2047)];
      put(entry >> 5, entry & 31);
    }
    if (p != q + 64) put(ac[0] >> 5, ac[0] & 31);
  }
  band.used = static_cast<size_t>(out - words.data());
  band.tail = static_cast<uint32_t>(acc) & ((uint32_t{1} << pending) - 1);
  band.tailBits = static_cast<int>(pending);
}

__attribute__((target("avx2,bmi,bmi2,lzcnt"))) void CodeBlocksAvx(BandCoding& band, const JpegQualityTables& qz) {
  CodeBlocksBody<true>(band, qz);
}

void CodeBlocksScalar(BandCoding& band, const JpegQualityTables& qz) { CodeBlocksBody<false>(band, qz); }

}  // namespace

void JpegSizeCounter::CodeBand(Band& band, const JpegQualityTables& qz) const {
  BandCoding coding{};
  coding.coefficients = coefficients_.get() + static_cast<size_t>(band.firstRow) * blocksPerRow_ * 64;
  coding.blocks = static_cast<size_t>(band.rows) * blocksPerRow_;
  // The DC of each component's last block before the band predicts the first one's.
  if (band.firstRow > 0) {
    for (int b = 0; b < qz.blocks; ++b) {
      const int16_t* previous = coding.coefficients - static_cast<ptrdiff_t>(qz.blocks - b) * 64;
      const int t = qz.quant[b];
      coding.last[qz.component[b]] = QuantisedDc(previous[0], qz.recip[t][0], qz.corr[t][0], qz.shift[t][0]);
    }
  }
  coding.words = &band.words;
  if (HaveAvx2()) CodeBlocksAvx(coding, qz);
  else CodeBlocksScalar(coding, qz);
  band.used = coding.used;
  band.tail = coding.tail;
  band.tailBits = coding.tailBits;
  band.bits = band.used * 32 + static_cast<uint64_t>(band.tailBits);
}

uint64_t JpegSizeCounter::Code(int Quality, uint64_t& Bits, uint64_t& Stuffed, std::vector<uint8_t>* Bytes) {
  if (!usable_) throw std::logic_error("The JPEG size of this picture cannot be counted");
  const JpegEncoderSetup setup = DescribeJpegEncoder(Params(Quality));
  auto qz = std::make_unique<JpegQualityTables>();
  for (int t = 0; t < 4; ++t) {
    if (!setup.quantUsed[t]) continue;
    for (int k = 0; k < 64; ++k) {
      const Divisor d = Reciprocal(static_cast<uint16_t>(setup.quant[t][kNatural[k]] << 3));
      qz->recip[t][k] = d.recip;
      qz->corr[t][k] = d.corr;
      qz->scale[t][k] = d.scale;
      qz->shift[t][k] = d.shift;
    }
  }
  for (int t = 0; t < 4; ++t) {
    if (!setup.dc[t].used && !setup.ac[t].used) continue;
    const HuffmanCodes dc = DeriveCodes(setup.dc[t]), ac = DeriveCodes(setup.ac[t]);
    for (int i = 0; i < 17; ++i) qz->dc[t][i] = dc.code[i] << 5 | dc.size[i];
    for (int i = 0; i < 256; ++i) qz->ac[t][i] = ac.code[i] << 5 | ac.size[i];
    // The run-and-value codes follow the tables, which the quality leaves as they are.
    std::vector<uint32_t>& pairs = runValueCodes_[t];
    if (pairs.empty() || acTables_[t].bits != setup.ac[t].bits || acTables_[t].values != setup.ac[t].values) {
      acTables_[t] = setup.ac[t];
      pairs.assign(16 << 11, 0);
      for (int run = 0; run < 16; ++run)
        for (int v = -1023; v <= 1023; ++v)
          if (v != 0) pairs[static_cast<size_t>(run << 11 | (v & 2047))] = RunValueEntry(qz->ac[t], run, v);
    }
    qz->runValue[t] = pairs.data();
  }
  // The blocks of an MCU: four luma blocks and one of each chroma, or one grey block.
  static constexpr int kColourComponent[6] = {0, 0, 0, 0, 1, 2};
  qz->blocks = colour_ ? 6 : 1;
  for (int b = 0; b < qz->blocks; ++b) {
    const int component = colour_ ? kColourComponent[b] : 0;
    const auto& info = setup.components[component];
    qz->component[b] = component;
    qz->quant[b] = info.quantTable;
    qz->dcTable[b] = info.dcTable;
    qz->acTable[b] = info.acTable;
    // Every symbol a block can need has a code (the encoder's default tables do).
    const HuffmanCodes dc = DeriveCodes(setup.dc[info.dcTable]), ac = DeriveCodes(setup.ac[info.acTable]);
    for (int bits = 0; bits <= 11; ++bits)
      if (!dc.size[bits]) throw std::runtime_error("The JPEG tables lack a DC code");
    for (int run = 0; run < 16; ++run)
      for (int bits = 1; bits <= 10; ++bits)
        if (!ac.size[run << 4 | bits]) throw std::runtime_error("The JPEG tables lack an AC code");
    if (!ac.size[0] || !ac.size[0xF0]) throw std::runtime_error("The JPEG tables lack an AC code");
  }
  const JpegQualityTables& quantiser = *qz;
  pool_->Run(bands_.size(), [&](size_t band, size_t) { CodeBand(bands_[band], quantiser); });

  // The bands joined into one bit string: its bytes, each 0xFF followed by a
  // stuffed 0, the last byte filled with ones.
  uint64_t acc = 0, stuffed = 0, bits = 0;
  int pending = 0;
  auto flush = [&](uint32_t word) {
    stuffed += StuffedBytes(word);
    if (Bytes)
      for (int s = 24; s >= 0; s -= 8) {
        const auto byte = static_cast<uint8_t>(word >> s);
        Bytes->push_back(byte);
        if (byte == 0xFF) Bytes->push_back(0);
      }
  };
  for (const Band& band : bands_) {
    if (band.used) {
      // The band's words fall Pending bits later in the stream.
      const uint32_t carry = static_cast<uint32_t>(acc) & static_cast<uint32_t>((uint64_t{1} << pending) - 1);
      if (Bytes) {
        for (size_t i = 0; i < band.used; ++i) {
          acc = (acc << 32) | band.words[i];
          flush(static_cast<uint32_t>(acc >> pending));
        }
      } else {
        stuffed += StuffedInWords(band.words.data(), band.used, carry, pending);
        acc = band.words[band.used - 1];
      }
    }
    if (band.tailBits) {
      acc = (acc << band.tailBits) | band.tail;
      pending += band.tailBits;
      if (pending >= 32) {
        pending -= 32;
        flush(static_cast<uint32_t>(acc >> pending));
      }
    }
    bits += band.bits;
  }
  const int fill = (8 - pending % 8) % 8;
  acc = (acc << fill) | ((uint64_t{1} << fill) - 1);
  for (pending += fill; pending >= 8;) {
    pending -= 8;
    const auto byte = static_cast<uint8_t>(acc >> pending);
    if (byte == 0xFF) ++stuffed;
    if (Bytes) {
      Bytes->push_back(byte);
      if (byte == 0xFF) Bytes->push_back(0);
    }
  }
  Bits = bits;
  Stuffed = stuffed;
  return HeaderBytes(setup);
}

}  // namespace trovisk
