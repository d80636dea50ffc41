/*
 * Moves pictures between JPEG data and the rows of a bitmap graphic, with small adapters that let
 * the codec read and write standard streams. Loading picks an output colour space from the
 * source's, makes a new image with the file's resolution and fills it in row batches, or pixel by
 * pixel for four-channel files. The ways of saving share one encoding function and differ in the
 * writer, the quality and whether progress is reported. Codec errors leave as plain runtime
 * errors, while EJpegError keeps its type.
 */
#include "imaging/EnJpgGr.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <istream>
#include <ostream>
#include <vector>

#include "foundation/Round.h"
#include "imaging/JpegCodec.h"

namespace trovisk {

namespace {

class StreamReader : public JpegByteReader {
public:
  explicit StreamReader(std::istream& stream) : stream_(stream) {}
  size_t Read(uint8_t* buffer, size_t count) override {
    // A short read at the end sets the stream's flags, so the next call returns 0 here, which
    // tells the decoder that no bytes are left.
    if (!stream_.good()) return 0;
    stream_.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count));
    return static_cast<size_t>(stream_.gcount());
  }

private:
  std::istream& stream_;
};

class StreamWriter : public JpegByteWriter {
public:
  explicit StreamWriter(std::ostream& stream) : stream_(stream) {}
  void Write(const uint8_t* data, size_t count) override {
    stream_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(count));
    if (!stream_) throw std::runtime_error("Cannot write the JPEG stream");
  }

private:
  std::ostream& stream_;
};

// Libjpeg's fatal errors reach the caller as the plain exception class.
[[noreturn]] void RaisePlain(const JpegLibraryError& e) { throw std::runtime_error(e.what()); }

}  // namespace

uint16_t JpegDensityDpi(int Unit, int Density) {
  if (Unit == 1) return static_cast<uint16_t>(Density);
  if (Unit == 2) {
    // Dots per centimetre times 2.54: 118 gives 299.72 and so 300. A density of 30000 would give
    // 76200, which does not fit 16 bits, so the result is 0, as for an unknown density.
    int64_t dpi = Round(Density * 2.54);
    return dpi >= 0 && dpi <= 65535 ? static_cast<uint16_t>(dpi) : 0;
  }
  return 0;  // aspect ratio only: NewImage takes the screen's resolution
}

TJpegGraphic::TJpegGraphic() = default;

bool TJpegGraphic::IsValidSignature(std::istream& Stream) {
  char bytes[20] = {};
  std::streampos start = Stream.tellg();
  Stream.read(bytes, sizeof bytes);
  std::streamsize got = Stream.gcount();
  // A stream shorter than 20 bytes sets the end and fail flags, and seekg does nothing on a failed
  // stream, so clear has to come first.
  Stream.clear();
  Stream.seekg(start);
  if (got < 11) return false;
  const auto* b = reinterpret_cast<const uint8_t*>(bytes);
  // The highest index used is 10, hence the minimum of 11 bytes above. Bytes 4 and 5 are not
  // compared, and a JPEG whose first segment is not FF E0 is turned down.
  return b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF && b[3] == 0xE0 && std::memcmp(bytes + 6, "JFIF", 4) == 0 &&
         b[10] == 0;
}

void TJpegGraphic::LoadImage(std::istream& Stream, int /*Index*/) {
  if (OnProgress) OnProgress(this, 0);
  LoadWarnings = 0;
  LoadedInPart = false;
  StreamReader reader(Stream);
  // Declared outside the try block so that the handler can still read the warning count after a
  // failure.
  JpegDecoder decoder(reader);
  try {
    decoder.ReadHeader();
    const JpegColorSpace space = decoder.SourceColorSpace();
    JpegColorSpace output;
    switch (space) {
      case JpegColorSpace::Grayscale: output = JpegColorSpace::Grayscale; break;
      case JpegColorSpace::Rgb:
      case JpegColorSpace::YCbCr: output = JpegColorSpace::Rgb; break;
      case JpegColorSpace::Cmyk:
      case JpegColorSpace::Ycck: output = JpegColorSpace::Cmyk; break;
      default: throw EJpegError("Unsupported color space");
    }
    // Colour comes out in the graphic's own blue-green-red order: the same
    // samples as red-green-blue with red and blue exchanged.
    decoder.Start(output == JpegColorSpace::Rgb ? JpegColorSpace::Bgr : output);
    const int width = decoder.OutputWidth(), height = decoder.OutputHeight();
    const int components = decoder.OutputComponents();
    const uint16_t xDpi = JpegDensityDpi(decoder.DensityUnit(), decoder.XDensity());
    const uint16_t yDpi = JpegDensityDpi(decoder.DensityUnit(), decoder.YDensity());
    uint8_t last = 0;
    if (output != JpegColorSpace::Cmyk) {
      // Checked before NewImage, so a refused file does not replace the picture already held. The
      // handler below catches just JpegLibraryError, so this error passes with its own type.
      if (components != 1 && components != 3) throw EJpegError("Invalid number of samples, " + std::to_string(components));
      const bool grey = components == 1;
      NewImage(width, height, grey ? ifGray256 : ifTrueColor, nullptr, xDpi, yDpi);
      // Rows straight into the graphic's rows, as many at a time as the decoder makes.
      std::vector<uint8_t*> rows(static_cast<size_t>(std::max(1, decoder.RecommendedRows())));
      for (int y = 0; y < height;) {
        // The last batch is cut to the rows left, so GetScanline is not asked for a row past the
        // end. rows has at least one element, otherwise count would be 0 and nothing would be
        // read.
        const int count = std::min(static_cast<int>(rows.size()), height - y);
        for (int i = 0; i < count; ++i) rows[i] = GetScanline(y + i);
        const int got = decoder.ReadScanlines(rows.data(), count);
        // y advances by the rows delivered, not those asked for: if 2 of 4 arrive, the next batch
        // starts two rows further down.
        for (int i = 0; i < got; ++i, ++y) last = ReportProgress(this, OnProgress, y, 0, height - 1, last);
        if (got == 0) break;  // cannot happen with a source that never suspends
      }
    } else {
      if (components != 4) throw EJpegError("Invalid number of samples, " + std::to_string(components));
      NewImage(width, height, ifTrueColor, nullptr, xDpi, yDpi);
      std::vector<uint8_t> buffer(static_cast<size_t>(width) * 4);
      for (int y = 0; y < height; ++y) {
        decoder.ReadScanline(buffer.data());
        // Such files store inverted ink: 255 is no ink.
        for (int x = 0; x < width; ++x) {
          const uint8_t* p = buffer.data() + x * 4;
          const int k = p[3];
          // With inverted ink the cyan sample already acts as the red level, and black lowers it.
          // For c = 200, k = 255 (no black) gives 200 and k = 100 gives 45; c = 100 with k = 100
          // would be -55 and is held at 0.
          auto level = [k](int c) { return static_cast<uint8_t>(std::max(0, c + k - 255)); };
          SetPixel(x, y, PackRgb(level(p[0]), level(p[1]), level(p[2])));
        }
        last = ReportProgress(this, OnProgress, y, 0, height - 1, last);
      }
    }
    decoder.Finish();
    LoadWarnings = decoder.Warnings();
    LoadedInPart = decoder.DataEndedEarly();
    // The closing 100 is sent just when the row loop has not already reported it.
    if (OnProgress && last != 100) OnProgress(this, 100);
  } catch (const JpegLibraryError& e) {
    // The warnings met before the failure are kept for the caller; LoadedInPart stays false, since
    // it is set only after Finish.
    LoadWarnings = decoder.Warnings();
    RaisePlain(e);
  }
}

namespace {

// Pixels to libjpeg, straight from the picture's rows (true colour in its
// blue-green-red order); Progress (may be empty) gets the row index of height - 1.
void EncodePixels(const TDibGraphic& graphic, JpegByteWriter& writer, int quality, bool progressive,
                  bool optimizeCoding, const std::function<void(int row)>& progress) {
  if (graphic.ImageFormat != ifGray256 && graphic.ImageFormat != ifTrueColor)
    throw EJpegError("JPEG image must be gray scale or true color");
  const bool grey = graphic.ImageFormat == ifGray256;
  const int width = graphic.GetWidth(), height = graphic.GetHeight();
  JpegEncoder encoder(writer);
  try {
    JpegEncodeParams params;
    params.width = width;
    params.height = height;
    params.components = grey ? 1 : 3;
    params.inColorSpace = grey ? JpegColorSpace::Grayscale : JpegColorSpace::Bgr;
    // Unit 1 is dots per inch, the case JpegDensityDpi hands back unchanged, so the resolution
    // survives saving and loading.
    params.densityUnit = 1;
    params.xDensity = graphic.GetXResolution();
    params.yDensity = graphic.GetYResolution();
    params.quality = quality;
    params.progressive = progressive;
    params.optimizeCoding = optimizeCoding;
    encoder.Start(params);
    constexpr int kRows = 16;
    const uint8_t* rows[kRows];
    for (int y = 0; y < height;) {
      const int count = std::min(kRows, height - y);
      for (int i = 0; i < count; ++i) rows[i] = graphic.GetScanline(y + i);
      // The encoder may accept fewer rows than offered: if it takes 10 of 16, the next call offers
      // the remaining 6 from rows + 10. The pointers are refilled only when the whole batch is
      // done.
      for (int done = 0; done < count;) done += encoder.WriteScanlines(rows + done, count - done);
      // Progress follows the written batch, one call per row; an empty function is skipped, since
      // calling it would throw.
      for (int i = 0; i < count; ++i, ++y)
        if (progress) progress(y);
    }
    encoder.Finish();
  } catch (const JpegLibraryError& e) {
    RaisePlain(e);
  }
}

}  // namespace

void TJpegGraphic::SaveToStream(std::ostream& Stream) {
  if (OnProgress) OnProgress(this, 0);
  StreamWriter writer(Stream);
  uint8_t last = 0;
  const int height = GetHeight();
  EncodePixels(*this, writer, Quality, Progressive, OptimizeCoding,
               [&](int y) { last = ReportProgress(this, OnProgress, y, 0, height - 1, last); });
  if (OnProgress && last != 100) OnProgress(this, 100);
}

void TJpegGraphic::EncodeTo(JpegByteWriter& Writer, int AtQuality) const {
  // The encoder and its row pointers are local to the call and the graphic is only read, so
  // parallel calls need nothing but a Writer of their own.
  EncodePixels(*this, Writer, AtQuality, Progressive, OptimizeCoding, {});
}

void EncodeJpegPixels(const TDibGraphic& Picture, JpegByteWriter& Writer, int Quality, bool Progressive,
                      bool OptimizeCoding) {
  EncodePixels(Picture, Writer, Quality, Progressive, OptimizeCoding, {});
}

}  // namespace trovisk
