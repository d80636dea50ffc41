#pragma once
// A thin C++ face over libjpeg (IJG 6b interface). libjpeg reports fatal
// errors by calling a hook that must not return; ours jumps back to the shim
// around each library call, and only there, outside every C frame, is a C++
// exception raised with libjpeg's own message. Warnings (corrupt entropy data,
// premature end) are counted so that a damaged picture still decodes as far as
// it goes.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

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

// A fatal libjpeg error, carrying libjpeg's formatted message.
class JpegLibraryError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Colour spaces as libjpeg numbers them (J_COLOR_SPACE).
enum class JpegColorSpace : int { Unknown = 0, Grayscale = 1, Rgb = 2, YCbCr = 3, Cmyk = 4, Ycck = 5 };

struct JpegErrorState;  // the libjpeg error manager with its jump buffer

class JpegDecoder {
public:
  explicit JpegDecoder(JpegByteReader& reader);
  ~JpegDecoder();
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  // Reads the header (tables required).
  void ReadHeader();
  JpegColorSpace SourceColorSpace() const;
  // Sets the output colour space and starts decompression.
  void Start(JpegColorSpace output);
  int OutputWidth() const;
  int OutputHeight() const;
  int OutputComponents() const;
  int DensityUnit() const;
  int XDensity() const;
  int YDensity() const;
  // Decodes the next row (OutputWidth x OutputComponents bytes) into Row.
  void ReadScanline(uint8_t* row);
  void Finish();
  int Warnings() const;

private:
  std::unique_ptr<JpegErrorState> err_;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct JpegEncodeParams {
  int width = 0;
  int height = 0;
  int components = 3;  // 1 grey, 3 RGB (red, green, blue order)
  int densityUnit = 1;
  int xDensity = 0;
  int yDensity = 0;
  int quality = 80;
  bool progressive = false;
  bool optimizeCoding = false;
};

class JpegEncoder {
public:
  explicit JpegEncoder(JpegByteWriter& writer);
  ~JpegEncoder();
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  // Sets the parameters and starts compression, writing all tables.
  void Start(const JpegEncodeParams& params);
  void WriteScanline(const uint8_t* row);
  void Finish();

private:
  std::unique_ptr<JpegErrorState> err_;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trovisk
