// The JPEG size counter against the library's own encoder: the size it counts
// at every quality is the size of the stream the JPEG graphic writes, and its
// scan data are that stream's, for camera photographs, pictures of every
// edge case of the padding, grey pictures and pictures made to be hard.

#include <gtest/gtest.h>

#include <random>

#include "common/TestSupport.h"
#include "imaging/EnJpgGr.h"
#include "imaging/EnTransf.h"
#include "imaging/JpegCodec.h"
#include "imaging/JpegSizeCounter.h"

namespace trovisk {
namespace {

std::string Encoded(const TDibGraphic& picture, int quality) {
  TJpegGraphic jpeg;
  jpeg.Assign(&picture);
  JpegStringWriter writer;
  jpeg.EncodeTo(writer, quality);
  return writer.bytes;
}

// The entropy-coded data of a stream the encoder wrote: from the end of the
// SOS segment to the EOI marker.
std::string ScanData(const std::string& stream) {
  size_t at = 2;
  while (at + 4 <= stream.size()) {
    const auto marker = static_cast<uint8_t>(stream[at + 1]);
    const size_t length = static_cast<size_t>(static_cast<uint8_t>(stream[at + 2])) << 8 | static_cast<uint8_t>(stream[at + 3]);
    if (marker == 0xDA) return stream.substr(at + 2 + length, stream.size() - 2 - (at + 2 + length));
    at += 2 + length;
  }
  return {};
}

// A camera photograph, resized to Width x Height (Lanczos3) when given.
std::unique_ptr<TDibGraphic> Photo(const std::string& file, int width = 0, int height = 0) {
  auto picture = std::make_unique<TJpegGraphic>();
  picture->LoadFromFile(test::TestData(file).string());
  if (width > 0) {
    TResizeTransform resize;
    resize.Width = width;
    resize.Height = height;
    resize.Interpolated = true;
    resize.Filter = ifLanczos3;
    resize.Apply(picture.get());
  }
  return picture;
}

// Noise, saturated colours and hard edges: long codes, big coefficients, many 0xFF bytes.
std::unique_ptr<TDibGraphic> Hard(int width, int height, TImageFormat format, uint32_t seed) {
  auto picture = std::make_unique<TDibGraphic>();
  picture->NewImage(width, height, format, nullptr, 72, 72);
  std::mt19937 random(seed);
  const int bytes = format == ifTrueColor ? 3 : 1;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = picture->GetScanline(y);
    for (int x = 0; x < width * bytes; ++x) {
      const int kind = (x / 24 + y / 16) % 4;
      row[x] = kind == 0   ? static_cast<uint8_t>(random())
               : kind == 1 ? (((x / bytes) ^ y) & 1 ? 255 : 0)
               : kind == 2 ? static_cast<uint8_t>(x % 3 == 1 ? 255 : 0)
                           : static_cast<uint8_t>((x * 7 + y * 3) & 0xFF);
    }
  }
  return picture;
}

// The counts, with and without the vector units, in bands coded apart and
// joined or in one, against the encoder's streams.
void ExpectSizesOfEncoder(const TDibGraphic& picture, const std::vector<int>& qualities, const std::string& what) {
  std::vector<std::string> streams;
  for (int q : qualities) streams.push_back(Encoded(picture, q));
  for (bool vector : {true, false}) {
    SCOPED_TRACE(what + (vector ? ", bands on every core" : ", plain units, one band"));
    SetJpegSizeCounterVectorUnits(vector);
    JpegSizeCounter counter(picture, vector ? 0 : 1);
    ASSERT_TRUE(counter.Usable());
    for (size_t i = 0; i < qualities.size(); ++i)
      ASSERT_EQ(counter.Size(qualities[i]), streams[i].size()) << "at quality " << qualities[i];
    for (size_t i : {size_t{0}, qualities.size() - 1}) {
      const std::vector<uint8_t> scan = counter.ScanBytes(qualities[i]);
      EXPECT_TRUE(std::string(scan.begin(), scan.end()) == ScanData(streams[i])) << "at quality " << qualities[i];
    }
  }
  SetJpegSizeCounterVectorUnits(true);
}

std::vector<int> AllQualities() {
  std::vector<int> q;
  for (int i = 100; i >= 1; --i) q.push_back(i);
  return q;
}

TEST(JpegSizeCounter, CameraPhotographsAtEveryQuality) {
  ExpectSizesOfEncoder(*Photo("exif-samples/gps/DSCN0010.jpg"), AllQualities(), "DSCN0010");
  ExpectSizesOfEncoder(*Photo("exiftool/NikonD70.jpg"), AllQualities(), "NikonD70");
  ExpectSizesOfEncoder(*Photo("exif-samples/large/phone_4032x3024.jpg", 1600, 1200), {100, 95, 90, 85, 79, 50, 11}, "phone at 1600");
}

TEST(JpegSizeCounter, EveryPaddingOfTheEdges) {
  const auto photo = Photo("exif-samples/gps/DSCN0010.jpg");
  // Widths and heights around the block and MCU sizes: partial blocks,
  // blocks filling an MCU, odd chroma rows.
  for (int w : {1, 7, 8, 9, 15, 16, 17, 23, 33})
    for (int h : {1, 2, 7, 9, 16, 17, 31}) {
      TCropTransform crop;
      auto piece = std::make_unique<TDibGraphic>();
      TResizeTransform resize;
      resize.Width = w;
      resize.Height = h;
      resize.Interpolated = false;
      resize.ApplyOnDest(photo.get(), piece.get());
      ExpectSizesOfEncoder(*piece, {100, 75, 23}, std::to_string(w) + "x" + std::to_string(h));
    }
}

TEST(JpegSizeCounter, HardAndGreyPictures) {
  ExpectSizesOfEncoder(*Hard(203, 141, ifTrueColor, 1), AllQualities(), "hard colour");
  ExpectSizesOfEncoder(*Hard(203, 141, ifGray256, 2), AllQualities(), "hard grey");
}

}  // namespace
}  // namespace trovisk
