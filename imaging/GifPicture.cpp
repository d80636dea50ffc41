/*
 * Turns true-colour or indexed pictures into GIF files and loads one frame of a GIF as an indexed
 * picture. A true-colour picture is reduced to at most 236 colours by cutting boxes of the colour
 * cube; these join 20 fixed colours, and each pixel takes its nearest entry. Indexed pictures hand
 * over their own palette and indices. Loading places the chosen frame on a canvas of the full GIF
 * size and records its transparent index, which a later save passes back to the encoder.
 */
#include "imaging/GifPicture.h"

#include <algorithm>
#include <istream>
#include <iterator>
#include <numeric>
#include <ostream>
#include <string>

#include "imaging/ImageLibraryGraphics.h"
#include "imaging/RasterImage.h"
#include "platform/GifImage.h"

namespace trovisk {

namespace {

uint32_t Red(uint32_t c) { return c >> 16 & 0xFF; }
uint32_t Green(uint32_t c) { return c >> 8 & 0xFF; }
uint32_t Blue(uint32_t c) { return c & 0xFF; }
uint32_t Channel(uint32_t c, int Axis) { return c >> (16 - 8 * Axis) & 0xFF; }

// Rows hold three bytes per pixel in the order blue, green, red.
uint32_t PixelAt(const uint8_t* Row, int X) { return PackRgb(Row[3 * X + 2], Row[3 * X + 1], Row[3 * X]); }

void RequireTrueColor(const TDibGraphic& Graphic) {
  if (Graphic.IsEmpty() || Graphic.ImageFormat != ifTrueColor)
    throw ERiduruzoError("A true-colour picture is needed here");
}

struct TColorCount {
  uint32_t Color;
  uint64_t Count;
};

// One box of the colour cube: a run of the colour list.
struct TBox {
  size_t Begin, End;
  uint64_t Pixels = 0;
  uint32_t Low[3] = {255, 255, 255}, High[3] = {0, 0, 0};

  // Must run after each change of Begin or End, since the priority and the final mean rely on
  // these values.
  void Measure(const std::vector<TColorCount>& Colors) {
    Pixels = 0;
    for (int a = 0; a < 3; ++a) Low[a] = 255, High[a] = 0;
    for (size_t i = Begin; i < End; ++i) {
      Pixels += Colors[i].Count;
      for (int a = 0; a < 3; ++a) {
        const uint32_t v = Channel(Colors[i].Color, a);
        Low[a] = std::min(Low[a], v);
        High[a] = std::max(High[a], v);
      }
    }
  }
  int LongestAxis() const {
    int axis = 0;
    for (int a = 1; a < 3; ++a)
      if (High[a] - Low[a] > High[axis] - Low[axis]) axis = a;
    return axis;
  }
  // Two or more different colours give a side of at least 1, so a priority of -1 marks only boxes
  // that cannot be cut.
  uint32_t Side() const { return High[LongestAxis()] - Low[LongestAxis()]; }
  // Boxes with many pixels over a wide range are cut first.
  double Priority() const { return End - Begin < 2 ? -1.0 : static_cast<double>(Pixels) * Side(); }
};

// Squared distance between two colours.
uint32_t Distance(uint32_t A, uint32_t B) {
  const int dr = static_cast<int>(Red(A)) - static_cast<int>(Red(B));
  const int dg = static_cast<int>(Green(A)) - static_cast<int>(Green(B));
  const int db = static_cast<int>(Blue(A)) - static_cast<int>(Blue(B));
  return static_cast<uint32_t>(dr * dr + dg * dg + db * db);
}

// The nearest palette entry of any colour, found among the few entries that
// can be nearest for some colour of the cell of the cube it falls in (cells
// of 16 values per channel, their candidate lists built when first needed).
class TNearestColor {
public:
  // Keeps a reference, so the palette must outlive this object and stay unchanged. It needs 1 to
  // 256 entries, because indices are stored as bytes.
  explicit TNearestColor(const std::vector<uint32_t>& Palette) : palette_(Palette), cells_(kCells * kCells * kCells) {}

  uint8_t Find(uint32_t Color) {
    if (Color == lastColor_ && haveLast_) return lastIndex_;
    // Colour 0x102030 has red 16 / 16 = 1, green 2 and blue 3, hence cell (1 * 16 + 2) * 16 + 3 =
    // 291.
    const size_t cell = (Red(Color) / kSide * kCells + Green(Color) / kSide) * kCells + Blue(Color) / kSide;
    std::vector<uint8_t>& candidates = cells_[cell];
    // An empty list means not filled yet: Fill adds at least the entry that set the bound.
    if (candidates.empty()) Fill(cell, candidates);
    uint8_t best = candidates.front();
    uint32_t bestDistance = Distance(Color, palette_[best]);
    // Candidates are in palette order and only a smaller distance replaces the best, so ties go to
    // the lowest index.
    for (size_t i = 1; i < candidates.size() && bestDistance > 0; ++i) {
      const uint32_t d = Distance(Color, palette_[candidates[i]]);
      if (d < bestDistance) bestDistance = d, best = candidates[i];
    }
    lastColor_ = Color, lastIndex_ = best, haveLast_ = true;
    return best;
  }

private:
  static constexpr uint32_t kSide = 16, kCells = 256 / kSide;

  void Fill(size_t Cell, std::vector<uint8_t>& Candidates) const {
    const uint32_t low[3] = {static_cast<uint32_t>(Cell / (kCells * kCells)) * kSide,
                             static_cast<uint32_t>(Cell / kCells % kCells) * kSide,
                             static_cast<uint32_t>(Cell % kCells) * kSide};
    std::vector<uint32_t> nearest(palette_.size()), farthest(palette_.size());
    uint32_t bound = UINT32_MAX;
    for (size_t i = 0; i < palette_.size(); ++i) {
      uint32_t lo = 0, hi = 0;
      for (int a = 0; a < 3; ++a) {
        const int v = static_cast<int>(Channel(palette_[i], a));
        const int from = static_cast<int>(low[a]), to = static_cast<int>(low[a] + kSide - 1);
        // Gaps from the entry to the closest and to the remotest value of the cell. For a cell
        // spanning 16 to 31, an entry at 40 gives 9 and 24, one at 20 gives 0 and 11.
        const int inside = v < from ? from - v : (v > to ? v - to : 0);
        const int outside = std::max(v - from, to - v);
        lo += static_cast<uint32_t>(inside * inside);
        hi += static_cast<uint32_t>(outside * outside);
      }
      nearest[i] = lo;
      farthest[i] = hi;
      bound = std::min(bound, hi);
    }
    // An entry farther from every colour of the cell than the bound is never nearest.
    for (size_t i = 0; i < palette_.size(); ++i)
      if (nearest[i] <= bound) Candidates.push_back(static_cast<uint8_t>(i));
  }

  const std::vector<uint32_t>& palette_;
  std::vector<std::vector<uint8_t>> cells_;
  uint32_t lastColor_ = 0;
  uint8_t lastIndex_ = 0;
  bool haveLast_ = false;
};

}  // namespace

// Order matters: SystemPaletteFor puts the first ten at the start of the palette and the last ten
// at its end.
const std::array<uint32_t, 20>& StaticSystemColors() {
  static const std::array<uint32_t, 20> colors = {
      0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0,
      0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  return colors;
}

// Median cut: starts with one box of all colours and cuts the box of highest priority until Count
// boxes exist or none can be cut. Returns at most Count colours in ascending order; a picture with
// no more than Count different colours gets them back exactly.
std::vector<uint32_t> QuantizeColors(const TDibGraphic& Graphic, int Count) {
  RequireTrueColor(Graphic);
  if (Count <= 0) return {};
  // The picture's different colours with their pixel counts.
  std::vector<uint32_t> pixels;
  pixels.reserve(static_cast<size_t>(Graphic.Width()) * static_cast<size_t>(Graphic.Height()));
  for (int y = 0; y < Graphic.Height(); ++y) {
    const uint8_t* row = Graphic.GetScanline(y);
    for (int x = 0; x < Graphic.Width(); ++x) pixels.push_back(PixelAt(row, x));
  }
  std::sort(pixels.begin(), pixels.end());
  std::vector<TColorCount> colors;
  for (size_t i = 0; i < pixels.size();) {
    size_t j = i;
    while (j < pixels.size() && pixels[j] == pixels[i]) ++j;
    colors.push_back({pixels[i], j - i});
    i = j;
  }
  pixels = {};

  std::vector<TBox> boxes{TBox{0, colors.size()}};
  boxes.front().Measure(colors);
  while (static_cast<int>(boxes.size()) < Count) {
    auto widest = std::max_element(boxes.begin(), boxes.end(),
                                   [](const TBox& a, const TBox& b) { return a.Priority() < b.Priority(); });
    if (widest->Priority() < 0) break;  // every box holds one colour
    TBox& box = *widest;
    const int axis = box.LongestAxis();
    // Only this box's run is reordered, so the ranges of the other boxes stay valid.
    std::sort(colors.begin() + static_cast<std::ptrdiff_t>(box.Begin), colors.begin() + static_cast<std::ptrdiff_t>(box.End),
              [axis](const TColorCount& a, const TColorCount& b) {
                return Channel(a.Color, axis) < Channel(b.Color, axis) ||
                       (Channel(a.Color, axis) == Channel(b.Color, axis) && a.Color < b.Color);
              });
    // The cut falls where half the box's pixels lie below it, never leaving a half empty.
    uint64_t below = 0;
    // With counts 1, 5 and 2, half of 8 is reached after the second colour (2 * 6 >= 8), leaving
    // two colours below the cut and one above.
    size_t cut = box.Begin + 1;
    for (size_t i = box.Begin; i + 1 < box.End; ++i) {
      below += colors[i].Count;
      cut = i + 1;
      if (2 * below >= box.Pixels) break;
    }
    TBox upper{cut, box.End};
    // box refers into boxes, so it is finished before push_back, which may move the elements and
    // invalidate it.
    box.End = cut;
    box.Measure(colors);
    upper.Measure(colors);
    boxes.push_back(upper);
  }

  std::vector<uint32_t> result;
  result.reserve(boxes.size());
  for (const TBox& box : boxes) {
    uint64_t sum[3] = {0, 0, 0};
    for (size_t i = box.Begin; i < box.End; ++i)
      for (int a = 0; a < 3; ++a) sum[a] += Channel(colors[i].Color, a) * colors[i].Count;
    uint32_t mean[3];
    // Adding half the divisor rounds to nearest: values 10 and 13, one pixel each, give (23 + 1) /
    // 2 = 12. Pixels is not zero, since each box holds a colour.
    for (int a = 0; a < 3; ++a) mean[a] = static_cast<uint32_t>((sum[a] + box.Pixels / 2) / box.Pixels);
    result.push_back(PackRgb(static_cast<uint8_t>(mean[0]), static_cast<uint8_t>(mean[1]), static_cast<uint8_t>(mean[2])));
  }
  std::sort(result.begin(), result.end());
  return result;
}

// Slots 0 to 9 and 246 to 255 take the fixed colours, and the 236 slots between them the
// picture's. Slots left over when fewer colours are chosen stay black.
std::vector<uint32_t> SystemPaletteFor(const TDibGraphic& Graphic) {
  const std::array<uint32_t, 20>& fixed = StaticSystemColors();
  std::vector<uint32_t> palette(256, 0);
  std::copy(fixed.begin(), fixed.begin() + 10, palette.begin());
  std::copy(fixed.begin() + 10, fixed.end(), palette.begin() + 246);
  const std::vector<uint32_t> chosen = QuantizeColors(Graphic, 236);
  std::copy(chosen.begin(), chosen.end(), palette.begin() + 10);
  return palette;
}

std::vector<uint8_t> MapToNearestColors(const TDibGraphic& Graphic, const std::vector<uint32_t>& Palette) {
  RequireTrueColor(Graphic);
  if (Palette.empty() || Palette.size() > 256) throw ERiduruzoError("A palette of 1 to 256 colours is needed here");
  TNearestColor nearest(Palette);
  std::vector<uint8_t> indices;
  indices.reserve(static_cast<size_t>(Graphic.Width()) * static_cast<size_t>(Graphic.Height()));
  for (int y = 0; y < Graphic.Height(); ++y) {
    const uint8_t* row = Graphic.GetScanline(y);
    for (int x = 0; x < Graphic.Width(); ++x) indices.push_back(nearest.Find(PixelAt(row, x)));
  }
  return indices;
}

// TransparentIndex is used only for indexed pictures, because a true-colour picture gets a new
// palette here, to which a caller's index does not refer. An index outside the palette is ignored.
std::vector<uint8_t> EncodeGifPicture(const TDibGraphic& Graphic, int TransparentIndex) {
  if (Graphic.IsEmpty()) throw ERiduruzoError("There is no picture to save");
  TGifPicture gif;
  gif.Width = Graphic.Width();
  gif.Height = Graphic.Height();
  if (Graphic.ImageFormat == ifTrueColor) {
    gif.Palette = SystemPaletteFor(Graphic);
    gif.Indices = MapToNearestColors(Graphic, gif.Palette);
  } else {
    const TLogPalette& palette = *Graphic.GetLogPalette();
    const int entries = 1 << ImageFormatBitCount(Graphic.ImageFormat);
    for (int i = 0; i < entries; ++i) {
      const TPaletteEntry& e = palette.palPalEntry[i];
      gif.Palette.push_back(PackRgb(e.peRed, e.peGreen, e.peBlue));
    }
    gif.Indices.reserve(static_cast<size_t>(gif.Width) * static_cast<size_t>(gif.Height));
    for (int y = 0; y < gif.Height; ++y)
      for (int x = 0; x < gif.Width; ++x) gif.Indices.push_back(Graphic.GetPixelIndex(x, y));
    if (TransparentIndex >= 0 && TransparentIndex < entries) gif.TransparentIndex = TransparentIndex;
  }
  OptimizeGifColorMap(gif);
  return EncodeGif(gif);
}

// ---- TGIFImage ----

namespace {

std::string ReadRest(std::istream& Stream) {
  return std::string(std::istreambuf_iterator<char>(Stream), std::istreambuf_iterator<char>());
}

// Guarantees at least one frame, which LoadImage needs for its fallback to Frames[0]. The error
// thrown inside the try is converted to ERiduruzoError like those of the parser.
TGifImage ReadGifBytes(const std::string& Bytes) {
  try {
    TGifImage gif = ReadGif(std::span(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size()),
                            RasterImage::kMaxPixels);
    if (gif.Frames.empty() || gif.Width < 1 || gif.Height < 1) throw EGifError("GIF: the file holds no picture");
    return gif;
  } catch (const EGifError& e) {
    throw ERiduruzoError(e.what());
  }
}

// The palette entry nearest Color, appended while there is room.
uint8_t EntryFor(std::vector<uint32_t>& Palette, uint32_t Color) {
  // An exact match comes first, then a new entry, so the caller's palette may grow. Only a full
  // table falls back to the nearest colour, as a further index would not fit a byte.
  const auto found = std::find(Palette.begin(), Palette.end(), Color);
  if (found != Palette.end()) return static_cast<uint8_t>(found - Palette.begin());
  if (Palette.size() < 256) {
    Palette.push_back(Color);
    return static_cast<uint8_t>(Palette.size() - 1);
  }
  size_t best = 0;
  for (size_t i = 1; i < Palette.size(); ++i)
    if (Distance(Color, Palette[i]) < Distance(Color, Palette[best])) best = i;
  return static_cast<uint8_t>(best);
}

}  // namespace

// Leaves the stream where it was. clear() must precede seekg, because a short read sets failbit
// and seekg does not move a failed stream.
bool TGIFImage::IsValidSignature(std::istream& Stream) {
  char head[6] = {};
  const std::streampos start = Stream.tellg();
  Stream.read(head, 6);
  const bool ok = Stream.gcount() == 6 && (std::string(head, 6) == "GIF87a" || std::string(head, 6) == "GIF89a");
  Stream.clear();
  Stream.seekg(start);
  return ok;
}

// Parses the whole rest of the stream to count frames. The position is restored first, so it is
// back in place even when ReadGifBytes throws.
int TGIFImage::GetImageCount(std::istream& Stream) {
  const std::streampos start = Stream.tellg();
  const std::string bytes = ReadRest(Stream);
  Stream.clear();
  Stream.seekg(start);
  return static_cast<int>(ReadGifBytes(bytes).Frames.size());
}

// Index counts from 1; a value out of range, such as 0, selects the first frame. The frame is
// drawn alone, without the ones before it.
void TGIFImage::LoadImage(std::istream& Stream, int Index) {
  if (OnProgress) OnProgress(this, 0);
  const TGifImage gif = ReadGifBytes(ReadRest(Stream));
  const size_t n = Index >= 1 && static_cast<size_t>(Index) <= gif.Frames.size() ? static_cast<size_t>(Index) - 1 : 0;
  const TGifFrame& frame = gif.Frames[n];
  std::vector<uint32_t> palette = frame.Palette;
  if (palette.empty()) palette = {0x000000, 0xFFFFFF};
  const int transparent = frame.TransparentIndex >= 0 && frame.TransparentIndex < 256 ? frame.TransparentIndex : -1;
  // Where the frame does not reach: transparent when the frame has transparency, else the background.
  const uint8_t outside = transparent >= 0 ? static_cast<uint8_t>(transparent) : EntryFor(palette, gif.BackgroundColor());
  RasterImage raster;
  raster.Allocate(gif.Width, gif.Height, RasterKind::Indexed);
  std::fill(raster.pixels.begin(), raster.pixels.end(), outside);
  // Includes the transparent index, so that the palette lookup for CustomTransparentColor stays in
  // range. A pixel value of 9 with a 4-colour table makes the table grow to 10.
  int highest = std::max<int>(outside, transparent);
  for (int y = 0; y < frame.Height; ++y) {
    const int sy = frame.Top + y;
    if (sy < 0 || sy >= gif.Height) continue;
    const uint8_t* src = frame.Indices.data() + static_cast<size_t>(y) * static_cast<size_t>(frame.Width);
    uint8_t* row = raster.Row(sy);
    for (int x = 0; x < frame.Width; ++x) {
      // Parts beyond the canvas are dropped: with canvas width 10, Left 8 and frame width 4, only
      // columns 8 and 9 are drawn.
      const int sx = frame.Left + x;
      if (sx < 0 || sx >= gif.Width) continue;
      row[sx] = src[x];
      highest = std::max<int>(highest, src[x]);
    }
  }
  // Indices past the table show black, as other readers do.
  if (static_cast<size_t>(highest) >= palette.size()) palette.resize(static_cast<size_t>(highest) + 1, 0x000000);
  for (uint32_t c : palette)
    raster.palette.push_back({static_cast<uint8_t>(Red(c)), static_cast<uint8_t>(Green(c)), static_cast<uint8_t>(Blue(c))});
  try {
    RasterToDib(raster, *this);
  } catch (const EImageFormatError& e) {
    throw ERiduruzoError(e.what());
  }
  // Set after RasterToDib returns, so a picture it rejects does not bring in its frame count and
  // transparency.
  frameCount_ = static_cast<int>(gif.Frames.size());
  transparentIndex_ = transparent;
  Transparent = transparent >= 0;
  if (Transparent) {
    TransparentPixel = 4;
    CustomTransparentColor = palette[static_cast<size_t>(transparent)];
  }
  Changed();
  if (OnProgress) OnProgress(this, 100);
}

// The stored index is passed only while Transparent is set; clearing that flag saves without a
// transparent index.
void TGIFImage::SaveToStream(std::ostream& Stream) {
  const std::vector<uint8_t> bytes = EncodeGifPicture(*this, Transparent ? transparentIndex_ : -1);
  Stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!Stream) throw std::runtime_error("Cannot write the picture");
}

// Another TGIFImage passes on its frame count and transparency; other sources reset frameCount_
// and transparentIndex_ to -1. Transparent is then cleared only if this picture had a transparent
// index before, so a flag set without one is not touched here.
void TGIFImage::Assign(const TObject* Source) {
  const bool wasTransparent = transparentIndex_ >= 0;
  TDibGraphic::Assign(Source);
  if (Source == this) return;
  if (const auto* gif = dynamic_cast<const TGIFImage*>(Source)) {
    frameCount_ = gif->frameCount_;
    transparentIndex_ = gif->transparentIndex_;
    Transparent = gif->Transparent;
    TransparentPixel = gif->TransparentPixel;
    CustomTransparentColor = gif->CustomTransparentColor;
    return;
  }
  frameCount_ = -1;
  transparentIndex_ = -1;
  if (wasTransparent) Transparent = false;
}

}  // namespace trovisk
