/*
 * Draws text captions onto a picture. Render wraps and measures the lines with the target's font,
 * places their box, draws border and text on a work bitmap three times as large, and reduces that
 * so the edges come out smooth. The result is copied onto the picture or, for a watermark, laid
 * over it with ScreenOverlay. SetFontScale has to run before the box is measured, because margins
 * and offsets are scaled by the factors it leaves in the object.
 */
#include "model/uCaptions.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#include "foundation/Round.h"
#include "foundation/omPublicDates.h"
#include "foundation/omPublicText.h"
#include "imaging/RasterImage.h"
#include "model/uEffectProcessor.h"
#include "model/uEffectProcessorShared.h"
#include "model/uWallSched.h"
#include "model/uWallSchedSettings.h"

namespace trovisk {

// FontScaleX and FontScaleY are not published: Render works them out anew each time.
TROVISK_PUBLISHED(TPositionedObject,
  Published("CaptionOffsetX", &TPositionedObject::CaptionOffsetX),
  Published("CaptionOffsetY", &TPositionedObject::CaptionOffsetY),
  Published("CaptionsPosition", &TPositionedObject::CaptionsPosition),
  Published("RelativeSizes", &TPositionedObject::RelativeSizes),
  Published("RelativityHeight", &TPositionedObject::RelativityHeight),
  Published("RelativityWidth", &TPositionedObject::RelativityWidth),
  Published("Rotation", &TPositionedObject::Rotation),
  Published("Watermarked", &TPositionedObject::Watermarked),
  Published("Enabled", &TPositionedObject::Enabled))

TROVISK_PUBLISHED(TImageCaption,
  Published("CaptionText", &TImageCaption::CaptionText),
  Published("CaptionsFont", &TImageCaption::CaptionsFont),
  Published("CaptionsColor", &TImageCaption::CaptionsColor).WithIdents(ColorIdents()),
  Published("CaptionsBorder", &TImageCaption::CaptionsBorder),
  Published("CaptionsBorderWidth", &TImageCaption::CaptionsBorderWidth),
  Published("CaptionsBorderColor", &TImageCaption::CaptionsBorderColor).WithIdents(ColorIdents()),
  Published("CaptionSpacing", &TImageCaption::CaptionSpacing),
  Published("Outlined", &TImageCaption::Outlined),
  Published("OutlineColor", &TImageCaption::OutlineColor).WithIdents(ColorIdents()),
  Published("OutlineWidth", &TImageCaption::OutlineWidth),
  Published("TransparentFont", &TImageCaption::TransparentFont),
  Published("WordWrap", &TImageCaption::WordWrap),
  Published("TextAlignment", &TImageCaption::TextAlignment))

TROVISK_PUBLISHED(TImageCaptions)

TROVISK_PUBLISHED(TImageCaptionModel,
  Published("Captions", &TImageCaptionModel::Captions),
  Published("Font1", &TImageCaptionModel::Font1),
  Published("Font2", &TImageCaptionModel::Font2),
  Published("Font3", &TImageCaptionModel::Font3))

namespace {

// The font colour that stands for a colour taken from the picture.
constexpr TColor kPictureColor = 0xFEFDFA;
// What a free rotation puts in the corners it uncovers.
constexpr TColor kTurnFill = 0xFF00FF;

// False without an application object and for a plain QCoreApplication, where there is neither a
// screen nor fonts to measure with.
bool GuiRunning() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

// Value, 0.5 added, rounded half to even, kept within 32 bits.
int RoundedUp(double Value) {
  // 4.2 gives 5 and 4.0 gives 4, but 5.0 becomes 5.5 and so gives 6: an odd whole number moves up
  // by one.
  return static_cast<int>(std::clamp<int64_t>(Round(Value + 0.5), INT32_MIN, INT32_MAX));
}

// Rounds down for negative values too, where plain division goes towards zero: FloorDiv(-4, 3) is
// -2, and CeilDiv(4, 3) is 2. The divisor must be positive.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int CeilDiv(int a, int b) { return -FloorDiv(-a, b); }

// Whether a 24-bit bitmap of W x H can be made at all.
bool FitsBitmap(int64_t W, int64_t H) {
  if (W < 1 || H < 1 || W > INT32_MAX || H > INT32_MAX) return false;
  // Divides instead of multiplying, so W * H need not be formed; H is at least 1 by now.
  if (W > RasterImage::kMaxPixels / H) return false;
  // Rows are padded to four bytes: 10 pixels are 30 bytes and take 32.
  return ((W * 24 + 31) / 32) * 4 * H <= INT32_MAX;
}

void RequireBitmap(int64_t W, int64_t H) {
  if (FitsBitmap(W, H)) return;
  throw EOutOfResources("The caption is too large to be drawn: it needs a work bitmap of " + std::to_string(W) +
                        " x " + std::to_string(H) + " pixels, more than a bitmap can hold.");
}

// The size a free turn by Angle gives a W x H picture, with a pixel to spare.
void TurnedSize(int64_t& W, int64_t& H, double Angle) {
  const double a = Angle * std::numbers::pi / 180.0, c = std::abs(std::cos(a)), s = std::abs(std::sin(a));
  // Both sizes come from the old W and H, so neither is assigned before both are known. 300 x 90
  // turned by 30 degrees needs 304.8 x 227.9, which becomes 307 x 230.
  const double w = W * c + H * s, h = W * s + H * c;
  // The cap keeps the conversion to an integer defined; a size that large is then refused by
  // RequireBitmap.
  W = static_cast<int64_t>(std::min(std::ceil(w) + 2, 1e15));
  H = static_cast<int64_t>(std::min(std::ceil(h) + 2, 1e15));
}

std::unique_ptr<TDibGraphic> NewBitmap(int W, int H) {
  auto bitmap = std::make_unique<TDibGraphic>();
  bitmap->NewImage(W, H, ifTrueColor, nullptr, 0, 0);  // zeroed: black
  return bitmap;
}

// Picture after one routine of Processor, run on a free item holding it.
template <class TStep>
std::unique_ptr<TDibGraphic> Through(TEffectProcessor& Processor, std::unique_ptr<TDibGraphic> Picture,
                                     TStep&& Step) {
  // The processor's routines work on an image item, so the picture is lent to a temporary one and
  // taken back with whatever the routine made of it.
  TOwned<TImageItem> item = Make<TImageItem>();
  item->SetPicture(std::move(Picture));
  Step(Processor, item.get());
  return item->TakePicture();
}

std::unique_ptr<TDibGraphic> Turned(TEffectProcessor& Processor, std::unique_ptr<TDibGraphic> Picture, double Angle,
                                    TColor Fill) {
  return Through(Processor, std::move(Picture),
                 [&](TEffectProcessor& p, TImageItem* item) { p.Rotate(item, false, Angle, Fill); });
}

// Resized to W x H proportionally; the reduction resamples with Lanczos3
// settings but, not interpolated, averages the pixels under each new one.
std::unique_ptr<TDibGraphic> Resized(TEffectProcessor& Processor, std::unique_ptr<TDibGraphic> Picture, int W, int H,
                                     bool Reduction) {
  TOwned<TResizeSettings> settings = Make<TResizeSettings>();
  settings->Width = W;
  settings->Height = H;
  settings->Proportional = true;
  // An enlargement keeps the settings' own defaults for these three.
  if (Reduction) {
    settings->ProportionalSetting = rsAuto;
    settings->Interpolated = false;
    settings->Filter = ifLanczos3;
  }
  return Through(Processor, std::move(Picture),
                 [&](TEffectProcessor& p, TImageItem* item) { p.Resize(item, settings.get()); });
}

// Three bytes a pixel, blue first. The bitmap must be true colour, and X and Y are not checked.
uint8_t* PixelAt(TDibGraphic& Bitmap, int X, int Y) { return Bitmap.GetScanline(Y) + 3 * static_cast<size_t>(X); }

// One nonzero byte is enough, so a pixel that is only partly covered after the reduction counts as
// covered.
bool Covered(TDibGraphic& Mask, int X, int Y) {
  const uint8_t* p = PixelAt(Mask, X, Y);
  return p[0] | p[1] | p[2];
}

// A canvas whose pen and background mode come back when it goes.
struct TPenKeeper {
  // Must stay the first member: the two below are initialised from it.
  TCanvas& Canvas;
  QColor Color = Canvas.PenColor;
  int Width = Canvas.PenWidth;
  ~TPenKeeper() {
    Canvas.PenColor = Color;
    Canvas.PenWidth = Width;
  }
};

// A box of W x H content plus margins Mx x My at the anchor of a Width x
// Height picture, the offsets Ox and Oy already scaled. The centred
// positions take the content's centre and move the margins before it.
TRect AnchoredBox(TOffSetLocation Position, int Width, int Height, int Ox, int Oy, int W, int H, int Mx, int My) {
  // The margins are added once, not once a side. In a picture 1000 wide, content of 200 with
  // margin 20 and offset 10 spans 770 to 990 at the right and 390 to 610 when centred. Offsets
  // count inwards from the edge the box is anchored to, so at the bottom a larger Oy moves the box
  // up, while for olCentered it moves it down.
  TRect box;
  switch (Position) {
    case olUpperLeft:
    case olUpperRight:
    case olUpperCentered:
      box.Top = Oy;
      box.Bottom = box.Top + H + My;
      break;
    case olLowerLeft:
    case olLowerRight:
    case olLowerCentered:
      box.Bottom = Height - Oy;
      box.Top = box.Bottom - H - My;
      break;
    case olCentered:
      box.Top = (Height - H) / 2 + Oy - My;
      box.Bottom = box.Top + H + My;
      break;
  }
  switch (Position) {
    case olUpperLeft:
    case olLowerLeft:
      box.Left = Ox;
      box.Right = box.Left + W + Mx;
      break;
    case olUpperRight:
    case olLowerRight:
      box.Right = Width - Ox;
      box.Left = box.Right - W - Mx;
      break;
    default:
      box.Left = (Width - W) / 2 + Ox - Mx;
      box.Right = box.Left + W + Mx;
  }
  return box;
}

}  // namespace

int ScreenHeightForCaptions() {
  if (GuiRunning())
    if (QScreen* screen = QGuiApplication::primaryScreen()) return screen->size().height();
  return 1080;
}

QFont CanvasFont(const TFont& Font) {
  return FontFromHeight(Font.Name, Font.GetHeight(), Font.Style.Has(fsBold), Font.Style.Has(fsItalic),
                        Font.Style.Has(fsUnderline), Font.Style.Has(fsStrikeOut));
}

// ---- TPositionedObject ----

void TPositionedObject::AfterConstruction() {
  TDBXOMObject::AfterConstruction();
  CaptionOffsetX = 10;
  CaptionOffsetY = 10;
  CaptionsPosition = olUpperRight;
  RelativeSizes = false;
  // The default reference is the screen's height where the object is made, or 1080 without a
  // screen. A RelativityWidth of 0 means not set, and the height then serves for both directions.
  RelativityHeight = ScreenHeightForCaptions();
  RelativityWidth = 0;
  Rotation = 0.0;
  Watermarked = false;
  Enabled = true;
  FontScaleX = FontScaleY = 1.0;
}

// With UseFontScale the value follows the font's measured growth, otherwise the picture's height
// against the reference. 20 on a 1600 x 900 picture with reference 1080 is 16.67 and gives 17. A
// picture that is not wider than high takes RelativityWidth as the reference for its height, as if
// the reference screen were turned.
int TPositionedObject::ScaleVertical(const TCanvas& Canvas, int Value, bool UseFontScale) const {
  if (UseFontScale) return RoundedUp(Value * FontScaleY);
  if (!RelativeSizes || Value == 0) return Value;
  const TRect clip = Canvas.ClipRect();
  const int w = clip.Width(), h = clip.Height();
  const int reference = w > h ? RelativityHeight : (RelativityWidth != 0 ? RelativityWidth : RelativityHeight);
  // A reference a file may hold but none can use: the size as given.
  if (reference <= 0) return Value;
  return RoundedUp(static_cast<double>(Value) * h / reference);
}

int TPositionedObject::ScaleHorizontal(const TCanvas& Canvas, int Value, bool UseFontScale) const {
  if (UseFontScale) return RoundedUp(Value * FontScaleX);
  if (!RelativeSizes || Value == 0) return Value;
  const TRect clip = Canvas.ClipRect();
  const int w = clip.Width(), h = clip.Height();
  // The counterpart of ScaleVertical: an upright picture measures its width against
  // RelativityHeight.
  const int reference = w > h ? (RelativityWidth != 0 ? RelativityWidth : RelativityHeight)
                              : (RelativityHeight != 0 ? RelativityHeight : RelativityWidth);
  if (reference <= 0) return Value;
  return RoundedUp(static_cast<double>(Value) * w / reference);
}

// For what is drawn rather than placed: wrapping gap, border and outline. It depends on
// RelativeSizes alone and never on the font scale.
int TPositionedObject::RelativeWidth(const TCanvas& Canvas, int Value) const {
  if (!RelativeSizes || Value == 0) return Value;
  const TRect clip = Canvas.ClipRect();
  const int w = clip.Width(), h = clip.Height();
  const int reference = w > h ? (RelativityWidth != 0 ? RelativityWidth : RelativityHeight) : RelativityHeight;
  if (reference <= 0) return Value;
  return MulDiv(Value, w, reference);
}

// Measures an "X" at both sizes and keeps the ratios. If it grows from 10 to 16 pixels in width,
// FontScaleX is 1.6 and an offset of 10 becomes 16. Font itself is not changed.
void TPositionedObject::SetFontScale(const TFont& Font, int NewSize) {
  TFont scratch;
  scratch.Assign(Font);
  if (!GuiRunning()) {
    // Nothing to measure with: the sizes themselves give the factor.
    const int before = scratch.GetSize();
    FontScaleX = FontScaleY = before != 0 ? static_cast<double>(NewSize) / before : 1.0;
    return;
  }
  // Only text is measured, so a single pixel is enough to hold a canvas.
  QImage image(1, 1, QImage::Format_RGB32);
  TCanvas canvas(&image);
  canvas.Font = CanvasFont(scratch);
  const int w1 = canvas.TextWidth("X"), h1 = canvas.TextHeight("X");
  scratch.SetSize(NewSize);
  canvas.Font = CanvasFont(scratch);
  const int w2 = canvas.TextWidth("X"), h2 = canvas.TextHeight("X");
  // A font that measures nothing leaves the sizes as they are.
  FontScaleX = w1 > 0 ? static_cast<double>(w2) / w1 : 1.0;
  FontScaleY = h1 > 0 ? static_cast<double>(h2) / h1 : 1.0;
}

// The box has no margins here. The offsets use the font scale, which is 1.0 until SetFontScale has
// run.
void TPositionedObject::CalcPlacement(const TCanvas& Canvas, int Width, int Height, TRect& Rect) const {
  const TRect clip = Canvas.ClipRect();
  Rect = AnchoredBox(CaptionsPosition, clip.Width(), clip.Height(), ScaleHorizontal(Canvas, CaptionOffsetX, true),
                     ScaleVertical(Canvas, CaptionOffsetY, true), Width, Height, 0, 0);
}

// ---- TImageCaption ----

void TImageCaption::AfterConstruction() {
  TPositionedObject::AfterConstruction();
  CaptionText = Make<TStrings>();
  CaptionsFont = Make<TFont>();
  CaptionsFont->Name = "Arial";
  CaptionsFont->SetSize(8);
  CaptionsFont->Color = clWhite;
  CaptionsFont->Style = {};
  CaptionsColor = clNone;
  CaptionsBorder = bsNone;
  CaptionsBorderWidth = 1;
  CaptionsBorderColor = clWhite;
  CaptionSpacing = 10;
  Outlined = false;
  OutlineColor = clBlack;
  OutlineWidth = 2;
  TransparentFont = false;
  WordWrap = true;
  TextAlignment = taCenter;
}

void TImageCaption::BeforeDestruction() {
  TPositionedObject::BeforeDestruction();
  CaptionText.reset();
  CaptionsFont.reset();
}

// Breaks lines too wide for the picture, measured with the font the canvas has now, so the
// caption's font must be set first. Each pass splits a line once and inserts the rest behind it,
// where the loop meets it next and splits it again if needed.
void TImageCaption::WrapLines(TCanvas& Canvas, TStringList& Lines) const {
  const TRect clip = Canvas.ClipRect();
  const int gap = RelativeWidth(Canvas, CaptionsBorderWidth) + RelativeWidth(Canvas, CaptionSpacing);
  // A caption turned by a quarter runs along the picture's height. For other angles the width is
  // the limit.
  const int available = (Rotation == 90.0 || Rotation == 270.0) ? clip.Height() - 2 * gap : clip.Width() - 2 * gap;
  // Where not even one letter fits, wrapping cannot help and the lines stay as they are.
  if (Canvas.TextWidth("X") > available) return;
  for (size_t i = 0; i < Lines.size(); ++i) {
    if (Canvas.TextWidth(Lines[i]) <= available) continue;
    // Words are what spaces separate; every other character stays in its word.
    TStringList words;
    SplitText(Lines[i], " ", words);
    // The last word never goes into head, so each split shortens the rest and the loop ends. With
    // room for two words, "a b c" becomes "a b" and "c".
    const size_t last = words.empty() ? 0 : words.size() - 1;
    std::string head;
    size_t j = 0;
    while (j < last) {
      if (!head.empty()) head += ' ';
      head += words[j];
      ++j;
      // Leading empty words (spaces) join the first word that follows.
      if (!head.empty() && j < last && Canvas.TextWidth(head + words[j]) > available) break;
    }
    // A line with a single word (or only spaces before it) stays whole.
    if (head.empty()) continue;
    std::string tail;
    for (size_t k = j; k < words.size(); ++k) {
      if (!tail.empty()) tail += ' ';
      tail += words[k];
    }
    Lines[i] = head;
    // The rest is empty when the line ended in a space, and then adds no line.
    if (!tail.empty()) Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
  }
}

// The widest line and the line count give the content's size; margins and offsets are scaled with
// the font, so SetFontScale must have run. The canvas must hold the caption's font.
TRect TImageCaption::CalcCaptionRect(TCanvas& Canvas, const TStringList& Lines) const {
  int w = -1;
  for (const std::string& line : Lines) {
    const int width = Canvas.TextWidth(line);
    if (width > w) {
      w = width;
      // Without spacing the text gets two percent more room: a line of 200 makes the box 204 wide.
      if (CaptionSpacing == 0) w += static_cast<int>(Round(w / 100.0 * 2));
    }
  }
  // Multiplied in 64 bits and capped, leaving headroom for the margins and offsets added later.
  const int h = static_cast<int>(std::min<int64_t>(int64_t{Canvas.TextHeight("X")} * static_cast<int64_t>(Lines.size()),
                                                   INT32_MAX / 4));
  const int mx = ScaleHorizontal(Canvas, CaptionsBorderWidth, true) + ScaleHorizontal(Canvas, CaptionSpacing, true);
  const int my = ScaleVertical(Canvas, CaptionsBorderWidth, true) + ScaleVertical(Canvas, CaptionSpacing, true);
  const int ox = ScaleHorizontal(Canvas, CaptionOffsetX, true), oy = ScaleVertical(Canvas, CaptionOffsetY, true);
  const TRect clip = Canvas.ClipRect();
  return AnchoredBox(CaptionsPosition, clip.Width(), clip.Height(), ox, oy, w, h, mx, my);
}

namespace {

// The box of a turned caption: w' x h' at the box's anchor.
TRect MovedBox(TOffSetLocation Position, TRect Box, int W, int H, int TurnedW, int TurnedH) {
  // The anchored corner or edge stays and the others move. A box from 770 to 990 at the upper
  // right, turned to a width of 150, spans 840 to 990. An axis that is centred is centred anew on
  // the picture, without the offset.
  switch (Position) {
    case olUpperLeft:
      Box.Right = Box.Left + TurnedW;
      Box.Bottom = Box.Top + TurnedH;
      break;
    case olLowerLeft:
      Box.Right = Box.Left + TurnedW;
      Box.Top = Box.Bottom - TurnedH;
      break;
    case olUpperRight:
      Box.Left = Box.Right - TurnedW;
      Box.Bottom = Box.Top + TurnedH;
      break;
    case olLowerRight:
      Box.Left = Box.Right - TurnedW;
      Box.Top = Box.Bottom - TurnedH;
      break;
    case olCentered:
      Box.Left = W / 2 - TurnedW / 2;
      Box.Right = Box.Left + TurnedW;
      Box.Top = H / 2 - TurnedH / 2;
      Box.Bottom = Box.Top + TurnedH;
      break;
    case olUpperCentered:
      Box.Left = W / 2 - TurnedW / 2;
      Box.Right = Box.Left + TurnedW;
      Box.Bottom = Box.Top + TurnedH;
      break;
    case olLowerCentered:
      Box.Left = W / 2 - TurnedW / 2;
      Box.Right = Box.Left + TurnedW;
      Box.Top = Box.Bottom - TurnedH;
      break;
  }
  return Box;
}

// What Render works with: the target's canvas, the converted font, the gap.
struct TRenderState {
  TCanvas& Target;
  QFont WorkFont;
  QColor FontColor;
  int Gap = 0;
};

}  // namespace

void TImageCaption::Render(TGraphic* Graphic) {
  // The early returns leave Graphic as it was, as a copy is assigned back only at the very end.
  if (!Enabled || !Graphic) return;
  if (Trim(CaptionText->GetText()).empty()) return;
  // The picture drawn on: the bitmap container itself, else a true-colour
  // copy assigned back at the end.
  auto* dib = dynamic_cast<TDibGraphic*>(Graphic);
  std::unique_ptr<TDibGraphic> copy;
  if (!dib) {
    copy = std::make_unique<TDibGraphic>();
    copy->Assign(Graphic);
    // The pixel access below counts on three bytes a pixel.
    if (!copy->IsEmpty() && copy->ImageFormat != ifTrueColor) copy = effectprocessor::TrueColorCopy(*copy);
    dib = copy.get();
  }
  if (dib->IsEmpty() || !dib->Canvas()) return;
  TCanvas& target = *dib->Canvas();
  TEffectProcessor processor(nullptr, false);

  // A copy, because wrapping inserts lines and CaptionText has to keep the user's own.
  TStringList lines = CaptionText->Lines;
  TFont font;
  font.Assign(*CaptionsFont);
  // Only the local font takes the colour found. CaptionsFont keeps the marker, so each picture
  // gets a colour of its own.
  if (CaptionsFont->Color == kPictureColor) {
    TContrastColors colors{};
    GetContrastColors(processor.GetMedianColor(dib), colors);
    font.Color = colors[3];
  }
  int size = ScaleVertical(target, font.GetSize(), false);
  // The factor comes from the size before the minimum of 3 is applied, so margins and offsets go
  // on shrinking where the text no longer does.
  SetFontScale(*CaptionsFont, size);
  size = std::max(size, 3);
  font.SetSize(size);
  const QFont targetFont = target.Font;
  struct TFontKeeper {
    TCanvas& Canvas;
    QFont Font;
    // Puts the target's font back on every way out, exceptions included.
    ~TFontKeeper() { Canvas.Font = Font; }
  } keepFont{target, targetFont};
  // The measuring below uses the font of the target's canvas.
  target.Font = CanvasFont(font);

  if (WordWrap) WrapLines(target, lines);
  TRect box = CalcCaptionRect(target, lines);
  if (box.Width() < 1 || box.Height() < 1) return;

  // Every work bitmap is known before the first is made: one too large for
  // a bitmap is refused while the picture is still untouched.
  const int W = target.ClipRect().Width(), H = target.ClipRect().Height();
  {
    // In 64 bits, since three times the box may exceed an int.
    int64_t w = 3 * int64_t{box.Width()}, h = 3 * int64_t{box.Height()};
    RequireBitmap(w, h);
    if (Rotation != 0.0) {
      // Follows the three turns made below: one to find the moved box, then back and forth. A box
      // of 100 x 30 at 30 degrees goes from 300 x 90 to 306 x 228, then 382 x 353 and 510 x 499.
      // The first result is cut to multiples of three because the moved box is counted in whole
      // picture pixels.
      for (int turn = 0; turn < 3; ++turn) {
        TurnedSize(w, h, Rotation);
        if (turn == 0) w = 3 * (w / 3), h = 3 * (h / 3);
        RequireBitmap(w, h);
      }
      // The layer may start up to two small pixels before the turned bitmap and is rounded up to
      // whole pixels, hence the two extra.
      RequireBitmap(3 * (w / 3 + 2), 3 * (h / 3 + 2));
    }
  }

  TFont workFont;
  workFont.Assign(font);
  // One less than three times the size: 8 gives 23, so the enlarged text keeps a little under the
  // room measured for it.
  workFont.SetSize(std::max(3 * size - 1, 7));
  TRenderState state{target, CanvasFont(workFont), ColorToQColor(font.Color),
                     RelativeWidth(target, CaptionsBorderWidth) + RelativeWidth(target, CaptionSpacing)};

  // The picture under Area, three times enlarged (black for a watermark).
  auto grab = [&](const TRect& Area) {
    // For a watermark the bitmap stays black, the colour that leaves a picture unchanged in a
    // screen blend.
    std::unique_ptr<TDibGraphic> bitmap = NewBitmap(Area.Width(), Area.Height());
    if (!Watermarked) {
      bitmap->Canvas()->CopyRect(TRect{0, 0, Area.Width(), Area.Height()}, target, Area);
      bitmap->Canvas()->Flush();
    }
    return Resized(processor, std::move(bitmap), 3 * Area.Width(), 3 * Area.Height(), false);
  };

  // Border and text on a work bitmap; on a coverage mask everything drawn is white.
  auto draw = [&](TDibGraphic& Bitmap, bool Mask) {
    // Work bitmap and mask get the same shapes at the same places, as Mask changes the colours
    // only; the mask can therefore tell which pixels belong to the caption.
    TCanvas& c = *Bitmap.Canvas();
    const QColor white(255, 255, 255);
    // Each small pixel is either text or not; the smooth edges come from the reduction.
    c.TextAntialiasing = false;
    // The fill is drawn as part of the border's shape, so with bsNone the caption has no
    // background whatever its colour.
    c.BrushStyle = CaptionsColor == clNone ? bsClear : bsSolid;
    c.BrushColor = Mask ? white : ColorToQColor(CaptionsColor);
    c.Font = state.WorkFont;
    c.PenStyle = psSolid;
    // Measures of the picture count three times here, as the bitmap is three times as large.
    c.PenWidth = 3 * RelativeWidth(target, CaptionsBorderWidth);
    c.PenColor = Mask ? white : ColorToQColor(CaptionsBorderColor);
    const int bw = Bitmap.Width(), bh = Bitmap.Height();
    switch (CaptionsBorder) {
      case bsRounded: c.RoundRect(0, 0, bw, bh, 3 * state.Gap, 3 * state.Gap); break;
      case bsRectangle: c.Rectangle(0, 0, bw, bh); break;
      case bsEllipse: c.Ellipse(0, 0, bw, bh); break;
      case bsNone: break;
    }
    const TBackgroundMode mode = c.BackgroundMode;
    c.BackgroundMode = bkTransparent;
    // Halved before it is enlarged, so the text starts on a whole picture pixel: a gap of 11 gives
    // 15.
    int y = (state.Gap / 2) * 3;
    const int lineHeight = c.TextHeight("X");
    for (const std::string& line : lines) {
      const int textWidth = c.TextWidth(line);
      const int x = TextAlignment == taLeftJustify ? 0 : TextAlignment == taRightJustify ? bw - textWidth
                                                                                          : (bw - textWidth) / 2;
      if (!TransparentFont) {
        TPenKeeper keep{c};
        c.PenColor = Mask ? white : state.FontColor;
        c.TextOut(x, y, line);
      }
      if (Outlined) {
        TPenKeeper keep{c};
        c.PenColor = Mask ? white : ColorToQColor(OutlineColor);
        c.PenWidth = RelativeWidth(target, OutlineWidth);
        c.StrokeText(x, y, line);
      }
      y += lineHeight;
    }
    c.BackgroundMode = mode;
    c.Flush();
  };

  std::unique_ptr<TDibGraphic> work = grab(box);
  if (Rotation == 0.0) {
    draw(*work, false);
    const int w = work->Width() / 3, h = work->Height() / 3;
    std::unique_ptr<TDibGraphic> reduced = Resized(processor, std::move(work), w, h, true);
    if (Watermarked) {
      ScreenOverlay(*dib, *reduced, box.Left, box.Top);
    } else {
      // Takes the size the reduction really gave, since a proportional resize decides it itself.
      target.CopyRect(TRect{box.Left, box.Top, box.Left + reduced->Width(), box.Top + reduced->Height()},
                      *reduced->Canvas(), TRect{0, 0, reduced->Width(), reduced->Height()});
      target.Flush();
    }
  } else {
    // The box moves to enclose the turned caption, keeping its anchor.
    {
      // Only the size after the turn is wanted, as the box has to be moved before the right piece
      // of the picture can be grabbed.
      std::unique_ptr<TDibGraphic> scratch = NewBitmap(work->Width(), work->Height());
      std::memcpy(scratch->Bits, work->Bits, static_cast<size_t>(work->ScanlineSize) * work->Height());
      scratch = Turned(processor, std::move(scratch), Rotation, kTurnFill);
      box = MovedBox(CaptionsPosition, box, W, H, scratch->Width() / 3, scratch->Height() / 3);
    }
    if (box.Width() < 1 || box.Height() < 1) return;
    // The piece of picture is turned backwards so that the text can be drawn level. The turn
    // forward below stands the picture straight again and leaves the caption slanted.
    work = Turned(processor, grab(box), -Rotation, kTurnFill);
    // What holds picture or drawing, turned along with the work bitmap: the
    // corners the turns fill are not part of the caption.
    std::unique_ptr<TDibGraphic> mask = NewBitmap(3 * box.Width(), 3 * box.Height());
    mask->Fill(0xFFFFFF);
    // Black fill marks the uncovered corners as no part of the caption, while the work bitmap has
    // kTurnFill there.
    mask = Turned(processor, std::move(mask), -Rotation, clBlack);
    draw(*work, false);
    draw(*mask, true);
    work = Turned(processor, std::move(work), Rotation, kTurnFill);
    mask = Turned(processor, std::move(mask), Rotation, clBlack);

    // The turned bitmap is centred on the moved box, as the picture it was
    // grabbed from; whole pixels of the picture start at multiples of three.
    const int bw = work->Width(), bh = work->Height();
    // Where the moved box begins in the turned bitmap. For a bitmap 500 wide and a box of 102, ox
    // is 250 - 153 = 97, so ex is 33, sx is 2 and rw is 168: the area starts 33 pixels left of the
    // box, and the bitmap lies 2 small pixels inside the layer. The box then starts at 99, a
    // multiple of three, and the picture's pixels line up with the reduction.
    const int ox = bw / 2 - (3 * box.Width()) / 2, oy = bh / 2 - (3 * box.Height()) / 2;
    const int ex = CeilDiv(ox, 3), ey = CeilDiv(oy, 3);
    const int sx = 3 * ex - ox, sy = 3 * ey - oy;
    const int rw = CeilDiv(bw + sx, 3), rh = CeilDiv(bh + sy, 3);
    const TRect area{box.Left - ex, box.Top - ey, box.Left - ex + rw, box.Top - ey + rh};
    // Where nothing covers, the picture itself (enlarged like the rest), so
    // the reduction mixes no fill colour into the edges.
    std::unique_ptr<TDibGraphic> layer = grab(area);
    std::unique_ptr<TDibGraphic> cover = NewBitmap(3 * rw, 3 * rh);
    for (int y = 0; y < bh; ++y)
      for (int x = 0; x < bw; ++x) {
        // Skips the corners filled by the turns, where layer already holds the picture.
        if (!Covered(*mask, x, y)) continue;
        std::memcpy(PixelAt(*layer, x + sx, y + sy), PixelAt(*work, x, y), 3);
        std::memset(PixelAt(*cover, x + sx, y + sy), 0xFF, 3);
      }
    work.reset();
    mask.reset();
    layer = Resized(processor, std::move(layer), rw, rh, true);
    // Reduced just as the layer is, so both match pixel by pixel.
    cover = Resized(processor, std::move(cover), rw, rh, true);
    if (Watermarked) {
      ScreenOverlay(*dib, *layer, area.Left, area.Top);
    } else {
      // The turned area may reach beyond the picture, and only the part inside is read and written
      // back.
      const TRect visible{std::max(area.Left, 0), std::max(area.Top, 0), std::min(area.Right, W),
                          std::min(area.Bottom, H)};
      if (visible.Width() > 0 && visible.Height() > 0) {
        QImage out = target.Snapshot(visible);
        for (int y = visible.Top; y < visible.Bottom; ++y) {
          auto* row = reinterpret_cast<QRgb*>(out.scanLine(y - visible.Top));
          for (int x = visible.Left; x < visible.Right; ++x) {
            const int lx = x - area.Left, ly = y - area.Top;
            // The bounds are tested because the proportional reduction may give a size other than
            // rw x rh. Uncovered pixels keep what the snapshot holds, so the picture there is not
            // resampled.
            if (lx >= layer->Width() || ly >= layer->Height() || !Covered(*cover, lx, ly)) continue;
            const uint8_t* p = PixelAt(*layer, lx, ly);
            row[x - visible.Left] = qRgb(p[2], p[1], p[0]);
          }
        }
        TCanvas source(&out);
        target.CopyRect(visible, source, TRect{0, 0, out.width(), out.height()});
        target.Flush();
      }
    }
  }
  if (copy) Graphic->Assign(copy.get());
}

// ---- TImageCaptions ----

TImageCaption* TImageCaptions::GetItem(int Index) const {
  auto* item = dynamic_cast<TImageCaption*>(TXOMClass::GetItem(Index));
  // An entry of another class raises instead of giving null, so callers need no test.
  if (!item) throw EInvalidCast();
  return item;
}

// Draws in list order, so a later caption lies over an earlier one. Progress for three captions is
// 0, 33, 66 and 100; an empty list reports 0 and 100.
void RenderCaptions(TImageCaptions* Captions, TGraphic* Graphic, const TProgressEvent& OnProgress) {
  if (!Captions) return;
  const int count = Captions->Count();
  if (OnProgress) OnProgress(Captions, 0);
  for (int i = 0; i < count; ++i) {
    if (OnProgress && i > 0) OnProgress(Captions, i * 100 / count);
    Captions->GetItem(i)->Render(Graphic);
  }
  if (OnProgress) OnProgress(Captions, 100);
}

// ---- TImageCaptionModel ----

void TImageCaptionModel::AfterConstruction() {
  TXOMModel::AfterConstruction();
  Captions = Make<TImageCaptions>(std::string(), 0, nullptr);
  auto font = [](int Size, bool Bold) {
    TOwned<TFont> f = Make<TFont>();
    f->Name = "Arial";
    f->SetSize(Size);
    if (Bold) f->Style = {fsBold};
    return f;
  };
  // Defaults of the model only: Render takes the font from each caption's own CaptionsFont.
  Font1 = font(28, true);
  Font2 = font(22, false);
  Font3 = font(18, false);
}

void TImageCaptionModel::BeforeDestruction() {
  // What AfterConstruction made goes before the base class is taken down.
  Captions.reset();
  Font1.reset();
  Font2.reset();
  Font3.reset();
  TXOMModel::BeforeDestruction();
}

}  // namespace trovisk
