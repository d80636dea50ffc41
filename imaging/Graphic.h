#pragma once
// The class-library graphic types the picture classes stand on: an abstract
// graphic that loads, saves, draws and assigns itself, a plain bitmap over a
// QImage, and the clipboard as an object that can be assigned from.

#include <QImage>
#include <functional>
#include <iosfwd>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "foundation/TColor.h"
#include "foundation/TObject.h"
#include "platform/Canvas.h"

namespace trovisk {

// Raised for unreadable pictures and unknown clipboard formats.
class EInvalidGraphic : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Raised for an operation a graphic class cannot do (resizing a compressed picture).
class EInvalidGraphicOperation : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Raised by a progress handler to stop the work quietly: no message is shown.
class EAbort : public std::runtime_error {
public:
  EAbort() : std::runtime_error("Operation aborted") {}
};

// The stages of a graphic's progress report, with the rectangle of pixels
// ready to be redrawn.
enum TProgressStage { psStarting, psRunning, psEnding };
using TGraphicProgressEvent = std::function<void(TObject* Sender, TProgressStage Stage, uint8_t PercentDone,
                                                 bool RedrawNow, const TRect& R, const std::string& Msg)>;

class TGraphic : public TObject {
public:
  ~TGraphic() override = default;

  virtual const char* ClassName() const { return "TGraphic"; }
  // Virtual constructor: a new empty graphic of this object's own class
  // (null for a class that has none).
  virtual TGraphic* NewInstance() const { return nullptr; }

  // Copies Source into this graphic; the default asks Source to assign itself to
  // this one, and a null Source cannot be assigned.
  virtual void Assign(const TObject* Source);
  // The default raises "Cannot assign a %s to a %s".
  virtual void AssignTo(TObject* Dest) const;

  virtual void Draw(TCanvas& Canvas, const TRect& Rect) = 0;
  virtual bool GetEmpty() const = 0;
  virtual int GetWidth() const = 0;
  virtual int GetHeight() const = 0;
  virtual void SetWidth(int Value) = 0;
  virtual void SetHeight(int Value) = 0;
  virtual void LoadFromStream(std::istream& Stream) = 0;
  virtual void SaveToStream(std::ostream& Stream) = 0;
  virtual void LoadFromFile(const std::string& FileName);
  virtual void SaveToFile(const std::string& FileName);
  virtual void Changed();
  // Calls OnGraphicProgress when one is assigned.
  virtual void Progress(TObject* Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow, const TRect& R,
                        const std::string& Msg);
  // The graphic's form inside a stored picture; the default is its saved stream.
  virtual void ReadData(std::istream& Stream) { LoadFromStream(Stream); }
  virtual void WriteData(std::ostream& Stream) { SaveToStream(Stream); }

  bool Empty() const { return GetEmpty(); }
  int Width() const { return GetWidth(); }
  int Height() const { return GetHeight(); }

  bool Transparent = false;
  std::function<void(TObject* Sender)> OnChange;
  // The class library's progress event. (The bitmap container's percent-only
  // OnProgress keeps that name for its format classes.)
  TGraphicProgressEvent OnGraphicProgress;
};

const char* ClassNameOf(const TObject* Object);

// A colour as the canvas takes it; system colours resolved.
QColor ColorToQColor(TColor Color);

enum class TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum class TBitmapHandleType { bmDIB, bmDDB };

// A plain bitmap; its handle is the QImage it holds (top-down rows).
class TBitmap : public TGraphic {
public:
  TBitmap();
  ~TBitmap() override;
  const char* ClassName() const override { return "TBitmap"; }
  TGraphic* NewInstance() const override { return new TBitmap; }

  void Assign(const TObject* Source) override;
  void Draw(TCanvas& Canvas, const TRect& Rect) override;
  bool GetEmpty() const override { return Image.isNull(); }
  int GetWidth() const override { return Image.width(); }
  int GetHeight() const override { return Image.height(); }
  void SetWidth(int Value) override;
  void SetHeight(int Value) override;
  // Both at once; a bitmap that grows fills its new area with the canvas's brush colour.
  void SetSize(int Width, int Height);
  void LoadFromStream(std::istream& Stream) override;
  void SaveToStream(std::ostream& Stream) override;

  // Kept while the bitmap is empty, so a size given later takes it.
  TPixelFormat GetPixelFormat() const;
  void SetPixelFormat(TPixelFormat Value);
  TBitmapHandleType HandleType = TBitmapHandleType::bmDIB;

  // The drawing surface, made on first use; drawing ends with Flush or with the next resize.
  TCanvas& Canvas();
  const QImage& Handle();

  QImage Image;

private:
  void Resize(int width, int height);
  std::unique_ptr<TCanvas> canvas_;
  QImage::Format emptyFormat_ = QImage::Format_RGB32;
};

// The clipboard as an assignable object: its picture as a bitmap and palette.
class TClipboard : public TObject {
public:
  void Open() {}
  void Close() {}
  bool HasBitmap() const;
  QImage GetBitmap() const;
  void SetBitmap(const QImage& image);
};

TClipboard& Clipboard();

}  // namespace trovisk
