#pragma once
// Helpers of the caption suites: one font pinned for the whole process
// (fontconfig sees only Liberation Sans from the fonts-liberation files, and
// "Arial" resolves to it, whatever the machine has installed), the model
// unit started, the photograph crop the drawings are made on, and pictures
// turned into Qt images and back.

#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QRawFont>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "../ModelTestSupport.h"
#include "common/TestSupport.h"
#include "imaging/EnDiGrph.h"
#include "macro/uMacroParser.h"
#include "model/uCaptions.h"

// Pictures in failure messages: their size, not their bytes.
inline void PrintTo(const QImage& Image, std::ostream* Out) {
  *Out << "a " << Image.width() << " x " << Image.height() << " picture";
}

namespace trovisk::test {

inline const std::string kLiberationFolder = "/usr/share/fonts/truetype/liberation";
inline std::string LiberationSans(bool Bold = false) {
  return kLiberationFolder + (Bold ? "/LiberationSans-Bold.ttf" : "/LiberationSans-Regular.ttf");
}

// Before the first application object: a font configuration of our own that
// knows the two Liberation Sans files only. Call PinFonts before any
// application object exists and PinFontSubstitution once one does.
inline void PinFonts() {
  static const bool pinned = [] {
    EXPECT_EQ(QCoreApplication::instance(), nullptr) << "the font must be pinned before Qt starts";
    static TempDir dir;
    for (bool bold : {false, true}) {
      const fs::path file = LiberationSans(bold);
      EXPECT_TRUE(fs::exists(file)) << file << " is missing (package fonts-liberation)";
      fs::create_symlink(file, dir / file.filename());
    }
    fs::create_directories(dir / "cache");
    WriteFileBytes(dir / "fonts.conf",
                   "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                   "  <dir>" + dir.path().string() + "</dir>\n"
                   "  <cachedir>" + (dir / "cache").string() + "</cachedir>\n"
                   "  <alias binding=\"same\"><family>Arial</family><prefer><family>Liberation Sans</family>"
                   "</prefer></alias>\n</fontconfig>\n");
    ::setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1);
    return true;
  }();
  (void)pinned;
}
inline void PinFontSubstitution() { QFont::insertSubstitution("Arial", "Liberation Sans"); }

inline void PinnedFontApp() {
  static const bool started = [] {
    PinFonts();
    GuiApp();
    PinFontSubstitution();
    return true;
  }();
  (void)started;
}

// The public, model and macro units started, the font pinned.
struct CaptionUnits {
  CaptionUnits() { PinnedFontApp(); InitMacroRegistries(); }
  ~CaptionUnits() { DoneMacroRegistries(); }
  StartedModelUnit unit;
};

inline std::unique_ptr<TDibGraphic> FromImage(const QImage& Image) {
  const QImage rgb = Image.convertToFormat(QImage::Format_RGB32);
  auto g = std::make_unique<TDibGraphic>();
  g->NewImage(rgb.width(), rgb.height(), ifTrueColor, nullptr, 96, 96);
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    uint8_t* dst = g->GetScanline(y);
    for (int x = 0; x < rgb.width(); ++x) {
      dst[3 * x] = static_cast<uint8_t>(qBlue(row[x]));
      dst[3 * x + 1] = static_cast<uint8_t>(qGreen(row[x]));
      dst[3 * x + 2] = static_cast<uint8_t>(qRed(row[x]));
    }
  }
  return g;
}

inline QImage ToQImage(const TDibGraphic& Picture) {
  QImage out(Picture.Width(), Picture.Height(), QImage::Format_RGB32);
  for (int y = 0; y < Picture.Height(); ++y) {
    const uint8_t* src = Picture.GetScanline(y);
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < Picture.Width(); ++x) row[x] = qRgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
  }
  return out;
}

// 320 x 240 from the middle of a 600 x 450 photograph of the shared samples.
inline QImage PhotoCrop() {
  QImage photo(QString::fromStdString(TestData("exif-samples/orientation/landscape_1.jpg").string()));
  EXPECT_FALSE(photo.isNull());
  return photo.copy(140, 105, 320, 240).convertToFormat(QImage::Format_RGB32);
}

inline QImage Uniform(int W, int H, QRgb Color) {
  QImage image(W, H, QImage::Format_RGB32);
  image.fill(Color);
  return image;
}

// The bounding box of the pixels where A and B differ; empty when none.
inline QRect Differences(const QImage& A, const QImage& B) {
  QRect box;
  for (int y = 0; y < A.height(); ++y)
    for (int x = 0; x < A.width(); ++x)
      if ((A.pixel(x, y) & 0xFFFFFF) != (B.pixel(x, y) & 0xFFFFFF)) box |= QRect(x, y, 1, 1);
  return box;
}

// Drawn (Source with something drawn on it) against the golden PNG File:
// the golden holds the changed box of the drawing (its place in the PNG text
// "Box"). Outside the box the drawing must leave Source byte for byte;
// inside, a pixel differs when a channel is off by more than 8 levels, and
// at most 0.5 % of the box may differ. With TROVISK_MAKE_CAPTION_GOLDENS=1
// the golden is written anew instead (the changed pixels with a margin of 2).
inline void ExpectMatchesGolden(const QImage& Drawn, const QImage& Source, const fs::path& File) {
  const std::string name = File.stem().string();
  const QRect changed = Differences(Drawn, Source).adjusted(-2, -2, 2, 2) & Source.rect();
  ASSERT_FALSE(changed.isEmpty()) << name << " drew nothing";
  if (const char* make = std::getenv("TROVISK_MAKE_CAPTION_GOLDENS"); make && std::string(make) == "1") {
    QImage golden = Drawn.copy(changed);
    golden.setText("Box", QString("%1,%2,%3,%4").arg(changed.x()).arg(changed.y()).arg(changed.width()).arg(changed.height()));
    ASSERT_TRUE(golden.save(QString::fromStdString(File.string()), "PNG", 9));
    return;
  }
  QImageReader reader(QString::fromStdString(File.string()));
  const QStringList box = reader.text("Box").split(',');
  QImage golden = reader.read();
  ASSERT_FALSE(golden.isNull()) << File;
  ASSERT_EQ(box.size(), 4);
  const QRect area(box[0].toInt(), box[1].toInt(), box[2].toInt(), box[3].toInt());
  golden = golden.convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(golden.size(), area.size());
  int differing = 0;
  for (int y = 0; y < Drawn.height(); ++y)
    for (int x = 0; x < Drawn.width(); ++x) {
      const QRgb got = Drawn.pixel(x, y);
      if (!area.contains(x, y)) {
        ASSERT_EQ(got & 0xFFFFFF, Source.pixel(x, y) & 0xFFFFFF) << name << ": changed outside its box at " << x
                                                                 << "," << y;
        continue;
      }
      const QRgb want = golden.pixel(x - area.x(), y - area.y());
      if (std::abs(qRed(got) - qRed(want)) > 8 || std::abs(qGreen(got) - qGreen(want)) > 8 ||
          std::abs(qBlue(got) - qBlue(want)) > 8)
        ++differing;
    }
  EXPECT_LE(differing * 200, area.width() * area.height()) << name << ": " << differing << " pixels differ";
}

// A caption with the tests' plain defaults: fixed sizes, a 14-point font.
inline TOwned<TImageCaption> Caption(const std::string& Text, TOffSetLocation Position = olUpperLeft) {
  TOwned<TImageCaption> c = Make<TImageCaption>();
  c->CaptionText->SetText(Text);
  c->CaptionsPosition = Position;
  c->CaptionsFont->SetSize(14);
  c->CaptionsFont->Style = {fsBold};
  return c;
}

}  // namespace trovisk::test
