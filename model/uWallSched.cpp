/*
 * Gives the image model one re-entrant lock and the routines its units share: substitute classes
 * for formats that are not decoded, colour masks, volume facts, the search for a JPEG inside
 * another file, and the drawing of text, overlays and placeholders. Routines that take ModelLock
 * may call one another, as the same thread can take it again; the photo-date suspension needs no
 * lock because its counter belongs to one thread. In the JPEG search, FindEmbeddedJpeg moves a
 * position through the stream, TSearch::Attempt judges one candidate at a time, and
 * DecodeCandidate turns it into a picture when the caller passes a graphic.
 */
#include "model/uWallSched.h"

#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <istream>
#include <memory>
#include <sstream>
#include <typeinfo>

#include "foundation/Round.h"
#include "foundation/omPublicDates.h"
#include "foundation/omPublicFiles.h"
#include "foundation/uPublic.h"
#include "platform/Volumes.h"
#include "imaging/EnJpgGr.h"
#include "imaging/uAlphaBlender.h"

namespace trovisk {

TROVISK_PUBLISHED(TZTIObject)
TROVISK_PUBLISHED(TZTIClass)

using Guard = std::lock_guard<std::recursive_mutex>;

std::recursive_mutex& ModelLock() {
  static auto* lock = new std::recursive_mutex;  // lives to the end of the process
  return *lock;
}

namespace {

// Depth of the nested TPhotoDateSuspension objects on this thread. It is a counter and not a flag:
// with two alive, the end of the inner one leaves 1 and the lookups stay suspended.
thread_local int t_photoDateSuspensions = 0;

TDibGraphicClass g_nonImageClass = nullptr;
TDibGraphicClass g_rawClass = nullptr;

std::string WithoutDot(const std::string& Extension) {
  return !Extension.empty() && Extension[0] == '.' ? Extension.substr(1) : Extension;
}

}  // namespace

TPhotoDateSuspension::TPhotoDateSuspension() { ++t_photoDateSuspensions; }
TPhotoDateSuspension::~TPhotoDateSuspension() { --t_photoDateSuspensions; }
bool PhotoDateLookupsSuspended() { return t_photoDateSuspensions > 0; }

std::vector<std::string>& NonImageExtensions() {
  static auto* list = new std::vector<std::string>;
  return *list;
}

void SetNonImageGraphicClass(TDibGraphicClass GraphicClass) {
  Guard guard(ModelLock());
  g_nonImageClass = GraphicClass;
}

TDibGraphicClass NonImageGraphicClass() {
  Guard guard(ModelLock());
  return g_nonImageClass;
}

void SetRawGraphicClass(TDibGraphicClass GraphicClass) {
  Guard guard(ModelLock());
  g_rawClass = GraphicClass;
}

TDibGraphicClass RawGraphicClass() {
  Guard guard(ModelLock());
  return g_rawClass;
}

bool IsGraphicOfClass(const TDibGraphic* Graphic, TDibGraphicClass GraphicClass) {
  if (!Graphic || !GraphicClass) return false;
  // A class reference cannot be compared with an object directly, so a throw-away object of the
  // class supplies the type. typeid compares exact types: a graphic of a class derived from
  // GraphicClass gives false.
  const std::unique_ptr<TDibGraphic> probe(GraphicClass->Create());
  return typeid(*probe) == typeid(*Graphic);
}

// ---- non-image formats ----

void RegisterNonImageFormats() {
  TDibGraphicClass graphicClass = NonImageGraphicClass();
  if (!graphicClass) return;
  bool registered = false;
  for (const std::string& ext : NonImageExtensions()) {
    // An extension that already has a class keeps it, so a real decoder is not replaced and a
    // second call adds nothing.
    if (GetGraphicClassForFile("*" + ext)) continue;
    RegisterGraphicFormat(WithoutDot(ext), "Supported Non Image File (*" + ext + ")", graphicClass);
    registered = true;
  }
  // The extension tables are refreshed once after the loop, and not at all when nothing was
  // registered.
  if (registered) UpdateGraphicExtensions();
}

void UnregisterNonImageFormats() {
  // Each extension is removed with the class that serves it; one that another
  // class took over in the meantime keeps that class.
  TDibGraphicClass graphicClass = NonImageGraphicClass();
  const std::vector<std::string>& list = NonImageExtensions();
  for (const std::string& ext : list)
    if (graphicClass && GetGraphicClassForFile("*" + ext) == graphicClass) UnregisterGraphicFormat(WithoutDot(ext));
  if (!list.empty()) UpdateGraphicExtensions();
}

// ---- masks ----

namespace {

// Bitmap in 24 bits per pixel; other formats are turned into it.
void MakeTrueColor(TDibGraphic& Bitmap) {
  if (Bitmap.IsEmpty() || Bitmap.ImageFormat == ifTrueColor) return;
  TDibGraphic copy;
  copy.NewImage(Bitmap.Width(), Bitmap.Height(), ifTrueColor, nullptr,
                static_cast<uint16_t>(Bitmap.GetXResolution()), static_cast<uint16_t>(Bitmap.GetYResolution()));
  for (int y = 0; y < Bitmap.Height(); ++y)
    for (int x = 0; x < Bitmap.Width(); ++x) copy.SetPixel(x, y, Bitmap.GetPixel(x, y));
  Bitmap.AssignImage(&copy);
}

}  // namespace

void BuildColorMask(TDibGraphic& Bitmap, TColor Color, TColorMask& Mask, int Tolerance) {
  const TColor rgb = ColorToRGBValue(Color);
  const int r0 = GetRValue(rgb), g0 = GetGValue(rgb), b0 = GetBValue(rgb);
  // The tolerance is a share of each channel's own value, not of 255. With a red of 200 and
  // Tolerance 10, dr is 20 and reds from 180 to 220 match; a channel of 0 has no leeway and
  // matches 0 alone.
  const int dr = MulDiv(r0, Tolerance, 100), dg = MulDiv(g0, Tolerance, 100), db = MulDiv(b0, Tolerance, 100);
  // Has to come before the scanlines are read, since the loop steps 3 bytes for each pixel in the
  // order blue, green, red. The caller's bitmap itself is converted.
  MakeTrueColor(Bitmap);
  const int width = Bitmap.IsEmpty() ? 0 : Bitmap.Width();
  const int height = Bitmap.IsEmpty() ? 0 : Bitmap.Height();
  Mask.assign(static_cast<size_t>(width), std::vector<bool>(static_cast<size_t>(height), false));
  for (int y = 0; y < height; ++y) {
    const uint8_t* p = Bitmap.GetScanline(y);
    for (int x = 0; x < width; ++x, p += 3) {
      const int b = p[0], g = p[1], r = p[2];
      Mask[static_cast<size_t>(x)][static_cast<size_t>(y)] = r >= r0 - dr && r <= r0 + dr && g >= g0 - dg &&
                                                              g <= g0 + dg && b >= b0 - db && b <= b0 + db;
    }
  }
}

void CopyMaskedPixels(TDibGraphic& Target, const TDibGraphic& Source, const TColorMask& Mask) {
  if (Target.IsEmpty() || Source.IsEmpty() || Target.ImageFormat != ifTrueColor ||
      Source.ImageFormat != ifTrueColor)
    return;
  // Only where all three cover the pixel.
  const int width = std::min({Target.Width(), Source.Width(), static_cast<int>(Mask.size())});
  const int height = std::min(Target.Height(), Source.Height());
  for (int y = 0; y < height; ++y) {
    uint8_t* t = Target.GetScanline(y);
    const uint8_t* s = Source.GetScanline(y);
    for (int x = 0; x < width; ++x) {
      const std::vector<bool>& column = Mask[static_cast<size_t>(x)];
      if (static_cast<size_t>(y) < column.size() && column[static_cast<size_t>(y)])
        std::copy_n(s + x * 3, 3, t + x * 3);
    }
  }
}

void MapUNCToDrivePath(const std::string& Path, std::string& Result) {
  Guard guard(ModelLock());
  Result = UNCToDrivePath(Path);
}

// ---- volumes ----

bool GetDriveVolumeInfo(const std::string& FileName, bool& Removable, TVolumeInformation& Info) {
  Guard guard(ModelLock());
  Removable = false;
  Info = TVolumeInformation{};
  const std::string drive = PathDrive(FileName);
  if (drive.empty()) return false;
  if (UseVolumeCache && FindCachedVolume(drive, Removable, Info)) return true;
  const bool read = ReadVolumeInformation(drive, Info);
  if (read && Info.SerialNumber != 0) Removable = IsRemovableDrive(drive);
  CacheVolume(drive, Removable, Info);
  return read;
}

void GetVolumeLabel(const std::string& FileName, std::string& Text) {
  bool removable = false;
  TVolumeInformation info;
  Text = GetDriveVolumeInfo(FileName, removable, info) ? Trim(info.VolumeName) : std::string();
}

uint32_t GetVolumeSerial(const std::string& FileName) {
  bool removable = false;
  TVolumeInformation info;
  return GetDriveVolumeInfo(FileName, removable, info) ? info.SerialNumber : 0;
}

// ---- embedded JPEG pictures ----

namespace {

constexpr int64_t kDefaultMaxSize = 8388608;
constexpr int64_t kMemoryCopyBelow = 364544;
constexpr int64_t kMinCandidate = 1024;  // a candidate must be longer

// A decoder failure, apart from the other failures of an attempt.
struct TDecodeFailure {};

int64_t StreamSize(std::istream& Stream) {
  // A stream in a failed state ignores a seek, so the flags are cleared before it and again after
  // it. The read position is left at the end, so callers seek for themselves. A stream that cannot
  // tell its position gives -1.
  Stream.clear();
  Stream.seekg(0, std::ios::end);
  const std::streamoff size = Stream.tellg();
  Stream.clear();
  return size < 0 ? -1 : static_cast<int64_t>(size);
}

bool IsJpegGraphicClass(const TGraphic& Graphic) {
  const char* name = Graphic.ClassName();
  return SameText(name, "TJPEGImage") || SameText(name, "TJPEGGraphic");
}

// Decodes the candidate at Start into Graphic.
void DecodeCandidate(std::istream& Stream, int64_t Start, int64_t Length, TGraphic& Graphic) {
  Stream.clear();
  Stream.seekg(Start);
  try {
    if (IsJpegGraphicClass(Graphic)) {
      // A candidate below the limit is decoded from a copy holding no more than its own bytes, so
      // the decoder cannot run on into the surrounding file. A larger one is read from the stream
      // itself, where Length sets no bound.
      if (Length < kMemoryCopyBelow) {
        std::string bytes(static_cast<size_t>(Length), '\0');
        Stream.read(bytes.data(), Length);
        bytes.resize(static_cast<size_t>(std::max<std::streamsize>(Stream.gcount(), 0)));
        std::istringstream copy(std::move(bytes));
        Graphic.LoadFromStream(copy);
      } else {
        Graphic.LoadFromStream(Stream);
      }
    } else {
      TJpegGraphic decoder;
      decoder.LoadFromStream(Stream);
      Graphic.Assign(&decoder);
    }
  } catch (const std::exception&) {
    // TDecodeFailure has no base class, so Attempt's handler for std::exception does not catch it
    // and the two kinds of failure can resume the search at different places.
    throw TDecodeFailure{};
  }
}

// State of one search. Start and End refer to the caller's StartPos and EndPos, so each attempt
// moves the position from which the loop in FindEmbeddedJpeg goes on, and an accepted candidate
// already stands in the caller's variables.
struct TSearch {
  std::istream& Stream;
  int64_t Size;
  TGraphic* Graphic;
  int64_t MinPixels, MaxPixels;
  bool Backwards;
  int64_t MinSize, MaxSize;
  const std::string& Marker;
  int64_t& Start;
  int64_t& End;

  // A failed candidate whose marker the search found at Found: backwards the
  // next search has to begin before that marker, or it finds it again.
  void Behind(int64_t Found) {
    // With a marker at 5000, Start becomes 4999 and the loop's own step makes it 4998. Forwards
    // nothing is done, as Start has already been moved to the marker or past it.
    if (Backwards) Start = Found - 1;
  }

  bool Attempt() {
    const int64_t from = Start + 1;
    int64_t found = 0;
    bool hit = SearchStream(Stream, Marker, found, 0, 1, Backwards, from);
    // A backward window may reach past its start position: such a hit lies
    // behind the search.
    if (hit && Backwards && found >= from) hit = false;
    if (!hit) {
      // Backwards nothing is left before the start either.
      Start = Backwards ? 0 : Size;
      return false;
    }
    try {
      int64_t eoi = 0;
      // End is the offset just after the two bytes of the end marker; without one the candidate
      // runs to the end of the stream. A marker at 100, a nested one at 500 and FF D9 at 9000 give
      // End 9002, Start 500 and a length of 8502.
      End = SearchStream(Stream, "\xFF\xD9", eoi, 0, 1, false, found) ? eoi + 2 : Size;
      int64_t nested = 0;
      Start = found;
      if (SearchStream(Stream, Marker, nested, End, 1, false, found + 2) &&
          nested + static_cast<int64_t>(Marker.size()) <= End)
        Start = nested;
      const int64_t length = End - Start;
      if (length <= 0) {
        End = Start + 1;
        Behind(found);
        return false;
      }
      if (length < MinSize || length > MaxSize || length <= kMinCandidate) {
        Start = End;
        Behind(found);
        return false;
      }
      if (!Graphic) return true;
      DecodeCandidate(Stream, Start, length, *Graphic);
      // Widened before the product, so large dimensions cannot overflow 32 bits. With MaxPixels
      // 5,000,000, a picture of 3000 by 2000 has too many pixels but passes for its width, while
      // 2800 by 2000 is refused.
      const int64_t pixels = int64_t{Graphic->Width()} * Graphic->Height();
      bool accepted = MinPixels <= 0 || pixels >= MinPixels;
      if (accepted && MaxPixels > 0 && pixels > MaxPixels) accepted = Graphic->Width() > 2800;
      if (!accepted) Behind(found);
      return accepted;
    } catch (const TDecodeFailure&) {
      // Forwards Start stays on the failed candidate, and the loop's step of 1 resumes the search
      // just inside it, where another marker may follow.
      Behind(found);
      return false;
    } catch (const std::exception&) {
      Start = End - 1;
      Behind(found);
      return false;
    }
  }
};

}  // namespace

bool FindEmbeddedJpeg(std::istream& Stream, int64_t& StartPos, int64_t& EndPos, TGraphic* Graphic,
                      int64_t MinPixels, int64_t MaxPixels, bool Backwards, int64_t MinSize, int64_t MaxSize,
                      int64_t SearchLimit, const std::string& Marker) {
  Guard guard(ModelLock());
  if (MinSize == -1) MinSize = 0;
  if (MaxSize == -1) MaxSize = kDefaultMaxSize;
  const int64_t size = StreamSize(Stream);
  EndPos = 0;
  if (size < 0) return false;
  if (StartPos < 0) StartPos = Backwards ? size : 0;
  Stream.seekg(StartPos);
  TSearch search{Stream, size, Graphic, MinPixels, MaxPixels, Backwards, MinSize, MaxSize, Marker, StartPos, EndPos};
  for (;;) {
    // An accepted candidate is returned before the limit is looked at, so it may lie past
    // SearchLimit; the limit only stops further attempts.
    if (search.Attempt()) return true;
    if (!Backwards && StartPos >= size) break;
    if (Backwards && StartPos <= 0) break;
    StartPos += Backwards ? -1 : 1;
    // The limit is passed in the direction of the search.
    if (SearchLimit > 0 && (Backwards ? StartPos < SearchLimit : StartPos > SearchLimit)) break;
  }
  Stream.clear();
  return false;
}

// ---- bitmaps and text ----

void ReleaseBitmapMemory(TDibGraphic* Bitmap) {
  Guard guard(ModelLock());
  if (!Bitmap) return;
  try {
    Bitmap->FreeImage();
  } catch (...) {
  }
}

namespace {

int DrawCenteredTextUnlocked(TCanvas& Canvas, const std::string& Text, int TopOffset, const TRect& R) {
  const int textWidth = Canvas.TextWidth(Text);
  // Text wider than the rectangle gives a negative margin: 140 pixels in a width of 100 give -20,
  // and the text sticks out by 20 on both sides.
  const int margin = (R.Width() - textWidth) / 2;
  const QRect box(R.Left + margin, R.Top + TopOffset, Canvas.TextWidth(Text + " "), Canvas.TextHeight(Text));
  QPainter& p = Canvas.Painter();
  const Qt::BGMode mode = p.backgroundMode();
  // The mode is changed before save(), so restore() undoes the clip but comes back to the
  // transparent mode; the caller's mode has to be set again by hand.
  p.setBackgroundMode(Qt::TransparentMode);
  p.save();
  p.setClipRect(box);
  Canvas.TextOut(box.left(), box.top(), Text);
  p.restore();
  p.setBackgroundMode(mode);
  return margin;
}

}  // namespace

int DrawCenteredText(TCanvas& Canvas, const std::string& Text, int TopOffset, const TRect& Rect) {
  Guard guard(ModelLock());
  return DrawCenteredTextUnlocked(Canvas, Text, TopOffset, Rect);
}

void ScreenOverlay(TDibGraphic& Base, TGraphic& Overlay, int X, int Y) {
  if (Base.IsEmpty()) return;
  TDibGraphic layer;
  layer.NewImage(Base.Width(), Base.Height(), ifTrueColor, nullptr, 0, 0);
  layer.Fill(0x000000);
  if (!Overlay.Empty()) {
    const bool transparent = Overlay.Transparent;
    // The flag belongs to the caller's graphic, so it is put back after the drawing and also when
    // the drawing throws.
    Overlay.Transparent = true;
    try {
      Overlay.Draw(*layer.Canvas(), TRect{X, Y, X + Overlay.Width(), Y + Overlay.Height()});
    } catch (...) {
      Overlay.Transparent = transparent;
      throw;
    }
    Overlay.Transparent = transparent;
    layer.Canvas()->Flush();
  }
  // The screen formula divides by 256, so black alone would still lift every
  // level a little; black as the colour key keeps the base exactly there.
  TBlender blender;
  blender.BlendInto(3, &Base, &layer, &Base, 0x000000, -1, 7, 256);
}

namespace {

// A line 3 pixels wide from (X0, Y0) to (X1, Y1), both ends included, set
// pixel by pixel: the painter's wide-pen stroker hands work to threads of its
// own, which the readers calling this under the model lock do not need.
void WideLine(TDibGraphic& Bitmap, int X0, int Y0, int X1, int Y1, uint32_t Color) {
  const int w = Bitmap.Width(), h = Bitmap.Height();
  auto plot = [&](int x, int y) {
    // DrawPlaceholder passes Width and Height as end points, one past the last column and row, so
    // positions outside the bitmap are dropped here.
    if (x >= 0 && x < w && y >= 0 && y < h) Bitmap.SetPixel(x, y, Color);
  };
  const int dx = X1 - X0, dy = Y1 - Y0;
  // One step for each pixel along the longer axis, with 3 pixels set across it. From (0, 0) to
  // (100, 50), step 50 of 100 is at (50, 25) and sets rows 24 to 26. Equal ends give 0 steps and
  // one position, without a division by 0.
  const int steps = std::max(std::abs(dx), std::abs(dy));
  const bool xMajor = std::abs(dx) >= std::abs(dy);
  for (int i = 0; i <= steps; ++i) {
    const int x = X0 + (steps ? static_cast<int>(Round(static_cast<double>(dx) * i / steps)) : 0);
    const int y = Y0 + (steps ? static_cast<int>(Round(static_cast<double>(dy) * i / steps)) : 0);
    for (int k = -1; k <= 1; ++k) xMajor ? plot(x, y + k) : plot(x + k, y);
  }
}

}  // namespace

void DrawPlaceholder(TDibGraphic& Bitmap, int Width, int Height, const std::string& Text) {
  Guard guard(ModelLock());
  Bitmap.ClearFrames();
  Bitmap.NewImage(std::max(Width, 1), std::max(Height, 1), ifTrueColor, nullptr, 0, 0);
  Bitmap.Fill(0xFFFFFF);
  TCanvas& canvas = *Bitmap.Canvas();
  canvas.PenColor = Qt::black;
  const int x = static_cast<int>(Round(Width / 2.0 - canvas.TextWidth(Text) / 2.0));
  canvas.TextOut(x, 1, Text);
  // The text goes through the canvas but the lines straight into the pixels, so the text has to be
  // finished first for the lines to lie over it.
  canvas.Flush();
  WideLine(Bitmap, 0, 0, Width, Height, 0xFF0000);
  WideLine(Bitmap, Width, 0, 0, Height, 0xFF0000);
  Bitmap.Changed();
}

}  // namespace trovisk
