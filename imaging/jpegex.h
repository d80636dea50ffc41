#pragma once
// TJPEGImage: a picture that keeps the compressed JPEG bytes as its content
// and decodes them into a plain bitmap only when pixels are needed, at full
// size or scaled down by 2, 4 or 8, optionally in a fast mode for previews.
// It turns JPEG files losslessly (flips, transposes, rotations of the DCT
// coefficients with every marker segment copied), and compresses a bitmap
// given to it. Decoding and compressing go through the libjpeg shim of
// JpegCodec; the lossless transforms through libturbojpeg's tjTransform.

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "imaging/EnDiGrph.h"
#include "imaging/Graphic.h"

namespace trovisk {

// A fatal libjpeg error: "JPEG error #%d" with libjpeg's message number.
class EJPEG : public EInvalidGraphic {
public:
  explicit EJPEG(int ErrorCode);
  int ErrorCode;
};

enum TJPEGPerformance : uint8_t { jpBestQuality, jpBestSpeed };
enum TJPEGScale : uint8_t { jsFullSize, jsHalf, jsQuarter, jsEighth };

// The compressed picture. Assigned pictures share one of these; once it
// holds bytes it is never changed, so sharing needs no lock.
struct TJPEGData {
  std::string Data;  // the complete JPEG file; empty when made from a bitmap and not compressed yet
  int32_t Width = 0;
  int32_t Height = 0;
  bool Grayscale = false;  // the JPEG's colour space is greyscale
  bool CMYK = false;       // it decodes to four ink samples (CMYK or YCCK)
};

// A lossless transformation: libjpeg's code (0 none, 1 horizontal flip,
// 2 vertical flip, 3 transpose, 4 transverse, 5 rotate 90 clockwise,
// 6 rotate 180, 7 rotate 270 clockwise), whether edge blocks that cannot be
// moved are dropped, and whether the colour is dropped too.
struct TJPEGTransformInfo {
  int Transform = 0;
  bool Trim = false;
  bool ForceGrayscale = false;
};

class TJPEGImage : public TGraphic {
public:
  TJPEGImage();
  ~TJPEGImage() override;
  TJPEGImage(const TJPEGImage&) = delete;
  TJPEGImage& operator=(const TJPEGImage&) = delete;

  const char* ClassName() const override { return "TJPEGImage"; }
  TGraphic* NewInstance() const override { return new TJPEGImage; }

  // From a TJPEGImage: shares its bytes (and copies its decoded bitmap when
  // that was made the way this picture decodes); from a TBitmap: a copy of
  // the bitmap, compressed on demand.
  void Assign(const TObject* Source) override;
  // A TBitmap receives the decoded bitmap.
  void AssignTo(TObject* Dest) const override;
  void Draw(TCanvas& Canvas, const TRect& Rect) override;
  bool GetEmpty() const override;
  // The decoded bitmap's size; before decoding the header's size at full
  // scale, else the scaled output size libjpeg computes from the header.
  int GetWidth() const override;
  int GetHeight() const override;
  // Always raise EInvalidGraphicOperation "Cannot change the size of a JPEG image".
  void SetWidth(int Value) override;
  void SetHeight(int Value) override;
  // Takes the bytes from the stream's position to its end and reads their header.
  void LoadFromStream(std::istream& Stream) override;
  // Compresses the bitmap first when there are no bytes, then writes the bytes unchanged.
  void SaveToStream(std::ostream& Stream) override;
  // Saves through a temporary file that replaces FileName only when complete.
  void SaveToFile(const std::string& FileName) override;
  // The stored form: a 32-bit byte count, then the JPEG bytes.
  void ReadData(std::istream& Stream) override;
  void WriteData(std::ostream& Stream) override;

  bool Equals(const TGraphic* Graphic) const;
  const TLogPalette* GetPalette();
  void SetPalette(const TLogPalette* Palette);
  void LoadFromClipboardFormat(uint16_t Format, const QImage* Data, const TLogPalette* Palette);
  void SaveToClipboardFormat(uint16_t& Format, QImage& Data, const TLogPalette*& Palette);

  // The decoded pixels, decoding first when needed: 8 bits per pixel for
  // eight-bit or greyscale output, 32 for ink (CMYK) data, else 24, rows in
  // blue-green-red order.
  TBitmap& Bitmap();
  void DIBNeeded() { Bitmap(); }
  // Compresses the bitmap when there are no JPEG bytes.
  void JPEGNeeded();

  // Index 0..6: horizontal flip, vertical flip, transpose, transverse,
  // rotate 90, 180, 270 (clockwise), edge blocks trimmed. Nothing happens to
  // an empty picture; the new bytes replace the old only after success.
  void Transform(int Index);
  void LosslessTransform(const TJPEGTransformInfo& Info);

  TJPEGPerformance GetPerformance() const { return performance_; }
  void SetPerformance(TJPEGPerformance Value);
  TJPEGScale GetScale() const { return scale_; }
  void SetScale(TJPEGScale Value);
  const TJPEGData& Data() const { return *data_; }
  bool HasBitmap() const { return bitmap_ != nullptr; }

  uint8_t Quality = 90;      // 1..100, when compressing a bitmap
  bool GrayOutput = false;   // decode and compress as greyscale
  bool EightBitOutput;       // decode into a 236-colour bitmap
  bool ProgressivePreview = false;
  bool Progressive = false;  // write progressive JPEGs; set from the data when loaded
  bool Smoothing = true;     // block smoothing when decoding

  // The default of EightBitOutput: the screen shows at most 8 bits per pixel.
  static bool DefaultEightBitOutput();
  // Least time between two progress reports.
  static inline std::atomic<int> ProgressIntervalMs{500};

private:
  struct DecodeKey {
    TJPEGScale scale;
    TJPEGPerformance performance;
    bool gray, eightBit, smoothing;
    bool operator==(const DecodeKey&) const = default;
  };
  DecodeKey CurrentKey() const { return {scale_, performance_, GrayOutput, EightBitOutput, Smoothing}; }
  void LoadBytes(std::string Bytes);
  void FreeBitmap() { bitmap_.reset(); }
  // Drops the bitmap as a cache of the bytes; a bitmap given to a picture
  // that holds no bytes yet is its content and stays.
  void DropDecoded() {
    if (!data_->Data.empty()) bitmap_.reset();
  }
  void Decode();
  void Compress();
  void CalcScaledSize() const;

  std::shared_ptr<TJPEGData> data_;
  std::unique_ptr<TBitmap> bitmap_;
  DecodeKey bitmapKey_{};        // how bitmap_ was decoded
  bool bitmapFromData_ = false;  // bitmap_ was decoded from data_ (not given)
  TJPEGPerformance performance_ = jpBestQuality;
  TJPEGScale scale_ = jsFullSize;
  mutable int32_t scaledWidth_ = 0;
  mutable int32_t scaledHeight_ = 0;
  mutable bool needRecalc_ = true;
  std::unique_ptr<TLogPalette> tempPal_;
  TLogPalette bitmapPal_{};
  bool paletteModified_ = false;
};

}  // namespace trovisk
