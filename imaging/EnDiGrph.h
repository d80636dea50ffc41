#pragma once
// TDibGraphic: the picture every image operation reads and writes. Pixels are
// kept in the device-independent bitmap layout (rows bottom-up, each padded to
// 4 bytes; 1, 4, 8 or 24 bits) in memory of our own, so rows are addressed
// directly; drawing on it goes through a canvas that views the same memory.
// Every picture-format class derives from it and only adds reading and writing.

#include <QImage>
#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "imaging/Graphic.h"
#include "imaging/SharedPixels.h"

namespace trovisk {

// Errors of the image core, with fixed English texts.
class ERiduruzoError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Raised when the system runs out of drawing resources.
class EOutOfResources : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

enum TImageFormat : uint8_t { ifBlackWhite, ifGray16, ifGray256, ifColor16, ifColor256, ifTrueColor };

int ImageFormatBitCount(TImageFormat Format);
std::string ImageFormatToText(TImageFormat Format);
TImageFormat BitCountToImageFormat(int BitCount);

// Bytes of one row of Width pixels of BitCount bits, padded to 4 bytes.
inline int ScanlineBytes(int Width, int BitCount) {
  return static_cast<int>(((static_cast<int64_t>(Width) * BitCount + 31) / 32) * 4);
}

// Colours travel packed 0x00RRGGBB.
inline uint32_t PackRgb(uint8_t Red, uint8_t Green, uint8_t Blue) {
  return (static_cast<uint32_t>(Red) << 16) | (static_cast<uint32_t>(Green) << 8) | Blue;
}

struct TPaletteEntry {
  uint8_t peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
};

struct TLogPalette {
  uint16_t palVersion = 0;
  uint16_t palNumEntries = 0;
  TPaletteEntry palPalEntry[256];
};

struct TRGBQuad {
  uint8_t rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
};

struct TBitmapInfoHeader {
  uint32_t biSize = 0;
  int32_t biWidth = 0;
  int32_t biHeight = 0;
  uint16_t biPlanes = 0;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};

struct TBitmapInfo256 {
  TBitmapInfoHeader bmiHeader;
  TRGBQuad bmiColors[256];
};

static_assert(sizeof(TBitmapInfoHeader) == 40);
static_assert(sizeof(TBitmapInfo256) == 40 + 1024);
static_assert(sizeof(TLogPalette) == 4 + 1024);

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;
constexpr uint32_t BI_BITFIELDS = 3;
constexpr uint16_t CF_BITMAP = 2;
constexpr uint16_t CF_PALETTE = 9;

// The default palettes of the palette formats (entry counts 2, 16, 256, 16, 256).
const TLogPalette& DefaultPalette(TImageFormat Format);
bool IsGrayPalette(const TLogPalette& Palette);

// Dots per inch from pixels per metre and back (halves to even).
int PixelsPerMeterToDpi(int32_t PixelsPerMeter);
int32_t DpiToPixelsPerMeter(uint16_t Dpi);

// Nearest palette entry by squared distance, with a cache of recent colours.
class TRgbToPaletteConverter : public TObject {
public:
  static constexpr int CacheSize = 1020;
  explicit TRgbToPaletteConverter(const TLogPalette* Palette);
  uint16_t FindNearest(uint32_t Color);
  uint32_t Hits = 0;
  uint32_t Misses = 0;

private:
  const TLogPalette* palette_;
  struct Slot {
    uint32_t Color = 0;
    int16_t Index = -1;
  };
  Slot cache_[CacheSize];
};

class TDibGraphic;

// Builds a palette of at most 256 colours for a true-colour graphic on its own thread.
class TQuantizeThread {
public:
  explicit TQuantizeThread(TDibGraphic* Graphic);
  ~TQuantizeThread();
  void Start();
  void WaitFor();
  bool Finished() const { return finished_; }

private:
  void Execute();
  TDibGraphic* graphic_;
  std::thread thread_;
  std::atomic<bool> finished_{false};
};

// Asked for the picture numbered N (from 1) when several are written into one
// stream; FreeIt set to true hands the returned graphic over to be freed.
using TGetImageEvent = std::function<TDibGraphic*(int N, bool& FreeIt)>;
using TProgressEvent = std::function<void(TObject* Sender, int Percent)>;

class TDibGraphic : public TGraphic {
public:
  TDibGraphic();
  ~TDibGraphic() override;
  TDibGraphic(const TDibGraphic&) = delete;
  TDibGraphic& operator=(const TDibGraphic&) = delete;

  const char* ClassName() const override { return "TDibGraphic"; }
  // Virtual constructor: a new empty graphic of this object's own class.
  TDibGraphic* NewInstance() const override { return new TDibGraphic; }

  // Format hooks, in this order.
  virtual bool IsValidSignature(std::istream& Stream);
  virtual int GetImageCount(std::istream& Stream);
  virtual void SaveToFileEx(const std::string& FileName);
  virtual void LoadImage(std::istream& Stream, int Index);
  virtual void AppendToStream(std::ostream& Stream);
  virtual void SaveImagesToStream(std::ostream& Stream, int Count, const TGetImageEvent& GetImage);
  virtual void NewImage(int Width, int Height, TImageFormat ImageFormat, const TLogPalette* Palette,
                        uint16_t XDpi, uint16_t YDpi);

  // Class-library graphic.
  void Assign(const TObject* Source) override;
  void AssignTo(TObject* Dest) const override;
  void Draw(TCanvas& Canvas, const TRect& Rect) override;
  bool GetEmpty() const override { return Bits == nullptr; }
  int GetWidth() const override { return BitmapInfo.bmiHeader.biWidth; }
  int GetHeight() const override { return BitmapInfo.bmiHeader.biHeight; }
  void SetWidth(int Value) override;
  void SetHeight(int Value) override;
  void LoadFromFile(const std::string& FileName) override;
  void LoadFromStream(std::istream& Stream) override;
  void SaveToStream(std::ostream& Stream) override;
  virtual void LoadFromClipboardFormat(uint16_t Format, const QImage* Data, const TLogPalette* Palette);
  virtual void SaveToClipboardFormat(uint16_t& Format, QImage& Data, const TLogPalette*& Palette);

  void FreeImage();
  bool IsEmpty() const { return GetEmpty(); }

  // Pixel access; coordinates must lie inside the image (not tested).
  uint8_t* GetScanline(int Y) const {
    return Bits + static_cast<size_t>(BitmapInfo.bmiHeader.biHeight - Y - 1) * ScanlineSize;
  }
  uint32_t GetPixel(int X, int Y) const { return pixelReader_(this, X, Y); }
  void SetPixel(int X, int Y, uint32_t Color) { pixelWriter_(this, X, Y, Color); }
  uint8_t GetPixelIndex(int X, int Y) const;
  void SetPixelIndex(int X, int Y, uint8_t Index);
  void Fill(uint32_t Color);

  int GetXResolution() const;
  int GetYResolution() const;
  void SetXResolution(uint16_t Dpi);
  void SetYResolution(uint16_t Dpi);

  TLogPalette* GetLogPalette() { return &LogPalette; }
  const TLogPalette* GetLogPalette() const { return &LogPalette; }
  const TLogPalette* GetPaletteHandle();
  void SetPaletteHandle(const TLogPalette* Palette);

  // Windows colour reference (0x00BBGGRR) of the transparent colour.
  uint32_t GetTransparentColor() const;
  static void SwapRedBlue(uint8_t* Buffer, int ByteCount);

  // Copying.
  void AssignImage(const TDibGraphic* Source);
  // This graphic shows Source's picture (size, format, palette, resolution)
  // over the same pixel memory, copying nothing; the frames are copied. The
  // memory lives while either graphic holds it: a new picture, an
  // assignment or FreeImage of one leaves the other as it was. Writing
  // pixels of a shared picture changes both, so a sharer only reads them,
  // and the other writes only after Unshare.
  void ShareImage(const TDibGraphic& Source);
  // Whether another graphic holds this one's pixel memory too.
  bool SharesPixels() const { return memory_.Shared(); }
  // Gives this graphic pixel memory of its own (a copy) while it is shared.
  void Unshare();
  void AssignFrames(const TDibGraphic* Source);

  // Frames of multi-image files, numbered from 1.
  int GetFrameCount() const { return static_cast<int>(Frames.size()); }
  TDibGraphic* GetFrame(int N) const;
  void SetCurrentFrame(int N);
  int GetCurrentFrame() const { return CurrentFrame; }
  void ClearFrames();
  void SetMultiLoad(bool Value) { MultiLoad = Value; }

  // The packed DIB: the 40-byte header, the colour table, the pixel rows.
  std::vector<uint8_t> CreateDIBHandle() const;

  // Fields.
  uint8_t* Bits = nullptr;
  TImageFormat ImageFormat = ifTrueColor;
  TBitmapInfo256 BitmapInfo{};
  TLogPalette LogPalette{};
  int32_t ScanlineSize = 0;
  int32_t ImageToLoad = 1;
  bool MultiLoad = false;
  std::vector<std::unique_ptr<TDibGraphic>> Frames;
  int32_t FrameDelay = 200;
  int32_t CurrentFrame = -1;
  TNotifyEvent OnAfterDraw;
  std::unique_ptr<TRgbToPaletteConverter> PaletteConverter;
  TProgressEvent OnProgress;
  uint8_t TransparentPixel = 2;
  uint32_t CustomTransparentColor = 0xFFFFFF;
  std::shared_ptr<TQuantizeThread> QuantizeThread;

  // The drawing surface over the pixel memory; null while the graphic is empty.
  TCanvas* Canvas() const { return canvas_.get(); }
  // A top-down copy of the pixels as a picture for the painter.
  QImage ToImage() const;

  // Quantisation hands its palette over under this lock.
  std::mutex PaletteLock;

protected:
  void StartQuantize();

private:
  friend class TQuantizeThread;
  using PixelReader = uint32_t (*)(const TDibGraphic*, int, int);
  using PixelWriter = void (*)(TDibGraphic*, int, int, uint32_t);
  PixelReader pixelReader_ = nullptr;
  PixelWriter pixelWriter_ = nullptr;
  // Shared between the graphics ShareImage joined; sharers may live on
  // different threads.
  TSharedPixels memory_;
  // The canvas over Bits with the format's palette (NewImage and ShareImage).
  void MakeCanvas();
  std::unique_ptr<TLogPalette> paletteHandle_;
  std::unique_ptr<TCanvas> canvas_;
  void ChooseAccess();
};

// Loads a bitmap (a QImage standing for the bitmap handle) or a packed DIB into Graphic.
void LoadDibFromBitmapHandle(TDibGraphic* Graphic, const QImage& Bitmap);
void LoadDibFromDIBHandle(TDibGraphic* Graphic, const std::vector<uint8_t>& DIB);
// Writes a packed DIB as a BMP file.
void SaveDIBHandleToStream(std::vector<uint8_t>& DIB, std::ostream& Stream);

// Progress rule shared by the transforms and the format classes: calls Event
// when the percent differs from LastPercent and returns the percent.
uint8_t ReportProgress(TObject* Sender, const TProgressEvent& Event, int64_t Current, int64_t Minimum,
                       int64_t Maximum, uint8_t LastPercent);

}  // namespace trovisk
