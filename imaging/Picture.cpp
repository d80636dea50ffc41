/*
 * Saves and restores a graphic as a self-describing byte string, and copies graphics between
 * pictures by class. LoadFromBytes picks the class by the stored name first and by signature
 * second, then lets the new graphic read its own bytes. SaveToBytes is its counterpart. New
 * graphics are completed in a local pointer before graphic_ takes them, so an exception on the way
 * leaves the old graphic in place.
 */
#include "imaging/Picture.h"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <vector>

#include "imaging/EnDiGrph.h"
#include "imaging/EnDiGrphRegistry.h"

namespace trovisk {

TROVISK_PUBLISHED(TPicture)

namespace {

// The plain bitmap stores its bytes behind their 32-bit length, as the class
// library does; files written elsewhere carry that form for other classes too.
bool HasLengthPrefix(std::string_view Bytes) {
  // The prefix counts only what follows it, lowest byte first: 05 00 00 00 and five more bytes
  // match, since 5 == 9 - 4. Any other total means the bytes are taken as unprefixed.
  if (Bytes.size() < 4) return false;
  uint32_t n = 0;
  for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(Bytes[i]);
  return n == Bytes.size() - 4;
}

std::string LengthPrefixed(const std::string& Bytes) {
  std::string out;
  const auto n = static_cast<uint32_t>(Bytes.size());
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
  return out + Bytes;
}

std::unique_ptr<TGraphic> NewGraphicLike(const TGraphic& Graphic) {
  std::unique_ptr<TGraphic> graphic(Graphic.NewInstance());
  if (!graphic) throw EConvertError(std::string("Cannot assign a ") + Graphic.ClassName() + " to a TPicture");
  return graphic;
}

// The distinct classes of the registered formats, in registration order.
std::vector<TPictureFileFormat> RegisteredClasses() {
  std::vector<TPictureFileFormat> classes;
  for (const TPictureFileFormat& f : PictureFileFormats())
    if (std::none_of(classes.begin(), classes.end(), [&](const TPictureFileFormat& c) { return c.SameClass(f); }))
      classes.push_back(f);
  return classes;
}

std::unique_ptr<TGraphic> NewGraphicNamed(std::string_view Name) {
  if (SameText(Name, "TBitmap")) return std::make_unique<TBitmap>();
  for (const TPictureFileFormat& c : RegisteredClasses()) {
    std::unique_ptr<TGraphic> g = c.Create();
    if (g && SameText(g->ClassName(), Name)) return g;
  }
  return nullptr;
}

std::unique_ptr<TGraphic> NewGraphicBySignature(const std::string& Bytes) {
  std::istringstream in(Bytes);
  for (const TPictureFileFormat& c : RegisteredClasses()) {
    // Entries without a GraphicClass can still be found by name, but not here.
    if (!c.GraphicClass) continue;  // only bitmap containers test signatures
    std::unique_ptr<TDibGraphic> g(c.GraphicClass->Create());
    // An earlier test may have moved the stream or left it at its end, so state and position are
    // reset before the next class looks at it.
    in.clear();
    in.seekg(0);
    if (g->IsValidSignature(in)) return g;
  }
  return nullptr;
}

}  // namespace

TPicture::TPicture() = default;
// Defined here and not in the header, because unique_ptr needs the complete TGraphic to delete it.
TPicture::~TPicture() = default;

void TPicture::SetGraphic(const TGraphic* Value) {
  // Covers a picture assigned to itself, and null given to a picture that holds nothing.
  if (Value == graphic_.get()) return;
  if (!Value) {
    Clear();
    return;
  }
  std::unique_ptr<TGraphic> copy = NewGraphicLike(*Value);
  copy->Assign(Value);
  graphic_ = std::move(copy);
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> Value) { graphic_ = std::move(Value); }

void TPicture::Clear() { graphic_.reset(); }

bool TPicture::Empty() const { return !graphic_ || graphic_->Empty(); }
int TPicture::Width() const { return graphic_ ? graphic_->Width() : 0; }
int TPicture::Height() const { return graphic_ ? graphic_->Height() : 0; }

void TPicture::Assign(const TPersistent& Source) {
  if (auto* other = dynamic_cast<const TPicture*>(&Source)) {
    SetGraphic(other->GetGraphic());
    return;
  }
  inherited::Assign(Source);
}

std::string TPicture::SaveToBytes() const {
  if (Empty()) return {};
  const std::string name = graphic_->ClassName();
  std::ostringstream out;
  graphic_->WriteData(out);
  std::string bytes = out.str();
  if (dynamic_cast<const TBitmap*>(graphic_.get())) bytes = LengthPrefixed(bytes);
  return std::string(1, static_cast<char>(name.size())) + name + bytes;
}

void TPicture::LoadFromBytes(std::string_view Bytes) {
  if (Bytes.empty()) {
    Clear();
    return;
  }
  // The length byte is read as unsigned, so names may take up to 255 bytes. For "TBitmap" it is 7,
  // and the graphic's bytes start at offset 8.
  const size_t nameLength = static_cast<unsigned char>(Bytes[0]);
  if (1 + nameLength > Bytes.size()) throw EInvalidGraphic("Picture data is not valid");
  const std::string_view name = Bytes.substr(1, nameLength);
  std::string_view rest = Bytes.substr(1 + nameLength);

  std::unique_ptr<TGraphic> graphic = NewGraphicNamed(name);
  if (graphic) {
    if (dynamic_cast<TBitmap*>(graphic.get()) && HasLengthPrefix(rest)) rest.remove_prefix(4);
  } else {
    graphic = NewGraphicBySignature(std::string(rest));
    // The bytes are tried as they stand first; only if no signature fits are the four length bytes
    // dropped for a second try.
    if (!graphic && HasLengthPrefix(rest)) {
      rest.remove_prefix(4);
      graphic = NewGraphicBySignature(std::string(rest));
    }
  }
  if (!graphic) {
    Clear();
    return;
  }
  // With no bytes after the name, the picture holds a newly created graphic and ReadData is not
  // called.
  if (!rest.empty()) {
    std::istringstream in{std::string(rest)};
    graphic->ReadData(in);
  }
  graphic_ = std::move(graphic);
}

void TPicture::DefineProperties(TFiler& Filer) {
  Filer.DefineBinaryProperty(
      "Data", [this](const std::string& Bytes) { LoadFromBytes(Bytes); }, [this] { return SaveToBytes(); }, !Empty());
}

}  // namespace trovisk
