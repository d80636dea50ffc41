// The JPEG and container reading of the metadata document, and its edits,
// against exiv2's and exiftool's readings of real files.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestSupport.h"
#include "Exiv2Reading.h"
#include "metadata/uztTif.h"

using namespace trovisk;
using namespace trovisk::test;

namespace {

using Bytes = std::vector<uint8_t>;

// The range constructor keeps embedded zero bytes, so results must be compared with strings of
// explicit length when the expected text contains zeros.
std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Translates an exiv2 group name into the directory of the document that should hold its tags. The
// pointer is borrowed from tif and must not outlive it. Null has two meanings: a group not named
// here, or an IFD0 or IFD1 the document lacks; the caller has to tell them apart by the group
// name.
const TTifIFD* JpegDirectoryOfGroup(const TTif& tif, const std::string& group) {
  if (group == "Photo") return tif.ExifIFD.get();
  if (group == "Iop") return tif.ExifInterIFD.get();
  if (group == "GPSInfo") return tif.GPSIFD.get();
  if (group == "Image") return tif.IFDs->Count() > 0 ? tif.IFDs->GetItem(0) : nullptr;
  if (group == "Thumbnail") return tif.IFDs->Count() > 1 ? tif.IFDs->GetItem(1) : nullptr;
  return nullptr;
}


// Gathers the .jpg files of four folders; the extension test is case-sensitive. corrupted.jpg is
// left out because the strict comparison with exiv2 needs whole files, and the test of broken
// files reads it instead.
std::vector<fs::path> CameraJpegFiles() {
  std::vector<fs::path> files;
  for (const char* folder : {"exiftool", "exif-samples/camera", "exif-samples/gps", "exif-samples/large"})
    for (const auto& e : fs::directory_iterator(TestData(folder)))
      if (e.path().extension() == ".jpg" && e.path().filename() != "corrupted.jpg") files.push_back(e.path());
  // Directory iteration has no defined order; sorting makes runs and their failure traces
  // repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

// One exiftool run for many files: the binary value of Tag per file.
std::map<fs::path, std::string> ExiftoolBinaries(const std::string& tag, const std::vector<fs::path>& files) {
  TempDir out;
  // With -w, exiftool writes one output per input: %f is the name without extension and %e the
  // extension, so a.jpg gives a.jpg.bin. The folder is not part of that name, so the files passed
  // in need distinct names even across folders.
  std::vector<std::string> argv = {"exiftool", "-q", "-q", "-b", "-" + tag, "-w", (out.path() / "%f.%e.bin").string()};
  for (const auto& f : files) argv.push_back(f.string());
  RunCommand(argv);
  std::map<fs::path, std::string> values;
  for (const auto& f : files) {
    const fs::path bin = out / (f.filename().string() + ".bin");
    // A file without the tag gets an empty string, which lets callers compare presence and absence
    // with the same equality.
    values[f] = fs::exists(bin) ? ReadFileBytes(bin) : std::string();
  }
  return values;
}

// Loads with the first flag true, where the strict tests pass false and allow exceptions. It also
// serves the PSD, PSP, RAF and X3F tests. The cache is switched off so that the values come from
// reading the file itself.
void LoadJpeg(TTif& tif, const fs::path& file) {
  tif.FileName = file.string();
  tif.UseCache = false;
  tif.LoadMetadata(true, false);
}

// Ends each line, the last included, with a newline, and gives an empty string for no lines.
// NormalisedLines produces the same shape, so the two can be compared directly.
std::string JoinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

// Brings a raw XMP packet to the form of JoinedLines: trailing zeros go, CR LF becomes LF, and the
// last line gets a newline even if it had none. For example "a\r\nb\0" becomes "a\nb\n", equal to
// the joined lines "a" and "b"; an empty packet stays empty.
std::string NormalisedLines(const std::string& packet) {
  std::string text = packet;
  while (!text.empty() && text.back() == '\0') text.pop_back();
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out += line + "\n";
  }
  return out;
}

}  // namespace

// Sorts exiv2's tags into the document's directories, orders both sides by tag number and compares
// them pair by pair for number, count, type and value. Tags that one side is known to treat
// differently are filtered out first, so that the sizes must match.
TEST(TifJpeg, EveryTagOfTheCameraJpegsEqualsExiv2) {
  ASSERT_TRUE(HaveTool("exiv2"));
  int compared = 0;
  for (const auto& file : CameraJpegFiles()) {
    SCOPED_TRACE(file.string());
    TTif tif;
    tif.FileName = file.string();
    tif.UseCache = false;
    ASSERT_TRUE(tif.LoadMetadata(false, false));
    EXPECT_FALSE(tif.JpegMalformed);
    std::map<const TTifIFD*, std::vector<ExivTag>> expected;
    for (const ExivTag& t : ReadExiv2(file)) {
      // Tags of other groups, such as the decoded maker notes, have no directory here and are
      // skipped. For the three main groups a missing directory is an error of the reader and is
      // reported.
      if (const TTifIFD* ifd = JpegDirectoryOfGroup(tif, t.group)) {
        expected[ifd].push_back(t);
      } else if (t.group == "Image" || t.group == "Photo" || t.group == "Thumbnail") {
        ADD_FAILURE() << "no directory for " << t.group;
      }
    }
    // The reader gives every picture a user comment in the Exif directory.
    auto& exif = expected[tif.ExifIFD.get()];
    const bool hadComment = std::any_of(exif.begin(), exif.end(), [](const ExivTag& t) { return t.number == 37510; });
    const TTifTag* comment = tif.ExifIFD->FindTag(37510);
    if (tif.IFDs->Count() > 0) {
      ASSERT_NE(comment, nullptr);
      if (!hadComment) {
        // When the picture had no comment, the added one holds just the eight-byte character code:
        // "ASCII" and three zeros. The explicit length is needed because a plain literal would end
        // at the first zero.
        EXPECT_EQ(Str(comment->Data.Bytes()), std::string("ASCII\0\0\0", 8));
      }
    }
    // Looking up the Exif directory above created its entry in the map even if exiv2 listed
    // nothing for it, so this loop also catches unexpected tags in that directory.
    for (auto& [ifd, list] : expected) {
      // A stable sort keeps tags with equal numbers in reading order, so duplicates are paired
      // first with first and second with second. Our side is sorted the same way below.
      std::stable_sort(list.begin(), list.end(), [](const ExivTag& a, const ExivTag& b) { return a.number < b.number; });
      // The exemptions below ask this set first: a tag that exiv2 does list in this directory is
      // never skipped, whatever its number.
      std::set<int> listed;
      for (const ExivTag& e : list) listed.insert(e.number);
      std::vector<const TTifTag*> ours;
      for (int i = 0; i < ifd->Tags.Count(); ++i) {
        const int number = ifd->Tags[i]->TagNumber;
        // Not in the Exif block: the added user comment, the profile of the
        // APP2 segments, and the maker note that exiv2 lists only decoded.
        if (!listed.count(number) && (number == 37510 || number == 34675 || number == 37500)) continue;
        // exiv2 leaves out the Exif picture-taking tags that a camera put in
        // IFD0 (exiftool lists them there, as we do).
        if (!listed.count(number) && ifd == tif.IFDs->GetItem(0) && number >= 0xA401 && number <= 0xA40C) continue;
        ours.push_back(ifd->Tags[i]);
      }
      std::stable_sort(ours.begin(), ours.end(), [](auto* a, auto* b) { return a->TagNumber < b->TagNumber; });
      // This must be an ASSERT, because the loop below indexes both lists with the same counter.
      ASSERT_EQ(ours.size(), list.size()) << ifd->Name;
      for (size_t i = 0; i < ours.size(); ++i) {
        const ExivTag& e = list[i];
        const TTifTag& t = *ours[i];
        SCOPED_TRACE("tag " + std::to_string(e.number));
        EXPECT_EQ(t.TagNumber, e.number);
        EXPECT_EQ(t.Components, e.count);
        // The user comment and the software tag are expected as ASCII text whatever type exiv2
        // reports. Their values are not compared, and they do not add to the count of compared
        // tags.
        if (e.number == 37510 || e.number == 305) {
          EXPECT_EQ(t.DataFormat, tdfAsciiString);
          continue;
        }
        EXPECT_EQ(static_cast<int>(t.DataFormat), FormatOfExivType(e.type));
        // A tag that names a data file is checked for type and count but not for its value.
        if (t.DataFileName.empty()) {
          EXPECT_EQ(ValueAsExiv(t, tif.ByteOrder), e.value);
        }
        ++compared;
      }
    }
  }
  // A lower bound on the work done: without it the test would pass if the folders were empty or
  // exiv2 listed no tags.
  EXPECT_GT(compared, 500);
}

TEST(TifJpeg, ThumbnailIccAndXmpEqualExiftool) {
  ASSERT_TRUE(HaveTool("exiftool"));
  std::vector<fs::path> files = CameraJpegFiles();
  for (const char* extra : {"exif-samples/xmp/BlueSquare.jpg", "exif-samples/xmp/no_exif.jpg",
                            "exif-samples/orientation/landscape_1.jpg", "exif-samples/orientation/portrait_5.jpg"})
    files.push_back(TestData(extra));
  // Each tag is fetched for the whole list in one exiftool run, so the tool starts three times and
  // not three times per picture.
  auto thumbs = ExiftoolBinaries("ThumbnailImage", files);
  auto profiles = ExiftoolBinaries("ICC_Profile", files);
  auto packets = ExiftoolBinaries("XMP", files);
  int thumbnails = 0, withProfile = 0, withXmp = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    TTif tif;
    LoadJpeg(tif, file);
    const std::string& thumb = thumbs[file];
    // Only thumbnails of the Exif block that are JPEG pictures are kept (not
    // the one of a JFXX segment).
    const TTifTag* length = tif.IFDs->Count() > 1 ? tif.IFDs->GetItem(1)->FindTag(514) : nullptr;
    // rfind with position 0 is a prefix test, here for the JPEG start marker FF D8. Tag 514 is the
    // thumbnail's byte length in IFD1; without it, or with a length of zero, exiftool's thumbnail
    // came from elsewhere and is not compared.
    if (thumb.rfind("\xFF\xD8", 0) == 0 && length && length->GetValue().AsInt64() > 0) {
      ASSERT_GT(tif.IFDs->Count(), 1);
      EXPECT_EQ(Str(tif.IFDs->GetItem(1)->Thumbnail.Bytes()), thumb);
      ++thumbnails;
    }
    const TTifTag* icc = tif.IFDs->FindTag(34675);
    // Both sides fall back to an empty string, so a profile that only one of them finds fails as
    // well.
    EXPECT_EQ(icc ? Str(icc->Data.Bytes()) : std::string(), profiles[file]);
    if (icc) {
      EXPECT_EQ(icc->DataFormat, tdfUndefined);
      // An undefined-format component is one byte, so the count has to equal the data size.
      EXPECT_EQ(icc->Components, static_cast<int32_t>(icc->Data.Size()));
      ++withProfile;
    }
    EXPECT_EQ(JoinedLines(tif.XMPData), NormalisedLines(packets[file]));
    withXmp += tif.XMPData.empty() ? 0 : 1;
  }
  EXPECT_GT(thumbnails, 8);
  EXPECT_GT(withProfile, 5);
  EXPECT_GT(withXmp, 8);
}

TEST(TifJpeg, CommentAndImageSize) {
  TTif tif;
  LoadJpeg(tif, TestData("exiftool/ExifTool.jpg"));
  EXPECT_EQ(Str(tif.Comment.Bytes()), "a comment");
  EXPECT_EQ(tif.ImgDimensions, "8x8");
  // The Photoshop resources of the APP13 segment.
  EXPECT_GT(tif.IPTCResources->Count(), 0);
  EXPECT_GT(tif.IPTCIFD->Tags.Count(), 0);
}

// Reads each damaged file twice. The strict load may throw, but only with one of two known
// messages. The second load stands outside the try block, so an exception there fails the test,
// and it must still deliver the picture size.
TEST(TifJpeg, BrokenFilesGiveWhatCouldBeRead) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(TestData("exif-samples/invalid"))) files.push_back(e.path());
  files.push_back(TestData("exif-samples/camera/corrupted.jpg"));
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    TTif tif;
    tif.FileName = file.string();
    tif.UseCache = false;
    std::string error;
    try {
      tif.LoadMetadata(false, false);
    } catch (const std::exception& e) {
      error = e.what();
    }
    // An empty message is accepted too: some damage does not stop a strict load.
    EXPECT_TRUE(error.empty() || error == "Invalid TIF file." || error == "Invalid JPG file.") << error;
    TTif lenient;
    LoadJpeg(lenient, file);
    EXPECT_FALSE(lenient.ImgDimensions.empty());
  }
  TTif corrupted;
  LoadJpeg(corrupted, TestData("exif-samples/camera/corrupted.jpg"));
  EXPECT_GT(corrupted.IFDs->Count(), 0);
}

TEST(TifJpeg, MalformedHeadersAreMarkedAndShortFilesRefused) {
  TempDir dir;
  std::string file = "\xFF\xD8\xFF\xE0";
  // A whole JFIF segment: its length 0x0010 is 16 and counts the two length bytes themselves,
  // which matches the 16 bytes given here.
  file += std::string("\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 16);
  // The length 0x4000 promises 16382 bytes of comment after the length field, but only the five of
  // "short" follow.
  file += std::string("\xFF\xFE\x40\x00short", 9);  // a comment longer than the file
  WriteFileBytes(dir / "cut.jpg", file);
  TTif tif;
  LoadJpeg(tif, dir / "cut.jpg");
  EXPECT_TRUE(tif.JpegMalformed);
  // The comment is cut to the bytes that exist and the document is marked malformed; the load
  // itself does not throw.
  EXPECT_EQ(Str(tif.Comment.Bytes()), "short");

  // Seven bytes that begin like a JPEG. The refusal still carries the TIF message, not the JPG
  // one.
  WriteFileBytes(dir / "seven.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x02\x00", 7));
  TTif seven;
  seven.FileName = (dir / "seven.jpg").string();
  seven.UseCache = false;
  EXPECT_THROW(
      {
        try {
          seven.LoadMetadata(false, false);
        } catch (const std::exception& e) {
          // EXPECT_THROW can check only the type of an exception, so the message is checked here
          // and the exception is thrown on for the outer macro.
          EXPECT_STREQ(e.what(), "Invalid TIF file.");
          throw;
        }
      },
      std::exception);
}

TEST(TifJpeg, UserCommentMovesIntoTheExifDirectory) {
  // IFD0 with a user comment and an Exif pointer to an empty Exif directory.
  std::string tiff("II*\x00\x08\x00\x00\x00", 8);
  // Builds a 12-byte little-endian directory entry: tag at 0, type at 2, count at 4, value or
  // offset at 8. Tag 0x9286 becomes the bytes 86 92. Only the low byte of the type is written,
  // which is enough for types below 256.
  auto entry = [](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    std::string e(12, '\0');
    e[0] = static_cast<char>(tag), e[1] = static_cast<char>(tag >> 8), e[2] = static_cast<char>(type);
    for (int i = 0; i < 4; ++i) e[4 + i] = static_cast<char>(count >> (8 * i)), e[8 + i] = static_cast<char>(value >> (8 * i));
    return e;
  };
  // IFD0 starts at 8: two bytes of entry count, two entries of 12 and four bytes of next offset
  // end it at 38. The comment has 13 bytes, more than the four an entry can hold, so its value
  // field is the offset 50.
  tiff += std::string("\x02\x00", 2) + entry(0x8769, 4, 1, 44) + entry(0x9286, 7, 13, 50) + std::string(4, '\0');
  // These zeros fill 38 to 49. The six from 44 on serve as the Exif directory: an entry count of
  // zero and no next directory. Changing their number would shift the comment away from offset 50.
  tiff += std::string(12, '\0');                     // padding, then the Exif directory at 44: no entries
  tiff += std::string("ASCII\0\0\0Hello", 13);       // the comment at 50
  // Offsets inside the block count from the TIFF header, not from the six-byte Exif signature put
  // before it.
  std::string app1 = std::string("Exif\0\0", 6) + tiff;
  std::string file = "\xFF\xD8\xFF\xE1";
  // Segment lengths are big-endian and include their own two bytes: 6 + 63 bytes of content give
  // 71, stored as 00 47.
  file += static_cast<char>((app1.size() + 2) >> 8);
  file += static_cast<char>(app1.size() + 2);
  file += app1 + "\xFF\xD9";
  TempDir dir;
  WriteFileBytes(dir / "comment.jpg", file);
  TTif tif;
  LoadJpeg(tif, dir / "comment.jpg");
  ASSERT_EQ(tif.IFDs->Count(), 1);
  EXPECT_EQ(tif.IFDs->GetItem(0)->FindTag(37510), nullptr);
  const TTifTag* moved = tif.ExifIFD->FindTag(37510);
  ASSERT_NE(moved, nullptr);
  // The moved comment has 14 bytes although the file holds 13: a closing zero is added.
  EXPECT_EQ(Str(moved->Data.Bytes()), std::string("ASCII\0\0\0Hello\0", 14));
}

TEST(TifContainers, PsdIptcXmpAndIccEqualExiftool) {
  ASSERT_TRUE(HaveTool("exiftool"));
  const fs::path file = TestData("exiftool/Photoshop.psd");
  TTif tif;
  LoadJpeg(tif, file);
  EXPECT_EQ(tif.ByteOrder, tboMotorola);
  std::istringstream in(RunCommand({"exiftool", "-IPTC:All", "-s", "-s", "-n", file.string()}).output);
  // Each output line reads "Name: value". Splitting at the first colon keeps later colons in the
  // value, and the step of two passes over the colon and the space.
  std::map<std::string, std::string> expected;
  std::string line;
  while (std::getline(in, line)) expected[TrimRight(line.substr(0, line.find(':')))] = TrimRight(line.substr(line.find(':') + 2));
  // Dataset numbers of the IPTC application record with the names exiftool prints for them.
  const std::map<int, std::string> names = {{120, "Caption-Abstract"}, {122, "Writer-Editor"}, {80, "By-line"},
                                            {85, "By-lineTitle"},      {5, "ObjectName"},      {116, "CopyrightNotice"}};
  for (const auto& [number, name] : names) {
    const TTifTag* tag = tif.IPTCIFD->FindTag(number);
    ASSERT_NE(tag, nullptr) << name;
    // Repeatable datasets hold the comma text of their items.
    EXPECT_EQ(tag->GetValue().AsString(), tag->IsRepeatable() ? IPTCCommaText({expected[name]}) : expected[name])
        << name;
  }
  EXPECT_EQ(JoinedLines(tif.XMPData), NormalisedLines(RunCommand({"exiftool", "-b", "-XMP", file.string()}).output));
  const TTifTag* icc = tif.IFDs->FindTag(34675);
  ASSERT_NE(icc, nullptr);
  EXPECT_EQ(icc->DataFormat, tdfUndefined);
  EXPECT_EQ(Str(icc->Data.Bytes()), RunCommand({"exiftool", "-b", "-ICC_Profile", file.string()}).output);
}

TEST(TifContainers, PaintShopProRafAndX3F) {
  ASSERT_TRUE(HaveTool("exiftool"));
  TTif psp;
  LoadJpeg(psp, TestData("exiftool/PSP.psp"));
  ASSERT_GT(psp.IFDs->Count(), 0);
  const TTifTag* copyright = psp.IFDs->GetItem(0)->FindTag(33432);
  ASSERT_NE(copyright, nullptr);
  EXPECT_EQ(TrimRight(std::string(copyright->Data.Bytes().begin(), copyright->Data.Bytes().end()).c_str()),
            RunCommand({"exiftool", "-b", "-IFD0:Copyright", TestData("exiftool/PSP.psp").string()}).output);
  // The resolution must stay the fraction that was stored; reducing it to 200/1 would fail here.
  EXPECT_EQ(ValueAsExiv(*psp.IFDs->GetItem(0)->FindTag(282), psp.ByteOrder), "2000000/10000");
  // Its block has IFD0 alone; the document holds Exif all the same.
  EXPECT_TRUE(psp.HasExif());
  std::vector<std::string> listed;
  psp.ListTags(listed, tsAll);
  EXPECT_NE(std::find_if(listed.begin(), listed.end(), [](const std::string& l) { return l.find("Copyright") != std::string::npos; }),
            listed.end());

  TTif raf;
  LoadJpeg(raf, TestData("exiftool/FujiFilm.raf"));
  ASSERT_GT(raf.IFDs->Count(), 0);
  EXPECT_EQ(raf.IFDs->GetItem(0)->FindTag(271)->GetValue().AsString(), "FUJIFILM");

  TTif x3f;
  LoadJpeg(x3f, TestData("exiftool/Sigma.x3f"));
  ASSERT_GT(x3f.IFDs->Count(), 0);
  TTifIFD* ifd0 = x3f.IFDs->GetItem(0);
  EXPECT_NE(ifd0->FindTag(34665), nullptr);
  EXPECT_EQ(ifd0->FindTag(271)->GetValue().AsString(), "SIGMA");
  EXPECT_EQ(ifd0->FindTag(272)->GetValue().AsString(), "SIGMA SD10");
  EXPECT_EQ(ifd0->FindTag(256)->GetValue().AsInt64(), 2268);
  EXPECT_EQ(ifd0->FindTag(257)->GetValue().AsInt64(), 1512);
  EXPECT_EQ(ifd0->FindTag(274)->GetValue().AsInt64(), 6);
  // A date of the form YYYY:MM:DD HH:MM:SS has 19 characters; the cut drops whatever exiftool
  // prints after it, the line end included.
  EXPECT_EQ(ifd0->FindTag(306)->GetValue().AsString(),
            RunCommand({"exiftool", "-s3", "-SigmaRaw:DateTimeOriginal", TestData("exiftool/Sigma.x3f").string()})
                .output.substr(0, 19));
  EXPECT_EQ(x3f.ExifIFD->FindTag(34855)->GetValue().AsInt64(), 100);
  EXPECT_EQ(x3f.ExifIFD->FindTag(37383)->GetValue().AsInt64(), 5);
  EXPECT_EQ(x3f.ExifIFD->FindTag(37385)->GetValue().AsInt64(), 0);
  EXPECT_EQ(x3f.ExifIFD->FindTag(37386)->GetValue().AsDouble(), 30.0);
  // 8.35419 has no exact double, so a small difference is allowed; the 30.0 above is exact and
  // compared as such.
  EXPECT_NEAR(x3f.ExifIFD->FindTag(33437)->GetValue().AsDouble(), 8.35419, 1e-9);
  EXPECT_EQ(x3f.ExifIFD->FindTag(33434), nullptr);  // EXPTIME is not taken
  // The caption carries the camera's properties as NAME=value lines, each ended by CR LF.
  const std::string caption = x3f.IPTCIFD->FindTag(120)->GetValue().AsString();
  EXPECT_NE(caption.find("CAMMANUF=SIGMA\r\n"), std::string::npos);
  EXPECT_NE(caption.find("ISO=100\r\n"), std::string::npos);
}

// Checks the removals, the Exif pointer and the ICC profile on loaded and hand-built documents.
// The removals return whether they found something to remove, so a second call gives false.
TEST(TifEdits, RemoveAndEnsure) {
  TTif tif;
  LoadJpeg(tif, TestData("exif-samples/gps/DSCN0010.jpg"));
  ASSERT_NE(tif.GPSIFD->Tags.Count(), 0);
  const int gpsTags = tif.GPSIFD->Tags.Count();
  EXPECT_TRUE(tif.RemoveExif());
  EXPECT_EQ(tif.IFDs->Count(), 0);
  EXPECT_EQ(tif.ExifIFD->Tags.Count(), 0);
  EXPECT_EQ(tif.GPSIFD->Tags.Count(), gpsTags);  // GPS goes only with RemoveGPS
  EXPECT_FALSE(tif.RemoveExif());
  // False here does not mean that nothing happened: the result tells of the pointer, while the
  // leftover GPS tags are cleared all the same.
  EXPECT_FALSE(tif.RemoveGPS());  // its pointer went with IFD0
  EXPECT_EQ(tif.GPSIFD->Tags.Count(), 0);

  // A plain TIFF keeps IFD0 with its picture tags and loses the rest.
  TTif tiff;
  // No file is read; the document is built by hand, and its name is what makes it a TIFF.
  tiff.FileName = "picture.TIF";
  for (int i = 0; i < 3; ++i) {
    TTifIFD* ifd = tiff.IFDs->Add();
    for (int n : {256, 271, 272, 306, 33432}) ifd->Tags.Add()->TagNumber = n;
  }
  EXPECT_FALSE(tiff.RemoveExif());  // no Exif pointer: nothing changes
  EXPECT_EQ(tiff.IFDs->Count(), 3);
  tiff.EnsureExifPointer();
  tiff.EnsureExifPointer();
  // Five tags and one pointer: the second call to EnsureExifPointer must not add another.
  EXPECT_EQ(tiff.IFDs->GetItem(0)->Tags.Count(), 6);
  EXPECT_TRUE(tiff.RemoveExif());
  ASSERT_EQ(tiff.IFDs->Count(), 1);
  EXPECT_NE(tiff.IFDs->GetItem(0)->FindTag(256), nullptr);
  // Each deletion takes only the first tag of its number.
  EXPECT_EQ(tiff.IFDs->GetItem(0)->Tags.Count(), 1);

  TTif iptc;
  LoadJpeg(iptc, TestData("exiftool/IPTC.jpg"));
  EXPECT_TRUE(iptc.RemoveIPTC());
  EXPECT_EQ(iptc.IPTCIFD->Tags.Count(), 0);
  EXPECT_FALSE(iptc.RemoveIPTC());

  TTif xmp;
  LoadJpeg(xmp, TestData("exiftool/XMP.jpg"));
  EXPECT_TRUE(xmp.RemoveXMP());
  EXPECT_FALSE(xmp.RemoveXMP());

  // An ICC profile on a document without Exif.
  TTif empty;
  // Eleven bytes are too few for a profile: the call is ignored and does not even create a
  // directory. Parentheses matter, as braces would make a vector of the two bytes 11 and 1.
  empty.SetICCProfile(Bytes(11, 1));
  EXPECT_EQ(empty.IFDs->Count(), 0);
  empty.SetICCProfile(Bytes(3000, 1));
  ASSERT_EQ(empty.IFDs->Count(), 1);
  // Storing the larger profile created IFD0, and the Exif pointer came with it.
  EXPECT_NE(empty.IFDs->GetItem(0)->FindTag(34665), nullptr);
  const TTifTag* icc = empty.IFDs->GetItem(0)->FindTag(34675);
  ASSERT_NE(icc, nullptr);
  EXPECT_EQ(icc->DataFormat, tdfUndefined);
  EXPECT_EQ(icc->Components, 3000);
  // A new profile replaces the old one. The deletions below confirm it: a second tag 34675 would
  // make the second call return true.
  empty.SetICCProfile(Bytes(20, 2));
  EXPECT_EQ(empty.IFDs->GetItem(0)->FindTag(34675)->Components, 20);
  EXPECT_TRUE(empty.DeleteTag(34675, tsAll));
  EXPECT_FALSE(empty.DeleteTag(34675, tsAll));
  // IFD0 was given this pointer above, yet a deletion limited to tsExif does not report it as
  // removed.
  EXPECT_FALSE(empty.DeleteTag(34665, tsExif));
}

// Places one tag above the limit, one exactly on it and a large thumbnail, to show which of them a
// limit of 2048 bytes removes.
TEST(TifEdits, DropLargeTagsKeepsThumbnails) {
  TTif tif;
  LoadJpeg(tif, TestData("exiftool/Canon.jpg"));
  TTifTag* note = tif.ExifIFD->Tags.Add();
  note->TagNumber = 37500;
  note->DataFormat = tdfUndefined;
  note->Data.Bytes().assign(5000, 0);
  note->Components = 5000;
  TTifTag* small = tif.GPSIFD->Tags.Add();
  small->TagNumber = 1;
  small->DataFormat = tdfUndefined;
  // Exactly the limit: this tag has to survive, so only data larger than the limit is dropped.
  small->Data.Bytes().assign(2048, 0);
  small->Components = 2048;
  ASSERT_GT(tif.IFDs->Count(), 0);
  // The thumbnail belongs to the directory and is not a tag, so its 40000 bytes must stay despite
  // the limit.
  tif.IFDs->GetItem(0)->Thumbnail.Bytes().assign(40000, 0xFF);
  tif.DropLargeTags(2048);
  // Checking sizes and not the number 37500 covers the tags loaded from the picture as well as the
  // added one.
  for (int i = 0; i < tif.ExifIFD->Tags.Count(); ++i) EXPECT_LE(tif.ExifIFD->Tags[i]->Data.Size(), 2048);
  EXPECT_NE(tif.GPSIFD->FindTag(1), nullptr);
  EXPECT_EQ(tif.IFDs->GetItem(0)->Thumbnail.Size(), 40000);
}

TEST(TifJpeg, ExifResourceIsTakenOnlyForPhotoshopFiles) {
  // A TIFF with Make "Cam" in IFD0, as resource 1058 of an APP13 segment.
  std::string tiff("II*\x00\x08\x00\x00\x00\x01\x00\x0F\x01\x02\x00\x04\x00\x00\x00", 18);
  tiff += std::string("Cam\0", 4) + std::string(4, '\0');
  // Resource id 0x0422 is 1058; the two zeros after it are an empty name padded to even length.
  std::string block = std::string("8BIM\x04\x22\x00\x00", 8);
  // The resource size is a four-byte big-endian number with only its last byte filled in, which
  // holds for a block below 256 bytes; here it is 26.
  block += std::string("\x00\x00\x00", 3) + static_cast<char>(tiff.size()) + tiff;
  const std::string app13 = std::string("Photoshop 3.0\0", 14) + block;
  std::string file = "\xFF\xD8\xFF\xED";
  file += static_cast<char>((app13.size() + 2) >> 8);
  file += static_cast<char>(app13.size() + 2);
  file += app13 + "\xFF\xD9";
  const std::vector<uint8_t> bytes(file.begin(), file.end());
  for (const char* name : {"picture.jpg", "picture.psd", "picture.PSPIMAGE"}) {
    SCOPED_TRACE(name);
    // The name is never opened, as the bytes come from memory. All three rounds read the same
    // data, so the name alone decides the result.
    TTif tif;
    tif.FileName = name;
    TTifMemoryStream stream(bytes);
    tif.ReadJpeg(stream, false);
    // The resource itself is kept in every case; what depends on the name is whether its content
    // also becomes directories.
    ASSERT_NE(tif.IPTCResources->FindResource(1058), nullptr);
    // The upper-case PSPIMAGE name also checks that the extension is recognised regardless of
    // case.
    const bool photoshop = std::string(name) != "picture.jpg";
    ASSERT_EQ(tif.IFDs->Count(), photoshop ? 1 : 0);
    if (photoshop) {
      EXPECT_EQ(tif.IFDs->GetItem(0)->FindTag(271)->GetValue().AsString(), "Cam");
    }
  }
}
