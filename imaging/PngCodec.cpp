/*
 * Converts between PNG bytes in memory and RasterImage through libpng. The work is split in two
 * layers: the Guarded functions set the jump target and call libpng, while DecodePng and EncodePng
 * own the vectors, allocate and throw. Both sides share a state struct that carries the libpng
 * handles, the memory stream and the error text across the jump. Decoding must read the header
 * first, because the size, kind and row layout it yields decide what the row pointers refer to.
 */
#include "imaging/PngCodec.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/Round.h"

namespace trovisk {

namespace {

// libpng reports fatal errors by jumping back to the frame that set
// png_jmpbuf; these frames hold only plain data, and the C++ exception is
// raised by the caller after they returned.
struct PngReadState {
  std::span<const uint8_t> data;
  size_t pos = 0;
  char message[256] = "";
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0, interlace = 0;
  png_bytep* rows = nullptr;
};

void ReadData(png_structp png, png_bytep out, size_t length) {
  auto* s = static_cast<PngReadState*>(png_get_io_ptr(png));
  // pos never passes the end, so the subtraction cannot wrap, whereas pos + length could.
  if (length > s->data.size() - s->pos) png_error(png, "unexpected end of file");
  std::memcpy(out, s->data.data() + s->pos, length);
  s->pos += length;
}

void ErrorFn(png_structp png, png_const_charp message) {
  auto* s = static_cast<PngReadState*>(png_get_error_ptr(png));
  // The text is copied into the state because it must outlive the jump; longer messages are cut to
  // 255 characters.
  std::snprintf(s->message, sizeof s->message, "%s", message);
  // Makes the setjmp of the running Guarded function return 1, and so that function return false.
  png_longjmp(png, 1);
}

// Replaces libpng's default handler, which prints warnings to stderr.
void WarningFn(png_structp, png_const_charp) {}

// The transformations are chosen from the header, so they come after png_read_info. They must
// precede png_read_update_info, which recalculates the channel count and row size that DecodePng
// then relies on.
bool ReadHeaderGuarded(PngReadState* s) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_set_read_fn(s->png, s, ReadData);
  // Lifts libpng's usual limit of 1,000,000 per side, leaving the pixel count to the check in
  // DecodePng. Sides up to 2^30 still fit an int.
  png_set_user_limits(s->png, 1u << 30, 1u << 30);
  png_read_info(s->png, s->info);
  png_get_IHDR(s->png, s->info, &s->width, &s->height, &s->bitDepth, &s->colorType, &s->interlace, nullptr, nullptr);
  if (s->colorType & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(s->png);
  if (s->colorType == PNG_COLOR_TYPE_PALETTE || (s->colorType & PNG_COLOR_MASK_COLOR) == 0) {
    if (s->bitDepth < 8) {
      // Packed indices are only spread to one per byte, keeping their values, while grey samples
      // are also scaled: a 1-bit grey 1 becomes 255, but a palette index 1 stays 1.
      if (s->colorType == PNG_COLOR_TYPE_PALETTE) png_set_packing(s->png);
      else png_set_expand_gray_1_2_4_to_8(s->png);
    }
  }
  // Lets png_read_image run the Adam7 passes itself, so the rows come out complete for interlaced
  // files too.
  png_set_interlace_handling(s->png);
  png_read_update_info(s->png, s->info);
  return true;
}

bool ReadRowsGuarded(PngReadState* s) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_read_image(s->png, s->rows);
  return true;
}

struct PngWriteState {
  std::string* out = nullptr;
  char message[256] = "";
  png_structp png = nullptr;
  png_infop info = nullptr;
  bool failedAlloc = false;
};

void WriteData(png_structp png, png_bytep data, size_t length) {
  auto* s = static_cast<PngWriteState*>(png_get_io_ptr(png));
  bool failed = false;
  // A C++ exception must not travel through libpng's C frames, so it is turned into a flag.
  // png_error is called after the handler has ended, because it jumps away and would otherwise
  // leave the caught exception unfinished.
  try {
    s->out->append(reinterpret_cast<const char*>(data), length);
  } catch (...) {
    failed = true;
  }
  if (failed) png_error(png, "out of memory");
}

void FlushData(png_structp) {}

void WriteErrorFn(png_structp png, png_const_charp message) {
  auto* s = static_cast<PngWriteState*>(png_get_error_ptr(png));
  std::snprintf(s->message, sizeof s->message, "%s", message);
  png_longjmp(png, 1);
}

struct PngWriteJob {
  const RasterImage* image;
  bool interlaced;
  const png_color* palette;
  int paletteSize;
  png_bytep* rows;
};

bool WriteGuarded(PngWriteState* s, const PngWriteJob* job) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  const RasterImage& image = *job->image;
  int colorType = image.kind == RasterKind::Rgb24 ? PNG_COLOR_TYPE_RGB
                  : image.kind == RasterKind::Gray8 ? PNG_COLOR_TYPE_GRAY
                                                     : PNG_COLOR_TYPE_PALETTE;
  png_set_write_fn(s->png, s, WriteData, FlushData);
  // Samples are written with 8 bits whatever the palette's size; indexBits plays no part here.
  png_set_IHDR(s->png, s->info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               colorType, job->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(s->png, s->info, job->palette, job->paletteSize);
  // pHYs counts pixels per metre: 96 dpi gives 3779.53, stored as 3780, which DecodePng turns back
  // into 96. If either resolution is unknown, the chunk is left out.
  if (image.xDpi && image.yDpi)
    png_set_pHYs(s->png, s->info, static_cast<png_uint_32>(Round(image.xDpi * 39.370078740157480317)),
                 static_cast<png_uint_32>(Round(image.yDpi * 39.370078740157480317)), PNG_RESOLUTION_METER);
  png_write_info(s->png, s->info);
  png_write_image(s->png, job->rows);
  png_write_end(s->png, s->info);
  return true;
}

}  // namespace

RasterImage DecodePng(std::span<const uint8_t> data, PngSettings* settings) {
  if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0) throw EImageFormatError("PNG: not a PNG file");
  PngReadState s;
  s.data = data;
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, ErrorFn, WarningFn);
  if (!s.png) throw EImageFormatError("PNG: out of memory");
  s.info = png_create_info_struct(s.png);
  // Frees the libpng structures on return and on each throw below. It is declared after s and so
  // runs while s is still alive.
  struct Cleanup {
    PngReadState& s;
    ~Cleanup() { png_destroy_read_struct(&s.png, s.info ? &s.info : nullptr, nullptr); }
  } cleanup{s};
  if (!s.info) throw EImageFormatError("PNG: out of memory");

  if (!ReadHeaderGuarded(&s)) throw EImageFormatError(std::string("PNG: ") + s.message);
  // The product is formed in 64 bits, since two 32-bit sides could overflow, and is tested before
  // any pixel memory is requested.
  if (uint64_t{s.width} * s.height > static_cast<uint64_t>(RasterImage::kMaxPixels))
    throw EImageFormatError("PNG: image dimensions too large");
  int channels = png_get_channels(s.png, s.info);
  bool palette = s.colorType == PNG_COLOR_TYPE_PALETTE;
  RasterImage image;
  image.Allocate(static_cast<int>(s.width), static_cast<int>(s.height),
                 palette ? RasterKind::Indexed : channels >= 3 ? RasterKind::Rgb24 : RasterKind::Gray8);
  const bool wide = s.bitDepth == 16;
  // libpng writes this many bytes through each row pointer, so a mismatch would overrun the
  // buffers. A 16-bit RGB row of 10 pixels takes 60 bytes, twice the 30 of the image row.
  if (png_get_rowbytes(s.png, s.info) != image.RowBytes() * (wide ? 2 : 1))
    throw EImageFormatError("PNG: unsupported sample layout");
  if (palette) {
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(s.png, s.info, &colours, &count);
    for (int i = 0; i < count && i < 256; ++i) image.palette.push_back({colours[i].red, colours[i].green, colours[i].blue});
  }
  // 16-bit samples are read whole and reduced afterwards.
  std::vector<uint8_t> wideRows(wide ? image.pixels.size() * 2 : 0);
  std::vector<png_bytep> rows(s.height);
  for (png_uint_32 y = 0; y < s.height; ++y)
    rows[y] = wide ? wideRows.data() + size_t{y} * image.RowBytes() * 2 : image.Row(static_cast<int>(y));
  s.rows = rows.data();
  if (!ReadRowsGuarded(&s)) throw EImageFormatError(std::string("PNG: ") + s.message);
  // PNG stores the high byte first: 12 34 (hex) is 4660, which reduces to 18. For 8-bit files
  // wideRows is empty and the loop does nothing.
  for (size_t i = 0; i < wideRows.size() / 2; ++i)
    image.pixels[i] = ReduceToByte((uint32_t{wideRows[2 * i]} << 8) | wideRows[2 * i + 1], 65535);
  if (palette) {
    // Indices beyond the stored palette show as black.
    uint8_t highest = 0;
    for (uint8_t index : image.pixels) highest = std::max(highest, index);
    // With 4 stored colours and a highest index of 9, the palette grows to 10 entries, so each
    // index in the picture has one.
    if (image.palette.size() <= highest) image.palette.resize(size_t{highest} + 1, RgbTriple{0, 0, 0});
  }

  png_uint_32 xRes = 0, yRes = 0;
  int unit = 0;
  if (png_get_pHYs(s.png, s.info, &xRes, &yRes, &unit) && unit == PNG_RESOLUTION_METER) {
    auto dpi = [](png_uint_32 ppm) -> uint16_t {
      int64_t v = Round(ppm / 39.370078740157480317);
      // Zero stands for unknown, so a resolution that rounds to nothing or exceeds 16 bits is
      // dropped, not clamped.
      return v > 0 && v <= 65535 ? static_cast<uint16_t>(v) : 0;
    };
    image.xDpi = dpi(xRes);
    image.yDpi = dpi(yRes);
  }
  if (settings) settings->interlaced = s.interlace == PNG_INTERLACE_ADAM7;
  return image;
}

std::string EncodePng(const RasterImage& image, const PngSettings& settings) {
  std::string out;
  PngWriteState s;
  s.out = &out;
  s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, WriteErrorFn, WarningFn);
  if (!s.png) throw EImageFormatError("PNG: out of memory");
  s.info = png_create_info_struct(s.png);
  struct Cleanup {
    PngWriteState& s;
    ~Cleanup() { png_destroy_write_struct(&s.png, s.info ? &s.info : nullptr); }
  } cleanup{s};
  if (!s.info) throw EImageFormatError("PNG: out of memory");
  std::vector<png_color> palette;
  for (const RgbTriple& c : image.palette) palette.push_back(png_color{c[0], c[1], c[2]});
  // A PNG palette holds at most 256 entries.
  if (palette.size() > 256) palette.resize(256);
  std::vector<png_bytep> rows(image.height);
  // The cast only satisfies libpng's non-const row type; png_write_image does not change the rows.
  for (int y = 0; y < image.height; ++y) rows[y] = const_cast<png_bytep>(image.Row(y));
  PngWriteJob job{&image, settings.interlaced, palette.data(), static_cast<int>(palette.size()), rows.data()};
  if (!WriteGuarded(&s, &job)) throw EImageFormatError(std::string("PNG: ") + s.message);
  return out;
}

}  // namespace trovisk
