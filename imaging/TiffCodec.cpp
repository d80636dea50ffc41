/*
 * Reads and writes TIFF pictures through libtiff, with a memory buffer in place of the file. Open
 * gives libtiff the callbacks and the error handler, which share one MemoryFile; that object must
 * outlive the handle, so it is declared first. Decoding unpacks plain palette, grey and RGB strips
 * itself and leaves other layouts to libtiff's RGBA conversion. Encoding sets the tags, then
 * writes either scanlines or strips that EncodeStrip coded in parallel, and ends with the
 * directory.
 */
#include "imaging/TiffCodec.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/Round.h"
#include "imaging/ParallelRows.h"

namespace trovisk {

namespace {

// A growable byte buffer that libtiff reads from or writes to.
struct MemoryFile {
  // Borrowed, not copied: the caller's bytes must stay in place while the handle is open.
  std::span<const uint8_t> input;
  // When set, this is the file for reads, writes and seeks alike, and input is ignored.
  std::string* output = nullptr;
  // May lie past the end after a seek: a read there gives 0 bytes, a write fills the gap with
  // zeros.
  uint64_t pos = 0;
  std::string firstError;
};

// Reads short at the end of the data: with 100 bytes, pos 90 and a request for 20, it copies 10,
// and the next call returns 0.
tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  const uint64_t length = f->output ? f->output->size() : f->input.size();
  if (size <= 0 || f->pos >= length) return 0;
  uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(size), length - f->pos);
  const char* src = f->output ? f->output->data() : reinterpret_cast<const char*>(f->input.data());
  std::memcpy(buf, src + f->pos, n);
  f->pos += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t h, void* buf, tmsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  if (!f->output || size < 0) return -1;
  uint64_t end = f->pos + static_cast<uint64_t>(size);
  try {
    // Grows only when the write passes the end, so libtiff can go back and patch offsets in bytes
    // already written without losing what follows them.
    if (end > f->output->size()) f->output->resize(end);
  } catch (...) {
    return -1;  // no exception may leave through libtiff's C frames
  }
  std::memcpy(f->output->data() + f->pos, buf, static_cast<size_t>(size));
  f->pos = end;
  return size;
}

// Any whence other than SEEK_CUR and SEEK_END counts from the start. A target before the start
// fails and leaves pos alone; one past the end is accepted.
toff_t SeekProc(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  const uint64_t length = f->output ? f->output->size() : f->input.size();
  int64_t base = whence == SEEK_CUR ? static_cast<int64_t>(f->pos) : whence == SEEK_END ? static_cast<int64_t>(length) : 0;
  int64_t target = base + static_cast<int64_t>(off);
  if (target < 0) return static_cast<toff_t>(-1);
  f->pos = static_cast<uint64_t>(target);
  return f->pos;
}

// Nothing to release, as the buffer belongs to whoever made the MemoryFile.
int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t h) {
  auto* f = static_cast<MemoryFile*>(h);
  return f->output ? f->output->size() : f->input.size();
}

// Zero tells libtiff that the file cannot be mapped, so it goes through ReadProc.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// Keeps the first message only, so later errors do not hide the one that came before them. Open
// and Fail put it into the exception text; it is cut to fit the buffer.
int ErrorHandler(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* f = static_cast<MemoryFile*>(user);
  if (f && f->firstError.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    f->firstError = text;
  }
  return 1;  // handled: libtiff prints nothing
}

// Returning 1 marks the warning as handled, so it is dropped without a trace.
int WarningHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Returns an open handle or throws, never a null one. The handlers are set in the options, before
// the file is opened, so that errors in the header are caught as well.
TiffPtr Open(MemoryFile& file, const char* mode) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, ErrorHandler, &file);
  TIFFOpenOptionsSetWarningHandlerExtR(options, WarningHandler, &file);
  // Limits what a damaged tag can make libtiff allocate in one piece: four bytes for each pixel of
  // the largest picture accepted.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, RasterImage::kMaxPixels * 4);
  TIFF* tif = TIFFClientOpenExt("memory", mode, &file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                                UnmapProc, options);
  // The options are needed only during the open call and are freed on failure too, before the
  // throw.
  TIFFOpenOptionsFree(options);
  if (!tif) throw EImageFormatError("TIFF: " + (file.firstError.empty() ? std::string("not a TIFF file") : file.firstError));
  return TiffPtr(tif);
}

// Prefers libtiff's own message and uses the fallback when none was recorded.
[[noreturn]] void Fail(const MemoryFile& file, const char* fallback) {
  throw EImageFormatError("TIFF: " + (file.firstError.empty() ? std::string(fallback) : file.firstError));
}

// Gives 0 for unknown: tag absent, value zero, negative or NaN, no absolute unit, or a result
// outside 1 to 65535. With centimetres, 118.11 becomes 299.9994 and rounds to 300.
uint16_t ResolutionDpi(TIFF* tif, ttag_t tag) {
  float value = 0;
  uint16_t unit = RESUNIT_INCH;
  // Written as a negation so that NaN, which fails every comparison, is turned away too.
  if (!TIFFGetField(tif, tag, &value) || !(value > 0)) return 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  double dpi = unit == RESUNIT_CENTIMETER ? value * 2.54 : unit == RESUNIT_INCH ? value : 0;
  return dpi >= 1 && dpi <= 65535 ? static_cast<uint16_t>(Round(dpi)) : 0;
}

}  // namespace

// Opening has already read the first directory, so the count starts at one and goes up for each
// further one that can be read. A directory that fails to read ends the count without an error,
// and the limit of 10000 bounds the walk.
int TiffPageCount(std::span<const uint8_t> data) {
  MemoryFile file;
  file.input = data;
  TiffPtr tif = Open(file, "rm");
  int count = 0;
  do {
    ++count;
  } while (count < 10000 && TIFFReadDirectory(tif.get()));
  return count;
}

RasterImage DecodeTiff(std::span<const uint8_t> data, int index, TiffPageFacts* facts) {
  MemoryFile file;
  file.input = data;
  TiffPtr tif = Open(file, "rm");
  // Pages count from 1 here and from 0 in libtiff; the range test comes first so that 0 does not
  // wrap round in the unsigned cast.
  if (index < 1 || !TIFFSetDirectory(tif.get(), static_cast<tdir_t>(index - 1))) Fail(file, "page does not exist");
  uint32_t width = 0, height = 0;
  uint16_t samples = 1, bits = 1, photometric = PHOTOMETRIC_MINISBLACK;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  // A missing size tag leaves its 0 and fails here. The upper limit keeps both sides within int
  // for the casts below.
  if (width < 1 || height < 1 || width > 1u << 30 || height > 1u << 30) Fail(file, "invalid dimensions");
  // Multiplied in 64 bits, since two sides that pass the test above can overflow 32.
  if (uint64_t{width} * height > static_cast<uint64_t>(RasterImage::kMaxPixels)) Fail(file, "image dimensions too large");
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  // Scanline reading cannot serve tiles. Separate planes are the same as contiguous ones when
  // there is just one sample.
  const bool contig = !TIFFIsTiled(tif.get()) && (planar == PLANARCONFIG_CONTIG || samples == 1);
  const bool paletteRows = contig && photometric == PHOTOMETRIC_PALETTE && samples == 1 &&
                           (bits == 1 || bits == 2 || bits == 4 || bits == 8);
  // A second grey sample or a fourth RGB sample is allowed but not used: the loop below steps over
  // it.
  const bool sampleRows = contig && (bits == 8 || bits == 16) &&
                          ((grey && samples <= 2) || (photometric == PHOTOMETRIC_RGB && samples >= 3 && samples <= 4));
  RasterImage image;
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  if (paletteRows || sampleRows) {
    // Plain strips are read sample by sample, so palettes stay palettes and
    // 16-bit samples are reduced the way the other readers reduce them.
    image.Allocate(w, h, paletteRows ? RasterKind::Indexed : grey ? RasterKind::Gray8 : RasterKind::Rgb24);
    tmsize_t lineSize = TIFFScanlineSize(tif.get());
    if (lineSize <= 0) Fail(file, "invalid scanline size");
    std::vector<uint8_t> line(static_cast<size_t>(lineSize));
    // The unpacking loops index the line by width, so a shorter scanline would be read past its
    // end. Ten 4-bit pixels need (40 + 7) / 8 = 5 bytes.
    const uint64_t needed = paletteRows ? (uint64_t{width} * bits + 7) / 8 : uint64_t{width} * samples * (bits / 8);
    if (static_cast<uint64_t>(lineSize) < needed) Fail(file, "invalid scanline size");
    for (int y = 0; y < h; ++y) {
      // Rows are asked for from the top down, because compressed strips can only be decoded in
      // order.
      if (TIFFReadScanline(tif.get(), line.data(), static_cast<uint32_t>(y), 0) < 0) Fail(file, "cannot read the picture");
      uint8_t* row = image.Row(y);
      if (paletteRows) {
        // The leftmost pixel sits in the highest bits. With 4 bits there are 2 pixels per byte: x
        // = 2 is the high half of byte 1 (shift 4) and x = 3 its low half (shift 0).
        const int perByte = 8 / bits, mask = (1 << bits) - 1;
        for (int x = 0; x < w; ++x)
          row[x] = static_cast<uint8_t>((line[x / perByte] >> ((perByte - 1 - x % perByte) * bits)) & mask);
        continue;
      }
      const int channels = grey ? 1 : 3;
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < channels; ++c) {
          // Steps by samples but takes only the first channels of each pixel: with samples = 4,
          // pixel 2 starts at i = 8 and sample 11 is skipped.
          size_t i = static_cast<size_t>(x) * samples + c;
          uint8_t v = bits == 16 ? ReduceToByte(reinterpret_cast<const uint16_t*>(line.data())[i], 65535) : line[i];
          // Where the file's minimum is white the value is turned round, so 0 is black in every
          // grey image returned.
          row[x * channels + c] = photometric == PHOTOMETRIC_MINISWHITE ? static_cast<uint8_t>(255 - v) : v;
        }
    }
    if (paletteRows) {
      // The three tables belong to libtiff and live as long as the handle; they are read here and
      // not freed.
      uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
      if (!TIFFGetField(tif.get(), TIFFTAG_COLORMAP, &red, &green, &blue)) Fail(file, "missing colour map");
      const int count = 1 << bits;
      // Old writers stored 8-bit values in the 16-bit table.
      bool eightBit = true;
      // One value above 255 anywhere makes the whole table 16-bit. The decision must cover all
      // entries before the first is converted, or dark entries of a 16-bit table would be taken as
      // they are.
      for (int i = 0; i < count; ++i)
        if (red[i] > 255 || green[i] > 255 || blue[i] > 255) eightBit = false;
      auto level = [eightBit](uint16_t v) { return eightBit ? static_cast<uint8_t>(v) : ReduceToByte(v, 65535); };
      for (int i = 0; i < count; ++i) image.palette.push_back({level(red[i]), level(green[i]), level(blue[i])});
    }
  } else {
    char message[1024] = "";
    // On refusal libtiff writes its reason into message rather than through the error handler, so
    // it is thrown from there.
    if (!TIFFRGBAImageOK(tif.get(), message)) throw EImageFormatError(std::string("TIFF: ") + message);
    // One packed 32-bit value per pixel, with the top row first as the orientation argument asks,
    // so the rows can be copied out in order.
    std::vector<uint32_t> rgba(static_cast<size_t>(width) * height);
    if (!TIFFReadRGBAImageOriented(tif.get(), width, height, rgba.data(), ORIENTATION_TOPLEFT, 0))
      Fail(file, "cannot read the picture");
    // For a grey source the converted red, green and blue are equal, so the red byte alone is
    // kept. Grey with more bits or extra samples comes out as RGB from this branch.
    const bool greyOut = grey && samples == 1 && bits <= 8;
    image.Allocate(w, h, greyOut ? RasterKind::Gray8 : RasterKind::Rgb24);
    uint8_t* out = image.pixels.data();
    for (uint32_t v : rgba) {
      *out++ = static_cast<uint8_t>(TIFFGetR(v));
      if (!greyOut) {
        *out++ = static_cast<uint8_t>(TIFFGetG(v));
        *out++ = static_cast<uint8_t>(TIFFGetB(v));
      }
    }
  }
  image.xDpi = ResolutionDpi(tif.get(), TIFFTAG_XRESOLUTION);
  image.yDpi = ResolutionDpi(tif.get(), TIFFTAG_YRESOLUTION);
  if (facts) {
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
    facts->compression = compression;
    // The tag belongs to the Group 3 coder, so it is asked for only when that coder is in use;
    // otherwise the caller's value stays.
    if (compression == COMPRESSION_CCITTFAX3) TIFFGetFieldDefaulted(tif.get(), TIFFTAG_GROUP3OPTIONS, &facts->t4Options);
    char* software = nullptr;
    // The text belongs to libtiff and goes with the handle, so it is copied into the string here.
    facts->software = TIFFGetField(tif.get(), TIFFTAG_SOFTWARE, &software) && software ? software : "";
  }
  return image;
}

namespace {

bool IsBlackOrWhite(const RgbTriple& c) {
  return (c[0] == 0 && c[1] == 0 && c[2] == 0) || (c[0] == 255 && c[1] == 255 && c[2] == 255);
}

// A picture of black and white only (a palette of at most two such entries).
bool IsBilevel(const RasterImage& image) {
  // A palette with a single entry passes too, if that entry is pure black or pure white.
  if (image.kind != RasterKind::Indexed || image.palette.empty() || image.palette.size() > 2) return false;
  for (const RgbTriple& c : image.palette)
    if (!IsBlackOrWhite(c)) return false;
  return true;
}

bool IsFaxCoding(uint16_t compression) {
  return compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
         compression == COMPRESSION_CCITTFAX4;
}

bool IsDictionaryCoding(uint16_t compression) {
  return compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
         compression == COMPRESSION_DEFLATE;
}

// Rows Y0 to Y0 + Rows of Image coded as one strip: the strip's bytes as a
// file of the same layout would hold them. Each strip's coding starts anew,
// so strips coded apart join into one file.
std::string EncodeStrip(const RasterImage& Image, int Y0, int Rows, int Samples, uint16_t Compression,
                        bool Predictor) {
  // Declared before the handle, because closing the handle still writes into these bytes.
  std::string bytes;
  MemoryFile file;
  file.output = &bytes;
  TiffPtr tif = Open(file, "w");
  TIFF* t = tif.get();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(Image.width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(Rows));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(Samples));
  // One byte per sample is fixed: EncodeTiff comes here only for pictures that are not packed.
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t{8});
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // Palette indexes are labelled grey in this scratch file, which does no harm, as only the coded
  // bytes leave it; the real photometric tag is set by EncodeTiff.
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, Samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  // Goes before the predictor, a tag libtiff knows only once the coder is chosen. Both must match
  // what EncodeTiff sets, or the joined strips would not decode.
  if (!TIFFSetField(t, TIFFTAG_COMPRESSION, Compression)) Fail(file, "unsupported compression");
  if (Predictor) TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(Rows));
  // The coder may difference the rows in place: it gets a copy.
  const size_t size = Image.RowBytes() * static_cast<size_t>(Rows);
  // Copied as one run from the first row's address, which relies on the image's rows lying one
  // after another, RowBytes apart.
  std::vector<uint8_t> rows(Image.Row(Y0), Image.Row(Y0) + size);
  if (TIFFWriteEncodedStrip(t, 0, rows.data(), static_cast<tmsize_t>(size)) < 0) Fail(file, "cannot write the picture");
  const uint64_t* offsets = nullptr;
  const uint64_t* counts = nullptr;
  // The strip lies behind the header at a place libtiff chose, so its offset and length are asked
  // for and checked against the buffer before the cut.
  if (!TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets) || !TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts) ||
      !offsets || !counts || offsets[0] + counts[0] > bytes.size())
    Fail(file, "cannot write the picture");
  return bytes.substr(static_cast<size_t>(offsets[0]), static_cast<size_t>(counts[0]));
}

}  // namespace

// Settles the coding and the picture to write first, then the tags, and the pixels after them,
// since libtiff fixes the layout once data is written.
std::string EncodeTiff(const RasterImage& source, const TiffWriteOptions& options) {
  uint16_t compression = options.compression;
  const bool bilevel = IsBilevel(source);
  if (IsFaxCoding(compression) && !bilevel) compression = COMPRESSION_LZW;
  // JPEG coding has no palettes: such pictures go as RGB.
  RasterImage expanded;
  const RasterImage* picture = &source;
  if (compression == COMPRESSION_JPEG && source.kind == RasterKind::Indexed) {
    expanded.Allocate(source.width, source.height, RasterKind::Rgb24);
    expanded.xDpi = source.xDpi;
    expanded.yDpi = source.yDpi;
    for (int y = 0; y < source.height; ++y)
      for (int x = 0; x < source.width; ++x) {
        const uint8_t index = source.Row(y)[x];
        // An index beyond the palette becomes black instead of reading past the table.
        const RgbTriple c = index < source.palette.size() ? source.palette[index] : RgbTriple{0, 0, 0};
        std::memcpy(expanded.Row(y) + x * 3, c.data(), 3);
      }
    picture = &expanded;
  }
  const RasterImage& image = *picture;
  const bool oneBit = IsFaxCoding(compression);
  std::string bytes;
  MemoryFile file;
  file.output = &bytes;
  {
    // The inner scope closes the handle, which can still write to bytes, before bytes is returned.
    TiffPtr tif = Open(file, "w");
    TIFF* t = tif.get();
    const bool indexed = image.kind == RasterKind::Indexed && !oneBit;
    const int samples = image.kind == RasterKind::Rgb24 ? 3 : 1;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(samples));
    // Palettes keep their depth, so 2- and 16-colour pictures read back as such.
    int indexBits = 8;
    if (indexed) {
      // Two colours need 1 bit, 3 to 16 need 4, more need 8. The picture's own depth can raise
      // this but not lower it: 2 colours with indexBits 4 are written with 4.
      indexBits = image.palette.size() <= 2 ? 1 : image.palette.size() <= 16 ? 4 : 8;
      if (image.indexBits == 1 || image.indexBits == 4 || image.indexBits == 8)
        indexBits = std::max<int>(indexBits, image.indexBits);
    }
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(oneBit ? 1 : indexBits));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Must come before the Group 3, JPEG and predictor tags, which libtiff accepts only after
    // their coder is set.
    if (!TIFFSetField(t, TIFFTAG_COMPRESSION, compression)) Fail(file, "unsupported compression");
    if (compression == COMPRESSION_CCITTFAX3) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, options.t4Options);
    uint16_t photometric = indexed ? PHOTOMETRIC_PALETTE : samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    if (oneBit) photometric = PHOTOMETRIC_MINISWHITE;  // as fax pictures are stored
    // The file stores YCbCr, while the colour mode set below lets the rows be handed over as RGB
    // for libtiff to convert.
    if (compression == COMPRESSION_JPEG && samples == 3) photometric = PHOTOMETRIC_YCBCR;
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    if (compression == COMPRESSION_JPEG) {
      TIFFSetField(t, TIFFTAG_JPEGQUALITY, 90);
      if (samples == 3) TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (!options.software.empty()) TIFFSetField(t, TIFFTAG_SOFTWARE, options.software.c_str());
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    if (image.xDpi && image.yDpi) {
      TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
      TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(image.xDpi));
      TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(image.yDpi));
    }
    // The file's colour map must have an entry for every possible index, used or not; the unused
    // ones stay black.
    const size_t entries = size_t{1} << indexBits;
    std::vector<uint16_t> red(entries, 0), green(entries, 0), blue(entries, 0);
    if (indexed) {
      for (size_t i = 0; i < image.palette.size() && i < entries; ++i) {
        // Times 257 spreads a byte over the full 16 bits: 255 gives 65535, and 128 gives 32896,
        // whose high byte is 128 again.
        red[i] = static_cast<uint16_t>(image.palette[i][0] * 257);
        green[i] = static_cast<uint16_t>(image.palette[i][1] * 257);
        blue[i] = static_cast<uint16_t>(image.palette[i][2] * 257);
      }
      TIFFSetField(t, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    }
    // Packed rows hold several pixels per byte. EncodeStrip writes whole bytes only, so they take
    // the scanline path even when fast is set.
    const bool packed = oneBit || (indexed && indexBits < 8);
    const bool striped = options.fast && IsDictionaryCoding(compression) && !packed;
    if (striped) {
      // Differencing helps the grey and colour values of photographs, not palette indexes.
      const bool predictor = !indexed;
      if (predictor) TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
      // About 256 KiB of pixels per strip, and at least one row. With 3000 bytes a row that is 87
      // rows, so a height of 1000 gives 12 strips, the last with 43 rows.
      const int rowsPerStrip = static_cast<int>(std::max<size_t>(1, (size_t{256} << 10) / std::max<size_t>(1, image.RowBytes())));
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(rowsPerStrip));
      const int strips = (image.height + rowsPerStrip - 1) / rowsPerStrip;
      std::vector<std::string> coded(static_cast<size_t>(strips));
      // Each strip is coded with a libtiff handle of its own and stored in its own slot, so the
      // workers share nothing they write to.
      ParallelFor(
          strips, TransformWorkers(static_cast<int64_t>(image.width) * image.height, strips),
          [&](int64_t i) {
            const int y0 = static_cast<int>(i) * rowsPerStrip;
            coded[static_cast<size_t>(i)] =
                EncodeStrip(image, y0, std::min(rowsPerStrip, image.height - y0), samples, compression, predictor);
          },
          {});
      size_t total = 0;
      for (const std::string& strip : coded) total += strip.size();
      bytes.reserve(total + 4096);
      // The shared handle is used by this thread alone, in strip order. Raw writing stores the
      // bytes as they are, without coding them again.
      for (int i = 0; i < strips; ++i) {
        std::string& strip = coded[static_cast<size_t>(i)];
        if (TIFFWriteRawStrip(t, static_cast<uint32_t>(i), strip.data(), static_cast<tmsize_t>(strip.size())) < 0)
          Fail(file, "cannot write the picture");
        // Gives each strip's memory back once it is written, so the coded picture is not held
        // twice until the end.
        std::string().swap(strip);
      }
    }
    std::vector<uint8_t> row(striped  ? 0
                             : packed ? (static_cast<size_t>(image.width) * (oneBit ? 1 : indexBits) + 7) / 8
                                      : image.RowBytes());
    for (int y = 0; y < image.height && !striped; ++y) {
      if (oneBit) {
        // Minimum-is-white: a set bit is a black pixel.
        std::fill(row.begin(), row.end(), 0);
        const uint8_t* src = image.Row(y);
        for (int x = 0; x < image.width; ++x) {
          const uint8_t index = src[x];
          // Red alone decides, because a fax coding is kept only for palettes of pure black and
          // white. An index outside the palette counts as white.
          const bool black = index < image.palette.size() && image.palette[index][0] == 0;
          // The leftmost pixel is the top bit: x = 10 sets 0x20 in byte 1.
          if (black) row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
      } else if (packed) {
        std::fill(row.begin(), row.end(), 0);
        const uint8_t* src = image.Row(y);
        // The reverse of the unpacking in DecodeTiff. The mask keeps an index that is too large
        // from spilling into its neighbour's bits.
        const int perByte = 8 / indexBits, mask = (1 << indexBits) - 1;
        for (int x = 0; x < image.width; ++x)
          row[static_cast<size_t>(x / perByte)] |=
              static_cast<uint8_t>((src[x] & mask) << ((perByte - 1 - x % perByte) * indexBits));
      } else {
        std::memcpy(row.data(), image.Row(y), row.size());
      }
      if (TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) < 0) Fail(file, "cannot write the picture");
    }
    // Comes last because the directory records where the strips ended up and how long they are.
    if (!TIFFWriteDirectory(t)) Fail(file, "cannot write the picture");
  }
  return bytes;
}

}  // namespace trovisk
