// Writing GIF files over giflib, into memory: the caller decides how the
// bytes reach the disk.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/GifImage.h"

namespace trovisk {

namespace {

// giflib calls this for its output; UserData is the vector handed to EGifOpen. Returning Count
// tells giflib that the whole buffer was taken.
int WriteToMemory(GifFileType* File, const GifByteType* Buffer, int Count) {
  auto* out = static_cast<std::vector<uint8_t>*>(File->UserData);
  if (Count > 0) out->insert(out->end(), Buffer, Buffer + Count);
  return Count;
}

[[noreturn]] void Fail(const std::string& What) { throw EGifError("GIF: " + What); }

// GifErrorString gives null for a code it does not know, hence the fallback text.
[[noreturn]] void FailGiflib(int Code) {
  const char* text = GifErrorString(Code);
  Fail(text ? text : "write error");
}

struct FreeMap {
  void operator()(ColorMapObject* Map) const { GifFreeMapObject(Map); }
};

// Closes the file on every way out; Close() reports the error of the last write.
class GifWriter {
public:
  explicit GifWriter(std::vector<uint8_t>& Out) {
    int error = 0;
    file_ = EGifOpen(&Out, WriteToMemory, &error);
    if (!file_) FailGiflib(error);
  }
  // Reached with file_ set only when EncodeGif leaves by an exception before Close(). The error of
  // this close is dropped, since a destructor must not throw.
  ~GifWriter() {
    if (file_) {
      int error = 0;
      EGifCloseFile(file_, &error);
    }
  }
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;
  GifFileType* operator->() const { return file_; }
  GifFileType* get() const { return file_; }
  void Check(int Result) const {
    if (Result != GIF_OK) FailGiflib(file_->Error);
  }
  void Close() {
    int error = 0;
    GifFileType* file = file_;
    // Cleared before the close, so that when FailGiflib throws, the destructor does not close the
    // same handle again.
    file_ = nullptr;
    if (EGifCloseFile(file, &error) != GIF_OK) FailGiflib(error);
  }

private:
  GifFileType* file_ = nullptr;
};

}  // namespace

void OptimizeGifColorMap(TGifPicture& Picture) {
  const size_t colours = std::min<size_t>(Picture.Palette.size(), 256);
  bool used[256] = {};
  // The table has 256 places, so any uint8_t fits it without a check, even one outside the
  // palette.
  for (uint8_t index : Picture.Indices) used[index] = true;
  if (Picture.TransparentIndex >= 0 && static_cast<size_t>(Picture.TransparentIndex) < colours)
    used[Picture.TransparentIndex] = true;
  uint8_t renumbered[256] = {};
  std::vector<uint32_t> palette;
  for (size_t i = 0; i < colours; ++i)
    if (used[i]) {
      // The new number is the count of colours kept so far: with four colours and pixels using 1
      // and 3, 1 becomes 0 and 3 becomes 1.
      renumbered[i] = static_cast<uint8_t>(palette.size());
      palette.push_back(Picture.Palette[i]);
    }
  // Indices outside the palette stay as they are; EncodeGif refuses them.
  for (uint8_t& index : Picture.Indices)
    if (index < colours) index = renumbered[index];
  // An index outside the old palette stays outside the new one, which is never larger, so
  // EncodeGif still takes it as no transparency.
  if (Picture.TransparentIndex >= 0 && static_cast<size_t>(Picture.TransparentIndex) < colours)
    Picture.TransparentIndex = renumbered[Picture.TransparentIndex];
  Picture.Palette = std::move(palette);
}

std::vector<uint8_t> EncodeGif(const TGifPicture& Picture) {
  if (Picture.Width <= 0 || Picture.Height <= 0 || Picture.Width > 65535 || Picture.Height > 65535)
    Fail("the picture has no size a GIF file can hold");
  // Both sides are widened before multiplying, because 65535 * 65535 does not fit an int.
  if (Picture.Indices.size() != static_cast<size_t>(Picture.Width) * static_cast<size_t>(Picture.Height))
    Fail("the pixels do not match the picture's size");
  if (Picture.Palette.empty() || Picture.Palette.size() > 256) Fail("the palette needs 1 to 256 colours");
  for (uint8_t index : Picture.Indices)
    if (index >= Picture.Palette.size()) Fail("a pixel names a colour outside the palette");
  // The smallest power of two that holds the palette, at least 2 entries: 5 colours give 3 bits
  // and 8 entries, 1 colour gives 1 bit and 2 entries.
  int bits = 1;
  while ((1u << bits) < Picture.Palette.size()) ++bits;
  std::unique_ptr<ColorMapObject, FreeMap> map(GifMakeMapObject(1 << bits, nullptr));
  if (!map) Fail("out of memory");
  for (int i = 0; i < (1 << bits); ++i) {
    const uint32_t c = static_cast<size_t>(i) < Picture.Palette.size() ? Picture.Palette[static_cast<size_t>(i)] : 0;
    // The cast to a byte drops the higher bits: 0x00336699 becomes 0x33, 0x66, 0x99.
    map->Colors[i] = GifColorType{static_cast<GifByteType>(c >> 16), static_cast<GifByteType>(c >> 8),
                                  static_cast<GifByteType>(c)};
  }
  const bool transparent =
      Picture.TransparentIndex >= 0 && static_cast<size_t>(Picture.TransparentIndex) < Picture.Palette.size();

  std::vector<uint8_t> out;
  // Declared after out, and so destroyed before it: a close in the destructor still writes into
  // the vector.
  GifWriter gif(out);
  // Set before the screen descriptor, because that call writes the signature with the version in
  // it.
  EGifSetGifVersion(gif.get(), transparent);
  gif.Check(EGifPutScreenDesc(gif.get(), Picture.Width, Picture.Height, bits, 0, map.get()));
  // The control block applies to the image that follows it, so it must come before the image
  // descriptor.
  if (transparent) {
    GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, Picture.TransparentIndex};
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);
    gif.Check(EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension));
  }
  // Not interlaced, and with no table of its own, so the pixels refer to the global one.
  gif.Check(EGifPutImageDesc(gif.get(), 0, 0, Picture.Width, Picture.Height, false, nullptr));
  std::vector<GifPixelType> row(static_cast<size_t>(Picture.Width));
  for (int y = 0; y < Picture.Height; ++y) {
    // Copied row by row because EGifPutLine takes a non-const buffer and may mask the pixels in
    // place.
    std::memcpy(row.data(), Picture.Indices.data() + static_cast<size_t>(y) * static_cast<size_t>(Picture.Width),
                row.size());
    gif.Check(EGifPutLine(gif.get(), row.data(), Picture.Width));
  }
  // Closing writes the trailer, so out is a complete file only after this.
  gif.Close();
  return out;
}

}  // namespace trovisk
