/*
 * Holds a JPEG picture as compressed bytes, as a bitmap, or as both, and makes the one from the
 * other when it is asked for. Loading stores the bytes and reads just their header; Bitmap decodes
 * on first use and again when the settings key no longer matches. A picture taken from a bitmap
 * starts with empty data, and saving goes through JPEGNeeded, which compresses it then. The byte
 * data is shared between assigned pictures by shared_ptr, so new content goes into a new object
 * and not into one that others hold. Decoding, compressing and transforming report through
 * Progress, where an EAbort from the handler stops the first two without an error to the caller.
 */
#include "imaging/jpegex.h"

#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <istream>
#include <ostream>
#include <sstream>
#include <vector>

#include "imaging/EnDiGrphRegistry.h"
#include "imaging/JpegCodec.h"
#include "imaging/RasterImage.h"

namespace trovisk {

EJPEG::EJPEG(int Code) : EInvalidGraphic("JPEG error #" + std::to_string(Code)), ErrorCode(Code) {}

namespace {

constexpr int kQuantizedColors = 236;

// Refuses a picture too large to hold before anything of its size is allocated.
void CheckSize(int64_t width, int64_t height) {
  // The parameters are 64-bit, so two large int dimensions are multiplied without overflow before
  // the comparison.
  if (width * height > RasterImage::kMaxPixels)
    throw EInvalidGraphic("The JPEG image is too large (" + std::to_string(width) + " x " + std::to_string(height) +
                          " pixels)");
}

// Scales nothing, just subtracts: both samples count 255 as no ink, so the missing ink of each
// adds up and the result stops at 0. For example c = 200 and k = 100 give 45, while c = 100 and k
// = 100 give 0 and not a wrapped byte.
uint8_t Ink(int c, int k) { return static_cast<uint8_t>(std::max(0, c + k - 255)); }

// What the decoder is asked for, and what the last output pass of a
// progressive preview returns to.
struct DecodeSetup {
  JpegDecodeOptions options;
  JpegDctMethod finalDct = JpegDctMethod::IntSlow;
  JpegDither finalDither = JpegDither::FloydSteinberg;
  bool finalTwoPass = true;
};

// Builds the settings in three steps whose order matters: the caller's wishes, then the speed
// choice, then the preview's cheap settings. The final values are copied between the last two, so
// they keep what was asked for when the preview lowers the working options.
DecodeSetup MakeSetup(TJPEGScale scale, TJPEGPerformance performance, bool gray, bool eightBit, bool smoothing,
                      bool sourceGray, bool preview, bool multipleScans) {
  DecodeSetup s;
  JpegDecodeOptions& o = s.options;
  // The scale's ordinal is the power of two to divide by: 0 gives 1, 3 gives 8.
  o.scaleDenom = 1 << scale;
  o.blockSmoothing = smoothing;
  if (gray) o.outColorSpace = JpegColorSpace::Grayscale;
  // Grey output and grey sources also go through the quantizer, so they end up as an indexed
  // bitmap with a colour table.
  if (eightBit || gray || sourceGray) {
    o.quantize = true;
    o.colors = kQuantizedColors;
  }
  if (performance == jpBestSpeed) {
    o.dct = JpegDctMethod::IntFast;
    o.twoPass = false;
    o.fancyUpsampling = false;
    o.dither = JpegDither::Ordered;
  }
  s.finalDct = o.dct;
  s.finalTwoPass = o.twoPass;
  s.finalDither = o.dither;
  if (preview && multipleScans) {
    o.dct = JpegDctMethod::IntFast;
    o.twoPass = false;
    o.dither = JpegDither::Ordered;
    // libjpeg must be told before decompression starts that a later pass may switch to two-pass
    // quantization; without this the final SetOutputPass could not do so.
    o.enableTwoPass = s.finalTwoPass && o.quantize;
    o.bufferedImage = true;
  }
  return s;
}

// libjpeg's progress turned into the picture's progress reports: at most
// one per interval, only when the percent changed, and while a progressive
// preview runs, the band of rows made since the last report.
class ProgressReporter {
public:
  ProgressReporter(TJPEGImage* image, const JpegDecoder* decoder, bool buffered, int width, int height)
      : image_(image), decoder_(decoder), buffered_(buffered), width_(width), height_(height) {}
  void SetSize(int width, int height) {
    width_ = width;
    height_ = height;
  }

  // The first call just starts the clock, so work that ends within one interval reports no
  // percentage at all. After that a report needs both the interval to have passed and a new
  // percentage; the clock restarts only when a report is really sent.
  void operator()(const JpegProgress& p) {
    const auto now = std::chrono::steady_clock::now();
    if (!started_) {
      started_ = true;
      last_ = now;
      return;
    }
    if (now - last_ < std::chrono::milliseconds(TJPEGImage::ProgressIntervalMs.load())) return;
    const double pass = p.passLimit > 0 ? static_cast<double>(p.passCounter) / static_cast<double>(p.passLimit) : 0;
    // Finished passes count whole and the current one by its fraction: with 2 passes in all, 1
    // completed and the counter at 50 of 200, this is (0.25 + 1) * 100 / 2, cut to 62. Zero limits
    // give 0 instead of a division by zero.
    int percent = p.totalPasses > 0 ? static_cast<int>((pass + p.completedPasses) * 100 / p.totalPasses) : 0;
    percent = std::clamp(percent, 0, 100);
    if (percent == lastPercent_) return;
    last_ = now;
    lastPercent_ = percent;
    TRect band{};
    if (buffered_ && decoder_) {
      const int row = decoder_->OutputScanline();
      // An output row below the last one means a new pass has begun, so the band runs to the
      // bottom of the picture. With a height of 100 and lastRow_ at 80, a row of 10 gives the band
      // 80 to 100.
      band = TRect{0, lastRow_, width_, row < lastRow_ ? height_ : row};
      lastRow_ = row;
    }
    image_->Progress(image_, psRunning, static_cast<uint8_t>(percent), band.Height() > 3, band, "");
  }

private:
  TJPEGImage* image_;
  // Null while compressing; the band then stays empty.
  const JpegDecoder* decoder_;
  bool buffered_;
  int width_, height_;
  bool started_ = false;
  std::chrono::steady_clock::time_point last_;
  // Starting at 0 means that 0 percent is not reported as a change.
  int lastPercent_ = 0;
  int lastRow_ = 0;
};

// The palette a screen of 256 colours or fewer shows true colour through:
// a 6 x 6 x 6 colour cube and a grey ramp.
std::unique_ptr<TLogPalette> HalftonePalette() {
  auto p = std::make_unique<TLogPalette>();
  p->palVersion = 0x300;
  int n = 0;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        p->palPalEntry[n++] = {static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 51), static_cast<uint8_t>(b * 51), 0};
  // Black and white are already in the cube, so the ramp holds just the greys between: i = 1 gives
  // 12 and i = 20 gives 242. The 216 cube colours and these 20 make 236 entries, as many as
  // kQuantizedColors.
  for (int i = 1; i <= 20; ++i) {
    const auto v = static_cast<uint8_t>(i * 255 / 21);
    p->palPalEntry[n++] = {v, v, v, 0};
  }
  p->palNumEntries = static_cast<uint16_t>(n);
  return p;
}

// A null palette counts as one with no entries, so it matches an image without a colour table. The
// order of the entries matters, since pixels refer to them by index.
bool SamePalette(const QImage& image, const TLogPalette* palette) {
  const QList<QRgb> table = image.colorTable();
  const int count = palette ? palette->palNumEntries : 0;
  if (table.size() != count) return false;
  for (int i = 0; i < count; ++i) {
    const TPaletteEntry& e = palette->palPalEntry[i];
    if (table[i] != qRgb(e.peRed, e.peGreen, e.peBlue)) return false;
  }
  return true;
}

struct TjHandleCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};
struct TjBufferFree {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

// tjTransform says what failed only as text: the same bytes are read once
// more through our own error manager to learn libjpeg's message number.
[[noreturn]] void RaiseTransformError(const std::string& bytes, const char* text) {
  try {
    JpegDecoder decoder(bytes.data(), bytes.size());
    decoder.ReadHeader();
    decoder.ReadCoefficients();
  } catch (const JpegLibraryError& e) {
    throw EJPEG(e.Code);
  }
  // Reached when the second reading finds no error of its own; the text from tjTransform is then
  // all there is to tell.
  throw EInvalidGraphic(std::string("The JPEG image cannot be transformed: ") + text);
}

}  // namespace

bool TJPEGImage::DefaultEightBitOutput() { return ScreenHasPalette(); }

TJPEGImage::TJPEGImage() : EightBitOutput(DefaultEightBitOutput()), data_(std::make_shared<TJPEGData>()) {}

TJPEGImage::~TJPEGImage() = default;

// Another JPEG picture shares its bytes with this one, while its bitmap is copied. A plain bitmap
// leaves the data empty, which is what later makes JPEGNeeded compress it.
void TJPEGImage::Assign(const TObject* Source) {
  if (auto* other = dynamic_cast<const TJPEGImage*>(Source)) {
    // Self-assignment must leave here: FreeBitmap below would drop the very bitmap that is to be
    // copied.
    if (other == this) return;
    data_ = other->data_;
    FreeBitmap();
    // A bitmap decoded with other settings would not be what this picture shows.
    if (other->bitmap_ && (!other->bitmapFromData_ || other->bitmapKey_ == CurrentKey())) {
      bitmap_ = std::make_unique<TBitmap>();
      bitmap_->Assign(other->bitmap_.get());
      bitmapKey_ = other->bitmapKey_;
      bitmapFromData_ = other->bitmapFromData_;
    }
    // The scale is this picture's own and is not taken from the source, so the scaled size has to
    // be worked out again for the new bytes.
    needRecalc_ = true;
    paletteModified_ = true;
    Changed();
    return;
  }
  if (auto* bitmap = dynamic_cast<const TBitmap*>(Source)) {
    data_ = std::make_shared<TJPEGData>();
    bitmap_ = std::make_unique<TBitmap>();
    bitmap_->Assign(bitmap);
    bitmapFromData_ = false;
    needRecalc_ = true;
    Changed();
    return;
  }
  TGraphic::Assign(Source);
}

// The bitmap is decoded lazily, so even this const method may have to fill the cache, hence the
// const_cast.
void TJPEGImage::AssignTo(TObject* Dest) const {
  if (auto* bitmap = dynamic_cast<TBitmap*>(Dest)) {
    bitmap->Assign(&const_cast<TJPEGImage*>(this)->Bitmap());
    return;
  }
  TGraphic::AssignTo(Dest);
}

void TJPEGImage::Draw(TCanvas& Canvas, const TRect& Rect) { Bitmap().Draw(Canvas, Rect); }

bool TJPEGImage::GetEmpty() const { return data_->Data.empty() && (!bitmap_ || bitmap_->Empty()); }

// Gets the scaled size from the header alone, without decoding pixels, and lets libjpeg do the
// rounding: a width of 101 at half size gives 51. The flag is cleared last, so after a failure the
// next request tries again.
void TJPEGImage::CalcScaledSize() const {
  JpegDecoder decoder(data_->Data.data(), data_->Data.size());
  try {
    decoder.ReadHeader();
    JpegDecodeOptions options;
    options.scaleDenom = 1 << scale_;
    decoder.Configure(options);
    decoder.CalcOutputDimensions();
  } catch (const JpegLibraryError& e) {
    throw EJPEG(e.Code);
  }
  scaledWidth_ = decoder.OutputWidth();
  scaledHeight_ = decoder.OutputHeight();
  needRecalc_ = false;
}

// An existing bitmap has the last word, then the stored full size, and only a reduced scale needs
// the header read. Asking for the size does not decode the picture.
int TJPEGImage::GetWidth() const {
  if (bitmap_) return bitmap_->Width();
  if (scale_ == jsFullSize || data_->Data.empty()) return data_->Width;
  if (needRecalc_) CalcScaledSize();
  return scaledWidth_;
}

int TJPEGImage::GetHeight() const {
  if (bitmap_) return bitmap_->Height();
  if (scale_ == jsFullSize || data_->Data.empty()) return data_->Height;
  if (needRecalc_) CalcScaledSize();
  return scaledHeight_;
}

void TJPEGImage::SetWidth(int) { throw EInvalidGraphicOperation("Cannot change the size of a JPEG image"); }
void TJPEGImage::SetHeight(int) { throw EInvalidGraphicOperation("Cannot change the size of a JPEG image"); }

void TJPEGImage::SetPerformance(TJPEGPerformance Value) {
  if (Value == performance_) return;
  DropDecoded();
  performance_ = Value;
  paletteModified_ = true;
  Changed();
}

// The new size is not computed here; the flag leaves that to the next GetWidth or GetHeight that
// finds no bitmap.
void TJPEGImage::SetScale(TJPEGScale Value) {
  if (Value == scale_) return;
  DropDecoded();
  scale_ = Value;
  needRecalc_ = true;
  Changed();
}

// Takes over the bytes and reads their header for the size and colour kind. A fresh data object is
// used because other pictures may share the old one. The bytes are in place and the old bitmap is
// gone before the header is read, so a bad header throws EJPEG with the new bytes already held.
// Empty input is accepted and makes an empty picture.
void TJPEGImage::LoadBytes(std::string Bytes) {
  auto data = std::make_shared<TJPEGData>();
  data->Data = std::move(Bytes);
  data_ = data;
  FreeBitmap();
  needRecalc_ = true;
  if (!data->Data.empty()) {
    JpegDecoder decoder(data->Data.data(), data->Data.size());
    try {
      decoder.ReadHeader();
      data->Width = decoder.ImageWidth();
      data->Height = decoder.ImageHeight();
      data->Grayscale = decoder.SourceColorSpace() == JpegColorSpace::Grayscale;
      data->CMYK = decoder.DefaultOutColorSpace() == JpegColorSpace::Cmyk && decoder.NumComponents() == 4;
      // Taken from the file, so this also replaces any Progressive setting made before loading.
      Progressive = decoder.HasMultipleScans();
    } catch (const JpegLibraryError& e) {
      throw EJPEG(e.Code);
    }
  }
  paletteModified_ = true;
  Changed();
}

void TJPEGImage::LoadFromStream(std::istream& Stream) {
  std::string bytes;
  const std::istream::pos_type start = Stream.tellg();
  // The size is the distance from the current position, not from the start of the stream, so a
  // picture that follows other data is read correctly when it runs to the end.
  if (start != std::istream::pos_type(-1) && Stream.seekg(0, std::ios::end)) {
    // A stream that knows its size is read in one piece, exactly to its end.
    const std::istream::pos_type end = Stream.tellg();
    Stream.seekg(start);
    const auto size = static_cast<size_t>(end - start);
    bytes.resize(size);
    Stream.read(bytes.data(), static_cast<std::streamsize>(size));
    if (static_cast<size_t>(Stream.gcount()) != size) throw EInvalidGraphic("Stream read error");
  } else {
    // A failed seek leaves the stream in an error state, which has to be cleared. The bytes are
    // then taken straight from the stream buffer until it yields no more.
    Stream.clear();
    char piece[65536];
    std::streamsize n;
    while ((n = Stream.rdbuf()->sgetn(piece, sizeof piece)) > 0) bytes.append(piece, static_cast<size_t>(n));
  }
  LoadBytes(std::move(bytes));
}

void TJPEGImage::SaveToStream(std::ostream& Stream) {
  JPEGNeeded();
  Stream.write(data_->Data.data(), static_cast<std::streamsize>(data_->Data.size()));
}

void TJPEGImage::SaveToFile(const std::string& FileName) {
  // Noted before JPEGNeeded, because afterwards empty data alone could not tell a stopped
  // compression from a picture that was empty to begin with.
  const bool hadPixels = !GetEmpty();
  JPEGNeeded();
  // A compression stopped by its progress handler leaves no bytes: the file stays.
  if (hadPixels && data_->Data.empty()) throw EAbort();
  ReplaceFileSafely(FileName, data_->Data);
}

// Reads what WriteData writes: a four-byte length and then that many JPEG bytes. Nothing after
// them is consumed, so the stream can go on with other data. A length of 0 loads an empty picture.
void TJPEGImage::ReadData(std::istream& Stream) {
  unsigned char count[4] = {};
  Stream.read(reinterpret_cast<char*>(count), 4);
  if (Stream.gcount() != 4) throw EInvalidGraphic("Stream read error");
  // The lowest byte comes first, whatever the machine: 10 27 00 00 in hexadecimal is 0x2710, or
  // 10000. The top byte is widened to unsigned first, since a value of 0x80 or more would
  // otherwise be shifted into the sign bit.
  const uint32_t size = count[0] | (count[1] << 8) | (count[2] << 16) | (uint32_t{count[3]} << 24);
  std::string bytes;
  // Read in pieces, so a false count cannot ask for memory the stream does not hold.
  constexpr size_t kPiece = 1 << 20;
  while (bytes.size() < size) {
    const size_t n = std::min<size_t>(kPiece, size - bytes.size());
    const size_t at = bytes.size();
    bytes.resize(at + n);
    Stream.read(bytes.data() + at, static_cast<std::streamsize>(n));
    if (static_cast<size_t>(Stream.gcount()) != n) throw EInvalidGraphic("Stream read error");
  }
  LoadBytes(std::move(bytes));
}

void TJPEGImage::WriteData(std::ostream& Stream) {
  // A picture made from a bitmap is stored compressed, not as nothing.
  JPEGNeeded();
  const auto size = static_cast<uint32_t>(data_->Data.size());
  const char count[4] = {static_cast<char>(size & 0xFF), static_cast<char>((size >> 8) & 0xFF),
                         static_cast<char>((size >> 16) & 0xFF), static_cast<char>(size >> 24)};
  Stream.write(count, 4);
  Stream.write(data_->Data.data(), static_cast<std::streamsize>(size));
}

// Compares compressed bytes, not pixels. When either side has none yet, the two are equal only if
// they share the same data object, so two pictures made separately from the same bitmap differ
// until both are compressed.
bool TJPEGImage::Equals(const TGraphic* Graphic) const {
  auto* other = dynamic_cast<const TJPEGImage*>(Graphic);
  if (!other) return false;
  if (!data_->Data.empty() && !other->data_->Data.empty()) return data_->Data == other->data_->Data;
  return data_ == other->data_;
}

// Answers without decoding. With a bitmap, its colour table is copied into bitmapPal_, so the
// returned pointer belongs to this picture and its contents are rewritten by the next such call.
// Without one, the answer is the palette set earlier, or on a palette screen a halftone palette
// kept in tempPal_.
const TLogPalette* TJPEGImage::GetPalette() {
  if (bitmap_) {
    const QList<QRgb> table = bitmap_->Image.colorTable();
    if (table.isEmpty()) return nullptr;
    bitmapPal_ = TLogPalette{};
    bitmapPal_.palVersion = 0x300;
    bitmapPal_.palNumEntries = static_cast<uint16_t>(std::min<qsizetype>(table.size(), 256));
    for (int i = 0; i < bitmapPal_.palNumEntries; ++i)
      bitmapPal_.palPalEntry[i] = {static_cast<uint8_t>(qRed(table[i])), static_cast<uint8_t>(qGreen(table[i])),
                                   static_cast<uint8_t>(qBlue(table[i])), 0};
    return &bitmapPal_;
  }
  if (tempPal_) return tempPal_.get();
  if (EightBitOutput) return nullptr;  // the palette comes with decoding
  if (ScreenHasPalette()) {
    tempPal_ = HalftonePalette();
    return tempPal_.get();
  }
  return nullptr;
}

// Stores a copy of the palette for Decode to use as its colour map. A bitmap with a different
// table is dropped so that it gets decoded again.
void TJPEGImage::SetPalette(const TLogPalette* Palette) {
  if (Palette && Palette == tempPal_.get()) return;
  if (!Palette && !tempPal_) return;
  bool dropped = false;
  // A bitmap without compressed data is the picture's only content and could not be made again, so
  // it is kept whatever its palette.
  if (bitmap_ && !data_->Data.empty() && !SamePalette(bitmap_->Image, Palette)) {
    FreeBitmap();
    dropped = true;
  }
  tempPal_ = Palette ? std::make_unique<TLogPalette>(*Palette) : nullptr;
  if (dropped) {
    paletteModified_ = true;
    Changed();
  }
}

void TJPEGImage::LoadFromClipboardFormat(uint16_t Format, const QImage* Data, const TLogPalette*) {
  if (Format != CF_BITMAP || !Data) throw EInvalidGraphic("Unknown clipboard format, " + std::to_string(Format));
  data_ = std::make_shared<TJPEGData>();
  bitmap_ = std::make_unique<TBitmap>();
  bitmap_->Image = *Data;
  bitmapFromData_ = false;
  needRecalc_ = true;
  Changed();
}

void TJPEGImage::SaveToClipboardFormat(uint16_t& Format, QImage& Data, const TLogPalette*& Palette) {
  Format = CF_BITMAP;
  // Bitmap comes before GetPalette because it may decode, and only then is there a colour table
  // for GetPalette to return.
  Data = Bitmap().Handle();
  Palette = GetPalette();
}

// Only a bitmap decoded from the data can go out of date with the settings; one that was assigned
// is the picture itself and stays. The reference is good until the bitmap is freed or replaced.
TBitmap& TJPEGImage::Bitmap() {
  if (bitmap_ && bitmapFromData_ && bitmapKey_ != CurrentKey()) FreeBitmap();
  if (!bitmap_) Decode();
  return *bitmap_;
}

// Decodes the data into bitmap_ under the current settings. The bitmap and its key are set up
// first, so after a stop or an error the partial bitmap counts as decoded, and Bitmap returns it
// without trying again until it is freed or the key changes.
void TJPEGImage::Decode() {
  bitmap_ = std::make_unique<TBitmap>();
  bitmapKey_ = CurrentKey();
  bitmapFromData_ = true;
  const std::string& bytes = data_->Data;
  if (bytes.empty()) return;
  QImage& image = bitmap_->Image;
  Progress(this, psStarting, 0, false, TRect{}, "");
  bool done = false;
  int rowsMade = 0;   // rows of the first pass written so far
  int passesDone = 0; // finished output passes
  // Runs once on each way out after the start was reported, so psStarting is matched by psEnding.
  // Rows are cleared only if no output pass was finished, since a finished pass has written each
  // row.
  auto finish = [&] {
    // Rows never reached hold zeros (black in true colour) rather than whatever the memory held.
    if (!image.isNull() && passesDone == 0 && rowsMade < image.height()) {
      const uint8_t fill = 0;
      for (int y = rowsMade; y < image.height(); ++y) std::memset(image.scanLine(y), fill, image.bytesPerLine());
      if (image.format() == QImage::Format_RGB32)
        for (int y = rowsMade; y < image.height(); ++y) {
          // In the 32-bit format the top byte is kept at 0xFF as for decoded pixels, so zeroed
          // memory is not enough and black is written pixel by pixel.
          auto* p = reinterpret_cast<uint32_t*>(image.scanLine(y));
          for (int x = 0; x < image.width(); ++x) p[x] = 0xFF000000u;
        }
    }
    Progress(this, psEnding, done ? 100 : 0, paletteModified_, TRect{}, "");
    if (paletteModified_) {
      paletteModified_ = false;
      Changed();
    }
  };
  try {
    JpegDecoder decoder(bytes.data(), bytes.size());
    decoder.ReadHeader();
    // Tests the full size from the header, before scaling, so a reduced scale does not let a
    // larger picture through.
    CheckSize(decoder.ImageWidth(), decoder.ImageHeight());
    const bool sourceGray = decoder.DefaultOutColorSpace() == JpegColorSpace::Grayscale;
    const bool multipleScans = decoder.HasMultipleScans();
    DecodeSetup setup = MakeSetup(scale_, performance_, GrayOutput, EightBitOutput, Smoothing, sourceGray,
                                  ProgressivePreview, multipleScans);
    JpegDecodeOptions& o = setup.options;
    // Four-ink pictures keep four samples a pixel in true colour, and that is what selects the
    // 32-bit bitmap format below.
    const bool ink = !GrayOutput && decoder.DefaultOutColorSpace() == JpegColorSpace::Cmyk;
    // Three-sample output keeps libjpeg's own order of red, green, blue for
    // colour maps; true colour comes out in the bitmap's blue-green-red order.
    if (!o.quantize && !ink && o.outColorSpace == JpegColorSpace::Unknown) o.outColorSpace = JpegColorSpace::Bgr;
    const bool threeSamples = !GrayOutput && !sourceGray && !ink;
    bool givenMap = false;
    // A palette entry has three values, so it can serve as colour map just for three-sample
    // output. True colour has no use for a map and discards it.
    if (tempPal_ && o.quantize && threeSamples) {
      for (int i = 0; i < tempPal_->palNumEntries; ++i) {
        const TPaletteEntry& e = tempPal_->palPalEntry[i];
        o.colormap.push_back({e.peRed, e.peGreen, e.peBlue});
      }
      givenMap = !o.colormap.empty();
    } else if (tempPal_ && !o.quantize) {
      tempPal_.reset();
    }
    decoder.Configure(o);
    // The reporter is attached before Start because Start itself may work through a whole
    // multi-scan file. The output size is known only afterwards, so it is filled in by SetSize.
    ProgressReporter reporter(this, &decoder, o.bufferedImage, 0, 0);
    decoder.SetProgressHandler([&reporter](const JpegProgress& p) { reporter(p); });
    decoder.Start();
    const int width = decoder.OutputWidth(), height = decoder.OutputHeight();
    reporter.SetSize(width, height);
    const QImage::Format format = o.quantize                       ? QImage::Format_Indexed8
                                  : decoder.OutputComponents() == 4 ? QImage::Format_RGB32
                                                                    : QImage::Format_BGR888;
    image = QImage(width, height, format);
    if (image.isNull()) throw EInvalidGraphic("Out of memory for a " + std::to_string(width) + " x " +
                                              std::to_string(height) + " bitmap");
    uint8_t* const base = image.bits();
    // A single-row picture gives a step of 0, which does no harm because only row 0 is ever
    // addressed.
    const qsizetype step = image.scanLine(1 < height ? 1 : 0) - image.scanLine(0);
    std::vector<uint8_t*> rows(static_cast<size_t>(std::max(1, decoder.RecommendedRows())));
    // Ink (C, M, Y, K as stored, 255 being no ink) becomes blue, green, red in
    // place, row by row as the rows come, so a preview or a stopped decode
    // shows colours too.
    auto inkToColour = [&](int first, int count) {
      for (int y = first; y < first + count; ++y) {
        uint8_t* p = base + static_cast<qsizetype>(y) * step;
        for (int x = 0; x < width; ++x, p += 4) {
          // All four samples are read before any is written, since the colours go back into the
          // same four bytes. Yellow ink governs blue, magenta green and cyan red: the stored bytes
          // 255, 0, 255, 255 become blue 255, green 0, red 255, which is magenta.
          const int c = p[0], m = p[1], yellow = p[2], k = p[3];
          p[0] = Ink(yellow, k);
          p[1] = Ink(m, k);
          p[2] = Ink(c, k);
          p[3] = 0xFF;
        }
      }
    };
    // The decoder may deliver fewer rows than asked, so each round starts again from its own
    // scanline counter. Ink is converted on each pass, because each pass overwrites the rows with
    // ink values.
    auto readAll = [&](bool firstPass) {
      while (decoder.OutputScanline() < height) {
        const int at = decoder.OutputScanline();
        const int count = std::min<int>(static_cast<int>(rows.size()), height - at);
        for (int i = 0; i < count; ++i) rows[i] = base + static_cast<qsizetype>(at + i) * step;
        const int got = decoder.ReadScanlines(rows.data(), count);
        if (format == QImage::Format_RGB32) inkToColour(at, got);
        if (firstPass) rowsMade = std::max(rowsMade, at + got);
      }
    };
    // Copies the decoder's colour map into the bitmap, so it can run only once output has started
    // and the map exists. One component is a grey level, four are inks, and three are red, green
    // and blue. A map that was supplied through SetPalette is not announced as a change.
    auto installPalette = [&] {
      if (!o.quantize) return;
      const int colours = decoder.ColorCount();
      const int components = decoder.ColorMapComponents();
      QList<QRgb> table;
      for (int i = 0; i < colours; ++i) {
        if (components == 1) {
          const uint8_t v = decoder.ColorMapValue(0, i);
          table.push_back(qRgb(v, v, v));
        } else if (components == 4) {
          const int k = decoder.ColorMapValue(3, i);
          table.push_back(qRgb(Ink(decoder.ColorMapValue(0, i), k), Ink(decoder.ColorMapValue(1, i), k),
                               Ink(decoder.ColorMapValue(2, i), k)));
        } else {
          table.push_back(qRgb(decoder.ColorMapValue(0, i), decoder.ColorMapValue(1, i), decoder.ColorMapValue(2, i)));
        }
      }
      image.setColorTable(table);
      if (!givenMap) paletteModified_ = true;
    };
    if (!o.bufferedImage) {
      installPalette();
      readAll(true);
    } else {
      bool first = true;
      do {
        // Each round shows the picture as far as the scan just reached allows. The loop body runs
        // at least once, so the palette is installed even if the input is already complete.
        decoder.StartOutput(decoder.InputScanNumber());
        if (first) installPalette();
        readAll(first);
        decoder.FinishOutput();
        ++passesDone;
        first = false;
      } while (!decoder.InputComplete());
      // Only a two-pass quantizer choosing its own colours makes a new map for the last pass.
      // StartOutput builds it, so the table is replaced after that call and before the rows are
      // read.
      const bool newMap = setup.finalTwoPass && o.quantize && !givenMap;
      // The input is complete here, so this extra pass redraws the whole picture with the settings
      // that MakeSetup saved from before the preview lowered them.
      decoder.SetOutputPass(setup.finalDct, setup.finalDither, setup.finalTwoPass, newMap);
      decoder.StartOutput(decoder.InputScanNumber());
      if (newMap) installPalette();
      readAll(false);
      decoder.FinishOutput();
    }
    decoder.Finish();
    done = true;
  } catch (const EAbort&) {
    // Stopped by the progress handler: the partial bitmap stays.
  } catch (const JpegLibraryError& e) {
    // The ending is reported before the error leaves, so a handler that saw the start also sees
    // the end.
    finish();
    throw EJPEG(e.Code);
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

// Does nothing when bytes exist or there is no bitmap, which also ensures that Compress finds a
// bitmap to work on.
void TJPEGImage::JPEGNeeded() {
  if (!data_->Data.empty() || !bitmap_) return;
  Compress();
}

// Encodes the bitmap into the data object. On success bytes, size and grey flag are stored
// together; on a stop or an error the object is replaced by an empty one, so no size is left
// without bytes. The bitmap stays, and a later JPEGNeeded can try again.
void TJPEGImage::Compress() {
  // Shared empty data belongs to other pictures too: never fill it in place.
  if (!data_->Data.empty() || data_.use_count() > 1) data_ = std::make_shared<TJPEGData>();
  if (bitmap_->Empty()) return;
  // Three bytes a pixel in the order blue, green, red, to agree with the component count and
  // colour space given to the encoder below.
  const QImage copy = bitmap_->Handle().convertToFormat(QImage::Format_BGR888);
  auto data = data_;
  data->Width = copy.width();
  data->Height = copy.height();
  data->Grayscale = GrayOutput;
  Progress(this, psStarting, 0, false, TRect{}, "");
  bool done = false;
  try {
    JpegStringWriter writer;
    JpegEncoder encoder(writer);
    ProgressReporter reporter(this, nullptr, false, copy.width(), copy.height());
    encoder.SetProgressHandler([&reporter](const JpegProgress& p) { reporter(p); });
    JpegEncodeParams params;
    params.width = copy.width();
    params.height = copy.height();
    // Three components are passed even for grey output; the grayscale flag leaves the conversion
    // to the encoder.
    params.components = 3;
    params.inColorSpace = JpegColorSpace::Bgr;
    params.defaultDensity = true;
    params.quality = std::clamp<int>(Quality, 1, 100);
    params.grayscale = GrayOutput;
    params.progressive = Progressive;
    encoder.Start(params);
    const int height = copy.height();
    const qsizetype step = height > 1 ? copy.constScanLine(1) - copy.constScanLine(0) : copy.bytesPerLine();
    if (step > 0 && step % 4 == 0) {
      std::vector<const uint8_t*> rows(static_cast<size_t>(height));
      for (int y = 0; y < height; ++y) rows[y] = copy.constBits() + static_cast<qsizetype>(y) * step;
      // The encoder may take fewer rows than it is offered, so the pointer moves on by the number
      // it accepted.
      int written = 0;
      while (written < height) written += encoder.WriteScanlines(rows.data() + written, height - written);
    } else {
      for (int y = 0; y < height; ++y) encoder.WriteScanline(copy.constScanLine(y));
    }
    encoder.Finish();
    data->Data = std::move(writer.bytes);
    done = true;
  } catch (const EAbort&) {
    data_ = std::make_shared<TJPEGData>();
  } catch (const JpegLibraryError& e) {
    data_ = std::make_shared<TJPEGData>();
    Progress(this, psEnding, 0, false, TRect{}, "");
    throw EJPEG(e.Code);
  } catch (...) {
    data_ = std::make_shared<TJPEGData>();
    Progress(this, psEnding, 0, false, TRect{}, "");
    throw;
  }
  Progress(this, psEnding, done ? 100 : 0, false, TRect{}, "");
}

// The index leaves out the operation that changes nothing, so it is one less than TurboJPEG's
// number: index 4 becomes 5, a rotation by 90 degrees.
void TJPEGImage::Transform(int Index) {
  if (Index < 0 || Index > 6) throw EInvalidGraphicOperation("Invalid JPEG transform index " + std::to_string(Index));
  TJPEGTransformInfo info;
  info.Transform = Index + 1;
  // Partial blocks at the right or bottom edge cannot be moved without loss, so they are cut off:
  // with blocks 16 pixels wide, a mirrored width of 100 becomes 96.
  info.Trim = true;
  info.ForceGrayscale = false;
  LosslessTransform(info);
}

// Rearranges the compressed data without decoding to pixels, then loads the result as new bytes. A
// picture that has only a bitmap is left as it is and is not compressed for this.
void TJPEGImage::LosslessTransform(const TJPEGTransformInfo& Info) {
  if (Info.Transform < TJXOP_NONE || Info.Transform > TJXOP_ROT270)
    throw EInvalidGraphicOperation("Invalid JPEG transform " + std::to_string(Info.Transform));
  if (data_->Data.empty()) return;
  const std::shared_ptr<TJPEGData> keep = data_;  // the source bytes, until the new ones are in place
  const std::string& source = keep->Data;
  // tjTransform reports no progress: only the start and the end are told.
  Progress(this, psStarting, 0, false, TRect{}, "");
  // Also runs after a failure; the bitmap is dropped either way and will be decoded again from
  // whatever data is then held.
  auto finish = [this] {
    Progress(this, psEnding, 0, false, TRect{}, "");
    FreeBitmap();
    Changed();
  };
  try {
    {
      // Reading the header first gives a bad file its libjpeg error number and refuses an
      // oversized picture before TurboJPEG allocates for it. The inner block releases this decoder
      // before the transform starts.
      JpegDecoder header(source.data(), source.size());
      try {
        header.ReadHeader();
      } catch (const JpegLibraryError& e) {
        throw EJPEG(e.Code);
      }
      CheckSize(header.ImageWidth(), header.ImageHeight());
    }
    std::unique_ptr<void, TjHandleCloser> handle(tjInitTransform());
    if (!handle) throw EInvalidGraphic(std::string("The JPEG image cannot be transformed: ") + tjGetErrorStr2(nullptr));
    tjtransform transform{};
    transform.op = Info.Transform;
    transform.options = (Info.Trim ? TJXOPT_TRIM : 0) | (Info.ForceGrayscale ? TJXOPT_GRAY : 0);
    // A null buffer makes TurboJPEG allocate the output itself, which is why it must go back
    // through tjFree.
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const int rc = tjTransform(handle.get(), reinterpret_cast<const unsigned char*>(source.data()),
                               static_cast<unsigned long>(source.size()), 1, &out, &outSize, &transform, 0);
    // Ownership is taken before the result is checked, so the buffer is released when the error
    // below is thrown.
    std::unique_ptr<unsigned char, TjBufferFree> owned(out);
    // Warnings (damaged entropy data) do not stop a transform, as they do not stop decoding.
    if (rc != 0 && tjGetErrorCode(handle.get()) != TJERR_WARNING) RaiseTransformError(source, tjGetErrorStr2(handle.get()));
    std::string bytes(reinterpret_cast<const char*>(owned.get()), outSize);
    // The bytes are already copied, so the library's buffer is given back before LoadBytes and not
    // held through it.
    owned.reset();
    LoadBytes(std::move(bytes));
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

}  // namespace trovisk
