/*
 * Keeps a picture as a Windows-style DIB in memory and moves it between files, Qt images, packed
 * DIBs, the clipboard and canvases. The loading paths here lead to NewImage, which sets up header,
 * pixel block, palette, nearest-colour converter and canvas together, and then the rows are copied
 * in. Pixel access goes through a reader and writer chosen by format, and drawing on the canvas
 * must be flushed before Bits is read. Several graphics can hold one pixel block until Unshare
 * separates them. On palette screens a worker thread derives a palette from a true-colour picture,
 * and PaletteLock guards the palette handle it hands over.
 */
#include "imaging/EnDiGrph.h"
#include "imaging/EnDiGrphRegistry.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <map>
#include <ostream>
#include <sstream>

#include "foundation/CheckedMath.h"
#include "foundation/Round.h"
#include "imaging/RasterImage.h"
#include "platform/PixelMemory.h"

namespace trovisk {

namespace {

// An inch is 0.0254 m, so one dot per inch is 1 / 0.0254 dots per metre; 96 dpi gives 3779.53,
// stored as 3780.
constexpr double kPixelsPerMeterPerDpi = 39.370078740157480317;

// 6-bit VGA component widened to 8 bits.
uint8_t Widen(int v) { return static_cast<uint8_t>(4 * v + v / 16); }

// The palettes a picture gets when its creator supplies none. They are computed once in the
// constructor and afterwards only read through Palettes().
struct DefaultPalettes {
  TLogPalette blackWhite, gray16, gray256, color16, color256;

  DefaultPalettes() {
    auto set = [](TLogPalette& p, int i, uint8_t r, uint8_t g, uint8_t b) {
      p.palPalEntry[i].peRed = r;
      p.palPalEntry[i].peGreen = g;
      p.palPalEntry[i].peBlue = b;
      p.palPalEntry[i].peFlags = 0;
    };
    for (TLogPalette* p : {&blackWhite, &gray16, &gray256, &color16, &color256}) {
      *p = TLogPalette{};
      p->palVersion = 0x300;
    }
    // Entry 0 needs no call: the palette was zeroed above, so it is already black.
    blackWhite.palNumEntries = 2;
    set(blackWhite, 1, 255, 255, 255);
    gray16.palNumEntries = 16;
    // Steps of 17 spread 16 levels evenly over the byte range, as 15 x 17 = 255.
    for (int i = 0; i < 16; ++i) set(gray16, i, 17 * i, 17 * i, 17 * i);
    gray256.palNumEntries = 256;
    for (int i = 0; i < 256; ++i) set(gray256, i, i, i, i);

    static const uint8_t ega[16][3] = {{0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
                                       {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
                                       {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
                                       {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255}};
    color16.palNumEntries = 16;
    color256.palNumEntries = 256;
    // The same sixteen colours open both palettes, so an index below 16 means the same colour in
    // either.
    for (int i = 0; i < 16; ++i) {
      set(color16, i, ega[i][0], ega[i][1], ega[i][2]);
      set(color256, i, ega[i][0], ega[i][1], ega[i][2]);
    }
    static const int ramp[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    // The ramp holds 6-bit levels, and Widen maps both ends exactly: 0 gives 0 and 63 gives 252 +
    // 3 = 255.
    for (int i = 0; i < 16; ++i) set(color256, 16 + i, Widen(ramp[i]), Widen(ramp[i]), Widen(ramp[i]));
    // Nine rings of 24 hues: three intensities (high value H) times three
    // saturations (low value L and the three steps between L and H).
    static const int rings[9][5] = {
        {63, 0, 16, 31, 47},  {63, 31, 39, 47, 55}, {63, 45, 49, 54, 58},
        {28, 0, 7, 14, 21},   {28, 14, 17, 21, 24}, {28, 20, 22, 24, 26},
        {16, 0, 4, 8, 12},    {16, 8, 10, 12, 14},  {16, 11, 12, 13, 15}};
    // The rings follow the 16 fixed colours and the 16 greys. They fill 9 x 6 x 4 = 216 entries,
    // so index ends at 248, where the black tail below begins.
    int index = 32;
    for (const auto& ring : rings) {
      int H = ring[0], L = ring[1];
      // Each phase moves one channel in four steps and stops one short of the end value, which the
      // next phase supplies, so no hue is repeated at the joints. In the first ring phase 0 raises
      // red through 0, 16, 31, 47 and phase 1 starts with red at 63 while blue falls through 63,
      // 47, 31, 16.
      int rise[4] = {L, ring[2], ring[3], ring[4]};
      int fall[4] = {H, ring[4], ring[3], ring[2]};
      for (int phase = 0; phase < 6; ++phase) {
        for (int s = 0; s < 4; ++s) {
          int r = 0, g = 0, b = 0;
          switch (phase) {
            case 0: r = rise[s], g = L, b = H; break;
            case 1: r = H, g = L, b = fall[s]; break;
            case 2: r = H, g = rise[s], b = L; break;
            case 3: r = fall[s], g = H, b = L; break;
            case 4: r = L, g = H, b = rise[s]; break;
            default: r = L, g = fall[s], b = H; break;
          }
          set(color256, index++, Widen(r), Widen(g), Widen(b));
        }
      }
    }
    // The three single entries set after this loop replace colours computed above, so they must
    // stay behind the loops that fill the ramp and the rings.
    for (int i = 248; i < 256; ++i) set(color256, i, 0, 0, 0);
    set(color256, 30, 227, 179, 179);
    set(color256, 85, 223, 182, 235);
    set(color256, 96, 182, 223, 182);
  }
};

// A function-local static is built on the first call, once even if several threads arrive
// together, so references handed out by DefaultPalette stay valid while the program runs.
const DefaultPalettes& Palettes() {
  static const DefaultPalettes palettes;
  return palettes;
}

[[noreturn]] void RaiseOutOfResources() { throw std::runtime_error("Out of resources"); }

// Index is not compared with palNumEntries. NewImage clears the whole table before filling it, so
// an index past the used entries reads as black there.
uint32_t EntryColor(const TLogPalette& p, int index) {
  const TPaletteEntry& e = p.palPalEntry[index];
  return PackRgb(e.peRed, e.peGreen, e.peBlue);
}

// Per-format pixel readers and writers.
uint32_t Read1(const TDibGraphic* g, int x, int y) {
  // The leftmost pixel sits in the highest bit: x = 10 is in byte 1, shifted right by 7 - 2 = 5.
  return EntryColor(g->LogPalette, (g->GetScanline(y)[x >> 3] >> (7 - (x & 7))) & 1);
}
uint32_t Read4(const TDibGraphic* g, int x, int y) {
  uint8_t b = g->GetScanline(y)[x >> 1];
  // Two pixels share a byte, with the even x in the high half.
  return EntryColor(g->LogPalette, (x & 1) ? (b & 0x0F) : (b >> 4));
}
uint32_t Read8(const TDibGraphic* g, int x, int y) { return EntryColor(g->LogPalette, g->GetScanline(y)[x]); }
uint32_t Read24(const TDibGraphic* g, int x, int y) {
  const uint8_t* p = g->GetScanline(y) + 3 * x;
  // The bytes lie in memory as blue, green, red, while the packed colour has red in bits 16 to 23,
  // hence the reversed order.
  return PackRgb(p[2], p[1], p[0]);
}
// Serves the palette formats of every depth, because SetPixelIndex itself switches on the format.
// It needs PaletteConverter, which NewImage and ShareImage create for those formats.
void Write1(TDibGraphic* g, int x, int y, uint32_t c) { g->SetPixelIndex(x, y, static_cast<uint8_t>(g->PaletteConverter->FindNearest(c))); }
void Write24(TDibGraphic* g, int x, int y, uint32_t c) {
  uint8_t* p = g->GetScanline(y) + 3 * x;
  p[0] = static_cast<uint8_t>(c);
  p[1] = static_cast<uint8_t>(c >> 8);
  p[2] = static_cast<uint8_t>(c >> 16);
}

struct DibHeaderView {
  TBitmapInfoHeader h;
  size_t headerSize;
};

// Checks that the fixed 40-byte part is present and that the size the header claims for itself
// lies within the data. Longer headers are accepted; only their first 40 bytes are read, and
// headerSize tells the callers where the header ends.
DibHeaderView ReadHeader(const std::vector<uint8_t>& dib) {
  if (dib.size() < sizeof(TBitmapInfoHeader)) throw ERiduruzoError("Invalid HDIB");
  DibHeaderView v{};
  std::memcpy(&v.h, dib.data(), sizeof(TBitmapInfoHeader));
  if (v.h.biSize < 40 || v.h.biSize > dib.size()) throw ERiduruzoError("Invalid HDIB");
  v.headerSize = v.h.biSize;
  return v;
}

// A count of 0 stands for the full table at 8 bits or fewer, so 4 bits give 16. A count given in
// the header is returned unchecked, and the callers must test it against the data.
uint32_t DibColors(const TBitmapInfoHeader& h) {
  if (h.biClrUsed != 0) return h.biClrUsed;
  if (h.biBitCount <= 8) return 1u << h.biBitCount;
  return 0;
}

}  // namespace

// Formats

int ImageFormatBitCount(TImageFormat Format) {
  switch (Format) {
    case ifBlackWhite: return 1;
    case ifGray16:
    case ifColor16: return 4;
    case ifGray256:
    case ifColor256: return 8;
    case ifTrueColor: return 24;
  }
  // Reached only by a value outside the enumeration, such as a bad cast.
  throw ERiduruzoError("Internal error: Invalid image format");
}

std::string ImageFormatToText(TImageFormat Format) {
  switch (Format) {
    case ifBlackWhite: return "Black and white";
    case ifGray16: return "16 shades of gray";
    case ifGray256: return "256 shades of gray";
    case ifColor16: return "16 color";
    case ifColor256: return "256 color";
    case ifTrueColor: return "True color";
  }
  return "";
}

// Grey and colour formats share a bit count, so the colour one is returned for 4 and 8 bits.
// LoadDibFromDIBHandle switches to grey afterwards when the palette allows it.
TImageFormat BitCountToImageFormat(int BitCount) {
  switch (BitCount) {
    case 1: return ifBlackWhite;
    case 4: return ifColor16;
    case 8: return ifColor256;
    case 24: return ifTrueColor;
  }
  throw ERiduruzoError("Unsupported bit count");
}

// True colour has no palette and raises here, so callers must sort it out first, as NewImage does.
const TLogPalette& DefaultPalette(TImageFormat Format) {
  const DefaultPalettes& p = Palettes();
  switch (Format) {
    case ifBlackWhite: return p.blackWhite;
    case ifGray16: return p.gray16;
    case ifGray256: return p.gray256;
    case ifColor16: return p.color16;
    case ifColor256: return p.color256;
    default: break;
  }
  throw ERiduruzoError("Internal error: Invalid image format");
}

// Tests only that the channels of each used entry agree, not that the greys are ordered or evenly
// spaced. A palette without entries counts as grey.
bool IsGrayPalette(const TLogPalette& Palette) {
  for (int i = 0; i < Palette.palNumEntries; ++i) {
    const TPaletteEntry& e = Palette.palPalEntry[i];
    if (e.peRed != e.peGreen || e.peGreen != e.peBlue) return false;
  }
  return true;
}

int PixelsPerMeterToDpi(int32_t PixelsPerMeter) {
  return static_cast<int>(Round(PixelsPerMeter / kPixelsPerMeterPerDpi));
}

int32_t DpiToPixelsPerMeter(uint16_t Dpi) { return static_cast<int32_t>(Round(Dpi * kPixelsPerMeterPerDpi)); }

// The caller passes the returned percentage back as LastPercent, so Event fires only when the
// whole number changes: Current 50 in a range of 0 to 200 gives 25. An empty or reversed range
// counts as 0 percent, and values outside the range are limited to 0 or 100.
uint8_t ReportProgress(TObject* Sender, const TProgressEvent& Event, int64_t Current, int64_t Minimum,
                       int64_t Maximum, uint8_t LastPercent) {
  if (!Event) return 0;
  int64_t percent = 0;
  if (Maximum > Minimum) percent = std::clamp<int64_t>((Current - Minimum) * 100 / (Maximum - Minimum), 0, 100);
  if (percent != LastPercent) Event(Sender, static_cast<int>(percent));
  return static_cast<uint8_t>(percent);
}

// TRgbToPaletteConverter

TRgbToPaletteConverter::TRgbToPaletteConverter(const TLogPalette* Palette) : palette_(Palette) {}

// Colours map to one cache slot each by remainder, and a newer colour pushes out the older; Index
// -1 marks an unused slot. Answers are remembered, so the palette must outlive the converter and
// keep its colours. Even a lookup writes to the cache and counters, so one converter must not
// serve several threads at once.
uint16_t TRgbToPaletteConverter::FindNearest(uint32_t Color) {
  Slot& slot = cache_[Color % CacheSize];
  if (slot.Index != -1 && slot.Color == Color) {
    ++Hits;
    return static_cast<uint16_t>(slot.Index);
  }
  ++Misses;
  int r = (Color >> 16) & 0xFF, g = (Color >> 8) & 0xFF, b = Color & 0xFF;
  int32_t best = INT32_MAX;
  int bestIndex = 0;
  for (int i = 0; i < palette_->palNumEntries; ++i) {
    const TPaletteEntry& e = palette_->palPalEntry[i];
    int dr = r - e.peRed, dg = g - e.peGreen, db = b - e.peBlue;
    // Squared distance in RGB, at most 3 x 255 x 255 = 195075, well within 32 bits. The strict
    // comparison below gives a tie to the lowest index, and an empty palette yields 0.
    int32_t d = dr * dr + dg * dg + db * db;
    if (d < best) {
      best = d;
      bestIndex = i;
      if (d == 0) break;
    }
  }
  slot.Color = Color;
  slot.Index = static_cast<int16_t>(bestIndex);
  return static_cast<uint16_t>(bestIndex);
}

// TQuantizeThread

TQuantizeThread::TQuantizeThread(TDibGraphic* Graphic) : graphic_(Graphic) {}

// Destroying a std::thread that is still joinable ends the program, so the join has to come first.
TQuantizeThread::~TQuantizeThread() { WaitFor(); }

// A thread stays joinable until WaitFor joins it, so a second Start does nothing while it runs and
// also after it has finished unjoined.
void TQuantizeThread::Start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Execute(); });
}

// A thread cannot join itself, so a call that arrives on the worker returns at once instead of
// raising.
void TQuantizeThread::WaitFor() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TQuantizeThread::Execute() {
  // The most frequent colours of a 5-bit-per-channel histogram, each the mean
  // of the pixels that fell into its cell.
  TDibGraphic* g = graphic_;
  struct Cell {
    uint64_t n = 0, r = 0, gr = 0, b = 0;
  };
  std::vector<Cell> cells(32 * 32 * 32);
  for (int y = 0; y < g->Height(); ++y) {
    const uint8_t* row = g->GetScanline(y);
    for (int x = 0; x < g->Width(); ++x) {
      const uint8_t* p = row + 3 * x;
      // The top five bits of each channel form the cell number: red 200, green 100, blue 50 become
      // 25, 12, 6 and so cell 25 x 1024 + 12 x 32 + 6 = 25990. The sums keep the full bytes, so
      // the mean is finer than the cell.
      Cell& c = cells[((p[2] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[0] >> 3)];
      ++c.n;
      c.r += p[2];
      c.gr += p[1];
      c.b += p[0];
    }
  }
  std::vector<int> order;
  for (int i = 0; i < static_cast<int>(cells.size()); ++i)
    if (cells[i].n) order.push_back(i);
  // The stable sort leaves equally frequent cells in cell order, so the same picture gives the
  // same palette each time. Empty cells were left out above, which also keeps the division by n
  // below valid.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return cells[a].n > cells[b].n; });
  if (order.size() > 256) order.resize(256);
  TLogPalette palette{};
  palette.palVersion = 0x300;
  palette.palNumEntries = static_cast<uint16_t>(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    const Cell& c = cells[order[i]];
    palette.palPalEntry[i].peRed = static_cast<uint8_t>(c.r / c.n);
    palette.palPalEntry[i].peGreen = static_cast<uint8_t>(c.gr / c.n);
    palette.palPalEntry[i].peBlue = static_cast<uint8_t>(c.b / c.n);
  }
  {
    // GetPaletteHandle takes the same lock, so it finds either no new handle or the complete one.
    std::lock_guard<std::mutex> guard(g->PaletteLock);
    g->LogPalette = palette;
    g->paletteHandle_ = std::make_unique<TLogPalette>(palette);
  }
  // Runs on the worker thread and after the lock is released: std::mutex is not recursive, so a
  // handler that asked for the palette handle from here would block for good if the lock were
  // still held.
  g->Changed();
  finished_ = true;
}

// TDibGraphic

TDibGraphic::TDibGraphic() = default;

// The worker reads the pixels row by row, so it must have ended before they are released.
TDibGraphic::~TDibGraphic() {
  if (QuantizeThread) QuantizeThread->WaitFor();
  ClearFrames();
  FreeImage();
}

// Has to run again whenever ImageFormat changes, or pixels would be read at the wrong depth.
void TDibGraphic::ChooseAccess() {
  switch (ImageFormat) {
    case ifBlackWhite: pixelReader_ = Read1; pixelWriter_ = Write1; break;
    case ifGray16:
    case ifColor16: pixelReader_ = Read4; pixelWriter_ = Write1; break;
    case ifGray256:
    case ifColor256: pixelReader_ = Read8; pixelWriter_ = Write1; break;
    case ifTrueColor: pixelReader_ = Read24; pixelWriter_ = Write24; break;
  }
}

// The order matters. The canvas is flushed while Bits still points at its memory, and it goes
// before the converter, because its nearest-colour function holds a plain pointer to that
// converter. Frames and ImageFormat are left alone.
void TDibGraphic::FreeImage() {
  if (canvas_) canvas_->Flush();
  canvas_.reset();
  PaletteConverter.reset();
  {
    std::lock_guard<std::mutex> guard(PaletteLock);
    paletteHandle_.reset();
  }
  memory_.Reset();
  Bits = nullptr;
  BitmapInfo = TBitmapInfo256{};
}

// The old picture is released first, so a failure leaves the graphic empty rather than unchanged.
// Palette is read again after this graphic's own LogPalette has been cleared, so it must not point
// there. A resolution of 0 takes that of the screen.
void TDibGraphic::NewImage(int Width, int Height, TImageFormat Format, const TLogPalette* Palette, uint16_t XDpi,
                           uint16_t YDpi) {
  FreeImage();
  try {
    ImageFormat = Format;
    int bitCount = ImageFormatBitCount(Format);
    const TLogPalette* palette = nullptr;
    if (Format != ifTrueColor) palette = Palette ? Palette : &DefaultPalette(Format);
    // Dimensions come from files: the sizes are computed in checked 64-bit
    // arithmetic, and a picture beyond the pixel limit is refused.
    if (Width < 1 || Height < 1) RaiseOutOfResources();
    int64_t pixels = 0, size = 0;
    if (!CheckedMul(Width, Height, pixels) || pixels > RasterImage::kMaxPixels) RaiseOutOfResources();
    // Rows are padded to a multiple of four bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) /
    // 32 = 8 words, so 32 bytes of which 30 are used.
    const int64_t stride = ((static_cast<int64_t>(Width) * bitCount + 31) / 32) * 4;
    if (!CheckedMul(stride, Height, size) || size > INT32_MAX) RaiseOutOfResources();

    TBitmapInfoHeader& h = BitmapInfo.bmiHeader;
    h.biSize = 40;
    h.biWidth = Width;
    // The height is stored positive, which in a DIB means the bottom row comes first; loaders must
    // turn top-down data round.
    h.biHeight = Height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<uint16_t>(bitCount);
    h.biCompression = BI_RGB;
    ScanlineSize = static_cast<int32_t>(stride);
    h.biSizeImage = static_cast<uint32_t>(size);
    h.biClrImportant = 0;
    h.biClrUsed = palette ? palette->palNumEntries : 0;
    if (palette) {
      // The same palette is kept twice: here in the colour table's blue, green, red layout that
      // goes out with the DIB, and below in LogPalette for lookups.
      for (int i = 0; i < palette->palNumEntries && i < 256; ++i) {
        BitmapInfo.bmiColors[i].rgbBlue = palette->palPalEntry[i].peBlue;
        BitmapInfo.bmiColors[i].rgbGreen = palette->palPalEntry[i].peGreen;
        BitmapInfo.bmiColors[i].rgbRed = palette->palPalEntry[i].peRed;
        BitmapInfo.bmiColors[i].rgbReserved = 0;
      }
    }
    h.biXPelsPerMeter = DpiToPixelsPerMeter(XDpi ? XDpi : static_cast<uint16_t>(ScreenPixelsPerInch()));
    h.biYPelsPerMeter = DpiToPixelsPerMeter(YDpi ? YDpi : static_cast<uint16_t>(ScreenPixelsPerInch()));

    uint8_t* memory = AllocatePixelMemory(static_cast<size_t>(size));
    if (!memory) RaiseOutOfResources();
    memory_ = TSharedPixels(memory, static_cast<size_t>(size));
    Bits = memory_.Get();
    ChooseAccess();

    LogPalette = TLogPalette{};
    if (palette) {
      LogPalette.palNumEntries = std::min<uint16_t>(palette->palNumEntries, 256);
      std::memcpy(LogPalette.palPalEntry, palette->palPalEntry, LogPalette.palNumEntries * sizeof(TPaletteEntry));
      LogPalette.palVersion = 0x300;
      PaletteConverter = std::make_unique<TRgbToPaletteConverter>(&LogPalette);
    }
    MakeCanvas();
  } catch (...) {
    // Without this a failed allocation would leave a header that announces a size with no pixels
    // behind it.
    FreeImage();
    throw;
  }
}

// The view takes the pixel address and a copy of the palette as they are now, so the canvas must
// be made again whenever Bits is replaced, as NewImage, ShareImage and Unshare do.
void TDibGraphic::MakeCanvas() {
  TDibMemory view;
  view.Bits = Bits;
  view.Width = BitmapInfo.bmiHeader.biWidth;
  view.Height = BitmapInfo.bmiHeader.biHeight;
  view.Stride = ScanlineSize;
  view.BitCount = BitmapInfo.bmiHeader.biBitCount;
  if (ImageFormat != ifTrueColor) {
    for (int i = 0; i < LogPalette.palNumEntries; ++i) {
      const TPaletteEntry& e = LogPalette.palPalEntry[i];
      view.Palette.push_back(qRgb(e.peRed, e.peGreen, e.peBlue));
    }
    TRgbToPaletteConverter* converter = PaletteConverter.get();
    if (converter)
      view.Nearest = [converter](uint32_t c) { return static_cast<uint8_t>(converter->FindNearest(c)); };
  }
  canvas_ = std::make_unique<TCanvas>(view);
}

// Takes over header, palette and frames, but points at the same pixel block as Source instead of
// copying it. The converter is made anew because it must refer to this graphic's own LogPalette.
// The test for itself comes first, since FreeImage would otherwise discard the picture about to be
// shared.
void TDibGraphic::ShareImage(const TDibGraphic& Source) {
  if (&Source == this) return;
  if (Source.IsEmpty()) {
    FreeImage();
    ClearFrames();
    return;
  }
  FreeImage();
  try {
    ImageFormat = Source.ImageFormat;
    BitmapInfo = Source.BitmapInfo;
    ScanlineSize = Source.ScanlineSize;
    FrameDelay = Source.FrameDelay;
    memory_ = Source.memory_;
    Bits = Source.Bits;
    ChooseAccess();
    LogPalette = Source.LogPalette;
    if (ImageFormat != ifTrueColor) PaletteConverter = std::make_unique<TRgbToPaletteConverter>(&LogPalette);
    MakeCanvas();
    AssignFrames(&Source);
  } catch (...) {
    FreeImage();
    throw;
  }
  Changed();
}

// Allocation comes before any member changes, so running out of memory leaves the shared picture
// in place. The canvas is rebuilt at the end because the old one refers to the shared block.
void TDibGraphic::Unshare() {
  if (!SharesPixels()) return;
  const size_t size = static_cast<size_t>(BitmapInfo.bmiHeader.biSizeImage);
  uint8_t* memory = AllocatePixelMemory(size);
  if (!memory) RaiseOutOfResources();
  TSharedPixels own(memory, size);
  std::memcpy(memory, Bits, static_cast<size_t>(Height()) * ScanlineSize);
  if (canvas_) canvas_->Flush();
  memory_ = std::move(own);
  Bits = memory_.Get();
  MakeCanvas();
}

void TDibGraphic::SetWidth(int) { throw ERiduruzoError("Dimensions must be change with the NewImage method"); }
void TDibGraphic::SetHeight(int) { throw ERiduruzoError("Dimensions must be change with the NewImage method"); }

uint8_t TDibGraphic::GetPixelIndex(int X, int Y) const {
  const uint8_t* row = GetScanline(Y);
  switch (ImageFormat) {
    case ifBlackWhite: return (row[X >> 3] >> (7 - (X & 7))) & 1;
    case ifGray16:
    case ifColor16: return (X & 1) ? (row[X >> 1] & 0x0F) : (row[X >> 1] >> 4);
    case ifGray256:
    case ifColor256: return row[X];
    default: throw ERiduruzoError("The image does not have a palette");
  }
}

void TDibGraphic::SetPixelIndex(int X, int Y, uint8_t Index) {
  uint8_t* row = GetScanline(Y);
  switch (ImageFormat) {
    case ifBlackWhite: {
      // Only the pixel's own bit changes: X = 10 gives mask 0x80 >> 2 = 0x20 in byte 1, and the
      // other seven pixels stay.
      uint8_t mask = static_cast<uint8_t>(0x80 >> (X & 7));
      row[X >> 3] = static_cast<uint8_t>((Index & 1) ? (row[X >> 3] | mask) : (row[X >> 3] & ~mask));
      break;
    }
    case ifGray16:
    case ifColor16:
      // The index is cut to four bits in both halves, so 0x1A is stored as 0xA and the
      // neighbouring pixel is untouched.
      if (X & 1) row[X >> 1] = static_cast<uint8_t>((row[X >> 1] & 0xF0) | (Index & 0x0F));
      else row[X >> 1] = static_cast<uint8_t>((row[X >> 1] & 0x0F) | (Index << 4));
      break;
    case ifGray256:
    case ifColor256: row[X] = Index; break;
    default: throw ERiduruzoError("The image does not have a palette");
  }
}

// Only the first row goes through the pixel writer, with its palette search; the others are copies
// of that whole row, padding included.
void TDibGraphic::Fill(uint32_t Color) {
  if (Empty()) return;
  for (int x = 0; x < Width(); ++x) SetPixel(x, 0, Color);
  const uint8_t* first = GetScanline(0);
  for (int y = 1; y < Height(); ++y) std::memcpy(GetScanline(y), first, ScanlineSize);
}

int TDibGraphic::GetXResolution() const { return PixelsPerMeterToDpi(BitmapInfo.bmiHeader.biXPelsPerMeter); }
int TDibGraphic::GetYResolution() const { return PixelsPerMeterToDpi(BitmapInfo.bmiHeader.biYPelsPerMeter); }
void TDibGraphic::SetXResolution(uint16_t Dpi) { BitmapInfo.bmiHeader.biXPelsPerMeter = DpiToPixelsPerMeter(Dpi); }
void TDibGraphic::SetYResolution(uint16_t Dpi) { BitmapInfo.bmiHeader.biYPelsPerMeter = DpiToPixelsPerMeter(Dpi); }

// The handle is made from LogPalette on first request. For a true-colour picture the result is
// null until the quantizing thread has supplied one. The graphic keeps ownership, and the pointer
// is good only until FreeImage, SetPaletteHandle or that thread replaces the handle; the lock does
// not extend past the return.
const TLogPalette* TDibGraphic::GetPaletteHandle() {
  std::lock_guard<std::mutex> guard(PaletteLock);
  if (!paletteHandle_ && ImageFormat != ifTrueColor) paletteHandle_ = std::make_unique<TLogPalette>(LogPalette);
  return paletteHandle_.get();
}

// Replaces a handle that already exists and otherwise does nothing. Palette is copied, and null
// drops the handle, so the next GetPaletteHandle builds it from LogPalette again if the format has
// a palette.
void TDibGraphic::SetPaletteHandle(const TLogPalette* Palette) {
  std::lock_guard<std::mutex> guard(PaletteLock);
  if (!paletteHandle_) return;
  paletteHandle_.reset(Palette ? new TLogPalette(*Palette) : nullptr);
}

uint32_t TDibGraphic::GetTransparentColor() const {
  uint32_t c = 0;
  switch (TransparentPixel) {
    case 0: c = GetPixel(0, 0); break;
    case 1: c = GetPixel(Width() - 1, 0); break;
    case 2: c = GetPixel(0, Height() - 1); break;
    case 3: c = GetPixel(Width() - 1, Height() - 1); break;
    case 4: c = CustomTransparentColor; break;
    default: throw std::runtime_error("Invalid TransparentPixel");
  }
  // Turns the packed colour into the order with red in the low byte: 0x112233 becomes 0x332211.
  // Draw relies on this when it takes the channels apart.
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

void TDibGraphic::SwapRedBlue(uint8_t* Buffer, int ByteCount) {
  // An incomplete pixel at the end is left alone: with 8 bytes the pixels at 0 and 3 are swapped
  // and the last two bytes stay.
  for (int i = 0; i + 2 < ByteCount; i += 3) std::swap(Buffer[i], Buffer[i + 2]);
}

// Copying

void TDibGraphic::AssignImage(const TDibGraphic* Source) {
  // A null or empty source leaves the present picture in place. Source must not be this graphic,
  // since NewImage frees the pixels before they are copied; Assign filters that case out.
  if (!Source || Source->Width() < 1 || Source->Height() < 1) return;
  NewImage(Source->Width(), Source->Height(), Source->ImageFormat, &Source->LogPalette,
           static_cast<uint16_t>(Source->GetXResolution()), static_cast<uint16_t>(Source->GetYResolution()));
  // NewImage takes whole dpi, which loses precision: 3800 dots per metre round to 97 dpi and come
  // back as 3819. Copying the fields restores the exact values.
  BitmapInfo.bmiHeader.biXPelsPerMeter = Source->BitmapInfo.bmiHeader.biXPelsPerMeter;
  BitmapInfo.bmiHeader.biYPelsPerMeter = Source->BitmapInfo.bmiHeader.biYPelsPerMeter;
  FrameDelay = Source->FrameDelay;
  std::memcpy(Bits, Source->Bits, static_cast<size_t>(Height()) * Source->ScanlineSize);
}

// Clears the list before reading the source's, so Source must be another graphic. Each copy has
// its own pixels, but frames nested inside a frame are not carried over.
void TDibGraphic::AssignFrames(const TDibGraphic* Source) {
  ClearFrames();
  for (const auto& frame : Source->Frames) {
    auto copy = std::make_unique<TDibGraphic>();
    copy->AssignImage(frame.get());
    Frames.push_back(std::move(copy));
  }
}

void TDibGraphic::ClearFrames() { Frames.clear(); }

void TDibGraphic::Assign(const TObject* Source) {
  if (!Source) {
    FreeImage();
    ClearFrames();
    return;
  }
  // The specific types have to be tested before TGraphic: a DIB is a TGraphic too and would
  // otherwise be redrawn as true colour, losing its palette and frames.
  if (auto* dib = dynamic_cast<const TDibGraphic*>(Source)) {
    if (dib == this) return;
    AssignImage(dib);
    AssignFrames(dib);
    Changed();
    return;
  }
  if (auto* clipboard = dynamic_cast<const TClipboard*>(Source)) {
    ClearFrames();
    QImage image = clipboard->GetBitmap();
    LoadFromClipboardFormat(CF_BITMAP, image.isNull() ? nullptr : &image, nullptr);
    return;
  }
  if (auto* bitmap = dynamic_cast<const TBitmap*>(Source)) {
    ClearFrames();
    LoadDibFromBitmapHandle(this, bitmap->Image);
    Changed();
    return;
  }
  if (auto* graphic = dynamic_cast<const TGraphic*>(Source)) {
    ClearFrames();
    NewImage(graphic->Width(), graphic->Height(), ifTrueColor, nullptr, 0, 0);
    // The picture is cleared first because the drawing may not cover every pixel, and what it
    // leaves out should be black.
    std::memset(Bits, 0, BitmapInfo.bmiHeader.biSizeImage);
    const_cast<TGraphic*>(graphic)->Draw(*canvas_, TRect{0, 0, Width(), Height()});
    canvas_->Flush();
    Changed();
    return;
  }
  TGraphic::Assign(Source);
}

void TDibGraphic::AssignTo(TObject* Dest) const {
  if (auto* dib = dynamic_cast<TDibGraphic*>(Dest)) {
    dib->Assign(this);
    return;
  }
  if (auto* bitmap = dynamic_cast<TBitmap*>(Dest)) {
    bitmap->Image = QImage();
    bitmap->SetPixelFormat(TPixelFormat::pf24bit);
    bitmap->Image = QImage(Width(), Height(), QImage::Format_BGR888);
    // Draw skips pixels of the transparent colour, so they show up black in the bitmap.
    bitmap->Image.fill(Qt::black);
    const_cast<TDibGraphic*>(this)->Draw(bitmap->Canvas(), TRect{0, 0, Width(), Height()});
    bitmap->Canvas().Flush();
    bitmap->Changed();
    return;
  }
  throw ERiduruzoError(std::string("Cannot assign a TDibGraphic to a ") + ClassNameOf(Dest));
}

// Frames and streams

TDibGraphic* TDibGraphic::GetFrame(int N) const {
  // Frames are numbered from 1, the list from 0.
  if (N < 1 || N > GetFrameCount()) throw ERiduruzoError("Frame " + std::to_string(N) + " does not exist");
  return Frames[N - 1].get();
}

void TDibGraphic::SetCurrentFrame(int N) {
  if (N == CurrentFrame) return;
  // Looked up before anything changes, so a bad number raises with the picture intact.
  TDibGraphic* frame = GetFrame(N);
  AssignImage(frame);
  Changed();
  // Pending events are handled only on the application's main thread, so a loader on another
  // thread does not run them. CurrentFrame is set afterwards, so handlers run from here still see
  // the old number.
  if (auto* app = QCoreApplication::instance(); app && QThread::currentThread() == app->thread())
    QCoreApplication::processEvents();
  CurrentFrame = N;
}

// The base class knows no file format: it accepts no signature, reports one image, loads and saves
// nothing and refuses to append. Format classes override what they support.
bool TDibGraphic::IsValidSignature(std::istream&) { return false; }

int TDibGraphic::GetImageCount(std::istream&) { return 1; }

void TDibGraphic::SaveToFileEx(const std::string& FileName) { DibSaveToFileEx(*this, FileName); }

void TDibGraphic::LoadImage(std::istream&, int) {}

void TDibGraphic::AppendToStream(std::ostream&) {
  throw ERiduruzoError(std::string("The ") + ClassName() + " format does not support multiple images");
}

void TDibGraphic::SaveToStream(std::ostream&) {}

void TDibGraphic::LoadFromFile(const std::string& FileName) { DibLoadFromFile(*this, FileName); }

void TDibGraphic::LoadFromStream(std::istream& Stream) {
  std::streampos start = Stream.tellg();
  int count = 1;
  if (MultiLoad) {
    count = GetImageCount(Stream);
    if (count == 1) {
      MultiLoad = false;
      // Counting may have run into the end of the stream, and seekg does nothing on a failed
      // stream, so the state is cleared before going back.
      Stream.clear();
      Stream.seekg(start);
    }
  }
  if (MultiLoad) {
    for (int i = 1; i <= count; ++i) {
      // Each frame is a fresh object of the same class that reads from the same start and picks
      // out its image by number.
      std::unique_ptr<TDibGraphic> frame(NewInstance());
      Stream.clear();
      Stream.seekg(start);
      frame->LoadImage(Stream, i);
      Frames.push_back(std::move(frame));
    }
    SetCurrentFrame(1);
  } else {
    LoadImage(Stream, ImageToLoad);
  }
}

// GetImage says through its second argument whether the image is to be deleted here. The image is
// copied into this graphic and released before writing, so at most one supplied image is owned at
// a time, and this graphic ends up holding the last one.
void TDibGraphic::SaveImagesToStream(std::ostream& Stream, int Count, const TGetImageEvent& GetImage) {
  for (int n = 1; n <= Count; ++n) {
    bool freeIt = false;
    TDibGraphic* image = GetImage(n, freeIt);
    std::unique_ptr<TDibGraphic> owned(freeIt ? image : nullptr);
    Assign(image);
    owned.reset();
    if (n == 1) SaveToStream(Stream);
    else AppendToStream(Stream);
  }
}

// Windows bitmaps, packed DIBs and the clipboard

std::vector<uint8_t> TDibGraphic::CreateDIBHandle() const {
  if (Empty()) throw ERiduruzoError("Graphic is empty");
  // The packed layout is header, colour table, pixels without gaps; with 256 colours the pixels
  // start at 40 + 1024 = 1064.
  size_t colours = ImageFormat == ifTrueColor ? 0 : LogPalette.palNumEntries;
  size_t imageSize = BitmapInfo.bmiHeader.biSizeImage;
  std::vector<uint8_t> dib(40 + 4 * colours + imageSize);
  std::memcpy(dib.data(), &BitmapInfo.bmiHeader, 40);
  std::memcpy(dib.data() + 40, BitmapInfo.bmiColors, 4 * colours);
  std::memcpy(dib.data() + 40 + 4 * colours, Bits, imageSize);
  return dib;
}

void SaveDIBHandleToStream(std::vector<uint8_t>& DIB, std::ostream& Stream) {
  DibHeaderView v = ReadHeader(DIB);
  TBitmapInfoHeader& h = v.h;
  uint32_t colours = DibColors(h);
  if (h.biCompression == BI_RGB) {
    // Uncompressed DIBs may leave the size field at 0, so it is worked out from the dimensions and
    // written back into the caller's DIB. Compressed data has no size that follows from the
    // dimensions, so there the field must be filled in.
    const int64_t stride = (std::abs(static_cast<int64_t>(h.biWidth)) * h.biBitCount + 31) / 32 * 4;
    int64_t size = 0;
    if (!CheckedMul(stride, std::abs(static_cast<int64_t>(h.biHeight)), size) || size > UINT32_MAX)
      throw ERiduruzoError("Invalid HDIB");
    h.biSizeImage = static_cast<uint32_t>(size);
    std::memcpy(DIB.data(), &h, 40);
  } else if (h.biSizeImage == 0) {
    throw ERiduruzoError("Invalid HDIB");
  }
  // The three colour masks of a bit-field DIB stand between header and pixels.
  uint64_t masks = h.biCompression == BI_BITFIELDS && h.biSize == 40 ? 12 : 0;
  // The pixel offset counts from the start of the file, including its 14-byte file header: a plain
  // 8-bit DIB with 256 colours gives 14 + 40 + 1024 = 1078.
  uint64_t offset = 14 + static_cast<uint64_t>(v.headerSize) + masks + 4ull * colours;
  uint64_t fileSize = offset + h.biSizeImage;
  if (fileSize > UINT32_MAX || fileSize - 14 > DIB.size()) throw ERiduruzoError("Invalid HDIB");
  uint8_t header[14] = {'B', 'M'};
  // Written byte by byte, lowest first, so the file is the same whatever the machine's byte order.
  auto put32 = [&](int at, uint32_t value) {
    for (int i = 0; i < 4; ++i) header[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  put32(2, static_cast<uint32_t>(fileSize));
  put32(10, static_cast<uint32_t>(offset));
  Stream.write(reinterpret_cast<const char*>(header), 14);
  Stream.write(reinterpret_cast<const char*>(DIB.data()), static_cast<std::streamsize>(fileSize - 14));
}

void LoadDibFromBitmapHandle(TDibGraphic* Graphic, const QImage& Bitmap) {
  if (Bitmap.isNull()) throw EInvalidGraphic("Invalid bitmap");
  QImage image;
  int bits = 24;
  // Formats whose rows already match a DIB are used directly. MonoLSB has the leftmost pixel in
  // the lowest bit and must be turned round; the remaining formats become 24-bit rows in blue,
  // green, red order.
  switch (Bitmap.format()) {
    case QImage::Format_Mono: image = Bitmap; bits = 1; break;
    case QImage::Format_MonoLSB: image = Bitmap.convertToFormat(QImage::Format_Mono); bits = 1; break;
    case QImage::Format_Indexed8: image = Bitmap; bits = 8; break;
    default: image = Bitmap.convertToFormat(QImage::Format_BGR888); break;
  }
  TLogPalette palette{};
  bool havePalette = false;
  if (bits <= 8) {
    QList<QRgb> table = image.colorTable();
    // Without a colour table the palette gets its full count of entries, which stay black.
    int colours = table.isEmpty() ? (1 << bits) : static_cast<int>(table.size());
    if (colours >= 1 && colours <= 256) {
      havePalette = true;
      palette.palVersion = 0x300;
      palette.palNumEntries = static_cast<uint16_t>(colours);
      for (int i = 0; i < colours && i < static_cast<int>(table.size()); ++i) {
        palette.palPalEntry[i].peRed = static_cast<uint8_t>(qRed(table[i]));
        palette.palPalEntry[i].peGreen = static_cast<uint8_t>(qGreen(table[i]));
        palette.palPalEntry[i].peBlue = static_cast<uint8_t>(qBlue(table[i]));
      }
    }
  }
  // A missing or unusable resolution becomes 0, which NewImage replaces by the screen's.
  auto dpi = [](int ppm) -> uint16_t {
    if (ppm <= 0) return 0;
    int d = PixelsPerMeterToDpi(ppm);
    return (d > 65535 || d < 0) ? 0 : static_cast<uint16_t>(d);
  };
  Graphic->NewImage(image.width(), image.height(), BitCountToImageFormat(bits), havePalette ? &palette : nullptr,
                    dpi(image.dotsPerMeterX()), dpi(image.dotsPerMeterY()));
  // Only the bytes that hold pixels are copied, since the two row strides need not agree: 10
  // pixels of 1 bit take (10 + 7) / 8 = 2 bytes.
  size_t rowBytes = static_cast<size_t>((static_cast<int64_t>(image.width()) * bits + 7) / 8);
  for (int y = 0; y < image.height(); ++y) std::memcpy(Graphic->GetScanline(y), image.constScanLine(y), rowBytes);
}

void LoadDibFromDIBHandle(TDibGraphic* Graphic, const std::vector<uint8_t>& DIB) {
  DibHeaderView v = ReadHeader(DIB);
  const TBitmapInfoHeader& h = v.h;
  uint32_t colours = h.biBitCount <= 8 ? DibColors(h) : 0;
  // Checked before the table is read, because the palette has room for 256 entries.
  if (colours > 256) throw ERiduruzoError("Invalid HDIB");
  size_t tableAt = v.headerSize + (h.biCompression == BI_BITFIELDS && h.biSize == 40 ? 12 : 0);
  if (tableAt + 4ull * colours > DIB.size()) throw ERiduruzoError("Invalid HDIB");
  TLogPalette palette{};
  if (h.biBitCount <= 8) {
    palette.palVersion = 0x300;
    palette.palNumEntries = static_cast<uint16_t>(colours);
    for (uint32_t i = 0; i < colours; ++i) {
      const uint8_t* q = DIB.data() + tableAt + 4 * i;
      // Table entries are stored blue, green, red and a spare byte, so the channels are reversed
      // here.
      palette.palPalEntry[i] = TPaletteEntry{q[2], q[1], q[0], 0};
    }
  }
  TImageFormat format = (h.biBitCount == 16 || h.biBitCount == 32) ? ifTrueColor : BitCountToImageFormat(h.biBitCount);
  if (format == ifColor256 && IsGrayPalette(palette)) format = ifGray256;
  if (format == ifColor16 && IsGrayPalette(palette)) format = ifGray16;
  // INT32_MIN has no positive counterpart in 32 bits, so std::abs below would overflow.
  if (h.biHeight == INT32_MIN || h.biWidth < 1) throw ERiduruzoError("Invalid HDIB");
  int height = std::abs(h.biHeight);
  // These depths have the same row layout as the graphic itself and can be copied directly; the
  // others take the detour through TBitmap below.
  bool plain = h.biCompression == BI_RGB &&
               (h.biBitCount == 1 || h.biBitCount == 4 || h.biBitCount == 8 || h.biBitCount == 24);
  size_t pixelsAt = tableAt + 4ull * colours;
  // The pixels must be there before memory is taken for them.
  const int64_t needStride = (static_cast<int64_t>(h.biWidth) * h.biBitCount + 31) / 32 * 4;
  // Uncompressed and bit-field rows have a known size; only run-length data
  // can hold more pixels than bytes.
  const bool sized = h.biCompression == BI_RGB || h.biCompression == BI_BITFIELDS;
  int64_t needBytes = 0, needEnd = 0;
  if (sized && (!CheckedMul(needStride, height, needBytes) ||
                !CheckedAdd(static_cast<int64_t>(pixelsAt), needBytes, needEnd) ||
                needEnd > static_cast<int64_t>(DIB.size())))
    throw ERiduruzoError("Invalid HDIB");
  Graphic->NewImage(h.biWidth, height, format, h.biBitCount <= 8 ? &palette : nullptr,
                    static_cast<uint16_t>(PixelsPerMeterToDpi(h.biXPelsPerMeter) & 0xFFFF),
                    static_cast<uint16_t>(PixelsPerMeterToDpi(h.biYPelsPerMeter) & 0xFFFF));
  if (plain) {
    size_t stride = static_cast<size_t>(Graphic->ScanlineSize);
    if (pixelsAt + stride * height > DIB.size()) throw ERiduruzoError("Invalid HDIB");
    // A negative height marks rows stored top-down.
    for (int r = 0; r < height; ++r) {
      // The graphic stores the bottom row first, so top-down data is reversed: with 3 rows, row 0
      // goes to position 2.
      int target = h.biHeight < 0 ? height - 1 - r : r;
      std::memcpy(Graphic->Bits + stride * target, DIB.data() + pixelsAt + stride * r, stride);
    }
    return;
  }
  // The DIB is written as a bitmap file in memory for TBitmap to decode. The copy is needed
  // because SaveDIBHandleToStream may change the header. LoadDibFromBitmapHandle then calls
  // NewImage again, replacing the picture made above.
  std::vector<uint8_t> copy = DIB;
  std::stringstream stream;
  SaveDIBHandleToStream(copy, stream);
  TBitmap bitmap;
  bitmap.LoadFromStream(stream);
  LoadDibFromBitmapHandle(Graphic, bitmap.Image);
}

void TDibGraphic::LoadFromClipboardFormat(uint16_t Format, const QImage* Data, const TLogPalette*) {
  if (Format != CF_BITMAP || !Data || Data->isNull())
    throw EInvalidGraphic("Unknown clipboard format, " + std::to_string(Format));
  // On a palette screen the image is drawn into a true-colour picture; otherwise its rows are
  // taken over with their own depth and palette.
  if (ScreenHasPalette()) {
    NewImage(Data->width(), Data->height(), ifTrueColor, nullptr, 0, 0);
    canvas_->StretchDraw(TRect{0, 0, Data->width(), Data->height()}, *Data);
    canvas_->Flush();
  } else {
    LoadDibFromBitmapHandle(this, *Data);
  }
  Changed();
}

void TDibGraphic::SaveToClipboardFormat(uint16_t& Format, QImage& Data, const TLogPalette*&) {
  Format = CF_BITMAP;
  if (Empty()) throw ERiduruzoError("CopyBitmap: CreateBitmap failed");
  Data = ToImage();
  if (ImageFormat == ifBlackWhite) Data = Data.convertToFormat(QImage::Format_Mono);
  else Data = Data.convertToFormat(QImage::Format_RGB32);
}

QImage TDibGraphic::ToImage() const {
  if (Empty()) return QImage();
  int w = Width(), h = Height();
  if (ImageFormat == ifTrueColor) {
    QImage out = NewPixelImage(w, h, QImage::Format_BGR888);
    if (out.isNull()) RaiseOutOfResources();
    // Copied without the padding, as the image's stride may differ from ScanlineSize.
    for (int y = 0; y < h; ++y) std::memcpy(out.scanLine(y), GetScanline(y), static_cast<size_t>(w) * 3);
    out.setDotsPerMeterX(BitmapInfo.bmiHeader.biXPelsPerMeter);
    out.setDotsPerMeterY(BitmapInfo.bmiHeader.biYPelsPerMeter);
    return out;
  }
  QList<QRgb> table;
  for (int i = 0; i < LogPalette.palNumEntries; ++i) {
    const TPaletteEntry& e = LogPalette.palPalEntry[i];
    table.push_back(qRgb(e.peRed, e.peGreen, e.peBlue));
  }
  QImage out;
  if (ImageFormat == ifBlackWhite) {
    out = QImage(w, h, QImage::Format_Mono);
    while (table.size() < 2) table.push_back(qRgb(0, 0, 0));
    out.setColorTable(table);
    for (int y = 0; y < h; ++y) std::memcpy(out.scanLine(y), GetScanline(y), static_cast<size_t>((w + 7) / 8));
  } else {
    // Both 4-bit and 8-bit pictures come out with one byte per pixel. The table is filled up with
    // black to 256 entries so that any index has a colour.
    out = QImage(w, h, QImage::Format_Indexed8);
    while (table.size() < 256) table.push_back(qRgb(0, 0, 0));
    out.setColorTable(table);
    for (int y = 0; y < h; ++y) {
      uint8_t* dst = out.scanLine(y);
      for (int x = 0; x < w; ++x) dst[x] = GetPixelIndex(x, y);
    }
  }
  out.setDotsPerMeterX(BitmapInfo.bmiHeader.biXPelsPerMeter);
  out.setDotsPerMeterY(BitmapInfo.bmiHeader.biYPelsPerMeter);
  return out;
}

// Drawing

void TDibGraphic::StartQuantize() {
  // A thread object that is set, running or finished, prevents a second one, and so does an
  // existing palette handle.
  if (!ScreenHasPalette() || ImageFormat != ifTrueColor || QuantizeThread) return;
  {
    std::lock_guard<std::mutex> guard(PaletteLock);
    if (paletteHandle_) return;
  }
  QuantizeThread = std::make_shared<TQuantizeThread>(this);
  QuantizeThread->Start();
}

void TDibGraphic::Draw(TCanvas& Target, const TRect& Rect) {
  if (Empty()) return;
  Target.StretchMode = TStretchMode::ColorOnColor;
  if (ScreenHasPalette()) StartQuantize();
  // Drawing still held by the canvas must reach Bits before ToImage copies from there.
  if (canvas_) canvas_->Flush();
  QImage image = ToImage();
  if (Transparent) {
    // Pixels of the transparent colour leave the destination untouched.
    uint32_t ref = GetTransparentColor();
    // The transparent colour arrives with red in the low byte. The comparison below ignores alpha,
    // and a matching pixel is set to 0, fully transparent in ARGB32.
    QRgb key = qRgb(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF);
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x)
        if ((row[x] & 0xFFFFFF) == (key & 0xFFFFFF)) row[x] = 0;
    }
  }
  Target.StretchDraw(Rect, image);
  if (OnAfterDraw) OnAfterDraw(this);
}

}  // namespace trovisk
