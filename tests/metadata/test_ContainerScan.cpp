/*
 * Checks the scanners that find metadata inside PSD, PSP, RAF, MRW and X3F files. Sample files are
 * read through a byte source, and the offsets and values found are mostly compared with what
 * exiftool reports for the same file. Small buffers built by hand then announce lengths and counts
 * larger than the data, to show that results are cut to the bytes present. The last test runs the
 * scanners over shortened copies of the samples. For PSD the calls go in order: the layout gives
 * the bounds that the resource block scan needs.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/md5.h"
#include "metadata/ByteSource.h"
#include "metadata/ContainerScan.h"
#include "metadata/JpegMarkers.h"
#include "tests/common/TestSupport.h"

using namespace trovisk;
using namespace trovisk::test;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes FileBytes(const std::string& name) {
  std::string s = ReadFileBytes(TestData(name));
  return Bytes(s.begin(), s.end());
}

// Uses EXPECT because ASSERT works only in functions returning void; after a failed command the
// test goes on with whatever output came. Callers cut off the line end themselves where the tool
// prints one.
std::string Tool(const std::vector<std::string>& argv) {
  auto r = RunCommand(argv);
  EXPECT_EQ(r.exitCode, 0);
  return r.output;
}

// Builds the text from iterators, so zero bytes in binary data are kept and compared too.
std::string TextAt(const TByteSource& s, int64_t at, int64_t n) {
  auto b = s.ReadClipped(at, n);
  return std::string(b.begin(), b.end());
}

// Highest byte first, as PSD stores numbers. It overwrites four existing bytes, so the buffer must
// already reach at + 4.
void PutBE32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
// Lowest byte first, as the X3F buffers need: 100 is stored as 64 00 00 00 in hex. The four bytes
// must already exist.
void PutLE32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

TEST(ContainerScan, PsdResourcesEqualExiftool) {
  ASSERT_TRUE(HaveTool("exiftool"));
  const auto file = TestData("exiftool/Photoshop.psd").string();
  TFileByteSource source(file);
  auto layout = ReadPsdLayout(source);
  ASSERT_TRUE(layout.Valid);
  auto scan = ReadImageResourceBlocks(source, layout.ResourcesOffset, layout.ResourcesEnd);
  EXPECT_FALSE(scan.Truncated);
  // The blocks must fill the section exactly; stopping earlier would mean that a padding byte was
  // miscounted.
  EXPECT_EQ(scan.NextPosition, layout.ResourcesEnd);

  const auto* iptc = scan.Find(1028);
  ASSERT_NE(iptc, nullptr);
  // exiftool's digest of the IPTC block is the MD5 of its bytes.
  EXPECT_EQ(MD5Text(TextAt(source, iptc->DataOffset, iptc->DataSize)),
            Tool({"exiftool", "-s3", "-CurrentIPTCDigest", file}).substr(0, 32));
  EXPECT_NE(TextAt(source, iptc->DataOffset, iptc->DataSize).find("This is a teeny weeny white square"),
            std::string::npos);

  const auto* xmp = scan.Find(1060);
  ASSERT_NE(xmp, nullptr);
  // With -b the tool writes the raw bytes and no line end, so the whole output can be compared.
  EXPECT_EQ(TextAt(source, xmp->DataOffset, xmp->DataSize), Tool({"exiftool", "-b", "-XMP", file}));
  const auto* icc = scan.Find(1039);
  ASSERT_NE(icc, nullptr);
  EXPECT_EQ(TextAt(source, icc->DataOffset, icc->DataSize), Tool({"exiftool", "-b", "-ICC_Profile", file}));
}

TEST(ContainerScan, ResourceBlocksAreBoundedByTheBytesLeft) {
  // Builds one block: signature, big-endian code, name with a length byte, size, data. The length
  // byte and name together are padded to an even count, and so is the data: "abcde" takes 6 bytes
  // though its size says 5. The size is passed apart from the data so that a test can announce a
  // false one.
  auto block = [](int code, const std::string& name, const std::string& data, uint32_t size) {
    Bytes b = {'8', 'B', 'I', 'M', static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code),
               static_cast<uint8_t>(name.size())};
    b.insert(b.end(), name.begin(), name.end());
    if ((1 + name.size()) % 2) b.push_back(0);
    b.resize(b.size() + 4);
    PutBE32(b, b.size() - 4, size);
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() % 2) b.push_back(0);
    return b;
  };
  Bytes data = block(1028, "", "abcde", 5);
  Bytes second = block(1060, "ab", "<x/>", 4);
  Bytes empty = block(1061, "", "", 0);
  data.insert(data.end(), empty.begin(), empty.end());
  data.insert(data.end(), second.begin(), second.end());
  Bytes tail = {'L', 'A', 'Y', 'R'};
  data.insert(data.end(), tail.begin(), tail.end());
  TMemoryByteSource source(data);
  auto scan = ReadImageResourceBlocks(source, 0);
  // The block of size 0 between the two is stepped over but not listed.
  ASSERT_EQ(scan.Blocks.size(), 2u);
  EXPECT_EQ(scan.Blocks[0].DataSize, 5);
  EXPECT_EQ(scan.Blocks[1].Name, "ab");
  EXPECT_EQ(TextAt(source, scan.Blocks[1].DataOffset, scan.Blocks[1].DataSize), "<x/>");
  // The scan stops at the four bytes of "LAYR", which do not start a block. That is a normal end,
  // so Truncated stays false.
  EXPECT_EQ(scan.NextPosition, static_cast<int64_t>(data.size() - 4));
  EXPECT_FALSE(scan.Truncated);

  // A size of 4 GB announced for 6 bytes is cut to them.
  Bytes huge = block(1028, "", "abcdef", 0xFFFFFFF0u);
  TMemoryByteSource hugeSource(huge);
  scan = ReadImageResourceBlocks(hugeSource, 0);
  ASSERT_EQ(scan.Blocks.size(), 1u);
  EXPECT_EQ(scan.Blocks[0].DataSize, 6);
  EXPECT_TRUE(scan.Truncated);

  // A PSD whose colour-mode length runs past the file has no resources.
  Bytes psd(40, 0);
  std::copy_n("8BPS", 4, psd.begin());
  PutBE32(psd, 26, 0x7FFFFFFF);
  TMemoryByteSource psdSource(psd);
  EXPECT_FALSE(ReadPsdLayout(psdSource).Valid);
  // The source reads psd in place, so these changes show through it without building a new one.
  // The buffer must therefore keep its size and place.
  PutBE32(psd, 26, 0);
  // With an empty colour-mode section, its length field at 26 is followed directly by the resource
  // length at 30. Resources then start at 34, and the announced end is cut back to the file's 40
  // bytes.
  PutBE32(psd, 30, 0xFFFFFFFF);
  auto layout = ReadPsdLayout(psdSource);
  ASSERT_TRUE(layout.Valid);
  EXPECT_EQ(layout.ResourcesEnd, 40);
}

TEST(ContainerScan, PaintShopProExifValuesLieInTheShiftedWindow) {
  ASSERT_TRUE(HaveTool("exiftool"));
  const auto file = TestData("exiftool/PSP.psp").string();
  TFileByteSource source(file);
  auto layout = FindPspExif(source);
  ASSERT_TRUE(layout.Found);
  EXPECT_TRUE(source.Matches(layout.TiffOffset, "II*"));
  // The directory is read from the file itself, but its value offsets only fit this window.
  // Reading the text through source instead would land on other bytes.
  TSubByteSource values(source, layout.ValueWindowStart, layout.ValueWindowSize);
  // IFD0's first entry is the copyright text; its value offset counts in the window.
  const int64_t ifd = layout.TiffOffset + *source.U32LE(layout.TiffOffset + 4);
  ASSERT_EQ(source.U16LE(ifd + 2), 0x8298);
  // The entry starts at ifd + 2, after the entry count: tag at +2, type at +4, value count at +6
  // and value offset at +10.
  const uint32_t count = *source.U32LE(ifd + 6), offset = *source.U32LE(ifd + 10);
  std::string copyright = TextAt(values, layout.TiffOffset + offset, count);
  EXPECT_EQ(copyright, Tool({"exiftool", "-b", "-IFD0:Copyright", file}));

  const Bytes none(20000, 'x');
  TMemoryByteSource noneSource(none);
  EXPECT_FALSE(FindPspExif(noneSource).Found);
}

TEST(ContainerScan, RafPreviewAndMrwTiffAreFound) {
  ASSERT_TRUE(HaveTool("exiftool"));
  const auto raf = TestData("exiftool/FujiFilm.raf").string();
  TFileByteSource source(raf);
  const int64_t jpeg = FindRafJpeg(source);
  ASSERT_GT(jpeg, 2);
  const std::string preview = Tool({"exiftool", "-b", "-PreviewImage", raf});
  EXPECT_EQ(TextAt(source, jpeg, static_cast<int64_t>(preview.size())), preview);
  TJpgMarkers markers;
  // The marker scan starts at the JPEG inside the RAF, not at the start of the file.
  ASSERT_TRUE(ReadJpgMarkers(source, jpeg, markers));
  const TJpgMarker* exif = markers.FindMarker(jmkExif);
  ASSERT_NE(exif, nullptr);
  EXPECT_NE(std::string(exif->Data.begin(), exif->Data.end()).find("FUJIFILM"), std::string::npos);

  TFileByteSource mrw(TestData("exiftool/Minolta.mrw").string());
  const int64_t tiff = FindMrwTiff(mrw);
  EXPECT_EQ(tiff, 48);
  // The explicit length 4 is needed, since the text would otherwise end at its zero byte.
  EXPECT_TRUE(mrw.Matches(tiff, std::string("MM\0*", 4)));

  // FF and D8 are both present but not next to each other, so they do not count as a JPEG start.
  const Bytes noJpeg = {'F', 'U', 'J', 'I', 0xFF, 0x00, 0xD8};
  TMemoryByteSource noJpegSource(noJpeg);
  EXPECT_EQ(FindRafJpeg(noJpegSource), -1);
  Bytes late(2048, 0);
  // Neither a single M near the start nor the MM pair at 1500 may be taken for a TIFF header.
  late[1] = 'M';
  late[1500] = late[1501] = 'M';
  TMemoryByteSource lateSource(late);
  EXPECT_EQ(FindMrwTiff(lateSource), -1);
}

TEST(ContainerScan, X3FHeaderAndPropertiesEqualExiftool) {
  ASSERT_TRUE(HaveTool("exiftool"));
  const auto file = TestData("exiftool/Sigma.x3f").string();
  TFileByteSource source(file);
  auto info = ReadX3F(source);
  ASSERT_TRUE(info.Valid);
  EXPECT_DOUBLE_EQ(info.Version(), 2.2);
  EXPECT_EQ(std::to_string(info.Width) + "x" + std::to_string(info.Height),
            Tool({"exiftool", "-s3", "-ImageSize", file}).substr(0, 9));
  EXPECT_EQ(info.Rotation, 90u);
  ASSERT_EQ(info.Sections.size(), 5u);
  EXPECT_EQ(info.Sections[4].Type, "PROP");

  std::map<std::string, std::string> props(info.Properties.begin(), info.Properties.end());
  // The tool prints one value per line in the order asked, and the names below follow that order.
  // A tag added or moved here must be added or moved there too; a tag absent from the file prints
  // no line and would shift the rest.
  std::istringstream tool(Tool({"exiftool", "-n", "-s3", "-SigmaRaw:ISO", "-SigmaRaw:Make", "-SigmaRaw:Model",
                                "-SigmaRaw:FocalLength", "-SigmaRaw:FocalLengthIn35mmFormat",
                                "-SigmaRaw:MeteringMode", "-SigmaRaw:FlashMode", "-SigmaRaw:SerialNumber",
                                "-SigmaRaw:FNumber", file}));
  for (const char* name : {"ISO", "CAMMANUF", "CAMMODEL", "FLENGTH", "FLEQ35MM", "AEMODE", "FLASH", "CAMSERIAL"}) {
    std::string expected;
    std::getline(tool, expected);
    EXPECT_EQ(props[name], expected) << name;
  }
  std::string fnumber;
  std::getline(tool, fnumber);
  // Compared as numbers, because the two texts may write the same aperture with different digits.
  EXPECT_DOUBLE_EQ(std::stod(props["APERTURE"]), std::stod(fnumber));
  EXPECT_EQ(props["TIME"], "978309395");
  EXPECT_EQ(props["EXPTIME"].empty(), false);
  // Checks the order of the list itself, which the sorted map above has lost.
  EXPECT_EQ(info.Properties.back().first, "FLEQ35MM");
  // The second argument is the bytes per character: with 2 the zero bytes drop out, with 1 the
  // text stays as it is.
  EXPECT_EQ(NarrowText(std::string("S\0I\0", 4), 2), "SI");
  EXPECT_EQ(NarrowText("abc", 1), "abc");
}

TEST(ContainerScan, X3FCountsAreBoundedByTheBytesLeft) {
  Bytes x3f(200, 0);
  std::copy_n("FOVb", 4, x3f.begin());
  x3f[4] = 2;
  x3f[6] = 2;
  PutLE32(x3f, 196, 100);  // directory at 100
  std::copy_n("SECd", 4, x3f.begin() + 100);
  PutLE32(x3f, 108, 0xFFFFFFFF);  // four thousand million entries
  PutLE32(x3f, 112, 40);          // the first one: properties at 40
  PutLE32(x3f, 116, 60);
  std::copy_n("PROP", 4, x3f.begin() + 120);
  std::copy_n("SECp", 4, x3f.begin() + 40);
  PutLE32(x3f, 48, 0x10000000);  // property pairs that cannot fit
  PutLE32(x3f, 60, 5);
  TMemoryByteSource source(x3f);
  auto info = ReadX3F(source);
  ASSERT_TRUE(info.Valid);
  // Entries start at 112 and take 12 bytes each (offset, size, type), so the 88 bytes left hold 7
  // whole ones, whatever the count says.
  EXPECT_LE(info.Sections.size(), 8u);
  EXPECT_EQ(info.Sections[0].Type, "PROP");
  EXPECT_TRUE(info.Properties.empty());
  // Character data longer than the file: nothing read either.
  PutLE32(x3f, 48, 1);
  PutLE32(x3f, 60, 0x7FFFFFFF);
  TMemoryByteSource source2(x3f);
  EXPECT_TRUE(ReadX3F(source2).Properties.empty());

  // Version 2.0 gives size and rotation only.
  x3f[6] = 0;
  // Puts the believable length back, so the missing sections below come from the version and not
  // from a bad length. The directory is still in the bytes.
  PutLE32(x3f, 60, 5);
  TMemoryByteSource source3(x3f);
  auto old = ReadX3F(source3);
  EXPECT_TRUE(old.HasSize);
  EXPECT_TRUE(old.Sections.empty());
}

TEST(ContainerScan, EveryCutOfTheContainerFilesScansWithoutHarm) {
  for (const char* name : {"exiftool/Photoshop.psd", "exiftool/PSP.psp", "exiftool/Sigma.x3f",
                           "exiftool/FujiFilm.raf", "exiftool/Minolta.mrw", "exiftool/ExifTool.jpg",
                           "exif-samples/camera/corrupted.jpg"}) {
    SCOPED_TRACE(name);
    const Bytes whole = FileBytes(name);
    // Files above 20000 bytes are cut at every 97th length to keep the run short; smaller ones are
    // cut at every length, from empty to whole.
    const size_t step = whole.size() > 20000 ? 97 : 1;
    for (size_t n = 0; n <= whole.size(); n += step) {
      // Views the first n bytes without copying them, so whole must outlive the source.
      TMemoryByteSource source(std::span(whole.data(), n));
      TJpgMarkers markers;
      ReadJpgMarkers(source, 0, markers);
      for (int i = 0; i < markers.Count(); ++i) ASSERT_LE(markers.GetItem(i)->Data.size(), n);
      auto layout = ReadPsdLayout(source);
      if (layout.Valid) {
        auto scan = ReadImageResourceBlocks(source, layout.ResourcesOffset, layout.ResourcesEnd);
        // Checks the end of each block and not only its size, as a small block could still start
        // too late.
        for (const auto& b : scan.Blocks) ASSERT_LE(b.DataOffset + b.DataSize, static_cast<int64_t>(n));
      }
      auto info = ReadX3F(source);
      for (const auto& p : info.Previews) ASSERT_LE(p.Offset + p.Size, static_cast<int64_t>(n));
      // The results of these calls are not checked: a cut file may or may not still hold the data,
      // and the calls only have to return.
      FindPspExif(source);
      FindMrwTiff(source);
      if (step == 1) FindRafJpeg(source);
    }
  }
}
