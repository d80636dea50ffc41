#include "imaging/uAlphaBlender.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <typeinfo>
#include <vector>

#include "foundation/Round.h"
#include "foundation/omPublicDates.h"
#include "imaging/ParallelRows.h"
#include "platform/PixelMemory.h"

namespace trovisk {

namespace {

// Blend modes

int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

const std::array<int, 256>& InterpolationTable() {
  static const std::array<int, 256> table = [] {
    std::array<int, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<int>(Round(63 - 63 * std::cos(i * std::numbers::pi / 255)));
    return t;
  }();
  return table;
}

int Normal(int, int b) { return b; }
int Average(int a, int b) { return (a + b) / 2; }
int Multiply(int a, int b) { return a * b / 256; }
int Screen(int a, int b) { return 255 - (255 - a) * (255 - b) / 256; }
int Darken(int a, int b) { return std::min(a, b); }
int Lighten(int a, int b) { return std::max(a, b); }
int Difference(int a, int b) { return std::abs(a - b); }
int Negation(int a, int b) { return 255 - std::abs(255 - a - b); }
int Exclusion(int a, int b) { return (a + b - a * b / 127) & 0xFF; }
int Overlay(int a, int b) { return a < 128 ? a * b / 128 : 255 - (255 - a) * (255 - b) / 128; }
int HardLight(int a, int b) { return b < 128 ? a * b / 128 : 255 - (255 - b) * (255 - a) / 127; }
int SoftLightDarken(int a, int b) {
  return b >= 128 ? a : a - (16384 - (128 - a) * (128 - a)) * (128 - b) / 32768;
}
int SoftLight(int a, int b) {
  int m = a * b / 256, s = 255 - (255 - a) * (255 - b) / 256;
  return m + (s - m) * a / 256;
}
int ColorDodge(int a, int b) { return b == 255 ? 255 : std::min(255, a * 256 / (255 - b)); }
int ColorBurn(int a, int b) { return b == 0 ? 0 : std::max(0, 255 - (255 - a) * 256 / b); }
int ReverseColorDodge(int a, int b) { return ColorDodge(b, a); }
int ReverseColorBurn(int a, int b) { return ColorBurn(b, a); }
int SoftDodge(int a, int b) {
  if (a + b < 256) return b == 255 ? 255 : std::min(255, a * 128 / (255 - b));
  return std::max(0, 255 - (255 - b) * 128 / a);
}
int SoftBurn(int a, int b) {
  if (a + b < 256) return a == 255 ? 255 : std::min(255, b * 128 / (255 - a));
  return std::max(0, 255 - (255 - a) * 128 / b);
}
int Reflect(int a, int b) { return b == 255 ? 255 : std::min(255, a * a / (255 - b)); }
int Glow(int a, int b) { return Reflect(b, a); }
int Freeze(int a, int b) { return b == 0 ? 0 : std::max(0, 255 - (255 - a) * (255 - a) / b); }
int Heat(int a, int b) { return Freeze(b, a); }
int Additive(int a, int b) { return std::min(255, a + b); }
int Subtractive(int a, int b) { return std::max(0, a + b - 256); }
int Interpolation(int a, int b) {
  const auto& t = InterpolationTable();
  return t[a] + t[b];
}
int LinearLight(int a, int b) { return Clamp255(a + 2 * b - 256); }
int ExclusiveOr(int a, int b) { return a ^ b; }

using ModeFunction = int (*)(int, int);

constexpr ModeFunction kModes[BlendModeCount] = {
    Normal,     Average,    Multiply,          Screen,           Darken,      Lighten,         Difference,
    Negation,   Exclusion,  Overlay,           HardLight,        SoftLightDarken, SoftLight,   ColorDodge,
    ColorBurn,  ReverseColorDodge, ReverseColorBurn, SoftDodge,  SoftBurn,    Reflect,         Glow,
    Freeze,     Heat,       Additive,          Subtractive,      Interpolation, LinearLight,   ExclusiveOr};

// Multiply and screen, the modes of gradients, watermarks and frame masks,
// sixteen bytes at a time in 16-bit lanes, with the opacity mix exact:
// A + (f - A) x Opacity / 256 truncated toward zero is A + sign x (|f - A| x Opacity div 256),
// and every product stays below 65536. The tail goes through the table.
void MultiplyOrScreenRow(bool screen, const uint8_t* bp, const uint8_t* tp, uint8_t* o, int bytes, int opacity,
                         const uint8_t* table) {
  const __m128i zero = _mm_setzero_si128(), c255 = _mm_set1_epi16(255);
  const __m128i op = _mm_set1_epi16(static_cast<short>(opacity));
  auto half = [&](__m128i a, __m128i b) {
    __m128i f = screen ? _mm_sub_epi16(c255, _mm_srli_epi16(
                                                 _mm_mullo_epi16(_mm_sub_epi16(c255, a), _mm_sub_epi16(c255, b)), 8))
                       : _mm_srli_epi16(_mm_mullo_epi16(a, b), 8);
    if (opacity == 256) return f;
    __m128i d = _mm_sub_epi16(f, a);
    __m128i negative = _mm_cmpgt_epi16(zero, d);
    __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(d, negative), negative);
    __m128i q = _mm_srli_epi16(_mm_mullo_epi16(magnitude, op), 8);
    return _mm_add_epi16(a, _mm_sub_epi16(_mm_xor_si128(q, negative), negative));
  };
  int i = 0;
  for (; i + 16 <= bytes; i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bp + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tp + i));
    __m128i lo = half(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
    __m128i hi = half(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), _mm_packus_epi16(lo, hi));
  }
  for (; i < bytes; ++i) o[i] = table[bp[i] << 8 | tp[i]];
}

// Rows of pictures

// A picture's pixels as top-down 24-bit rows (blue, green, red): the memory of
// a true-colour TDibGraphic or a 24-bit bitmap itself, else a converted copy.
struct Rows {
  QImage Keep;  // holds the pixels when they are not the picture's own
  const uint8_t* First = nullptr;
  ptrdiff_t Stride = 0;  // 0: every row is the first
  int Width = 0, Height = 0;
  std::function<void(int y, uint8_t* row)> Make;  // set: the rows are made on demand instead
  const uint8_t* Row(int y) const { return First + y * Stride; }
};

Rows FromImage(QImage image) {
  Rows rows;
  if (image.isNull()) return rows;
  if (image.format() != QImage::Format_BGR888) image = image.convertToFormat(QImage::Format_BGR888);
  rows.Keep = image;
  rows.First = rows.Keep.constBits();
  rows.Stride = rows.Keep.bytesPerLine();
  rows.Width = rows.Keep.width();
  rows.Height = rows.Keep.height();
  return rows;
}

Rows ReadRows(TGraphic* graphic) {
  if (!graphic || graphic->Empty() || graphic->Width() < 1 || graphic->Height() < 1) return Rows{};
  if (auto* dib = dynamic_cast<TDibGraphic*>(graphic)) {
    if (dib->Canvas()) dib->Canvas()->Flush();
    if (dib->ImageFormat != ifTrueColor) return FromImage(dib->ToImage());
    Rows rows;
    rows.First = dib->GetScanline(0);
    rows.Stride = -static_cast<ptrdiff_t>(dib->ScanlineSize);
    rows.Width = dib->Width();
    rows.Height = dib->Height();
    return rows;
  }
  if (auto* bitmap = dynamic_cast<TBitmap*>(graphic)) return FromImage(bitmap->Handle());
  // Any other picture draws itself on black.
  QImage image(graphic->Width(), graphic->Height(), QImage::Format_BGR888);
  image.fill(Qt::black);
  {
    TCanvas canvas(&image);
    graphic->Draw(canvas, TRect{0, 0, image.width(), image.height()});
  }
  return FromImage(image);
}

// A new top-down 24-bit image to write rows into; null when it has no pixels.
struct Output {
  QImage Image;
  uint8_t* First = nullptr;
  ptrdiff_t Stride = 0;
  uint8_t* Row(int y) const { return First + y * Stride; }
};

Output NewOutput(int width, int height) {
  Output out;
  if (width < 1 || height < 1) return out;
  out.Image = NewPixelImage(width, height, QImage::Format_BGR888);
  if (out.Image.isNull()) throw std::bad_alloc();
  out.First = out.Image.bits();
  out.Stride = out.Image.bytesPerLine();
  return out;
}

// Target takes the rows, in the pixel format of Like (24 bits when Like is null).
void Store(TBitmap& target, QImage rows, const TBitmap* like) {
  const bool keepFormat = like && like->GetPixelFormat() != TPixelFormat::pf24bit;
  const TPixelFormat format = keepFormat ? like->GetPixelFormat() : TPixelFormat::pf24bit;
  const QImage::Format qformat = keepFormat && !like->Image.isNull() ? like->Image.format() : QImage::Format_BGR888;
  target.Handle();
  if (rows.isNull()) {
    target.Image = QImage();
    target.SetPixelFormat(format);
  } else {
    target.Image = qformat == QImage::Format_BGR888 ? rows : rows.convertToFormat(qformat);
  }
  target.Changed();
}

// Rows split over the cores in blocks; Progress(rows done) on the calling thread.
constexpr int kBlockRows = 16;

template <class Body>
void ForRows(int height, bool parallel, Body&& body, const std::function<void(int)>& progress = {}) {
  const int64_t blocks = (static_cast<int64_t>(height) + kBlockRows - 1) / kBlockRows;
  std::function<void(int64_t)> done;
  if (progress) done = [&](int64_t n) { progress(static_cast<int>(std::min<int64_t>(n * kBlockRows, height))); };
  ParallelFor(blocks, parallel ? WorkerThreads(blocks) : 1, [&](int64_t b) {
    const int y1 = static_cast<int>(std::min<int64_t>((b + 1) * kBlockRows, height));
    for (int y = static_cast<int>(b * kBlockRows); y < y1; ++y) body(y);
  }, done);
}

void CopyPixels(uint8_t* dst, const uint8_t* src, int count) { std::memcpy(dst, src, static_cast<size_t>(count) * 3); }

TColor RgbOf(TColor Color) { return ColorToRGBValue(Color) & 0xFFFFFF; }

// Source drawn on Target's rows with its top-left corner at (x, y), clipped.
void DrawRows(TBitmap& target, const Rows& source, int x, int y) {
  if (source.Width == 0 || target.Empty()) return;
  target.Handle();
  if (target.Image.format() != QImage::Format_BGR888) target.Image = target.Image.convertToFormat(QImage::Format_BGR888);
  const int w = target.Image.width(), h = target.Image.height();
  const int x0 = std::max(x, 0), x1 = std::min<int64_t>(static_cast<int64_t>(x) + source.Width, w);
  const int y0 = std::max(y, 0), y1 = std::min<int64_t>(static_cast<int64_t>(y) + source.Height, h);
  if (x0 >= x1 || y0 >= y1) return;
  uint8_t* first = target.Image.bits();
  const ptrdiff_t stride = target.Image.bytesPerLine();
  ForRows(y1 - y0, true, [&](int r) {
    const int row = y0 + r;
    CopyPixels(first + row * stride + 3 * x0, source.Row(row - y) + 3 * (x0 - x), x1 - x0);
  });
  target.Changed();
}

std::atomic<bool> gRingBands{true};

}  // namespace

void SetFeatherRingBands(bool Use) { gRingBands.store(Use); }

// TBlender

void TBlender::GetBlendFunction(uint8_t Mode, TBlendFunction& Function) {
  const int mode = Mode & 0x7F;
  if (mode < BlendModeCount) Function = kModes[mode];
  else Function = nullptr;
}

namespace {

// The blend of Base and Top rows into Out (which may be one of them: every
// output byte depends on the bytes at its own place only).
void BlendRows(TBlender& blender, const Rows& base, const Rows& top, int w, int h, const Output& out,
               const TBlendFunction& BlendFunc, TColor ColorKey, TColor Replacement, uint8_t ChannelMask, int Opacity) {
  auto mix = [&](int a, int b) {
    const int f = BlendFunc(a, b) & 0xFF;
    return static_cast<uint8_t>(Opacity == 256 ? f : a + (f - a) * Opacity / 256);
  };
  // Large pictures look each pair up in a table built once; small ones call
  // the function directly. Either way every byte is the function's.
  const bool red = ChannelMask & 1, green = ChannelMask & 2, blue = ChannelMask & 4;
  const int64_t calls = static_cast<int64_t>(w) * h * (red + green + blue);
  const bool tabulated = calls > 4 * 65536;
  std::vector<uint8_t> table;
  if (tabulated) {
    table.resize(65536);
    for (int a = 0; a < 256; ++a)
      for (int b = 0; b < 256; ++b) table[a << 8 | b] = mix(a, b);
  }
  const bool keyed = ColorKey >= 0;
  const TColor replacement = Replacement == -1 ? -1 : RgbOf(Replacement);
  const uint8_t rr = GetRValue(replacement), rg = GetGValue(replacement), rb = GetBValue(replacement);
  const uint8_t* lookup = table.data();

  // The loop for the common case (a table, all channels, no key) is kept
  // free of branches and of reloads.
  auto tableRow = [](const uint8_t* bp, const uint8_t* tp, uint8_t* o, int bytes, const uint8_t* t) {
    for (int i = 0; i < bytes; ++i) o[i] = t[bp[i] << 8 | tp[i]];
  };
  auto generalRow = [&](const uint8_t* bp, const uint8_t* tp, uint8_t* o, int n) {
    for (int x = 0; x < n; ++x, bp += 3, tp += 3, o += 3) {
      if (keyed && static_cast<TColor>(tp[2] | tp[1] << 8 | tp[0] << 16) == ColorKey) {
        if (replacement == -1) {
          o[0] = bp[0], o[1] = bp[1], o[2] = bp[2];
        } else {
          o[0] = rb, o[1] = rg, o[2] = rr;
        }
        continue;
      }
      if (tabulated) {
        o[0] = blue ? lookup[bp[0] << 8 | tp[0]] : bp[0];
        o[1] = green ? lookup[bp[1] << 8 | tp[1]] : bp[1];
        o[2] = red ? lookup[bp[2] << 8 | tp[2]] : bp[2];
      } else {
        o[2] = red ? mix(bp[2], tp[2]) : bp[2];
        o[1] = green ? mix(bp[1], tp[1]) : bp[1];
        o[0] = blue ? mix(bp[0], tp[0]) : bp[0];
      }
    }
  };
  const bool plain = tabulated && !keyed && red && green && blue;
  const ModeFunction* mode = BlendFunc.target<ModeFunction>();
  const bool vector = plain && mode && (*mode == Multiply || *mode == Screen);
  const bool screen = vector && *mode == Screen;

  auto body = [&](int y) {
    // The smaller picture is padded with black.
    std::vector<uint8_t> padBase, padTop;
    auto row = [&](const Rows& rows, std::vector<uint8_t>& pad) -> const uint8_t* {
      if (y < rows.Height && rows.Width == w && !rows.Make) return rows.Row(y);
      pad.assign(static_cast<size_t>(w) * 3, 0);
      if (y < rows.Height && rows.Make) rows.Make(y, pad.data());
      else if (y < rows.Height) CopyPixels(pad.data(), rows.Row(y), rows.Width);
      return pad.data();
    };
    const uint8_t* bp = row(base, padBase);
    const uint8_t* tp = row(top, padTop);
    if (vector) MultiplyOrScreenRow(screen, bp, tp, out.Row(y), 3 * w, Opacity, lookup);
    else if (plain) tableRow(bp, tp, out.Row(y), 3 * w, lookup);
    else generalRow(bp, tp, out.Row(y), w);
  };
  ForRows(h, tabulated, body, [&](int rowsDone) { blender.Progress(rowsDone - 1, 0, h - 1); });
}

}  // namespace

void TBlender::BlendImages(TGraphic* Base, TGraphic* Top, const TBlendFunction& BlendFunc, TBitmap& Result,
                           TColor ColorKey, TColor Replacement, uint8_t ChannelMask, int Opacity) {
  if (!BlendFunc) return;
  Opacity = std::clamp(Opacity, 0, 256);
  StartProgress();
  const Rows base = ReadRows(Base), top = ReadRows(Top);
  const int w = std::max(base.Width, top.Width), h = std::max(base.Height, top.Height);
  // A result of the same size whose memory no one else holds takes the rows in place.
  Result.Handle();
  const bool reuse = w > 0 && h > 0 && Result.Image.width() == w && Result.Image.height() == h &&
                     Result.Image.format() == QImage::Format_BGR888 && Result.Image.isDetached();
  Output out;
  if (reuse) {
    out.First = Result.Image.bits();
    out.Stride = Result.Image.bytesPerLine();
  } else {
    out = NewOutput(w, h);
  }
  BlendRows(*this, base, top, w, h, out, BlendFunc, ColorKey, Replacement, ChannelMask, Opacity);
  if (reuse) Result.Changed();
  else Store(Result, out.Image, nullptr);
  FinishProgress();
}

void TBlender::Blend(uint8_t Mode, TGraphic* Base, TGraphic* Top, TBitmap& Result, TColor ColorKey,
                     TColor Replacement, uint8_t ChannelMask, int Opacity) {
  TBlendFunction function;
  GetBlendFunction(Mode, function);
  if (!function) return;
  BlendImages(Base, Top, function, Result, ColorKey, Replacement, ChannelMask, Opacity);
}

void TBlender::BlendScreen(TGraphic* Base, TGraphic* Top, TBitmap& Result, TColor ColorKey, int Opacity) {
  Blend(3, Base, Top, Result, ColorKey, -1, 7, Opacity);
}

void TBlender::BlendPicture(TBitmap& Bitmap, TGraphic* Picture, TBitmap& Result, TColor Replacement) {
  TDibGraphic copy;
  if (Picture && !Picture->Empty()) copy.Assign(Picture);
  // A picture or bitmap without pixels is not resized: padding stands for it.
  if (!copy.Empty() && !Bitmap.Empty() && (copy.Width() != Bitmap.Width() || copy.Height() != Bitmap.Height())) {
    TResizeTransform resize;
    resize.Width = Bitmap.Width();
    resize.Height = Bitmap.Height();
    resize.Apply(&copy);
  }
  Blend(3, &Bitmap, &copy, Result, 0xFFFFFF, Replacement, 7, 256);
}

void TBlender::DrawGradient(TCanvas& Canvas, TColor Color1, TColor Color2, const TRect& Rect, uint8_t Direction,
                            int Percent) {
  Percent = std::clamp(Percent, 0, 100);
  if (Direction == 2) {
    const TRect clip = Canvas.ClipRect();
    Direction = clip.Height() >= clip.Width() ? 1 : 0;
  }
  const bool vertical = Direction != 0;
  const TColor c1 = RgbOf(Color1), c2 = RgbOf(Color2);
  auto vertex = [](int x, int y, int r, int g, int b) {
    return TTriVertex{x, y, static_cast<uint16_t>(r << 8), static_cast<uint16_t>(g << 8), static_cast<uint16_t>(b << 8),
                      0};
  };
  auto withColour = [&](int x, int y, TColor c) { return vertex(x, y, GetRValue(c), GetGValue(c), GetBValue(c)); };
  const int d = MulDiv(vertical ? Rect.Bottom : Rect.Right, Percent, 100) * 2;
  TTriVertex v[6];
  v[0] = withColour(Rect.Left, Rect.Top, c1);
  v[1] = vertical ? withColour(Rect.Right, d, c2) : withColour(d, Rect.Bottom, c2);
  const int mr = (GetRValue(c1) + GetRValue(c2)) / 2, mg = (GetGValue(c1) + GetGValue(c2)) / 2,
            mb = (GetBValue(c1) + GetBValue(c2)) / 2;
  v[2] = vertical ? vertex(Rect.Left, d / 2, mr, mg, mb) : vertex(d / 2, Rect.Top, mr, mg, mb);
  v[3] = vertical ? withColour(Rect.Right, std::min(d, Rect.Bottom), c2) : withColour(std::min(d, Rect.Right), Rect.Bottom, c2);
  v[4] = vertical ? withColour(Rect.Left, v[3].Y, c2) : withColour(v[3].X, Rect.Top, c2);
  v[5] = withColour(Rect.Right, Rect.Bottom, c2);
  const TGradientFillMode mode = vertical ? TGradientFillMode::Vertical : TGradientFillMode::Horizontal;
  for (int i = 0; i < 6; i += 2) Canvas.GradientFill(v[i], v[i + 1], mode);
}

namespace {

// Target takes the blend's result; a TDibGraphic keeps its resolution, even
// when the assignment fails.
void AssignKeepingResolution(TBitmap& result, TGraphic* target) {
  auto* dib = dynamic_cast<TDibGraphic*>(target);
  if (!dib) {
    target->Assign(&result);
    return;
  }
  const int xdpi = dib->GetXResolution(), ydpi = dib->GetYResolution();
  auto restore = [&] {
    dib->SetXResolution(static_cast<uint16_t>(xdpi));
    dib->SetYResolution(static_cast<uint16_t>(ydpi));
  };
  try {
    if (result.Empty()) dib->Assign(nullptr);
    else dib->Assign(&result);
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

// The blend given to Target. A true-colour TDibGraphic of the result's size
// takes the rows straight into its own memory (the same bytes and resolution
// as assigning a result bitmap to it, without a second picture in memory).
void BlendToTarget(TBlender& blender, const Rows& base, const Rows& top, TGraphic* Target,
                   const TBlendFunction& function, TColor ColorKey, TColor Replacement, uint8_t ChannelMask,
                   int Opacity) {
  Opacity = std::clamp(Opacity, 0, 256);
  blender.StartProgress();
  const int w = std::max(base.Width, top.Width), h = std::max(base.Height, top.Height);
  auto* dib = dynamic_cast<TDibGraphic*>(Target);
  if (dib && w > 0 && h > 0 && dib->ImageFormat == ifTrueColor && dib->Width() == w && dib->Height() == h) {
    if (dib->Canvas()) dib->Canvas()->Flush();
    Output out;
    out.First = dib->GetScanline(0);
    out.Stride = -static_cast<ptrdiff_t>(dib->ScanlineSize);
    BlendRows(blender, base, top, w, h, out, function, ColorKey, Replacement, ChannelMask, Opacity);
    dib->ClearFrames();
    dib->Changed();
  } else {
    Output out = NewOutput(w, h);
    BlendRows(blender, base, top, w, h, out, function, ColorKey, Replacement, ChannelMask, Opacity);
    TBitmap result;
    Store(result, out.Image, nullptr);
    AssignKeepingResolution(result, Target);
  }
  blender.FinishProgress();
}

}  // namespace

void TBlender::ApplyGradient(TGraphic* Graphic, TGraphic* Target, TColor Color1, TColor Color2, uint8_t Direction,
                             int Percent) {
  if (!Graphic || !Target) return;
  if (Color1 == clNone) Color1 = RGBColor(97, 148, 231);
  const int w = Graphic->Width(), h = Graphic->Height();
  // The gradient over the whole picture has equal rows (horizontal) or
  // uniform ones (vertical): one line of it is painted, on a bitmap one pixel
  // high or wide, and its rows are made from that line.
  if (Direction == 2) Direction = h >= w ? 1 : 0;
  const bool vertical = Direction != 0;
  TBitmap line;
  line.SetPixelFormat(TPixelFormat::pf24bit);
  line.SetSize(vertical ? 1 : w, vertical ? h : 1);
  Rows top;
  if (!line.Empty()) {
    DrawGradient(line.Canvas(), Color1, Color2, TRect{0, 0, w, h}, Direction, Percent);
    top = FromImage(line.Handle());
    top.Width = w;
    top.Height = h;
    if (vertical) {
      const Rows column = top;
      top.Make = [column, w](int y, uint8_t* row) {
        const uint8_t* c = column.Row(y);
        for (int x = 0; x < w; ++x, row += 3) row[0] = c[0], row[1] = c[1], row[2] = c[2];
      };
    } else {
      top.Stride = 0;
    }
  }
  BlendToTarget(*this, ReadRows(Graphic), top, Target, kModes[2], -1, -1, 7, 256);
}

void TBlender::BlendInto(uint8_t Mode, TGraphic* Base, TGraphic* Top, TGraphic* Target, TColor ColorKey,
                         TColor Replacement, uint8_t ChannelMask, int Opacity) {
  TBlendFunction function;
  GetBlendFunction(Mode, function);
  // A mode without a function leaves Target as it is.
  if (!function || !Target) return;
  BlendToTarget(*this, ReadRows(Base), ReadRows(Top), Target, function, ColorKey, Replacement, ChannelMask, Opacity);
}

// TFeathering

namespace {

// A new bitmap of Template's pixel format and size.
std::unique_ptr<TBitmap> NewLike(TBitmap& Template) {
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(Template.GetPixelFormat());
  bitmap->SetSize(Template.Width(), Template.Height());
  return bitmap;
}

// The shapes whose rows the ring painting knows: rectangles and rounded rectangles.
struct RingShape {
  const TBoundingRectangle* Node;
  int Corner;
};

bool KnownShapes(TVectorGraphicsList& shapes, std::vector<RingShape>& list) {
  for (int i = 0; i < shapes.Count(); ++i) {
    TVectorGraphicsNode* node = shapes.Items(i);
    if (typeid(*node) == typeid(TRectangleNode)) {
      list.push_back({static_cast<TRectangleNode*>(node), 0});
    } else if (typeid(*node) == typeid(TRoundRectangleNode)) {
      auto* round = static_cast<TRoundRectangleNode*>(node);
      list.push_back({round, round->CornerSize});
    } else {
      return false;
    }
  }
  return true;
}

// Whether the shape grown by Inset paints every pixel of a w x h surface:
// even its rectangle less a whole corner on every side holds the surface.
bool Covers(const RingShape& shape, int inset, int w, int h) {
  const TRect r = shape.Node->GrownCorners(inset);
  const int64_t c = std::max(shape.Corner, 0);
  return std::min(r.Left, r.Right) + c <= 0 && std::min(r.Top, r.Bottom) + c <= 0 &&
         std::max(r.Left, r.Right) - c >= w && std::max(r.Top, r.Bottom) - c >= h;
}

// The first ring worth painting: a later ring of some shape that covers the
// whole surface paints over every earlier one.
int FirstLiveRing(const std::vector<RingShape>& list, int rings, int w, int h) {
  int first = 1;
  for (const RingShape& shape : list) {
    const int width = shape.Node->Width;
    if (Covers(shape, 0, w, h)) return rings;
    if (width <= 0 || !Covers(shape, rings - 1, w, h)) continue;
    // Growing rings: the smallest covering inset, by bisection.
    int lo = 0, hi = rings - 1;
    while (hi - lo > 1) {
      int mid = lo + (hi - lo) / 2;
      (Covers(shape, mid, w, h) ? hi : lo) = mid;
    }
    first = std::max(first, rings - hi);
  }
  return first;
}

// Rings painted straight into 24-bit rows, row by row, with the bytes of
// painting every ring whole in turn: a pixel ends with the grey of the last
// ring that paints it, the lightest grey any ring of any shape gives it.
// Growing rings contain each other, so each row takes a shape's rings from the
// shape itself outwards, each only where the smaller ones left the row
// unpainted, until the row is covered.
void PaintRingBands(const std::vector<RingShape>& list, QImage& rows, int rings, int firstRing) {
  const int w = rows.width(), h = rows.height();
  uint8_t* first = rows.bits();
  const ptrdiff_t stride = rows.bytesPerLine();
  const bool several = list.size() > 1;
  ForRows(h, true, [&](int y) {
    uint8_t* row = first + y * stride;
    auto paint = [&](int x0, int x1, uint8_t grey) {
      x0 = std::max(x0, 0), x1 = std::min(x1, w);
      if (x0 >= x1) return;
      uint8_t* p = row + 3 * x0;
      const size_t n = static_cast<size_t>(x1 - x0) * 3;
      if (!several) std::memset(p, grey, n);
      else
        for (size_t i = 0; i < n; ++i) p[i] = std::max(p[i], grey);
    };
    auto span = [&](const RingShape& shape, int inset, int& x0, int& x1) {
      const TRect r = shape.Node->GrownCorners(inset);
      return ShapeRowSpan(r.Left, r.Top, r.Right, r.Bottom, shape.Corner, shape.Corner, y, x0, x1);
    };
    auto grey = [&](int inset) { return static_cast<uint8_t>(MulDiv(255, rings - inset, rings)); };
    const int lastInset = rings - firstRing;
    for (const RingShape& shape : list) {
      const TBoundingRectangle& node = *shape.Node;
      if (node.P1.X == node.P2.X || node.P1.Y == node.P2.Y) continue;  // no area at any inset
      int x0, x1;
      if (node.Width == 0) {
        // Every ring is the shape itself; the last one counts.
        if (span(shape, 0, x0, x1)) paint(x0, x1, grey(0));
        continue;
      }
      if (node.Width < 0) {
        // Shrinking rings may cross over and grow again: every ring in turn.
        for (int inset = lastInset; inset >= 0; --inset)
          if (span(shape, inset, x0, x1)) paint(x0, x1, grey(inset));
        continue;
      }
      // Rings that do not reach this row, or the surface across, yet are skipped.
      const int64_t top = std::min(node.P1.Y, node.P2.Y), bottom = std::max(node.P1.Y, node.P2.Y);
      const int64_t left = std::min(node.P1.X, node.P2.X), right = std::max(node.P1.X, node.P2.X);
      const int64_t need = std::max<int64_t>({0, top - y, y - bottom + 1, left - (w - 1), 1 - right});
      int inset = static_cast<int>(std::min<int64_t>(std::max<int64_t>(need / node.Width - 1, 0), lastInset + 1));
      int p0 = 0, p1 = 0;  // what the smaller rings painted of this row
      bool painted = false;
      for (; inset <= lastInset; ++inset) {
        if (!span(shape, inset, x0, x1)) continue;
        if (!painted) {
          paint(x0, x1, grey(inset));
          p0 = x0, p1 = x1, painted = true;
        } else {
          paint(x0, std::min(p0, x1), grey(inset));
          paint(std::max(p1, x0), x1, grey(inset));
          p0 = std::min(p0, x0), p1 = std::max(p1, x1);
        }
        if (p0 <= 0 && p1 >= w) break;
      }
    }
  });
}

void SmoothInPlace(QImage& image) {
  // Pixels already smoothed above and to the left feed the later ones.
  const int w = image.width(), h = image.height();
  uint8_t* first = image.bits();
  const ptrdiff_t stride = image.bytesPerLine();
  for (int y = 1; y < h - 1; ++y) {
    uint8_t* up = first + (y - 1) * stride;
    uint8_t* row = first + y * stride;
    uint8_t* down = first + (y + 1) * stride;
    for (int x = 1; x < w - 1; ++x)
      for (int c = 0; c < 3; ++c) {
        const int i = 3 * x + c;
        const int sum = up[i - 3] + up[i] + up[i + 3] + row[i - 3] + row[i] + row[i + 3] + down[i - 3] + down[i] +
                        down[i + 3];
        row[i] = static_cast<uint8_t>(sum / 9);
      }
  }
}

}  // namespace

void TFeathering::BuildFillLayer(TVectorGraphicsList& Shapes, TBitmap& Template, std::unique_ptr<TBitmap>& Layer,
                                 uint8_t FillKind, TColor Color, TGraphic* Picture) {
  Layer.reset();
  Layer = NewLike(Template);
  // A picture without pixels counts as none (tiling it would never end).
  if ((FillKind == 1 || FillKind == 2) && (!Picture || Picture->Empty() || Picture->Width() < 1 || Picture->Height() < 1))
    FillKind = 0;
  if (Layer->Empty()) return;
  TCanvas& canvas = Layer->Canvas();
  const int w = Layer->Width(), h = Layer->Height();
  if (FillKind == 0) {
    canvas.BrushStyle = bsSolid;
    canvas.BrushColor = ColorToQColor(Color);
    canvas.FillRect(TRect{0, 0, w, h});
  } else if (FillKind == 1) {
    const int pw = Picture->Width(), ph = Picture->Height();
    for (int y = 0; y < h; y += ph)
      for (int x = 0; x < w; x += pw) Picture->Draw(canvas, TRect{x, y, x + pw, y + ph});
  } else if (FillKind == 2) {
    Picture->Draw(canvas, TRect{0, 0, w, h});
  }
  Shapes.Draw(canvas);
  canvas.Flush();
}

void TFeathering::BuildFeatherMask(TVectorGraphicsList& Shapes, TBitmap& Template, std::unique_ptr<TBitmap>& Mask,
                                   int Rings, bool Smooth, bool Invert) {
  Mask.reset();
  Mask = NewLike(Template);
  if (Mask->Empty()) return;
  const int w = Mask->Width(), h = Mask->Height();
  std::vector<RingShape> known;
  const bool allKnown = KnownShapes(Shapes, known);
  const bool bands = allKnown && gRingBands.load();
  const int firstRing = bands && Rings > 0 ? FirstLiveRing(known, Rings, w, h) : 1;
  QImage rows;
  if (bands) {
    rows = NewPixelImage(w, h, QImage::Format_BGR888);  // black
    if (rows.isNull()) throw std::bad_alloc();
    if (Rings > 0) PaintRingBands(known, rows, Rings, firstRing);
  } else {
    // Ring after ring on the canvas, each in a pen and brush of its grey.
    TCanvas& canvas = Mask->Canvas();
    canvas.BrushStyle = bsSolid;
    canvas.BrushColor = Qt::black;
    canvas.FillRect(TRect{0, 0, w, h});
    for (int i = firstRing; i <= Rings; ++i) {
      const int grey = MulDiv(255, i, Rings);
      canvas.PenColor = canvas.BrushColor = QColor(grey, grey, grey);
      Shapes.DrawInset(canvas, Rings - i);
    }
    canvas.Flush();
    if (!Smooth && !Invert) return;
    rows = Mask->Handle().convertToFormat(QImage::Format_BGR888);
    Mask->Image = QImage();
  }
  if (Smooth) SmoothInPlace(rows);
  if (Invert) {
    uint8_t* first = rows.bits();
    const ptrdiff_t stride = rows.bytesPerLine();
    ForRows(h, true, [&](int y) {
      uint8_t* p = first + y * stride;
      for (int i = 0; i < 3 * w; ++i) p[i] = static_cast<uint8_t>(255 - p[i]);
    });
  }
  Store(*Mask, rows, &Template);
}

void TFeathering::CombineByMask(TBitmap& Image, TBitmap& Fill, TBitmap& Mask, TBitmap& Result) {
  // A 24-bit image that is also the result takes the mix in place (each
  // pixel depends on its own place only).
  const bool inPlace = &Result == &Image && Image.GetPixelFormat() == TPixelFormat::pf24bit && !Image.Empty();
  Output out;
  Rows image;
  if (inPlace) {
    Image.Handle();
    out.First = Image.Image.bits();
    out.Stride = Image.Image.bytesPerLine();
    image.First = out.First;
    image.Stride = out.Stride;
    image.Width = Image.Width();
    image.Height = Image.Height();
  } else {
    image = ReadRows(&Image);
    out = NewOutput(image.Width, image.Height);
  }
  const Rows fill = ReadRows(&Fill), mask = ReadRows(&Mask);
  ForRows(image.Height, true, [&](int y) {
    const uint8_t* ip = image.Row(y);
    uint8_t* o = out.Row(y);
    // Image is kept where the fill or the mask does not reach.
    const int reach = y < fill.Height && y < mask.Height ? std::min({image.Width, fill.Width, mask.Width}) : 0;
    const uint8_t* fp = reach ? fill.Row(y) : nullptr;
    const uint8_t* mp = reach ? mask.Row(y) : nullptr;
    for (int x = 0; x < reach; ++x, ip += 3, fp += 3, mp += 3, o += 3) {
      const int m = mp[2];
      if (m == 255) {
        o[0] = ip[0], o[1] = ip[1], o[2] = ip[2];
        continue;
      }
      for (int c = 0; c < 3; ++c) o[c] = static_cast<uint8_t>((m * ip[c] + (255 - m) * fp[c]) / 255);
    }
    if (reach < image.Width && o != ip) CopyPixels(o, ip, image.Width - reach);
  });
  if (inPlace) Result.Changed();
  else Store(Result, out.Image, &Image);
}

void TFeathering::FeatherShapes(TVectorGraphicsList& Shapes, TBitmap& Image, TBitmap* Result, TColor FillColor,
                                int Rings, bool Smooth, bool Invert) {
  if (!Result) return;
  // The layers only take the image's format and size, so the image itself
  // stands for its copy; the mix may write over it in place.
  std::unique_ptr<TBitmap> layer, mask;
  BuildFillLayer(Shapes, Image, layer, 0, FillColor, nullptr);
  BuildFeatherMask(Shapes, Image, mask, Rings, Smooth, Invert);
  CombineByMask(Image, *layer, *mask, *Result);
}

void TFeathering::ApplyColorMask(TBitmap& Image, TBitmap& MaskPicture, uint8_t Channel, TBitmap& Result) {
  const Rows image = ReadRows(&Image), mask = ReadRows(&MaskPicture);
  Output out = NewOutput(image.Width, image.Height);
  ForRows(image.Height, true, [&](int y) {
    const uint8_t* ip = image.Row(y);
    uint8_t* o = out.Row(y);
    // Image is kept where the mask picture does not reach.
    const int reach = y < mask.Height ? std::min(image.Width, mask.Width) : 0;
    const uint8_t* mp = reach ? mask.Row(y) : nullptr;
    for (int x = 0; x < reach; ++x, ip += 3, mp += 3, o += 3) {
      const int b = mp[0], g = mp[1], r = mp[2];
      // The grey copy: pixels with red 0 keep their colour.
      uint8_t grey[3] = {mp[0], mp[1], mp[2]};
      if (r != 0) grey[0] = grey[1] = grey[2] = static_cast<uint8_t>(std::min(255, (299 * r + 587 * g + 114 * b) / 1000));
      int d = 0;
      switch (Channel) {
        case 0: d = r - (b + g) / 2; break;
        case 1: d = g - (b + r) / 2; break;
        case 2: d = b - (r + g) / 2; break;
        default: break;
      }
      if (d <= 0) {
        o[0] = grey[0], o[1] = grey[1], o[2] = grey[2];
        continue;
      }
      for (int c = 0; c < 3; ++c) o[c] = static_cast<uint8_t>((d * ip[c] + (255 - d) * grey[c]) / 255);
    }
    if (reach < image.Width) CopyPixels(o, ip, image.Width - reach);
  });
  Store(Result, out.Image, &Image);
}

TDropShadowLayout TFeathering::DropShadowLayout(int ImageWidth, int ImageHeight, TFramingStyle FramingStyle,
                                                TShadowPosition Position, TWindDirection Direction, int Size) {
  TDropShadowLayout l;
  const bool outer = Position == spOuter;
  const bool corner = Direction >= wdNE && Direction <= wdNW;
  // Sizes far beyond any picture are pulled in so nothing below overflows.
  const int s = std::clamp(Size, -(1 << 24), 1 << 24);
  const int grow = corner ? s : 2 * s;
  const bool empty = ImageWidth < 1 || ImageHeight < 1;
  // A fitted picture that would have no pixels left: the picture as it is.
  if (outer && FramingStyle == frFit && (grow >= ImageWidth || grow >= ImageHeight)) {
    l.Copy = true;
    l.Width = l.PictureWidth = std::max(ImageWidth, 0);
    l.Height = l.PictureHeight = std::max(ImageHeight, 0);
    return l;
  }
  auto area = [](int64_t w, int64_t h, int& W, int& H) {
    const bool some = w > 0 && h > 0 && w <= INT32_MAX && h <= INT32_MAX;
    W = some ? static_cast<int>(w) : 0;
    H = some ? static_cast<int>(h) : 0;
  };
  area(empty ? 0 : ImageWidth, empty ? 0 : ImageHeight, l.Width, l.Height);
  area(empty ? 0 : ImageWidth, empty ? 0 : ImageHeight, l.PictureWidth, l.PictureHeight);
  if (outer && FramingStyle == frFit && !empty)
    area(static_cast<int64_t>(ImageWidth) - grow, static_cast<int64_t>(ImageHeight) - grow, l.PictureWidth,
         l.PictureHeight);
  else if (outer)
    area(static_cast<int64_t>(std::max(ImageWidth, 0)) + grow, static_cast<int64_t>(std::max(ImageHeight, 0)) + grow,
         l.Width, l.Height);
  const int W = l.Width, H = l.Height, W2 = l.PictureWidth, H2 = l.PictureHeight;
  if (outer) {
    l.P1 = Point(s, s);
    l.P2 = corner ? Point(W2, H2) : Point(W - s, H - s);
  } else {
    switch (Direction) {
      case wdCenter: l.P1 = Point(s, s), l.P2 = Point(W - s, H - s); break;
      case wdN: l.P1 = Point(0, 0), l.P2 = Point(W, H - s); break;
      case wdE: l.P1 = Point(s, 0), l.P2 = Point(W, H); break;
      case wdS: l.P1 = Point(0, s), l.P2 = Point(W, H); break;
      case wdW: l.P1 = Point(0, 0), l.P2 = Point(W - s, H); break;
      case wdNE: l.P1 = Point(s, 0), l.P2 = Point(W, H - s); break;
      case wdSE: l.P1 = Point(s, s), l.P2 = Point(W, H); break;
      case wdSW: l.P1 = Point(0, s), l.P2 = Point(W - s, H); break;
      case wdNW: l.P1 = Point(0, 0), l.P2 = Point(W - s, H - s); break;
    }
  }
  l.Rounded = corner;
  if (corner) l.CornerSize = static_cast<int>(std::min<int64_t>(s, Round((W2 + static_cast<int64_t>(H2)) / 2.0 * 0.05)));
  if (outer) {
    switch (Direction) {
      case wdCenter: l.PictureAt = Point(s, s); break;
      case wdN: l.PictureAt = Point(s, 2 * s); break;
      case wdE: l.PictureAt = Point(0, s); break;
      case wdS: l.PictureAt = Point(s, 0); break;
      case wdW: l.PictureAt = Point(2 * s, s); break;
      case wdNE: l.PictureAt = Point(0, s); break;
      case wdSE: l.PictureAt = Point(0, 0); break;
      case wdSW: l.PictureAt = Point(s, 0); break;
      case wdNW: l.PictureAt = Point(s, s); break;
    }
  }
  return l;
}

void TFeathering::AddDropShadow(TBitmap& Image, TBitmap* Result, TFramingStyle FramingStyle, TShadowPosition Position,
                                TWindDirection Direction, TColor ShadowColor, TColor BackColor, int Size) {
  if (!Result) return;
  const bool outer = Position == spOuter;
  const TColor first = outer ? ShadowColor : BackColor, second = outer ? BackColor : ShadowColor;
  const TDropShadowLayout l = DropShadowLayout(Image.Width(), Image.Height(), FramingStyle, Position, Direction, Size);
  if (l.Copy) {
    Result->Assign(&Image);
    return;
  }

  // The picture as it is drawn on the result: a resized copy, or a copy when
  // the result is the image itself, else the image's own rows.
  const bool resize = !Image.Empty() && (l.PictureWidth != Image.Width() || l.PictureHeight != Image.Height());
  TDibGraphic work;
  Rows picture;
  if (resize || Result == &Image) {
    if (!Image.Empty()) work.Assign(&Image);
    if (resize) {
      TResizeTransform transform;
      transform.Width = l.PictureWidth;
      transform.Height = l.PictureHeight;
      transform.Apply(&work);
    }
    picture = ReadRows(&work);
  } else {
    picture = ReadRows(&Image);
  }
  // Filled with the first colour; the brush keeps it, so the area the result
  // grows by takes it too: the whole result, grown or not, is that colour.
  Result->Handle();
  TCanvas& canvas = Result->Canvas();
  canvas.BrushStyle = bsSolid;
  canvas.BrushColor = ColorToQColor(first);
  Result->SetPixelFormat(TPixelFormat::pf24bit);
  Result->SetSize(l.Width, l.Height);
  if (!Result->Empty()) {
    canvas.FillRect(TRect{0, 0, Result->Width(), Result->Height()});
    canvas.Flush();
  }

  const TColor penColour = 0xFFFFFF - RgbOf(first);
  std::unique_ptr<TBoundingRectangle> shape;
  if (l.Rounded) {
    auto round = std::make_unique<TRoundRectangleNode>(penColour, psSolid, 1, l.P1, l.P2);
    round->CornerSize = l.CornerSize;
    shape = std::move(round);
  } else {
    shape = std::make_unique<TRectangleNode>(penColour, psSolid, 1, l.P1, l.P2);
  }
  TVectorGraphicsList list;
  list.Add(shape.get());
  const int rings = std::clamp(Size, -(1 << 24), 1 << 24);
  if (outer) {
    FeatherShapes(list, *Result, Result, second, rings, false, false);
    DrawRows(*Result, picture, l.PictureAt.X, l.PictureAt.Y);
  } else {
    DrawRows(*Result, picture, 0, 0);
    FeatherShapes(list, *Result, Result, second, rings, false, false);
  }
}

}  // namespace trovisk
