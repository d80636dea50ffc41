// Drawing one frame layer: colours, side sizes and their limits, the border
// canvas, the opening and its region, the fills, the masks, the shadow and
// the accent layer. Everything is drawn on bitmaps of the layer's own; the
// result is handed over at the end, so a layer that fails leaves the
// caller's bitmap as it was.

#include <QImage>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Round.h"
#include "foundation/omPublicDates.h"
#include "imaging/EnTransf.h"
#include "imaging/RasterImage.h"
#include "model/uWallSchedFramer.h"
#include "model/uWallSchedImageItem.h"

namespace trovisk {

namespace {

int Nearest(double Value) { return static_cast<int>(Round(Value)); }

// Number * Numerator / Denominator, halves away from zero, in 64 bits.
int64_t MulDiv64(int64_t Number, int64_t Numerator, int64_t Denominator) {
  const double exact = static_cast<double>(Number) * static_cast<double>(Numerator) / static_cast<double>(Denominator);
  return static_cast<int64_t>(std::clamp(std::round(exact), -9.0e18, 9.0e18));
}

// Sizes come from design files made elsewhere: what no side can mean counts as nothing.
double SaneSize(double Value) { return std::isnan(Value) || Value < 0 ? 0.0 : Value; }

void RequireBitmapSize(int64_t Width, int64_t Height) {
  if (Width > INT32_MAX || Height > INT32_MAX || Width * Height > RasterImage::kMaxPixels)
    throw ERiduruzoError("The frame layer would make a picture of " + std::to_string(Width) + " x " +
                         std::to_string(Height) + " pixels, more than a picture can hold");
}

// Any graphic as a top-down image: its own pixels, or what it draws
// (transparent where it draws nothing).
QImage ImageOf(TGraphic& Graphic) {
  if (auto* bitmap = dynamic_cast<TBitmap*>(&Graphic)) return bitmap->Handle();
  auto* dib = dynamic_cast<TDibGraphic*>(&Graphic);
  if (dib && !dib->Transparent) return dib->ToImage();
  QImage image(Graphic.Width(), Graphic.Height(), QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return image;
  image.fill(Qt::transparent);
  TCanvas canvas(&image);
  Graphic.Draw(canvas, TRect{0, 0, image.width(), image.height()});
  canvas.Flush();
  return image;
}

// The graphic's pixels as 24-bit rows, whatever it holds.
QImage OpaqueImageOf(TGraphic& Graphic) {
  const QImage image = ImageOf(Graphic);
  return image.format() == QImage::Format_BGR888 ? image : image.convertToFormat(QImage::Format_BGR888);
}

// A true-colour picture of the image's pixels.
std::unique_ptr<TDibGraphic> DibOf(const QImage& Image) {
  auto dib = std::make_unique<TDibGraphic>();
  LoadDibFromBitmapHandle(dib.get(), Image.format() == QImage::Format_BGR888 ? Image : Image.convertToFormat(QImage::Format_BGR888));
  return dib;
}

QImage Resized(const QImage& Image, int Width, int Height) {
  if (Image.width() == Width && Image.height() == Height) return Image;
  std::unique_ptr<TDibGraphic> dib = DibOf(Image);
  TResizeTransform resize;
  resize.Width = Width;
  resize.Height = Height;
  resize.Apply(dib.get());
  return dib->ToImage();
}

// A 24-bit bitmap made already filled with Color.
void NewFilledBitmap(TBitmap& Bitmap, int Width, int Height, TColor Color) {
  Bitmap.SetPixelFormat(TPixelFormat::pf24bit);
  Bitmap.Canvas().BrushStyle = bsSolid;
  Bitmap.Canvas().BrushColor = ColorToQColor(Color);
  Bitmap.SetSize(Width, Height);
}

// Target takes Source's pixels over; Source is left empty, so drawing on
// Target does not copy them first.
void MoveBitmap(TBitmap& Target, TBitmap& Source) {
  Source.Handle();
  Target.Assign(&Source);
  Source.Image = QImage();
}

void SetImage(TBitmap& Bitmap, const QImage& Image) {
  TBitmap source;
  source.Image = Image.format() == QImage::Format_BGR888 ? Image : Image.convertToFormat(QImage::Format_BGR888);
  Bitmap.Assign(&source);
}

// The picture after the layer's effect, run on an item of its own without a processor.
QImage WithEffect(TEffectObject* Effect, const QImage& Picture) {
  if (!Effect) return Picture;
  TOwned<TImageItem> item = Make<TImageItem>();
  item->SetPicture(DibOf(Picture));
  Effect->Apply(item.get());
  const std::unique_ptr<TDibGraphic> result = item->TakePicture();
  if (!result || result->IsEmpty()) return Picture;
  return OpaqueImageOf(*result);
}

// The decoded picture of a stream as an image; null when it does not decode.
QImage StreamImage(const std::string& Bytes, const std::string& Extension) {
  TOwned<TPicture> picture = Make<TPicture>();
  LoadPictureFromStream(Bytes, Extension, *picture);
  return picture->Empty() ? QImage() : ImageOf(*picture->GetGraphic());
}

void PaintTexture(TCanvas& Canvas, const QImage& Texture, TFrameTextureStyle Style) {
  if (Texture.isNull()) return;
  if (Style == ftsTile) Canvas.TileCanvas(Texture);
  else Canvas.StretchOverClip(Texture);
}

}  // namespace

void TBaseFramer::FrameImage(TGraphic* Source, TBitmap& Result, TFramingMethod Method, TColor ImageColor,
                             TBaseFramer* Accent) {
  if (!Source || Source->Empty() || Source->Width() < 1 || Source->Height() < 1) return;
  const int W = Source->Width(), H = Source->Height();
  const int shorter = H < W ? H : W;
  const bool mask = FrameStyle == fsRedMask || FrameStyle == fsCustomMask;
  const bool transparent = TransparantFrame;

  // 1. Colours.
  TColor FC = FrameColor == ImageColorMarker ? ImageColor : FrameColor;
  const TColor SC = ShadowColor == ImageColorMarker ? ImageColor : ShadowColor;
  TColor SB = ShadowBackColor;
  TContrastColors contrast;
  if (SB == ImageColorMarker) {
    GetContrastColors(SC, contrast);
    SB = contrast[1];
  }
  const TColor image = ColorToRGBValue(ImageColor);
  if (ClipFrameColor && (GetRValue(image) + 2 * GetGValue(image) + 2 * GetBValue(image)) / 5 > 128) FC = InvertColor(FC);
  TColor GC = GradientColor;
  if (GC == ImageColorMarker) {
    GetContrastColors(FC, contrast);
    GC = contrast[1];
  }

  // 2. Side thickness and shadow size.
  auto side = [this](double Own) { return SaneSize(Own == -1.0 ? FrameSize : Own); };
  const double scale = FrameUnit == fuPercent ? shorter / 100.0 : 1.0;
  double L = side(FrameSizeLeft) * scale, T = side(FrameSizeTop) * scale;
  double R = side(FrameSizeRight) * scale, B = side(FrameSizeBottom) * scale;
  int64_t S = ShadowUnit == fuPixels ? ShadowSize : MulDiv64(shorter, ShadowSize, 100);
  S = std::max<int64_t>(S, 0);

  // 3. Limits.
  if (mask) {
    L = T = R = B = 0;
  } else {
    L = std::min(L, static_cast<double>(W / 4));
    R = std::min(R, static_cast<double>(W / 4));
    T = std::min(T, static_cast<double>(H / 4));
    B = std::min(B, static_cast<double>(H / 4));
    S = std::min<int64_t>(S, W / 2);
    S = std::min<int64_t>(S, H / 2);
  }

  // 4. The frame keeps the picture's aspect.
  if (Method == fmRatio) {
    if (W > H) {
      T *= static_cast<double>(H) / W;
      B *= static_cast<double>(H) / W;
    } else {
      L *= static_cast<double>(W) / H;
      R *= static_cast<double>(W) / H;
    }
  }

  // 5. The canvas, checked before anything is drawn, the shadow's growth too.
  const int cw = transparent ? W : W + Nearest(L + R), ch = transparent ? H : H + Nearest(T + B);
  RequireBitmapSize(cw, ch);
  const bool shadow = DropShadow && S > 0;
  if (shadow && ShadowPosition == spOuter) {
    const int64_t grow = ShadowDirection >= wdNE && ShadowDirection <= wdNW ? S : 2 * S;
    RequireBitmapSize(cw + grow, ch + grow);
  }
  TBitmap C;
  NewFilledBitmap(C, cw, ch, FC);

  // 6. Gradient fill.
  if (FrameFillStyle == ffsGradient)
    TBlender().DrawGradient(C.Canvas(), FC, GC, C.Canvas().ClipRect(), static_cast<uint8_t>(GradientDirection),
                            GradientPosition);

  // 7. The opening.
  TRect P{Nearest(L), Nearest(T), cw - Nearest(R), ch - Nearest(B)};
  const TRect P0 = P;

  // 8. The framed picture.
  const QImage source = OpaqueImageOf(*Source);
  QImage FP;
  if (!transparent) FP = Resized(source, P.Width(), P.Height());

  // 9, 10. The opening made square, and its region.
  if (FrameStyle == fsSquare || FrameStyle == fsRoundedSquare || FrameStyle == fsCircle) SquareRect(P);
  QRegion Q;
  if (FrameStyle == fsRoundedRectangle || FrameStyle == fsRoundedSquare)
    Q = CreateRoundRectRgn(P.Left, P.Top, P.Right, P.Bottom, Nearest((L + R) / 2), Nearest((T + B) / 2));
  else if (FrameStyle == fsCircle || FrameStyle == fsEllipse)
    Q = CreateEllipticRgn(P.Left, P.Top, P.Right, P.Bottom);
  else
    Q = CreateRectRgn(P.Left, P.Top, P.Right, P.Bottom);

  // 11. The border canvas.
  TBitmap out;
  if (!transparent && !mask) {
    MoveBitmap(out, C);
  } else {
    TBitmap M;
    NewFilledBitmap(M, cw, ch, transparent ? FC : clWhite);
    if (transparent && FrameFillStyle == ffsTexture && !FrameTextureStream.empty())
      PaintTexture(M.Canvas(), StreamImage(FrameTextureStream, FrameTextureExt), TextureStyle);
    if (transparent && FrameFillStyle == ffsEffect) {
      C.Canvas().StretchOverClip(source);
      SetImage(C, WithEffect(Effect.get(), C.Handle()));
    }
    TCanvas& m = M.Canvas();
    m.BrushColor = Qt::black;
    if (!mask) {
      m.FillRgn(Q);
    } else {
      // A stream that does not decode counts as none.
      QImage picture = StreamImage(CustomMaskStream, CustomMaskExt);
      if (!picture.isNull()) {
        picture = Resized(picture.convertToFormat(QImage::Format_BGR888), cw, ch);
        if (MaskInvert) picture.invertPixels();
        m.DrawImage(0, 0, picture);
      } else {
        m.FillRect(TRect{0, 0, cw, ch});
      }
      FC = clWhite;
    }
    m.Flush();
    if (FrameFillStyle == ffsEffect) {
      if (!mask) {
        C.Canvas().SelectClipRgn(Q);
        C.Canvas().DrawImage(0, 0, source);
        C.Canvas().SelectWholeCanvas();
        MoveBitmap(out, C);
      } else {
        std::unique_ptr<TDibGraphic> picture = DibOf(source), canvas = DibOf(C.Handle()), white = DibOf(M.Handle());
        TColorMask colorMask;
        BuildColorMask(*white, clWhite, colorMask, 5);
        CopyMaskedPixels(*picture, *canvas, colorMask);
        SetImage(out, picture->ToImage());
      }
    } else if (mask) {
      C.Canvas().DrawImage(0, 0, source);
      C.Canvas().Flush();
      if (FrameStyle == fsRedMask) TFeathering().ApplyColorMask(C, M, 0, out);
      else TBlender().BlendPicture(C, &M, out, FC);
    } else {
      out.Assign(&Result);
    }
  }

  TCanvas& canvas = out.Canvas();
  // 12. The picture in the opening.
  if (!mask && !transparent) {
    canvas.SelectClipRgn(Q);
    canvas.DrawImage(P0.Left, P0.Top, FP);
  }
  // 13. The texture over the border.
  if (!transparent && FrameFillStyle == ffsTexture && !FrameTextureStream.empty()) {
    canvas.SelectClipRgn(Q);
    canvas.InvertClip();
    PaintTexture(canvas, StreamImage(FrameTextureStream, FrameTextureExt), TextureStyle);
  }
  // 14. The border shows the picture enlarged and effect-treated.
  if (!mask && !transparent && FrameFillStyle == ffsEffect) {
    const QImage treated = WithEffect(Effect.get(), FP);
    canvas.SelectClipRgn(Q);
    canvas.InvertClip();
    canvas.StretchOverClip(treated);
  }
  canvas.SelectWholeCanvas();
  canvas.Flush();

  // 15. The drop shadow; the opening moves with the picture on the result.
  if (shadow && !out.Empty()) {
    const TDropShadowLayout layout =
        TFeathering::DropShadowLayout(out.Width(), out.Height(), frAdditive, ShadowPosition, ShadowDirection,
                                      static_cast<int>(S));
    TFeathering().AddDropShadow(out, &out, frAdditive, ShadowPosition, ShadowDirection, SC, SB, static_cast<int>(S));
    P = TRect{P.Left + layout.PictureAt.X, P.Top + layout.PictureAt.Y, P.Right + layout.PictureAt.X,
              P.Bottom + layout.PictureAt.Y};
  }

  // 17. The accent layer, centred on the opening over the outer border.
  if (Accent && P.Width() > 0 && P.Height() > 0) {
    TBitmap opening, accent;
    SetImage(opening, out.Handle().copy(P.Left, P.Top, P.Width(), P.Height()));
    accent.Assign(&opening);
    Accent->FrameImage(&opening, accent, Method, ImageColor, nullptr);
    const double dx = (accent.Width() - P.Width()) / 2.0, dy = (accent.Height() - P.Height()) / 2.0;
    out.Canvas().DrawImage(P.Left - Nearest(dx), P.Top - Nearest(dy), accent.Handle());
    out.Canvas().Flush();
  }
  MoveBitmap(Result, out);
}

}  // namespace trovisk
