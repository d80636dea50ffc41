// Pictures that share one set of JPEG bytes decode, transform and compress
// on different threads at once: nothing of theirs is global.

#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <vector>

#include "common/TestSupport.h"
#include "imaging/jpegex.h"

namespace trovisk {
namespace {

TEST(JPEGImageThreads, SharedBytesOnSeveralThreads) {
  TJPEGImage source;
  source.LoadFromFile(test::TestData("exif-samples/camera/Nikon_D70.jpg").string());
  std::vector<TJPEGImage> images(4);
  for (TJPEGImage& image : images) image.Assign(&source);
  images[1].SetScale(jsQuarter);
  images[1].SetPerformance(jpBestSpeed);
  images[2].EightBitOutput = true;
  std::vector<std::thread> threads;
  threads.emplace_back([&] { images[0].Bitmap(); });
  threads.emplace_back([&] { images[1].Bitmap(); });
  threads.emplace_back([&] { images[2].Bitmap(); });
  threads.emplace_back([&] { images[3].Transform(4); });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(images[0].Bitmap().Width(), source.Width());
  EXPECT_EQ(images[1].Bitmap().Width(), (source.Width() + 3) / 4);
  EXPECT_EQ(images[2].Bitmap().GetPixelFormat(), TPixelFormat::pf8bit);
  EXPECT_EQ(images[3].Width(), source.Height() / 16 * 16);  // the turn trims the bottom edge blocks
  EXPECT_EQ(source.Data().Width, source.Width());  // the shared bytes stayed as they were

  // Two copies of one bitmap compressed at once.
  std::vector<TJPEGImage> copies(2);
  for (TJPEGImage& copy : copies) copy.Assign(&images[0].Bitmap());
  std::string a, b;
  std::thread one([&] {
    std::ostringstream out;
    copies[0].SaveToStream(out);
    a = out.str();
  });
  std::thread two([&] {
    std::ostringstream out;
    copies[1].SaveToStream(out);
    b = out.str();
  });
  one.join();
  two.join();
  EXPECT_FALSE(a.empty());
  EXPECT_TRUE(a == b);
}

}  // namespace
}  // namespace trovisk
