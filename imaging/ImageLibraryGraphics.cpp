/*
 * Moves pictures between byte streams in several raster formats and the pixels of a TDibGraphic.
 * Loading takes the whole rest of the stream, lets the class's own Decode build a RasterImage and
 * copies that into the graphic with RasterToDib. Saving goes the other way, through DibToRaster
 * and Encode, and writes only after encoding has succeeded. The signature tests and page counts
 * put the stream back where they found it, so they can run one after another before a load.
 */
#include "imaging/ImageLibraryGraphics.h"

#include <cstring>
#include <istream>
#include <iterator>
#include <ostream>
#include <vector>

#include "imaging/EpsCodec.h"
#include "imaging/PcxCodec.h"
#include "imaging/PngCodec.h"
#include "imaging/PnmCodec.h"
#include "imaging/TgaCodec.h"
#include "imaging/TiffCodec.h"

namespace trovisk {

namespace {

std::string ReadRest(std::istream& Stream) {
  return std::string(std::istreambuf_iterator<char>(Stream), std::istreambuf_iterator<char>());
}

std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Only EImageFormatError is translated. Other exceptions, such as std::bad_alloc, pass through
// unchanged.
template <class F>
auto Guard(F&& f) {
  try {
    return f();
  } catch (const EImageFormatError& e) {
    throw ERiduruzoError(e.what());
  }
}

// Reads what GetImageCount needs and puts the stream back where it was.
std::string PeekRest(std::istream& Stream) {
  std::streampos start = Stream.tellg();
  std::string bytes = ReadRest(Stream);
  // seekg does nothing on a stream in a failed state, so the flags are cleared first.
  Stream.clear();
  Stream.seekg(start);
  return bytes;
}

// Entry i must be exactly (i, i, i) for all 256 entries. Only then does an index equal its grey
// level, which lets DibToRaster copy index bytes straight into Gray8 samples; a reversed or
// shorter ramp stays indexed and keeps its palette.
bool IsGreyRamp(const TLogPalette& palette) {
  if (palette.palNumEntries != 256) return false;
  for (int i = 0; i < 256; ++i) {
    const TPaletteEntry& e = palette.palPalEntry[i];
    if (e.peRed != i || e.peGreen != i || e.peBlue != i) return false;
  }
  return true;
}

}  // namespace

RasterImage DibToRaster(const TDibGraphic& Graphic) {
  RasterImage image;
  const int width = Graphic.GetWidth(), height = Graphic.GetHeight();
  const TImageFormat format = Graphic.ImageFormat;
  if (format == ifTrueColor) {
    image.Allocate(width, height, RasterKind::Rgb24);
    for (int y = 0; y < height; ++y) {
      std::memcpy(image.Row(y), Graphic.GetScanline(y), image.RowBytes());
      // The graphic keeps 24-bit pixels blue first, the raster red first. The swap is done on the
      // copied row, so the graphic itself is not changed.
      TDibGraphic::SwapRedBlue(image.Row(y), width * 3);
    }
  } else if (format == ifGray256 && IsGreyRamp(Graphic.LogPalette)) {
    image.Allocate(width, height, RasterKind::Gray8);
    for (int y = 0; y < height; ++y) std::memcpy(image.Row(y), Graphic.GetScanline(y), image.RowBytes());
  } else {
    image.Allocate(width, height, RasterKind::Indexed);
    const int bits = ImageFormatBitCount(format);
    image.indexBits = static_cast<uint8_t>(bits);
    for (int y = 0; y < height; ++y) {
      const uint8_t* src = Graphic.GetScanline(y);
      uint8_t* row = image.Row(y);
      for (int x = 0; x < width; ++x) {
        // Packed rows hold the leftmost pixel in the highest bits. At 4 bits the byte 0xA3 gives
        // index 10, then 3; at 1 bit, pixel 10 is bit 5 of byte 1.
        if (bits == 8) row[x] = src[x];
        else if (bits == 4) row[x] = (x % 2 == 0) ? src[x / 2] >> 4 : src[x / 2] & 0x0F;
        else row[x] = (src[x / 8] >> (7 - x % 8)) & 1;
      }
    }
    // An index here is one byte, so entries past the 256th could not be reached and are left out.
    for (int i = 0; i < Graphic.LogPalette.palNumEntries && i < 256; ++i) {
      const TPaletteEntry& e = Graphic.LogPalette.palPalEntry[i];
      image.palette.push_back({e.peRed, e.peGreen, e.peBlue});
    }
  }
  image.xDpi = static_cast<uint16_t>(Graphic.GetXResolution());
  image.yDpi = static_cast<uint16_t>(Graphic.GetYResolution());
  return image;
}

void RasterToDib(const RasterImage& Image, TDibGraphic& Graphic) {
  const int width = Image.width, height = Image.height;
  if (Image.kind == RasterKind::Rgb24) {
    Graphic.NewImage(width, height, ifTrueColor, nullptr, Image.xDpi, Image.yDpi);
    for (int y = 0; y < height; ++y) {
      uint8_t* row = Graphic.GetScanline(y);
      std::memcpy(row, Image.Row(y), Image.RowBytes());
      TDibGraphic::SwapRedBlue(row, width * 3);
    }
    return;
  }
  if (Image.kind == RasterKind::Gray8) {
    Graphic.NewImage(width, height, ifGray256, nullptr, Image.xDpi, Image.yDpi);
    for (int y = 0; y < height; ++y) std::memcpy(Graphic.GetScanline(y), Image.Row(y), Image.RowBytes());
    return;
  }
  const size_t colours = std::min<size_t>(Image.palette.size(), 256);
  // The size of the palette picks the depth, not the indices in use: 3 colours already need
  // ifColor16, 17 need ifColor256. An empty palette also gives ifBlackWhite, and every pixel then
  // becomes index 0.
  const TImageFormat format = colours <= 2 ? ifBlackWhite : colours <= 16 ? ifColor16 : ifColor256;
  TLogPalette palette{};
  palette.palVersion = 0x300;
  palette.palNumEntries = static_cast<uint16_t>(colours);
  for (size_t i = 0; i < colours; ++i)
    palette.palPalEntry[i] = {Image.palette[i][0], Image.palette[i][1], Image.palette[i][2], 0};
  Graphic.NewImage(width, height, format, &palette, Image.xDpi, Image.yDpi);
  const int bits = ImageFormatBitCount(format);
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = Image.Row(y);
    uint8_t* row = Graphic.GetScanline(y);
    // Pixels narrower than a byte are ORed in below, so the row has to start as zeros.
    std::memset(row, 0, static_cast<size_t>(Graphic.ScanlineSize));
    for (int x = 0; x < width; ++x) {
      // An index beyond the palette becomes entry 0: with 16 colours, 20 turns into 0. This also
      // keeps a 4-bit index from spilling into the other pixel of its byte.
      uint8_t index = src[x] < colours ? src[x] : 0;
      if (bits == 8) row[x] = index;
      else if (bits == 4) row[x / 2] = static_cast<uint8_t>(row[x / 2] | (x % 2 == 0 ? index << 4 : index));
      else if (index) row[x / 8] = static_cast<uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
    }
  }
}

void TRasterFileGraphic::LoadImage(std::istream& Stream, int Index) {
  if (OnProgress) OnProgress(this, 0);
  const std::string bytes = ReadRest(Stream);
  // Decoding finishes before RasterToDib touches the graphic, so a file that cannot be decoded
  // leaves the earlier pixels in place. The closing progress call is then not made either.
  RasterImage image = Guard([&] { return Decode(Bytes(bytes), Index); });
  RasterToDib(image, *this);
  if (OnProgress) OnProgress(this, 100);
}

void TRasterFileGraphic::SaveToStream(std::ostream& Stream) {
  if (GetEmpty()) throw ERiduruzoError("Graphic is empty");
  if (OnProgress) OnProgress(this, 0);
  // The picture is encoded completely in memory first, so a failure in Encode leaves the stream
  // untouched.
  const std::string bytes = Guard([&] { return Encode(DibToRaster(*this)); });
  Stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!Stream) throw std::runtime_error("Cannot write the picture");
  if (OnProgress) OnProgress(this, 100);
}

// Reached by the classes that do not override Encode: PCX, DCX, EPS and Targa here. ClassName is
// virtual, so the message names the actual class.
std::string TRasterFileGraphic::Encode(const RasterImage&) {
  throw ERiduruzoError(std::string("Saving is not supported for the ") + ClassName() + " format");
}

bool TRasterFileGraphic::StartsWith(std::istream& Stream, const std::string& Signature) {
  std::string head(Signature.size(), '\0');
  std::streampos start = Stream.tellg();
  Stream.read(head.data(), static_cast<std::streamsize>(head.size()));
  // A stream shorter than the signature gives a smaller gcount and so false. That short read also
  // sets the eof and fail bits, which must be cleared or seekg would fail.
  bool ok = Stream.gcount() == static_cast<std::streamsize>(head.size()) && head == Signature;
  Stream.clear();
  Stream.seekg(start);
  return ok;
}

// TIFF

bool TTiffGraphic::IsValidSignature(std::istream& Stream) {
  // The little-endian and big-endian TIFF headers. The length 4 is passed because both contain a
  // zero byte, at which a plain literal would end.
  return StartsWith(Stream, std::string("II*\0", 4)) || StartsWith(Stream, std::string("MM\0*", 4));
}

int TTiffGraphic::GetImageCount(std::istream& Stream) {
  const std::string bytes = PeekRest(Stream);
  return Guard([&] { return TiffPageCount(Bytes(bytes)); });
}

namespace {

// libtiff's codes of the eight compressions, in their order.
constexpr uint16_t kTiffCodes[] = {1, 32773, 3, 3, 4, 8, 7, 5};

}  // namespace

// After the usual load, a 4-bit or 8-bit picture with a grey palette is relabelled as ifGray16 or
// ifGray256. For other formats grey equals ImageFormat, and the method returns early.
void TTiffGraphic::LoadImage(std::istream& Stream, int Index) {
  TRasterFileGraphic::LoadImage(Stream, Index);
  const TImageFormat grey = ImageFormat == ifColor16 ? ifGray16 : ImageFormat == ifColor256 ? ifGray256 : ImageFormat;
  if (grey == ImageFormat || GetEmpty() || !IsGrayPalette(LogPalette)) return;
  // The same indices under the same palette; only the format changes.
  const TLogPalette palette = LogPalette;
  const TBitmapInfoHeader header = BitmapInfo.bmiHeader;
  // Header and pixels are set aside before NewImage sets the graphic up anew. Putting them back
  // relies on the grey format having the same row size as the colour format.
  std::vector<uint8_t> bits(Bits, Bits + static_cast<size_t>(ScanlineSize) * Height());
  // Resolution is passed as 0 and then restored from the saved header in pixels per metre, which
  // avoids rounding through dots per inch.
  NewImage(header.biWidth, header.biHeight, grey, &palette, 0, 0);
  BitmapInfo.bmiHeader.biXPelsPerMeter = header.biXPelsPerMeter;
  BitmapInfo.bmiHeader.biYPelsPerMeter = header.biYPelsPerMeter;
  std::memcpy(Bits, bits.data(), bits.size());
}

RasterImage TTiffGraphic::Decode(std::span<const uint8_t> Data, int Index) {
  TiffPageFacts facts;
  RasterImage image = DecodeTiff(Data, Index, &facts);
  Software = facts.software;
  // The old deflate code and modified Huffman read as their kin.
  const uint16_t code = facts.compression == 32946 ? 8 : facts.compression == 2 ? 3 : facts.compression;
  // The position in kTiffCodes is the enum value: code 5 is found at 7, tcLZW. Code 3 is listed
  // twice, and the break stops at the first, tcGroup3_1d.
  for (int i = 0; i < 8; ++i)
    if (kTiffCodes[i] == code) {
      Compression = static_cast<TTiffCompression>(i);
      break;
    }
  // Bit 0 of the T4 options marks two-dimensional Group 3 coding, which the compression code alone
  // does not tell.
  if (Compression == tcGroup3_1d && (facts.t4Options & 1)) Compression = tcGroup3_2d;
  return image;
}

std::string TTiffGraphic::Encode(const RasterImage& Image) {
  TiffWriteOptions options;
  // Compression is used as the index, so the enum and the table must keep the same order. Both
  // Group 3 kinds give code 3 and differ only in t4Options.
  options.compression = kTiffCodes[Compression];
  options.t4Options = Compression == tcGroup3_2d ? 1 : 0;
  options.software = Software;
  options.fast = Fast;
  return EncodeTiff(Image, options);
}

// PCX and DCX

bool TPcxGraphic::IsValidSignature(std::istream& Stream) { return StartsWith(Stream, "\x0A"); }
// PCX holds a single picture, so the page index is not used.
RasterImage TPcxGraphic::Decode(std::span<const uint8_t> Data, int) { return DecodePcx(Data); }

bool TDcxGraphic::IsValidSignature(std::istream& Stream) { return StartsWith(Stream, "\xB1\x68\xDE\x3A"); }

int TDcxGraphic::GetImageCount(std::istream& Stream) {
  const std::string bytes = PeekRest(Stream);
  return Guard([&] { return DcxPageCount(Bytes(bytes)); });
}

RasterImage TDcxGraphic::Decode(std::span<const uint8_t> Data, int Index) { return DecodeDcx(Data, Index); }

// PNG

bool TPngGraphic::IsValidSignature(std::istream& Stream) { return StartsWith(Stream, "\x89PNG\r\n\x1A\n"); }
RasterImage TPngGraphic::Decode(std::span<const uint8_t> Data, int) {
  PngSettings settings;
  RasterImage image = DecodePng(Data, &settings);
  // Set only once DecodePng has returned, so a failed load keeps the former setting.
  Interlaced = settings.interlaced;
  return image;
}
std::string TPngGraphic::Encode(const RasterImage& Image) { return EncodePng(Image, PngSettings{Interlaced}); }

// PNM

bool TPpmGraphic::IsValidSignature(std::istream& Stream) {
  // P1 to P6 are the plain and raw forms of bitmap, greymap and pixmap. StartsWith rewinds after
  // each try, so every try sees the same two bytes.
  for (char kind = '1'; kind <= '6'; ++kind)
    if (StartsWith(Stream, std::string{'P', kind})) return true;
  return false;
}

RasterImage TPpmGraphic::Decode(std::span<const uint8_t> Data, int) { return DecodePnm(Data); }
std::string TPpmGraphic::Encode(const RasterImage& Image) { return EncodePnm(Image); }

// EPS

bool TEPSGraphic::IsValidSignature(std::istream& Stream) { return StartsWith(Stream, "\xC5\xD0\xD3\xC6"); }
// The signature tested above belongs to EPS files with a binary header; plain PostScript text does
// not match it.
RasterImage TEPSGraphic::Decode(std::span<const uint8_t> Data, int) { return DecodeEps(Data); }

// Targa

RasterImage TTgaGraphic::Decode(std::span<const uint8_t> Data, int) { return DecodeTga(Data); }

}  // namespace trovisk
