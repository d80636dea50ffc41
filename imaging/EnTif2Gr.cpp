/*
 * Reads the first image of a TIFF file through libtiff's RGBA interface and copies it into a
 * true-colour bitmap. The whole picture is decoded into a separate raster first, and the graphic's
 * own frames are cleared only after that, so a file that fails to open or render leaves the
 * present picture alone. The libtiff handles are held by smart pointers, which release them when
 * an exception is thrown.
 */
#include "imaging/EnTif2Gr.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "imaging/RasterImage.h"

namespace trovisk {

namespace {

// libtiff's messages are kept from the terminal; the first error explains a failure.
struct TiffMessages {
  std::string firstError;
};

int OnError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* messages = static_cast<TiffMessages*>(user);
  if (messages && messages->firstError.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    messages->firstError = text;
  }
  // A nonzero result tells libtiff that the message is dealt with, so its global handler is not
  // called as well.
  return 1;
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};

struct RgbaImageEnd {
  // Frees what libtiff allocated inside the struct; the struct itself lives on the caller's stack.
  void operator()(TIFFRGBAImage* image) const { TIFFRGBAImageEnd(image); }
};

}  // namespace

void TEnTif2Graphic::LoadFromFile(const std::string& FileName) {
  // Declared before tif because the handlers keep its address until the file is closed.
  TiffMessages messages;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, &messages);
  // Four bytes per pixel, the size of the largest RGBA raster accepted below.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, RasterImage::kMaxPixels * 4);
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpenExt(FileName.c_str(), "r", options));
  TIFFOpenOptionsFree(options);
  if (!tif) throw std::runtime_error("Unable to open file '" + FileName + "'");

  uint32_t width = 0, height = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  if (uint64_t{width} * height > static_cast<uint64_t>(RasterImage::kMaxPixels))
    throw std::runtime_error("The picture of '" + FileName + "' is too large (" + std::to_string(width) + " x " +
                             std::to_string(height) + " pixels)");
  // A picture libtiff cannot render would otherwise come out all black.
  char reason[1024] = "";
  TIFFRGBAImage rgba{};
  // The 0 asks libtiff to carry on after errors in the image data.
  if (!TIFFRGBAImageOK(tif.get(), reason) || !TIFFRGBAImageBegin(&rgba, tif.get(), 0, reason))
    throw std::runtime_error("Unable to read the picture of '" + FileName + "': " + reason);
  std::unique_ptr<TIFFRGBAImage, RgbaImageEnd> rgbaEnd(&rgba);

  std::vector<uint32_t> raster;
  try {
    // Sizes that do not fit an int are reported in the same way as a failed allocation.
    if (width < 1 || height < 1 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) throw std::bad_alloc();
    raster.assign(static_cast<size_t>(width) * height, 0);
  } catch (const std::bad_alloc&) {
    throw std::runtime_error("Unable to create TBitmap buffer");
  }
  // Rows from the bottom, as the bitmap container stores them. Errors inside
  // the image do not stop the read: what libtiff decodes is kept.
  rgba.req_orientation = ORIENTATION_BOTLEFT;
  TIFFRGBAImageGet(&rgba, raster.data(), width, height);
  // The image refers to the open file, so it must be ended before the file is closed.
  rgbaEnd.reset();
  tif.reset();

  const int w = static_cast<int>(width), h = static_cast<int>(height);
  ClearFrames();
  NewImage(w, h, ifTrueColor, nullptr, 0, 0);
  const uint32_t* source = raster.data();
  for (int row = 0; row < h; ++row) {
    uint8_t* out = Bits + static_cast<size_t>(row) * ScanlineSize;  // memory row = raster row, both from the bottom
    for (int x = 0; x < w; ++x, ++source, out += 3) {
      // The bitmap stores blue, green, red; alpha is dropped.
      out[0] = static_cast<uint8_t>(TIFFGetB(*source));
      out[1] = static_cast<uint8_t>(TIFFGetG(*source));
      out[2] = static_cast<uint8_t>(TIFFGetR(*source));
    }
  }
  Changed();
}

}  // namespace trovisk
