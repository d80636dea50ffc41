// Tag look-up, value texts, camera facts and listings of loaded documents:
// real camera files against exiftool, and small documents built here for the
// scope rules, maker-note rebuilding and crafted maker notes.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "common/TestSupport.h"
#include "JpegExifBlock.h"
#include "TagBuilding.h"
#include "foundation/omPublicText.h"
#include "metadata/CameraFacts.h"
#include "metadata/MakerNotes.h"
#include "metadata/TagTables.h"
#include "metadata/ValueFormatters.h"
#include "metadata/uztTif.h"

using namespace trovisk;
using trovisk::test::AddTag;
using trovisk::test::ExifBlock;
namespace fs = std::filesystem;

namespace {


// A camera file's metadata; a JPEG's Exif segment is read as the TIFF structure it holds.
void LoadCameraFile(TTif& tif, const std::string& relative) {
  // The name is set on the document because LoadMetadata takes no path. The cache is turned off
  // before loading.
  tif.FileName = test::TestData(relative).string();
  tif.UseCache = false;
  const std::string bytes = test::ReadFileBytes(tif.FileName);
  // FF D8 opens a JPEG. The casts are needed because char may be signed, and then 0xFF would
  // compare as -1.
  if (bytes.size() > 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xD8) {
    TTifMemoryStream block(ExifBlock(bytes));
    tif.ReadTif(block, 0, false, true);
  } else {
    // ASSERT needs a void function, so the document is filled through a reference. A failure
    // leaves this helper only.
    ASSERT_TRUE(tif.LoadMetadata(false));
  }
}

// exiftool's -s3 values of Tags for one file, one per line.
std::vector<std::string> ExiftoolTags(const std::string& relative, const std::vector<std::string>& tags) {
  // With -f exiftool prints "-" for a tag the file lacks, so line k always belongs to tag k. With
  // -n the values are plain numbers rather than descriptions.
  std::vector<std::string> argv{"exiftool", "-n", "-s3", "-f"};
  for (const std::string& t : tags) argv.push_back("-" + t);
  argv.push_back(test::TestData(relative).string());
  const test::CommandResult run = test::RunCommand(argv);
  EXPECT_EQ(run.exitCode, 0);
  std::vector<std::string> values;
  std::istringstream in(run.output);
  for (std::string line; std::getline(in, line);) values.push_back(line);
  // Callers index the result directly; missing lines become empty strings instead of reads past
  // the end.
  values.resize(tags.size());
  return values;
}

// Stores the bytes as they are, without SetValue. The stream is rewound after writing, and the
// count equals the byte count because an undefined component is one byte.
TTifTag* AddBytes(TTifIFD& ifd, int32_t number, const std::vector<uint8_t>& bytes) {
  TTifTag* tag = ifd.Tags.Add();
  tag->TagNumber = number;
  tag->DataFormat = tdfUndefined;
  tag->Data.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  tag->Data.Seek(0);
  tag->Components = static_cast<int32_t>(bytes.size());
  return tag;
}

// A document with a make in IFD0 and an Exif directory.
void MakeDocument(TTif& tif, const std::string& make) {
  TTifIFD* first = tif.IFDs->Add();
  AddTag(*first, 271, tdfAsciiString, Variant(make));
  // The pointer's value is only a zero; the tests put their Exif tags straight into ExifIFD.
  AddTag(*first, 34665, tdfUnsignedLong, Variant(int64_t{0}));
  tif.ByteOrder = tboIntel;
}

// The casts keep the low 16 bits of v, so larger values are cut.
void PutShort(std::vector<uint8_t>& b, uint32_t v, bool motorola) {
  if (motorola) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
  } else {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  }
}
void PutLong(std::vector<uint8_t>& b, uint32_t v, bool motorola) {
  // Two shorts, the high half first for Motorola: 0x12345678 is written 12 34 56 78, or 78 56 34
  // 12 for Intel.
  PutShort(b, motorola ? v >> 16 : v & 0xffff, motorola);
  PutShort(b, motorola ? v & 0xffff : v >> 16, motorola);
}

}  // namespace

// Runs each file through the same getters and compares them with the tool's answers. An empty or
// null dimensions entry leaves the size unchecked for that file.
TEST(CameraFactsTest, FactsOfRealFilesEqualExiftools) {
  ASSERT_TRUE(test::HaveTool("exiftool"));
  struct Case {
    const char* file;
    const char* dimensions;  // the camera table's size for RAW files, exiftool's otherwise
  } cases[] = {
      {"exiftool/CanonRaw.cr2", "3456x2304"},  // 350D: the table agrees with exiftool
      {"exiftool/CanonRaw.crw", "3072x2048"},  // DIGITAL REBEL
      {"exiftool/Nikon.nef", "3008x2000"},     // D70: the table's size, not IFD0's
      {"exiftool/DNG.dng", ""},
      {"exiftool/Minolta.mrw", ""},
      {"exiftool/NikonD70.jpg", nullptr},
      {"exiftool/Canon.jpg", nullptr},
      {"exif-samples/camera/Nikon_COOLPIX_P1.jpg", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TTif tif;
    LoadCameraFile(tif, c.file);
    const std::vector<std::string> et =
        ExiftoolTags(c.file, {"Make", "Model", "DateTimeOriginal", "SubSecTimeOriginal", "ISO", "ExifIFD:ISO"});
    std::string make, model, date, iso;
    tif.GetMake(make);
    tif.GetModel(model);
    EXPECT_EQ(make, et[0]);
    EXPECT_EQ(model, et[1]);
    tif.GetDateTakenText(date);
    // A missing tag arrives as "-" and a blank one is no number; in both cases the date is
    // expected without a fraction.
    const bool subSecs = et[3] != "-" && IsNumericText(et[3], false);
    // The CRW reader gives no dates.
    const bool crw = fs::path(c.file).extension() == ".crw";
    EXPECT_EQ(date, crw ? std::string() : et[2] + (subSecs ? ":" + et[3] : std::string()));
    tif.GetISO(iso);
    // exiftool's ISO of a Nikon maker note is the pair; ours its larger half.
    const std::string want = et[5] != "-" ? et[5] : LargerOfPair(ReplaceAllText(et[4], " ", ","));
    EXPECT_EQ(iso, want);
    if (c.dimensions && *c.dimensions) {
      std::string size;
      tif.GetImageDimensions(size);
      EXPECT_EQ(size, c.dimensions);
      // After the call the same text is also found in the document's own field.
      EXPECT_EQ(tif.ImgDimensions, c.dimensions);
    }
  }
}

TEST(CameraFactsTest, MakeSpecificTextsOfRealFiles) {
  TTif canon;
  LoadCameraFile(canon, "exiftool/Canon.jpg");
  const std::vector<std::string> et = ExiftoolTags("exiftool/Canon.jpg", {"MinFocalLength", "MaxFocalLength", "MacroMode"});
  std::string text;
  canon.GetLensInfo(text);
  // For this lens the tool's 18 and 55 give "18-55 mm".
  EXPECT_EQ(text, et[0] + "-" + et[1] + " mm");
  // Answered from the item of the settings array, through its row's code list.
  canon.GetTagTextByName("MacroMode", tsMakerNotes, text);
  TTagEntry row;
  ASSERT_TRUE(FindTagEntryByName(CanonSettingsTable, "MacroMode", row));
  // The expected wording is looked up from the table row with exiftool's numeric code, so
  // rewording the code list does not break the test.
  EXPECT_EQ(text, LookupCodeText(et[2], row.CodeList));
  canon.GetTagTextByName("XMPExists", tsAll, text);
  EXPECT_EQ(text, "No");
  // One entry in XMPData is enough to turn the answer to Yes. The second query is written in lower
  // case, so names are matched without regard to case.
  canon.XMPData.push_back("<x:xmpmeta/>");
  canon.GetTagTextByName("xmpexists", tsAll, text);
  EXPECT_EQ(text, "Yes");

  TTif nikon;
  LoadCameraFile(nikon, "exiftool/NikonD70.jpg");
  const std::vector<std::string> lens = ExiftoolTags("exiftool/NikonD70.jpg", {"Nikon:Lens"});
  nikon.GetLensInfo(text);
  std::istringstream parts(lens[0]);
  std::string minFocal, maxFocal, minF, maxF;
  parts >> minFocal >> maxFocal >> minF >> maxF;
  // exiftool gives four numbers: shortest and longest focal length, then the aperture at each. "18
  // 70 3.5 4.5" would be expected as "18-70 mm  F3.5-F4.5", with two blanks before the F.
  EXPECT_EQ(text, minFocal + "-" + maxFocal + " mm  F" + minF + "-F" + maxF);

  TTif crw;
  LoadCameraFile(crw, "exiftool/CanonRaw.crw");
  const std::vector<std::string> crwEt = ExiftoolTags("exiftool/CanonRaw.crw", {"FocalLength", "BaseISO"});
  crw.GetTagText(37386, tsAll, text);
  TTagEntry focalRow;
  ASSERT_TRUE(FindExifTagEntry(37386, focalRow));
  // Formats exiftool's number through the dictionary row of tag 37386, so the CRW value must come
  // out just like that of an ordinary Exif tag.
  EXPECT_EQ(text, FormatValueThroughEntry(focalRow, Variant(std::stod(crwEt[0]))));
  crw.GetISO(text);
  EXPECT_EQ(text, crwEt[1]);
  crw.GetExposureTime(text);
  EXPECT_EQ(text, "1/60 sec");  // the nominal speed of the shutter code
  EXPECT_TRUE(crw.HasExif());
}

TEST(CameraFactsTest, ListingTexts) {
  TTif canon;
  LoadCameraFile(canon, "exiftool/Canon.jpg");
  // The comment is written by hand to give the listing a known "JPG Comment" line.
  canon.Comment.Write("Hi there", 8);
  std::vector<std::string> lines;
  canon.ListTags(lines, tsAll);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Intel Byte Order");
  EXPECT_EQ(lines[1], "Extensible Metadata (XMP) Exists? = No");
  auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("Camera Maker = Canon"));
  EXPECT_TRUE(has("Camera Model = Canon EOS DIGITAL REBEL"));
  EXPECT_TRUE(has("JPG Comment = Hi there"));
  EXPECT_TRUE(has("Owner Name = Phil Harvey"));
  // The settings array is broken up into one line per item.
  EXPECT_TRUE(has("Lens Focal Min = 18"));
  EXPECT_TRUE(has("Lens Focal Max = 55"));
  EXPECT_TRUE(has("ISO = 100"));
  for (const std::string& line : lines) {
    // "INLINE;" and "Skip" are marks that must not reach the reader of a listing. The rfind from
    // position 0 tests the start of the line only.
    EXPECT_EQ(line.find("INLINE;"), std::string::npos) << line;
    EXPECT_NE(line.rfind("Skip = ", 0), 0u) << line;
  }
  // The maker-note part ends in its own blank line; IPTC adds its leading one.
  EXPECT_EQ(lines.back(), " ");

  // Listing without Exif gives nothing; a 4000-byte tag is left out.
  TTif bare;
  MakeDocument(bare, "Canon");
  std::vector<uint8_t> big(4000, 'a');
  // Tag 270 is the one with 4000 bytes. It stands between the Exif pointer and the model, yet the
  // expected listing goes straight from one to the other.
  AddBytes(*bare.IFDs->GetItem(0), 270, big);
  AddTag(*bare.IFDs->GetItem(0), 272, tdfAsciiString, Variant("Canon EOS 10D"));
  std::vector<std::string> few;
  bare.ListTags(few, tsBase);
  // The lines follow the order in which the tags were added, not their numbers: 271, 34665, 272.
  EXPECT_EQ(few, (std::vector<std::string>{"Intel Byte Order", "Extensible Metadata (XMP) Exists? = No",
                                           "Camera Maker = Canon", "ExifOffset = 0", "Camera Model = Canon EOS 10D",
                                           " "}));
  TTif none;
  std::vector<std::string> nothing;
  none.ListTags(nothing, tsAll);
  EXPECT_TRUE(nothing.empty());
}

TEST(CameraFactsTest, SummaryAndDates) {
  TTif tif;
  // The blanks around the make must be gone in the summary.
  MakeDocument(tif, " Canon ");
  TTifIFD& first = *tif.IFDs->GetItem(0);
  AddTag(first, 272, tdfAsciiString, Variant("Canon EOS 10D"));
  AddTag(first, 306, tdfAsciiString, Variant("2004:05:06 07:08:09"));
  AddTag(*tif.ExifIFD, 34855, tdfUnsignedShort, Variant(int32_t{400}));
  // A date of zeros counts as missing, so the date taken comes from 36868. Tag 306 is one second
  // earlier, which would show if it were used instead.
  AddTag(*tif.ExifIFD, 36867, tdfAsciiString, Variant("0000:00:00 00:00:00"));
  AddTag(*tif.ExifIFD, 36868, tdfAsciiString, Variant("2004:05:06 07:08:10"));
  // The digits are a decimal fraction of a second: "5" is appended to the text as it stands but
  // counts as 500 milliseconds in the numeric date.
  AddTag(*tif.ExifIFD, 37522, tdfAsciiString, Variant("5"));
  std::string text;
  tif.GetSummary(", ", true, text);
  // The flag chooses between labelled parts and the short form; the separator goes between the
  // parts in both. The summary leaves out the time of day.
  EXPECT_EQ(text, "Canon-Canon EOS 10D, Date/Time: 2004:05:06, ISO: 400");
  tif.GetSummary(" ", false, text);
  EXPECT_EQ(text, "Canon-Canon EOS 10D 2004:05:06 ISO-400");
  tif.GetDateTakenText(text);
  EXPECT_EQ(text, "2004:05:06 07:08:10:5");
  EXPECT_NEAR(tif.GetDateTaken(), ComposeDateTime(EncodeDate(2004, 5, 6), EncodeTime(7, 8, 10, 500)), 1e-9);
}

// Tag number 2 means something different in each directory, so the same number is stored in
// several of them to show which one a scope reaches first.
TEST(CameraFactsTest, ScopesOfLookUps) {
  TTif tif;
  MakeDocument(tif, "NIKON CORPORATION");
  AddTag(*tif.GPSIFD, 2, tdfAsciiString, Variant("gps"));
  AddTag(*tif.MakerNotes(), 2, tdfUnsignedShort, Variant(int32_t{200}));
  tif.MakerNotes()->CameraMake = "NIKON CORPORATION";
  // With tsAll the maker note is found ahead of GPS. Once the interoperability directory has a tag
  // 2 as well, that one comes first.
  EXPECT_EQ(tif.FindTag(2, tsAll), tif.MakerNotes()->FindTag(2));
  EXPECT_EQ(tif.FindTag(2, tsGps), tif.GPSIFD->FindTag(2));
  // Neither IFD0 nor the Exif directory holds a tag 2, and the search does not spill over into
  // other scopes.
  EXPECT_EQ(tif.FindTag(2, tsBase | tsExif), nullptr);
  AddTag(*tif.ExifInterIFD, 2, tdfAsciiString, Variant("0100"));
  EXPECT_EQ(tif.FindTag(2, tsAll), tif.ExifInterIFD->FindTag(2));
  std::string text;
  tif.GetTagText(2, tsInterExif, text);
  EXPECT_EQ(text, "") << "the interoperability scope alone has no dictionary";
  tif.GetTagText(2, tsMakerNotes, text);
  EXPECT_EQ(text, "200");
  Variant value;
  tif.GetTagValue(9999, tsAll, value);
  // An unknown tag gives an empty value, not an error.
  EXPECT_EQ(value.AsString(), "");
  // The Nikon ISO of a pair is its larger number.
  tif.MakerNotes()->Tags.Clear();
  TTifTag* pair = tif.MakerNotes()->Tags.Add();
  pair->TagNumber = 2;
  pair->DataFormat = tdfUnsignedShort;
  // Two shorts, low byte first: 0 and 200. The bytes are written directly, so Components has to be
  // set by hand.
  const uint8_t bytes[4] = {0, 0, 200, 0};
  pair->Data.Write(bytes, 4);
  pair->Components = 2;
  tif.GetISO(text);
  EXPECT_EQ(text, "200");

  TTagEntry entry;
  ASSERT_TRUE(FindTagEntryInScope(1, entry, tsMakerNotes));
  EXPECT_EQ(entry.Name, "FileSystemVersion") << "Nikon type 1 has no 1; the Nikon table has";
  EXPECT_FALSE(FindTagEntryInScope(4100, entry, tsMakerNotes)) << "other makes' tables are not searched";
  ASSERT_TRUE(FindTagEntryInScope(1, entry, tsInterExif));
}

TEST(CameraFactsTest, ProfileAndThumbnail) {
  // The sizes lie on both sides of the limit: 12 bytes are not taken as a profile and leave the
  // output stream empty, while 13 are copied whole.
  for (size_t size : {12u, 13u}) {
    TTif tif;
    MakeDocument(tif, "Canon");
    AddBytes(*tif.IFDs->GetItem(0), 34675, std::vector<uint8_t>(size, 7));
    EXPECT_EQ(tif.HasICCProfile(), size > 12);
    TTifMemoryStream profile;
    tif.GetICCProfile(profile);
    EXPECT_EQ(profile.Size(), size > 12 ? 13 : 0);
  }
  TTif tif;
  MakeDocument(tif, "Canon");
  EXPECT_FALSE(tif.HasThumbnail());
  // The two opening bytes of a JPEG are enough for a thumbnail to count as present.
  tif.IFDs->GetItem(0)->Thumbnail.Write("\xFF\xD8", 2);
  EXPECT_TRUE(tif.HasThumbnail());
  EXPECT_EQ(tif.GetThumbnailStream(), &tif.IFDs->GetItem(0)->Thumbnail);
  tif.ExifIFD->Thumbnail.Write("\xFF\xD8", 2);
  // When both directories hold a thumbnail, the Exif directory's one is returned ahead of IFD0's.
  EXPECT_EQ(tif.GetThumbnailStream(), &tif.ExifIFD->Thumbnail);
  EXPECT_TRUE(tif.HasMetadata());
  EXPECT_FALSE(tif.HasGPS());
}

// Reads a real maker note, builds its bytes anew at another place, parses them in a fresh document
// and compares the tags. This shows that the offsets inside the note were adjusted to the new
// position.
TEST(MakerNotesTest, RealNotesRebuildAndParseBackToTheSameValues) {
  for (const char* file : {"exiftool/Canon.jpg", "exiftool/Nikon.nef", "exiftool/Casio.jpg", "exiftool/Olympus.jpg",
                           "exiftool/FujiFilm.jpg", "exiftool/Minolta.jpg", "exiftool/NikonD70.jpg"}) {
    SCOPED_TRACE(file);
    TTif tif;
    LoadCameraFile(tif, file);
    // Without a minimum the comparison below would pass trivially for a note that was not parsed.
    ASSERT_GT(tif.MakerNotes()->Tags.Count(), 3);
    TTifTag* note = tif.FindTag(37500, tsAll);
    ASSERT_NE(note, nullptr);
    TTifTag rebuilt;
    // The rebuild overwrites the tag it is given, so it works on a copy and leaves the loaded
    // document's note alone.
    rebuilt.Assign(*note);
    // The note lands at 1000 of the stream being written.
    TTifMemoryStream outer;
    // The start at 1000 is far from 0, so offsets wrongly counted from the note's own start would
    // miss their data.
    outer.SetSize(1000);
    outer.Seek(1000);
    BuildMakerNoteData(&rebuilt, tif.MakerNotes(), &outer, tif.ByteOrder, &tif);
    EXPECT_EQ(rebuilt.Components, rebuilt.Data.Size());
    outer.Write(rebuilt.Data.Data(), rebuilt.Data.Size());

    TTif again;
    // The make and the byte order are carried over because the fresh document has nothing else to
    // tell it how the note is to be read.
    MakeDocument(again, tif.MakerNotes()->CameraMake);
    again.ByteOrder = tif.ByteOrder;
    TTifTag* copy = again.ExifIFD->Tags.Add();
    copy->Assign(rebuilt);
    again.ReadMakerNotes(copy, &outer, 0);
    EXPECT_EQ(again.MakerNotes()->IFDType, tif.MakerNotes()->IFDType);
    // Lists the tag numbers for the failure message only.
    auto numbers = [](const TTifIFD& ifd) {
      std::string s;
      for (int i = 0; i < ifd.Tags.Count(); ++i) s += std::to_string(ifd.Tags[i]->TagNumber) + " ";
      return s;
    };
    // Every tag is written, tag 0 (a version in notes) too.
    ASSERT_EQ(again.MakerNotes()->Tags.Count(), tif.MakerNotes()->Tags.Count())
        << numbers(*again.MakerNotes()) << "/ " << numbers(*tif.MakerNotes());
    // A number may occur more than once (Canon has two tags 0): the k-th
    // occurrence is compared with the k-th.
    std::map<int32_t, int> seen;
    for (int i = 0; i < tif.MakerNotes()->Tags.Count(); ++i) {
      const TTifTag* a = tif.MakerNotes()->Tags[i];
      // Holds how many tags of this number came before. For the second tag 0 it is 1, so the
      // search passes one match and takes the next; the count goes down only on matching numbers.
      int skip = seen[a->TagNumber]++;
      const TTifTag* b = nullptr;
      for (int j = 0; j < again.MakerNotes()->Tags.Count() && !b; ++j)
        if (again.MakerNotes()->Tags[j]->TagNumber == a->TagNumber && skip-- == 0) b = again.MakerNotes()->Tags[j];
      ASSERT_NE(b, nullptr) << a->TagNumber;
      EXPECT_EQ(b->Data.Bytes(), a->Data.Bytes()) << a->TagNumber;
    }
  }
}

TEST(MakerNotesTest, NotesThatAreNotParsedOrKeptAsTheyAre) {
  // A Konica Minolta note beginning "MLY" is typed and written back unchanged.
  TTif minolta;
  MakeDocument(minolta, "KONICA MINOLTA");
  const std::vector<uint8_t> mly = {'M', 'L', 'Y', '0', 1, 2, 3, 4, 5, 6};
  TTifTag* note = AddBytes(*minolta.ExifIFD, 37500, mly);
  // With null arguments the document finds the note in its own directories.
  minolta.ReadMakerNotes(nullptr, nullptr, 0);
  EXPECT_EQ(minolta.MakerNotes()->IFDType, "1");
  EXPECT_EQ(minolta.MakerNotes()->Tags.Count(), 0);
  // The added tag would change the bytes if the note were built from its directory; the unchanged
  // result shows that the original bytes are kept.
  AddTag(*minolta.MakerNotes(), 1, tdfUnsignedShort, Variant(int32_t{5}));
  TTifMemoryStream outer;
  BuildMakerNoteData(note, minolta.MakerNotes(), &outer, tboIntel, &minolta);
  EXPECT_EQ(note->Data.Bytes(), mly);

  // A Casio note of 4 bytes is not parsed; the make is still kept.
  TTif casio;
  MakeDocument(casio, "CASIO");
  // A four-byte note is too short to be parsed, but reading it must not fail.
  AddBytes(*casio.ExifIFD, 37500, {0, 1, 0, 1});
  casio.ReadMakerNotes(nullptr, nullptr, 0);
  EXPECT_EQ(casio.MakerNotes()->Tags.Count(), 0);
  EXPECT_EQ(casio.MakerNotes()->CameraMake, "CASIO");

  // DNG private data is preferred over the maker note.
  TTif both;
  MakeDocument(both, "Canon");
  // The length field says 24: two bytes of byte order, four of offset and the 18-byte directory
  // appended below.
  std::vector<uint8_t> dng = {'A', 'd', 'o', 'b', 'e', 0, 'M', 'a', 'k', 'N', 0, 0, 0, 24, 'I', 'I', 0, 0, 0, 0};
  std::vector<uint8_t> dir;
  // One entry: tag 8, format 3 (short), count 1, value 77, followed by a zero for no further
  // directory.
  PutShort(dir, 1, false);
  PutShort(dir, 8, false);
  PutShort(dir, 3, false);
  PutLong(dir, 1, false);
  PutLong(dir, 77, false);
  PutLong(dir, 0, false);
  dng.insert(dng.end(), dir.begin(), dir.end());
  AddBytes(*both.IFDs->GetItem(0), 50740, dng);
  // The same directory with 99 instead of 77, so the value read shows which of the two sources was
  // used.
  AddBytes(*both.ExifIFD, 37500, {1, 0, 8, 0, 3, 0, 1, 0, 0, 0, 99, 0, 0, 0, 0, 0, 0, 0});
  both.ReadMakerNotes(nullptr, nullptr, 0);
  ASSERT_NE(both.MakerNotes()->FindTag(8), nullptr);
  EXPECT_EQ(both.MakerNotes()->FindTag(8)->GetValue().AsString(), "77");
}

TEST(MakerNotesTest, NestedNoteIsReadOneLevelDeep) {
  // A Nikon note holding a TIFF whose directory holds another Nikon note,
  // an Exif pointer and a sub-directory list, all pointing back at itself.
  auto nested = [](bool motorola) {
    std::vector<uint8_t> b = {'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0};
    // The header takes ten bytes. Offsets in the nested structure count from here, not from the
    // start of the note.
    const size_t tiff = b.size();
    b.push_back(motorola ? 'M' : 'I');
    b.push_back(motorola ? 'M' : 'I');
    PutShort(b, 42, motorola);
    // The directory starts at offset 8, right behind the TIFF header, so the two pointers below
    // that hold 8 lead back to it.
    PutLong(b, 8, motorola);
    PutShort(b, 4, motorola);
    PutShort(b, 2, motorola);  // ISO pair
    PutShort(b, 3, motorola);
    PutLong(b, 2, motorola);
    // Two shorts fill the four value bytes exactly, so they stand in the entry itself. The larger
    // one, 400, is the ISO expected later.
    PutShort(b, 100, motorola);
    PutShort(b, 400, motorola);
    PutShort(b, 330, motorola);  // sub-directories: this directory again
    PutShort(b, 4, motorola);
    PutLong(b, 1, motorola);
    PutLong(b, 8, motorola);
    PutShort(b, 34665, motorola);  // Exif pointer: this directory again
    PutShort(b, 4, motorola);
    PutLong(b, 1, motorola);
    PutLong(b, 8, motorola);
    PutShort(b, 37500, motorola);  // a maker note: the whole note again
    PutShort(b, 7, motorola);
    PutLong(b, static_cast<uint32_t>(tiff + 60), motorola);
    // The unsigned subtraction wraps round to -10, which leads from the TIFF header back to the
    // first byte of the note.
    PutLong(b, static_cast<uint32_t>(0) - static_cast<uint32_t>(tiff), motorola);
    PutLong(b, 0, motorola);
    return b;
  };
  for (bool motorola : {false, true}) {
    TTif tif;
    MakeDocument(tif, "NIKON CORPORATION");
    AddBytes(*tif.ExifIFD, 37500, nested(motorola));
    tif.ReadMakerNotes(nullptr, nullptr, 0);
    EXPECT_EQ(tif.MakerNotes()->IFDType, "3");
    // The four entries are kept as plain tags; none of the pointers among them is followed, which
    // would otherwise go round without end.
    EXPECT_EQ(tif.MakerNotes()->Tags.Count(), 4);
    EXPECT_EQ(tif.MakerNotes()->SubIFDs->Count(), 0);
    EXPECT_EQ(tif.ExifIFD->Tags.Count(), 1) << "no pointer inside the note is followed";
    std::string iso;
    tif.GetISO(iso);
    EXPECT_EQ(iso, "400");
  }
  // A nested structure with a wrong magic number is refused.
  TTif bad;
  MakeDocument(bad, "NIKON");
  std::vector<uint8_t> wrong = nested(false);
  // Byte 12 is the low byte of the Intel magic number 42: ten bytes of header, then two of byte
  // order.
  wrong[12] = 43;
  AddBytes(*bad.ExifIFD, 37500, wrong);
  EXPECT_THROW(bad.ReadMakerNotes(nullptr, nullptr, 0), ETifError);
  // The type is already set when the error is thrown, so it remains after a failed read.
  EXPECT_EQ(bad.MakerNotes()->IFDType, "3");
}
