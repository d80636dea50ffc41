#pragma once
// A thin C++ face over libjpeg (IJG 6b interface). libjpeg reports fatal
// errors by calling a hook that must not return; ours jumps back to the shim
// around each library call, and only there, outside every C frame, is a C++
// exception raised with libjpeg's own message. Warnings (corrupt entropy data,
// premature end) are counted so that a damaged picture still decodes as far as
// it goes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace trovisk {

// Where the decoder pulls its bytes from. Read returns how many bytes it gave
// (0 at the end); it may throw, the decoder carries the exception across the
// C frames and raises it again.
class JpegByteReader {
public:
  virtual ~JpegByteReader() = default;
  virtual size_t Read(uint8_t* buffer, size_t count) = 0;
};

// Where the encoder pushes its bytes. Write may throw, as above.
class JpegByteWriter {
public:
  virtual ~JpegByteWriter() = default;
  virtual void Write(const uint8_t* data, size_t count) = 0;
};

// A reader over bytes already in memory (not owned).
class JpegMemoryReader : public JpegByteReader {
public:
  JpegMemoryReader(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  size_t Read(uint8_t* buffer, size_t count) override;

private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// A writer that appends to a string.
class JpegStringWriter : public JpegByteWriter {
public:
  void Write(const uint8_t* data, size_t count) override { bytes.append(reinterpret_cast<const char*>(data), count); }
  std::string bytes;
};

// A fatal libjpeg error, carrying libjpeg's formatted message and its message number.
class JpegLibraryError : public std::runtime_error {
public:
  explicit JpegLibraryError(const std::string& message, int code = 0) : std::runtime_error(message), Code(code) {}
  int Code;
};

// Colour spaces as libjpeg numbers them (J_COLOR_SPACE); the last two are
// libjpeg-turbo's blue-green-red orders of three and four bytes.
enum class JpegColorSpace : int { Unknown = 0, Grayscale = 1, Rgb = 2, YCbCr = 3, Cmyk = 4, Ycck = 5, Bgr = 8, Bgrx = 9 };
enum class JpegDctMethod : int { IntSlow = 0, IntFast = 1, Float = 2 };
enum class JpegDither : int { None = 0, Ordered = 1, FloydSteinberg = 2 };

// What libjpeg's progress monitor is told.
struct JpegProgress {
  long passCounter = 0;
  long passLimit = 0;
  int completedPasses = 0;
  int totalPasses = 0;
};
// Called from inside libjpeg; it may throw (an abort, say): the exception is
// carried past the C frames and raised again from the call that was running.
using JpegProgressHandler = std::function<void(const JpegProgress&)>;

// Decoding choices, set after the header is read.
struct JpegDecodeOptions {
  JpegColorSpace outColorSpace = JpegColorSpace::Unknown;  // Unknown: the library's choice for the file
  int scaleDenom = 1;                                      // output scaled by 1 / scaleDenom
  JpegDctMethod dct = JpegDctMethod::IntSlow;
  bool fancyUpsampling = true;
  bool blockSmoothing = true;
  bool quantize = false;  // indices into a colour map instead of samples
  int colors = 256;
  bool twoPass = true;
  JpegDither dither = JpegDither::FloydSteinberg;
  bool enableTwoPass = false;  // buffered mode: two-pass quantisation may be asked for in a later pass
  bool bufferedImage = false;
  std::vector<std::array<uint8_t, 3>> colormap;  // a given colour map (red, green, blue); three-sample output only
};

struct JpegErrorState;  // the libjpeg error manager with its jump buffer

class JpegDecoder {
public:
  explicit JpegDecoder(JpegByteReader& reader);
  // Decodes bytes in memory where they lie (not copied, not owned).
  JpegDecoder(const void* data, size_t size);
  ~JpegDecoder();
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  // Reads the header (tables required).
  void ReadHeader();
  JpegColorSpace SourceColorSpace() const;
  // The output colour space the library chose for the file.
  JpegColorSpace DefaultOutColorSpace() const;
  int ImageWidth() const;
  int ImageHeight() const;
  int NumComponents() const;
  bool HasMultipleScans() const;
  void SetProgressHandler(JpegProgressHandler handler);

  // Applies Options; then CalcOutputDimensions gives the output size
  // without decoding, Start begins decompression.
  void Configure(const JpegDecodeOptions& options);
  void CalcOutputDimensions();
  void Start();
  // Sets the output colour space and starts decompression.
  void Start(JpegColorSpace output);
  int OutputWidth() const;
  int OutputHeight() const;
  int OutputComponents() const;
  int RecommendedRows() const;
  int OutputScanline() const;
  int DensityUnit() const;
  int XDensity() const;
  int YDensity() const;
  // The colour map of quantised output: ColorCount entries, each with
  // ColorMapComponents samples.
  int ColorCount() const;
  int ColorMapComponents() const;
  uint8_t ColorMapValue(int component, int index) const;
  // Decodes the next row (OutputWidth x OutputComponents bytes) into Row.
  void ReadScanline(uint8_t* row);
  // Decodes up to count rows; gives how many came.
  int ReadScanlines(uint8_t* const* rows, int count);
  void Finish();
  int Warnings() const;
  // The picture's data ended before the picture did (a cut-off file, or a
  // marker amid the data): the rows past that point are filler.
  bool DataEndedEarly() const;

  // Buffered-image mode: output passes over the scans read so far.
  bool InputComplete() const;
  int InputScanNumber() const;
  void StartOutput(int scan);
  void FinishOutput();
  // Settings of the next output pass; newColormap asks the two-pass
  // quantiser for a colour map of its own.
  void SetOutputPass(JpegDctMethod dct, JpegDither dither, bool twoPass, bool newColormap);

  // Reads the whole picture's DCT coefficients (what a lossless transform reads).
  void ReadCoefficients();

private:
  std::unique_ptr<JpegErrorState> err_;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct JpegEncodeParams {
  int width = 0;
  int height = 0;
  int components = 3;  // 1 grey, 3 RGB (red, green, blue order)
  // Unknown: grey for one component, red-green-blue for three; Bgr takes
  // rows in blue-green-red order.
  JpegColorSpace inColorSpace = JpegColorSpace::Unknown;
  bool grayscale = false;           // write a greyscale JPEG whatever the input
  bool defaultDensity = false;      // keep the library's JFIF density (aspect 1:1, no unit)
  int densityUnit = 1;
  int xDensity = 0;
  int yDensity = 0;
  int quality = 80;
  bool progressive = false;
  bool optimizeCoding = false;
};

// What the encoder's parameters come to once the library's defaults and the
// quality are applied (JpegEncoder::Start sets exactly these): the sampling
// and tables of each component, the tables themselves, and the switches
// that change the shape of the stream.
struct JpegEncoderSetup {
  struct Component {
    int h = 1, v = 1;  // sampling factors
    int quantTable = 0, dcTable = 0, acTable = 0;
  };
  struct HuffmanTable {
    bool used = false;
    std::array<uint8_t, 17> bits{};  // bits[l]: how many codes have l bits (1..16)
    std::vector<uint8_t> values;     // the symbols in code order
  };
  std::vector<Component> components;
  std::array<bool, 4> quantUsed{};
  std::array<std::array<uint16_t, 64>, 4> quant{};  // natural (row by row) order
  std::array<HuffmanTable, 4> dc, ac;
  bool jfifMarker = true;
  bool adobeMarker = false;
  bool ycc = false;  // the colour picture is written as luma and two chroma planes
  bool progressive = false;
  bool optimizeCoding = false;
  bool arithmetic = false;
  bool islowDct = true;
  unsigned restartInterval = 0;
  int restartRows = 0;
  int smoothing = 0;
};
JpegEncoderSetup DescribeJpegEncoder(const JpegEncodeParams& params);

class JpegEncoder {
public:
  explicit JpegEncoder(JpegByteWriter& writer);
  ~JpegEncoder();
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  void SetProgressHandler(JpegProgressHandler handler);
  // Sets the parameters and starts compression, writing all tables.
  void Start(const JpegEncodeParams& params);
  void WriteScanline(const uint8_t* row);
  // Writes up to count rows; gives how many the library took.
  int WriteScanlines(const uint8_t* const* rows, int count);
  void Finish();

private:
  friend JpegEncoderSetup DescribeJpegEncoder(const JpegEncodeParams& params);
  std::unique_ptr<JpegErrorState> err_;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trovisk
