/*
 * Keeps a frame layer's data side: saving and copying its settings, decoding its picture bytes and
 * putting the layer into words; the drawing itself is done by FrameImage. Mask and texture bytes
 * live in two plain strings outside the published properties, so DefineProperties carries them to
 * and from model files and AssignObject carries them between layers. They stay undecoded until
 * FrameImage needs a picture and passes them, with the matching extension, to
 * LoadPictureFromStream. AfterConstruction has to run before a layer is used, as it creates the
 * owned pictures and the effect.
 */
#include "model/uWallSchedFramer.h"

#include <array>
#include <cctype>
#include <charconv>
#include <limits>
#include <memory>
#include <sstream>

#include "foundation/FormatSettings.h"
#include "foundation/uMyGnuGetText.h"
#include "imaging/EnDiGrphRegistry.h"
#include "imaging/GifPicture.h"
#include "objectmodel/Graphics.h"
#include "objectmodel/ModelFile.h"

namespace trovisk {

// A new setting belongs in this list; one left out, as the two streams are, needs its own handling
// in both DefineProperties and AssignObject.
TROVISK_PUBLISHED(TBaseFramer,
  Published("FrameColor", &TBaseFramer::FrameColor).WithIdents(ColorIdents()),
  Published("FrameStyle", &TBaseFramer::FrameStyle),
  Published("FrameFillStyle", &TBaseFramer::FrameFillStyle),
  Published("FrameTexture", &TBaseFramer::FrameTexture),
  Published("TextureStyle", &TBaseFramer::TextureStyle),
  Published("FrameSize", &TBaseFramer::FrameSize),
  Published("FrameSizeLeft", &TBaseFramer::FrameSizeLeft),
  Published("FrameSizeTop", &TBaseFramer::FrameSizeTop),
  Published("FrameSizeRight", &TBaseFramer::FrameSizeRight),
  Published("FrameSizeBottom", &TBaseFramer::FrameSizeBottom),
  Published("FrameUnit", &TBaseFramer::FrameUnit),
  Published("TransparantFrame", &TBaseFramer::TransparantFrame),
  Published("DropShadow", &TBaseFramer::DropShadow),
  Published("ShadowColor", &TBaseFramer::ShadowColor).WithIdents(ColorIdents()),
  Published("ShadowBackColor", &TBaseFramer::ShadowBackColor).WithIdents(ColorIdents()),
  Published("ShadowSize", &TBaseFramer::ShadowSize),
  Published("ShadowUnit", &TBaseFramer::ShadowUnit),
  Published("ShadowDirection", &TBaseFramer::ShadowDirection),
  Published("ShadowPosition", &TBaseFramer::ShadowPosition),
  Published("CustomMask", &TBaseFramer::CustomMask),
  Published("MaskInvert", &TBaseFramer::MaskInvert),
  Published("Effect", &TBaseFramer::Effect),
  Published("CustomMaskExt", &TBaseFramer::CustomMaskExt),
  Published("FrameTextureExt", &TBaseFramer::FrameTextureExt),
  Published("GradientColor", &TBaseFramer::GradientColor).WithIdents(ColorIdents()),
  Published("GradientDirection", &TBaseFramer::GradientDirection),
  Published("GradientPosition", &TBaseFramer::GradientPosition),
  Published("ClipFrameColor", &TBaseFramer::ClipFrameColor))

namespace {

std::string LowerCase(std::string Text) {
  // The cast matters because tolower is undefined for negative char values, which bytes above 127
  // can be.
  for (char& c : Text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return Text;
}

// A number with two decimals and the locale's decimal separator.
std::string TwoDecimals(double Value) {
  // A huge size, such as 1e70 with its 71 digits, does not fit in 64 characters; to_chars then
  // reports an error and the text becomes "0.00".
  std::array<char, 64> text{};
  const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), Value, std::chars_format::fixed, 2);
  std::string s = error == std::errc() ? std::string(text.data(), end) : std::string("0.00");
  // to_chars ignores the locale and writes a point, so 2.5 gives "2.50" and becomes "2,50" where
  // the separator is a comma.
  for (char& c : s)
    if (c == '.') c = FormatSettings().DecimalSeparator;
  return s;
}

std::string UnitWord(TFrameUnit Unit) { return TranslateText(Unit == fuPixels ? "pix" : "perc"); }

// Bytes a stream property reads from a model file, and writes (its stored
// length is 32-bit: more would corrupt the file).
void DefineStream(TFiler& Filer, const std::string& Name, std::string& Stream) {
  // Both lambdas hold a reference to Stream, so it must outlive their use by the filer; an empty
  // stream is not written.
  Filer.DefineBinaryProperty(
      Name, [&Stream](const std::string& Bytes) { Stream = Bytes; },
      [&Stream] {
        if (Stream.size() > std::numeric_limits<uint32_t>::max()) throw EWriteError("Stream write error");
        return Stream;
      },
      !Stream.empty());
}

}  // namespace

void LoadPictureFromStream(const std::string& Bytes, const std::string& Extension, TPicture& Picture) {
  Picture.Clear();
  if (Bytes.empty()) return;
  try {
    // Decoding goes into a local graphic that is handed over only once it has a real size, so a
    // failed load never leaves a half-read picture behind.
    std::unique_ptr<TDibGraphic> graphic;
    // The registry looks classes up by file name, hence the made-up "test.jpg" for ".jpg";
    // Extension must bring its own dot.
    if (LowerCase(Extension) == ".gif") graphic = std::make_unique<TGIFImage>();
    else graphic = NewGraphicForFile("test" + Extension);
    std::istringstream in(Bytes);
    graphic->LoadFromStream(in);
    if (graphic->Width() > 0 && graphic->Height() > 0) Picture.SetGraphic(std::unique_ptr<TGraphic>(std::move(graphic)));
  } catch (const std::exception&) {
    // The fill is left out.
    Picture.Clear();
  }
}

void TBaseFramer::AfterConstruction() {
  TZTIObject::AfterConstruction();
  FrameTexture = Make<TPicture>();
  CustomMask = Make<TPicture>();
  Effect = Make<TEffectObject>();
  Effect->SetEffect(efGray);
  Effect->EffectValue = 3.0;
}

void TBaseFramer::BeforeDestruction() {
  TZTIObject::BeforeDestruction();
  FrameTexture.reset();
  CustomMask.reset();
  Effect.reset();
  CustomMaskStream.clear();
  FrameTextureStream.clear();
}

void TBaseFramer::DefineProperties(TFiler& Filer) {
  inherited::DefineProperties(Filer);
  // Model files leave floating values of 0 out, but the layer's effect starts
  // at 3: without this a value of 0 would read back as 3. It reads back
  // through the effect's own property.
  Filer.DefineProperty(
      "Effect.EffectValue", {}, [this](TWriter& Writer) { Writer.WriteFloat(0.0); },
      Effect && Effect->EffectValue == 0.0);
  DefineStream(Filer, "CustomMaskStream", CustomMaskStream);
  DefineStream(Filer, "FrameTextureStream", FrameTextureStream);
}

void TBaseFramer::AssignObject(const TPersistent* Source) {
  inherited::AssignObject(Source);
  // Every layer's streams, an accent layer's too.
  if (const auto* other = dynamic_cast<const TBaseFramer*>(Source); other && other != this) {
    // The extensions are published and come with the inherited copy; bytes and extension must stay
    // paired, since the extension selects the decoder.
    CustomMaskStream = other->CustomMaskStream;
    FrameTextureStream = other->FrameTextureStream;
  }
}

std::string TBaseFramer::GetDescription() const {
  static const char* const kStyleWords[] = {"rect",   "rnd rect", "square",     "rnd sqr",
                                            "circle", "ellipse",  "red masked", "masked"};
  // These are the stored sizes, before FrameImage limits each side to a quarter of the picture.
  // With FrameSize 5, FrameSizeLeft 2 and the other sides -1, the text reads "L:2.00 T:5.00 R:5.00
  // B:5.00".
  auto side = [this](double Own) { return Own == -1.0 ? FrameSize : Own; };
  // The words follow the order of TFrameStyle; a value beyond the table reads as "rect".
  const size_t style = FrameStyle < std::size(kStyleWords) ? FrameStyle : 0;
  std::string text = TranslateText(kStyleWords[style]) + " L:" + TwoDecimals(side(FrameSizeLeft)) +
                     " T:" + TwoDecimals(side(FrameSizeTop)) + " R:" + TwoDecimals(side(FrameSizeRight)) +
                     " B:" + TwoDecimals(side(FrameSizeBottom)) + " " + UnitWord(FrameUnit);
  if (DropShadow)
    text += " " + TranslateText("shadow") + " " + std::to_string(ShadowSize) + " " + UnitWord(ShadowUnit);
  return text;
}

bool TBaseFramer::UsesImageColor() const {
  // ClipFrameColor counts because FrameImage inverts the frame colour according to the median
  // colour's brightness. The fill style is not consulted, so a marker in GradientColor answers
  // true even for a solid fill.
  return FrameColor == ImageColorMarker || ShadowColor == ImageColorMarker || ShadowBackColor == ImageColorMarker ||
         GradientColor == ImageColorMarker || ClipFrameColor;
}

}  // namespace trovisk
