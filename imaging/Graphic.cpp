/*
 * Gives graphics their shared assigning, file and event behaviour, and implements the bitmap on a
 * QImage. Assignment starts at the target, which handles the sources it knows and otherwise asks
 * the source's AssignTo, whose default throws. File methods open a binary stream and leave the
 * format to the virtual stream methods. A bitmap's canvas draws into the Image member and may hold
 * drawing back, so methods flush it before they read or convert the pixels and drop it before they
 * load or assign others.
 */
#include "imaging/Graphic.h"

#include <QBuffer>
#include <fstream>
#include <iterator>
#include <new>
#include <sstream>
#include <typeinfo>

#include "foundation/omPublicDates.h"
#include "platform/Clipboard.h"
#include "platform/PixelMemory.h"

namespace trovisk {

const char* ClassNameOf(const TObject* Object) {
  if (!Object) return "nil";
  if (auto* g = dynamic_cast<const TGraphic*>(Object)) return g->ClassName();
  if (dynamic_cast<const TClipboard*>(Object)) return "TClipboard";
  return "TObject";
}

QColor ColorToQColor(TColor Color) {
  const TColor c = ColorToRGBValue(Color);
  return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

void TGraphic::Assign(const TObject* Source) {
  if (auto* g = dynamic_cast<const TGraphic*>(Source)) {
    // An AssignTo override must not answer by calling Dest->Assign(this) for a class Dest does not
    // know: that leads back here without end.
    g->AssignTo(this);
    return;
  }
  throw EConvertError(std::string("Cannot assign a ") + ClassNameOf(Source) + " to a " + ClassName());
}

void TGraphic::AssignTo(TObject* Dest) const {
  throw EConvertError(std::string("Cannot assign a ") + ClassName() + " to a " + ClassNameOf(Dest));
}

void TGraphic::LoadFromFile(const std::string& FileName) {
  std::ifstream in(FileName, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open file \"" + FileName + "\"");
  LoadFromStream(in);
}

void TGraphic::SaveToFile(const std::string& FileName) {
  // Truncation empties an existing file at once, so its old contents are gone even if SaveToStream
  // then throws.
  std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("Cannot create file \"" + FileName + "\"");
  SaveToStream(out);
  // Buffered bytes may fail to reach the disk until they are flushed, so the stream is tested
  // after this and a full disk is reported.
  out.flush();
  if (!out) throw std::runtime_error("Cannot write file \"" + FileName + "\"");
}

void TGraphic::Changed() {
  if (OnChange) OnChange(this);
}

void TGraphic::Progress(TObject* Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow, const TRect& R,
                        const std::string& Msg) {
  if (OnGraphicProgress) OnGraphicProgress(Sender, Stage, PercentDone, RedrawNow, R, Msg);
}

// TBitmap

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

void TBitmap::Assign(const TObject* Source) {
  if (auto* b = dynamic_cast<const TBitmap*>(Source)) {
    canvas_.reset();
    // QImage shares its pixels until one side writes, so this copy is cheap and the two bitmaps
    // still change independently.
    Image = b->Image;
    HandleType = b->HandleType;
    Changed();
    return;
  }
  TGraphic::Assign(Source);
}

void TBitmap::Draw(TCanvas& Canvas, const TRect& Rect) {
  if (canvas_) canvas_->Flush();
  if (!Image.isNull()) Canvas.StretchDraw(Rect, Image);
}

void TBitmap::Resize(int width, int height) {
  // The canvas keeps its pen and brush over the change, as the drawing state of the bitmap.
  QColor fill = canvas_ ? canvas_->BrushColor : QColor(Qt::white);
  // Pending drawing must reach the old pixels before they are copied below. The canvas itself can
  // stay, as it holds the address of the Image member.
  if (canvas_) canvas_->Flush();
  QImage::Format format = Image.isNull() ? emptyFormat_ : Image.format();
  // QPainter cannot paint on an Indexed8 image, so palette formats grow to RGB32. The format then
  // differs from the image's, so a palette bitmap is converted even when its size stays the same.
  if (format == QImage::Format_Indexed8 || format == QImage::Format_Mono || format == QImage::Format_MonoLSB)
    format = QImage::Format_RGB32;
  if (width == Image.width() && height == Image.height() && format == Image.format()) return;
  if (width <= 0 || height <= 0) {
    // The format outlives the pixels, so a bitmap emptied and sized again gets the same depth.
    if (!Image.isNull()) emptyFormat_ = Image.format();
    Image = QImage();
    return;
  }
  QImage next = NewPixelImage(width, height, format);
  // Thrown while Image is still untouched, so the bitmap keeps its old size and pixels.
  if (next.isNull()) throw std::bad_alloc();
  {
    // The block ends this canvas before a QPainter opens on the same image, which takes one active
    // painter at a time.
    TCanvas filler(&next);
    filler.BrushColor = fill;
    filler.FillRect(TRect{0, 0, width, height});
  }
  if (!Image.isNull()) {
    QPainter p(&next);
    // Source mode copies pixels with their alpha instead of blending them over the fill. Growing
    // 10x10 to 20x10 keeps the left half and leaves the right in the brush colour; shrinking cuts
    // off the right and bottom.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, Image);
  }
  Image = next;
}

void TBitmap::SetWidth(int Value) { Resize(Value, Image.isNull() ? 0 : Image.height()); }
void TBitmap::SetHeight(int Value) { Resize(Image.isNull() ? 0 : Image.width(), Value); }
void TBitmap::SetSize(int Width, int Height) { Resize(Width, Height); }

void TBitmap::LoadFromStream(std::istream& Stream) {
  // Reads to the end of the stream, so whatever follows the bitmap is consumed too. Decoding into
  // a local image leaves this bitmap unchanged when the data is invalid.
  std::string bytes((std::istreambuf_iterator<char>(Stream)), std::istreambuf_iterator<char>());
  QImage image;
  if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), "BMP"))
    throw EInvalidGraphic("Bitmap image is not valid");
  canvas_.reset();
  Image = image;
  Changed();
}

void TBitmap::SaveToStream(std::ostream& Stream) {
  if (canvas_) canvas_->Flush();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // A null image saves nothing, so an empty bitmap writes no bytes.
  Image.save(&buffer, "BMP");
  Stream.write(bytes.constData(), bytes.size());
}

TPixelFormat TBitmap::GetPixelFormat() const {
  switch (Image.isNull() ? emptyFormat_ : Image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB: return TPixelFormat::pf1bit;
    case QImage::Format_Indexed8: return TPixelFormat::pf8bit;
    case QImage::Format_RGB555: return TPixelFormat::pf15bit;
    case QImage::Format_RGB16: return TPixelFormat::pf16bit;
    case QImage::Format_BGR888:
    case QImage::Format_RGB888: return TPixelFormat::pf24bit;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied: return TPixelFormat::pf32bit;
    case QImage::Format_Invalid: return TPixelFormat::pfDevice;
    default: return TPixelFormat::pfCustom;
  }
}

void TBitmap::SetPixelFormat(TPixelFormat Value) {
  if (canvas_) canvas_->Flush();
  QImage::Format format;
  switch (Value) {
    case TPixelFormat::pf1bit: format = QImage::Format_Mono; break;
    // There is no 4-bit QImage format, so pf4bit is held as 8 bits and reads back as pf8bit.
    case TPixelFormat::pf4bit:
    case TPixelFormat::pf8bit: format = QImage::Format_Indexed8; break;
    case TPixelFormat::pf15bit: format = QImage::Format_RGB555; break;
    case TPixelFormat::pf16bit: format = QImage::Format_RGB16; break;
    case TPixelFormat::pf24bit: format = QImage::Format_BGR888; break;
    default: format = QImage::Format_RGB32; break;
  }
  if (Image.isNull()) {
    emptyFormat_ = format;
  } else if (Image.format() != format) {
    // An ARGB32 image already reports pf32bit, yet setting pf32bit converts it to RGB32 and drops
    // its alpha.
    Image = Image.convertToFormat(format);
  }
}

// The reference holds until Assign or LoadFromStream destroys the canvas; ask again after either.
TCanvas& TBitmap::Canvas() {
  if (!canvas_) canvas_ = std::make_unique<TCanvas>(&Image);
  return *canvas_;
}

const QImage& TBitmap::Handle() {
  // Image read directly can lack drawing still pending on the canvas; this accessor brings it up
  // to date first.
  if (canvas_) canvas_->Flush();
  return Image;
}

// TClipboard

bool TClipboard::HasBitmap() const { return ClipboardHasImage(); }
QImage TClipboard::GetBitmap() const { return ClipboardImage(); }
void TClipboard::SetBitmap(const QImage& image) { ClipboardSetImage(image); }

TClipboard& Clipboard() {
  static TClipboard clipboard;
  return clipboard;
}

}  // namespace trovisk
