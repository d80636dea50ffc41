// The TIFF reading of the metadata document against exiv2's reading of real
// camera files, and the document's load rules (cache, sidecar, missing files).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <array>
#include <atomic>
#include <thread>
#include <cmath>
#include <cstring>
#include <filesystem>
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

// The directory of the document that exiv2 calls Group; none for the groups
// that belong to other readers (maker notes).
const TTifIFD* DirectoryOfGroup(const TTif& tif, const std::string& group) {
  if (group == "Photo") return tif.ExifIFD.get();
  if (group == "Iop") return tif.ExifInterIFD.get();
  if (group == "GPSInfo") return tif.GPSIFD.get();
  // Gives null past the end of the chain, so a group without a directory is reported by the caller
  // and not read out of range.
  auto chain = [&](int i) { return i < tif.IFDs->Count() ? tif.IFDs->GetItem(i) : nullptr; };
  if (group == "Image") return chain(0);
  if (group == "Thumbnail") return chain(1);
  // Matches "Image2" and the like, where the digit is the index in the chain. The cast is needed
  // because isdigit is undefined for negative characters.
  if (group.rfind("Image", 0) == 0 && group.size() == 6 && std::isdigit(static_cast<unsigned char>(group[5])))
    return chain(group[5] - '0');
  if (group.rfind("SubImage", 0) == 0) {
    // exiv2 counts these from 1, so "SubImage1" is item 0 of the first directory's
    // sub-directories.
    const int n = std::stoi(group.substr(8));
    const TTifIFD* ifd0 = chain(0);
    return ifd0 && n - 1 < ifd0->SubIFDs->Count() ? ifd0->SubIFDs->GetItem(n - 1) : nullptr;
  }
  return nullptr;
}

// Has to stay in step with DirectoryOfGroup: a group accepted here but unknown there fails the
// comparison, while a group refused here is skipped without a message.
bool OwnGroup(const std::string& group) {
  return group == "Photo" || group == "Iop" || group == "GPSInfo" || group == "Image" || group == "Thumbnail" ||
         (group.rfind("Image", 0) == 0 && group.size() == 6) || group.rfind("SubImage", 0) == 0;
}

// Sorts exiv2's tags into the directories of the loaded document, then walks both lists of each
// directory side by side, comparing number, count, type and value.
void ExpectSameAsExiv2(const std::string& relative) {
  SCOPED_TRACE(relative);
  const fs::path file = TestData(relative);
  ASSERT_TRUE(HaveTool("exiv2"));
  const std::vector<ExivTag> reference = ReadExiv2(file);
  ASSERT_FALSE(reference.empty());

  TTif tif;
  tif.FileName = file.string();
  tif.UseCache = false;
  ASSERT_TRUE(tif.LoadMetadata(false, false));

  // Keyed by the directory itself; the group name is kept only for failure messages. The pointers
  // stay valid because tif and reference live until the end of the function.
  std::map<const TTifIFD*, std::vector<const ExivTag*>> expected;
  std::map<const TTifIFD*, std::string> groupOf;
  for (const ExivTag& t : reference) {
    if (!OwnGroup(t.group)) continue;
    const TTifIFD* ifd = DirectoryOfGroup(tif, t.group);
    ASSERT_NE(ifd, nullptr) << "no directory for group " << t.group;
    expected[ifd].push_back(&t);
    groupOf[ifd] = t.group;
  }
  int compared = 0;
  for (auto& [ifd, list] : expected) {
    SCOPED_TRACE(groupOf[ifd]);
    // The sort is stable, so tags that share a number keep their order and are paired first with
    // first, as in the sort of our own list below.
    std::stable_sort(list.begin(), list.end(), [](const ExivTag* a, const ExivTag* b) { return a->number < b->number; });
    // exiv2 leaves out a few private tags of some directories (the CR2 ones);
    // only tags the dictionary does not know may be ours alone.
    std::set<int> listed;
    for (const ExivTag* e : list) listed.insert(e->number);
    std::vector<const TTifTag*> ours;
    for (int i = 0; i < ifd->Tags.Count(); ++i) {
      const TTifTag* t = ifd->Tags[i];
      TTagEntry entry;
      // Drops a tag only if exiv2 does not list it and the dictionary does not know it. A known
      // tag that exiv2 lacks stays in and makes the sizes differ.
      if (!listed.count(t->TagNumber) && !FindExifTagEntry(t->TagNumber, entry)) continue;
      ours.push_back(t);
    }
    std::stable_sort(ours.begin(), ours.end(), [](const TTifTag* a, const TTifTag* b) { return a->TagNumber < b->TagNumber; });
    // Must end the function on failure, since the loop uses one index for both lists.
    ASSERT_EQ(ours.size(), list.size());
    for (size_t i = 0; i < ours.size(); ++i) {
      const ExivTag& e = *list[i];
      const TTifTag& t = *ours[i];
      SCOPED_TRACE("tag " + std::to_string(e.number));
      EXPECT_EQ(t.TagNumber, e.number);
      EXPECT_EQ(t.Components, e.count);
      if (e.number == 37510 || e.number == 305) {
        // These two are always read as text, whatever type the file gives.
        EXPECT_EQ(t.DataFormat, tdfAsciiString);
        // exiv2 gives such a comment as "charset=Ascii Hello", while the tag's data starts with an
        // 8-byte character code. Both prefixes are removed, as are zero bytes and trailing blanks,
        // leaving "Hello" on both sides. Without a blank in exiv2's text the comment must be
        // empty.
        if (e.number == 37510 && e.value.rfind("charset=", 0) == 0) {
          std::string text(t.Data.Bytes().begin() + std::min<size_t>(8, t.Data.Bytes().size()), t.Data.Bytes().end());
          text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
          const size_t blank = e.value.find(' ');
          EXPECT_EQ(TrimRight(text), blank == std::string::npos ? std::string() : TrimRight(e.value.substr(blank + 1)));
          ++compared;
          continue;
        }
      } else {
        EXPECT_EQ(static_cast<int>(t.DataFormat), FormatOfExivType(e.type));
      }
      // Number, count and type have been compared by now; the value is not in memory, so it does
      // not add to the total either.
      if (!t.DataFileName.empty()) continue;  // left in the file by design
      EXPECT_EQ(ValueAsExiv(t, tif.ByteOrder), e.value);
      ++compared;
    }
  }
  // Guards against a run that passes because nearly everything was skipped.
  EXPECT_GT(compared, 10);
}

class TifFiles : public ::testing::TestWithParam<const char*> {};

// Runs once for each sample file listed below, so a failure names the file through its parameter.
TEST_P(TifFiles, EveryTagEqualsExiv2Reading) { ExpectSameAsExiv2(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Camera, TifFiles,
                         ::testing::Values("exiftool/ExifTool.tif", "exiftool/DNG.dng", "exiftool/Nikon.nef",
                                           "exiftool/CanonRaw.cr2", "exiftool/Minolta.mrw"));

}  // namespace

// ---- crafted structures ------------------------------------------------------

namespace {

// A missing tag gives a text that the comparison reports, where reading through the null pointer
// would crash the test.
std::string BytesOf(const TTifTag* tag) {
  return tag ? std::string(tag->Data.Bytes().begin(), tag->Data.Bytes().end()) : std::string("(none)");
}

using Bytes = std::vector<uint8_t>;

// A little TIFF writer for crafted files: numbers in the chosen byte order.
struct Crafted {
  bool motorola = false;
  Bytes b;
  // Writes the header: the byte order mark, 42, and 8 as the position of the first directory. The
  // size must be at least 2, because the mark is stored before anything grows the buffer.
  explicit Crafted(bool mm, int size = 8) : motorola(mm), b(static_cast<size_t>(size), 0) {
    b[0] = b[1] = mm ? 'M' : 'I';
    Put16(2, 42);
    Put32(4, 8);
  }
  // Only ever enlarges, and fills with zeros, so pieces can be written in any order and gaps read
  // as zero.
  void Grow(size_t n) {
    if (b.size() < n) b.resize(n, 0);
  }
  void Put16(size_t at, uint32_t v) {
    Grow(at + 2);
    if (motorola) {
      b[at] = static_cast<uint8_t>(v >> 8);
      b[at + 1] = static_cast<uint8_t>(v);
    } else {
      b[at] = static_cast<uint8_t>(v);
      b[at + 1] = static_cast<uint8_t>(v >> 8);
    }
  }
  void Put32(size_t at, uint32_t v) {
    Grow(at + 4);
    // For 8 the Motorola order shifts by 24, 16, 8, 0 and stores 00 00 00 08; the Intel order
    // shifts by 0, 8, 16, 24 and stores 08 00 00 00.
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(motorola ? v >> (24 - 8 * i) : v >> (8 * i));
  }
  // A directory of (tag, type, count, value field) entries; gives the position of its next pointer.
  size_t Directory(size_t at, const std::vector<std::array<uint32_t, 4>>& entries, uint32_t next = 0) {
    Put16(at, static_cast<uint32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
      // A directory is a 2-byte count, 12 bytes per entry and a 4-byte next pointer. One entry at
      // position 8 therefore fills bytes 10 to 21, and the pointer is at 22.
      const size_t e = at + 2 + 12 * i;
      Put16(e, entries[i][0]);
      Put16(e + 2, entries[i][1]);
      Put32(e + 4, entries[i][2]);
      // Always written as one 32-bit number. A single short therefore reads back as given in Intel
      // order, but in Motorola order it has to be put in the upper half: 0x00020001 holds the
      // shorts 2 and 1.
      Put32(e + 8, entries[i][3]);
    }
    const size_t nextAt = at + 2 + 12 * entries.size();
    Put32(nextAt, next);
    return nextAt;
  }
};

// Keeps the directory together with the document, which may go back to the file for values it left
// there. Members are destroyed in reverse order, so the document goes first.
struct Loaded {
  TempDir dir;
  std::unique_ptr<TTif> tif = std::make_unique<TTif>();
};

// The cache is off, so the bytes just written are really parsed. The result of the load is not
// checked here, and an invalid header throws.
std::unique_ptr<Loaded> LoadBytes(const Bytes& bytes, const std::string& name = "crafted.tif") {
  auto l = std::make_unique<Loaded>();
  WriteFileBytes(l->dir / name, std::string(bytes.begin(), bytes.end()));
  l->tif->FileName = (l->dir / name).string();
  l->tif->UseCache = false;
  l->tif->LoadMetadata(false, false);
  return l;
}

TEST(TifCrafted, LoopsAndSelfPointersEnd) {
  {  // IFD0 whose next pointer is itself
    Crafted c(false);
    // The next pointer, 8, is the directory's own position. Following it without remembering
    // visited positions would never end.
    c.Directory(8, {{{271, 2, 4, 0x41414141}}}, 8);
    auto l = LoadBytes(c.b);
    EXPECT_EQ(l->tif->IFDs->Count(), 1);
  }
  {  // IFD0 -> IFD1 -> IFD0, Exif and sub-directories pointing back at IFD0
    Crafted c(true);
    c.Directory(8, {{{330, 4, 1, 8}}, {{34665, 4, 1, 8}}, {{34853, 4, 1, 40}}}, 40);
    c.Directory(40, {{{40965, 4, 1, 40}}, {{330, 4, 1, 40}}}, 8);
    auto l = LoadBytes(c.b);
    EXPECT_EQ(l->tif->IFDs->Count(), 2);
    EXPECT_EQ(l->tif->IFDs->GetItem(0)->SubIFDs->Count(), 0);
    EXPECT_EQ(l->tif->ExifIFD->Tags.Count(), 0);
    EXPECT_EQ(l->tif->GPSIFD->Tags.Count(), 0);
  }
  {  // a far next pointer ends the chain
    Crafted c(false);
    // The pointer lies far past the end of the file; the directory that holds it is still kept.
    c.Directory(8, {{{256, 3, 1, 5}}}, 0xFFFFFFF0u);
    auto l = LoadBytes(c.b);
    EXPECT_EQ(l->tif->IFDs->Count(), 1);
  }
}

TEST(TifCrafted, HugeCountsReadNoData) {
  Crafted c(false);
  // The limit is on the component count, not on bytes: 0x1DFFFFF passes and 0x1E00001 does not,
  // while tag 273 is kept although its 0x1000000 longs would take 64 MiB. As a signed 32-bit
  // number 0xFFFFFFFF is -1.
  c.Directory(8, {{{270, 2, 0x1DFFFFF, 8}},      // fits the tag limit, not the file: no data
                  {{271, 4, 0x1E00001, 8}},      // over the tag limit: dropped
                  {{272, 5, 0xFFFFFFFFu, 8}},    // negative count: no data
                  {{273, 4, 0x1000000, 0x7FFFFFF0}},
                  {{513, 4, 1, 8}},
                  {{514, 4, 1, 0xFFFFFFF0u}}});  // thumbnail past the end
  auto l = LoadBytes(c.b);
  ASSERT_EQ(l->tif->IFDs->Count(), 1);
  const TTifIFD* ifd = l->tif->IFDs->GetItem(0);
  // Six entries less the one over the limit.
  EXPECT_EQ(ifd->Tags.Count(), 5);
  for (int i = 0; i < ifd->Tags.Count(); ++i) {
    // Tags 513 and 514 hold one long each, which fits inside the entry, so they do have data.
    if (ifd->Tags[i]->TagNumber >= 513) continue;
    EXPECT_EQ(ifd->Tags[i]->Data.Size(), 0) << ifd->Tags[i]->TagNumber;
  }
  EXPECT_EQ(ifd->FindTag(271), nullptr);
  EXPECT_EQ(ifd->Thumbnail.Size(), 0);
}

TEST(TifCrafted, EntryCountLimitAndOtherByteOrder) {
  // 100 entries are the most that is accepted. With 101 the directory still counts in the chain
  // but has no tags, so it is not cut to the first 100.
  for (uint32_t count : {100u, 101u}) {
    Crafted c(false);
    std::vector<std::array<uint32_t, 4>> entries;
    for (uint32_t i = 0; i < count; ++i) entries.push_back({{1000 + i, 3, 1, i}});
    c.Directory(8, entries);
    auto l = LoadBytes(c.b);
    ASSERT_EQ(l->tif->IFDs->Count(), 1);
    EXPECT_EQ(l->tif->IFDs->GetItem(0)->Tags.Count(), count == 100 ? 100 : 0);
  }
  // A Motorola file whose directory was written in Intel order: its count
  // bytes 12 00 read 0x1200 big-endian, so the directory is read as Intel.
  Crafted c(false);
  c.Directory(8, std::vector<std::array<uint32_t, 4>>(18, {{256, 3, 1, 640}}));
  // Rewrites only the header by hand, since the writer has put the directory down in Intel order:
  // "MM", 42 and the position 8, high bytes first.
  c.b[0] = c.b[1] = 'M';
  c.b[2] = 0;
  c.b[3] = 42;
  c.b[4] = c.b[5] = c.b[6] = 0;
  c.b[7] = 8;
  auto l = LoadBytes(c.b);
  ASSERT_EQ(l->tif->IFDs->Count(), 1);
  EXPECT_EQ(l->tif->IFDs->GetItem(0)->Tags.Count(), 18);
  // Shows that the values are read in Intel order too: 640 is stored as 80 02, which would be
  // 32770 the other way round.
  EXPECT_EQ(l->tif->IFDs->GetItem(0)->Tags[0]->GetComponent(0), 640u);
}

TEST(TifCrafted, SubDirectoryChainStopsAt129) {
  Crafted c(false);
  c.Directory(8, {{{330, 4, 1, 100}}});
  for (uint32_t i = 0; i < 200; ++i) {
    // A directory with one entry takes 2 + 12 + 4 = 18 bytes, so a step of 20 keeps them apart.
    // All 200 are linked and valid; only the limit ends the reading at 129.
    const size_t at = 100 + 20 * i;
    c.Directory(at, {{{256, 3, 1, i}}}, i + 1 < 200 ? static_cast<uint32_t>(at + 20) : 0);
  }
  auto l = LoadBytes(c.b);
  ASSERT_EQ(l->tif->IFDs->Count(), 1);
  EXPECT_EQ(l->tif->IFDs->GetItem(0)->SubIFDs->Count(), 129);
}

TEST(TifCrafted, MagicNumbersAndShortFiles) {
  TempDir dir;
  TTif tif;
  tif.UseCache = false;
  // One byte less than the 8-byte TIFF header.
  WriteFileBytes(dir / "seven.jpg", "1234567");
  tif.FileName = (dir / "seven.jpg").string();
  // Caught by hand because the message is checked as well as the type.
  try {
    tif.LoadMetadata(false, false);
    ADD_FAILURE() << "no error";
  } catch (const ETifError& e) {
    EXPECT_STREQ(e.what(), "Invalid TIF file.");
  }
  // With true as the first argument the same file gives false instead of an exception, and the
  // document is left empty.
  EXPECT_FALSE(tif.LoadMetadata(true, false));
  EXPECT_EQ(tif.IFDs->Count(), 0);

  Crafted bad(true);
  bad.Put16(2, 43);
  bad.Directory(8, {{{256, 3, 1, 1}}});
  WriteFileBytes(dir / "bad.tif", std::string(bad.b.begin(), bad.b.end()));
  tif.FileName = (dir / "bad.tif").string();
  EXPECT_THROW(tif.LoadMetadata(false, false), ETifError);

  // These numbers are accepted in place of 42, whereas 43 was refused above.
  for (uint32_t magic : {0x4F52u, 0x5352u, 85u}) {
    Crafted ok(false);
    ok.Put16(2, magic);
    ok.Directory(8, {{{256, 3, 1, 1}}});
    WriteFileBytes(dir / "ok.orf", std::string(ok.b.begin(), ok.b.end()));
    tif.FileName = (dir / "ok.orf").string();
    EXPECT_TRUE(tif.LoadMetadata(false, false));
    EXPECT_EQ(tif.IFDs->Count(), 1) << magic;
  }

  // A PNG file is no error: the load succeeds and simply finds no directories.
  tif.FileName = TestData("exiftool/PNG.png").string();
  EXPECT_TRUE(tif.LoadMetadata(false, false));
  EXPECT_EQ(tif.IFDs->Count(), 0);
}

TEST(TifDocument, MissingFileClearsTheDocument) {
  TTif tif;
  tif.UseCache = false;
  tif.FileName = TestData("exiftool/ExifTool.tif").string();
  // The document is filled first, so that the failing load below has something to clear.
  ASSERT_TRUE(tif.LoadMetadata());
  ASSERT_GT(tif.IFDs->Count(), 0);
  tif.FileName = (TestData() / "no such file.tif").string();
  EXPECT_FALSE(tif.LoadMetadata());
  EXPECT_EQ(tif.IFDs->Count(), 0);
  EXPECT_EQ(tif.ExifIFD->Tags.Count(), 0);
}

// ---- byte order -----------------------------------------------------------

TEST(TifByteOrderForm, ArraysKeepTheirOrderAndBlobsTheirBytes) {
  // IFD at 8 with values laid out as the writer lays them out, so that
  // writing back in the same order gives the same bytes.
  Crafted c(true);
  // The first byte behind the directory: 8 + 2 + 60 + 4 = 74. The three shorts take 74 to 79 and
  // the rational 80 to 87, with no gap, which the byte comparison below depends on.
  const size_t values = 8 + 2 + 12 * 5 + 4;
  c.Directory(8, {{{258, 3, 3, static_cast<uint32_t>(values)}},
                  {{282, 5, 1, static_cast<uint32_t>(values + 6)}},
                  {{530, 3, 2, 0x00020001}},   // two shorts inside the entry: 2, 1 as stored
                  {{700, 1, 4, 0x3C3F7870}},   // "<?xp" bytes
                  {{36864, 7, 4, 0x30323330}}});  // "0230"
  c.Put16(values, 1);
  c.Put16(values + 2, 2);
  c.Put16(values + 4, 3);
  c.Put32(values + 6, 72);
  c.Put32(values + 10, 1);
  auto l = LoadBytes(c.b, "order.bin");
  ASSERT_EQ(l->tif->ByteOrder, tboMotorola);
  TTifIFD* ifd = l->tif->IFDs->GetItem(0);
  EXPECT_EQ(ifd->FindTag(258)->RawTagValue(), "1,2,3");
  EXPECT_EQ(ifd->FindTag(530)->RawTagValue(), "2,1");
  EXPECT_EQ(ifd->FindTag(282)->RawTagValue(), "72/1");
  EXPECT_EQ(BytesOf(ifd->FindTag(36864)), "0230");

  // Writing in the other order must swap within each number and leave the sequence alone: the
  // shorts 2, 1 stay "2,1", whereas swapping the entry as one 32-bit value would give "1,2". Tags
  // 700 and 36864 are plain bytes and must not be swapped.
  for (TTifByteOrder order : {tboMotorola, tboIntel}) {
    TTifMemoryStream out;
    Crafted header(order == tboMotorola);
    // Only the 8 header bytes are taken, as WriteToStream adds the directory and its values behind
    // them.
    out.Write(header.b.data(), 8);
    int64_t next = 0, start = 8;
    ifd->WriteToStream(l->tif.get(), &out, false, 0, nullptr, order, next, start);
    if (order == tboMotorola) {
      EXPECT_EQ(out.Bytes(), c.b);
    }
    TTifMemoryStream again(out.Bytes());
    TTif back;
    back.FileName = "again.bin";
    // There is no such file on disk; the bytes are read from the stream that is passed in.
    back.ReadTif(again, 0, false, true);
    ASSERT_EQ(back.IFDs->Count(), 1);
    const TTifIFD* b = back.IFDs->GetItem(0);
    EXPECT_EQ(b->FindTag(258)->RawTagValue(), "1,2,3");
    EXPECT_EQ(b->FindTag(530)->RawTagValue(), "2,1");
    EXPECT_EQ(BytesOf(b->FindTag(36864)), "0230");
    EXPECT_EQ(BytesOf(b->FindTag(700)), "<?xp");
  }
}

}  // namespace

// ---- cache and sidecar ----------------------------------------------------

namespace {

// Reads tag 271, the camera make that Rebrand changes, and gives an empty text when the tag is
// absent.
std::string ModelOf(const TTif& tif) {
  const TTifTag* tag = tif.IFDs->FindTag(271);
  return tag ? tag->GetValue().AsString() : std::string();
}

// Sets access and modification time to whole seconds. It is needed after each rewrite, because
// writing the file sets its time to the present.
void SetModified(const fs::path& file, time_t seconds) {
  struct utimbuf times {seconds, seconds};
  ASSERT_EQ(utime(file.c_str(), &times), 0);
}

// Changes the camera make "Canon" in a copy of ExifTool.tif without changing its size.
void Rebrand(const fs::path& file, char from, char first) {
  std::string bytes = ReadFileBytes(file);
  // The length 5 takes in the closing zero, so only a complete "Canon" value matches. One
  // character is replaced, which leaves the file size and the offsets as they were.
  const size_t at = bytes.find(std::string(1, from) + std::string("anon\0", 5));
  ASSERT_NE(at, std::string::npos);
  bytes[at] = first;
  WriteFileBytes(file, bytes);
}

TEST(TifCache, SecondLoadHitsTheCacheAndAChangedFileIsParsedAgain) {
  // The cache is shared by the whole process, so entries left by other tests would spoil the
  // counts.
  ClearMetadataCache();
  TempDir dir;
  const fs::path file = dir / "a.tif";
  fs::copy_file(TestData("exiftool/ExifTool.tif"), file);
  SetModified(file, 1000000000);
  TTif tif;
  tif.FileName = file.string();
  ASSERT_TRUE(tif.LoadMetadata());
  EXPECT_EQ(ModelOf(tif), "Canon");
  EXPECT_EQ(MetadataCacheCount(), 1);

  // Same size and time: the cached document answers.
  Rebrand(file, 'C', 'D');
  SetModified(file, 1000000000);
  ASSERT_TRUE(tif.LoadMetadata());
  EXPECT_EQ(ModelOf(tif), "Canon");

  // A touched file is parsed again.
  SetModified(file, 1000000001);
  ASSERT_TRUE(tif.LoadMetadata());
  EXPECT_EQ(ModelOf(tif), "Danon");

  // Removing the entries of the file parses it again as well.
  Rebrand(file, 'D', 'E');
  SetModified(file, 1000000001);
  // Size and time are the same as at the last load, so without this call the next one would still
  // answer "Danon".
  tif.RemoveFromCache();
  EXPECT_EQ(MetadataCacheCount(), 0);
  ASSERT_TRUE(tif.LoadMetadata());
  EXPECT_EQ(ModelOf(tif), "Eanon");
}

TEST(TifCache, KeysAreExactPathsAndSettings) {
  ClearMetadataCache();
  TempDir dir;
  // Needs a file system that tells the two names apart; otherwise the second copy would meet the
  // first.
  const fs::path lower = dir / "b.tif", upper = dir / "B.tif";
  fs::copy_file(TestData("exiftool/ExifTool.tif"), lower);
  fs::copy_file(TestData("exiftool/ExifTool.tif"), upper);
  Rebrand(upper, 'C', 'X');
  SetModified(lower, 1000000000);
  SetModified(upper, 1000000000);
  TTif a, b;
  a.FileName = lower.string();
  b.FileName = upper.string();
  ASSERT_TRUE(a.LoadMetadata());
  ASSERT_TRUE(b.LoadMetadata());
  EXPECT_EQ(ModelOf(a), "Canon");
  EXPECT_EQ(ModelOf(b), "Xanon");
  EXPECT_EQ(MetadataCacheCount(), 2);

  // Another spelling of the same path shares the entry; other settings do not.
  TTif c;
  // The added "." is resolved before the key is made, so this load finds the entry of b.tif.
  c.FileName = (dir / "." / "b.tif").string();
  ASSERT_TRUE(c.LoadMetadata());
  EXPECT_EQ(MetadataCacheCount(), 2);
  c.MaxTagDataSize = 512;
  std::string key;
  c.GetCacheKey(key);
  // The key is the resolved path, then the size limit, then "N", then the numbers of the filtered
  // tags. A setting that changes what is read has to be part of it, or a document loaded with
  // other settings would be returned.
  EXPECT_EQ(key, fs::canonical(lower).string() + "512N");
  ASSERT_TRUE(c.LoadMetadata());
  EXPECT_EQ(MetadataCacheCount(), 3);
  TTifTags filter;
  filter.Add()->TagNumber = 700;
  c.TagFilter = &filter;
  c.GetCacheKey(key);
  EXPECT_EQ(key, fs::canonical(lower).string() + "512N700");

  // A quick load is never cached.
  ClearMetadataCache();
  // The second argument asks for the quick load. Its document lacks parts, so a later full load
  // must not receive it.
  a.LoadMetadata(true, true);
  EXPECT_EQ(MetadataCacheCount(), 0);
  a.LoadMetadata(true, false);
  EXPECT_EQ(MetadataCacheCount(), 1);
  RemoveMetadataFromCache(upper.string());
  EXPECT_EQ(MetadataCacheCount(), 1);  // case-sensitive: b.tif stays
}

TEST(TifSidecar, XmpSidecarOfAnyCaseIsRead) {
  TempDir dir;
  // The first line ends in CR LF and the second in LF; the expected lines carry neither.
  const std::string packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\r\n</x:xmpmeta>\n";
  for (const char* ext : {".xmp", ".XMP", ".XmP"}) {
    SCOPED_TRACE(ext);
    const fs::path file = dir / "pic.tif";
    // The picture stays from one round to the next and is overwritten.
    fs::copy_file(TestData("exiftool/ExifTool.tif"), file, fs::copy_options::overwrite_existing);
    const fs::path sidecar = dir / (std::string("pic") + ext);
    WriteFileBytes(sidecar, packet);
    TTif tif;
    tif.FileName = file.string();
    tif.UseCache = false;
    ASSERT_TRUE(tif.LoadMetadata());
    EXPECT_EQ(tif.XMPData, (std::vector<std::string>{"<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">", "</x:xmpmeta>"}));
    // Removed so that the next round finds just the spelling it is about.
    fs::remove(sidecar);
  }
  // A JPEG file never reads its sidecar.
  fs::copy_file(TestData("exiftool/IPTC.jpg"), dir / "pic.jpg");
  WriteFileBytes(dir / "pic.xmp", packet);
  TTif jpg;
  jpg.FileName = (dir / "pic.jpg").string();
  jpg.UseCache = false;
  jpg.LoadMetadata();
  EXPECT_TRUE(jpg.XMPData.empty());
}

// ---- tag values -----------------------------------------------------------

TTifTag MakeTag(int number, TTifTagDataFormat format, const Bytes& data) {
  TTifTag t;
  t.TagNumber = number;
  t.DataFormat = format;
  t.Data.Bytes() = data;
  // Six bytes of shorts make 3 components. A format without a component size gives 0, and the test
  // avoids dividing by it.
  const int size = TifComponentSize(format);
  t.Components = size ? static_cast<int32_t>(data.size() / static_cast<size_t>(size)) : 0;
  return t;
}

// Numerator first, each number with its low byte first: 10/2500 is 0A 00 00 00 C4 09 00 00.
Bytes Rational(uint32_t n, uint32_t d) {
  Bytes b;
  for (uint32_t v : {n, d})
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return b;
}

TEST(TifTagValues, ValuesAndRawTexts) {
  struct Case {
    int number;
    TTifTagDataFormat format;
    Bytes data;
    std::string value;  // GetValue as text
    std::string raw;
  };
  Bytes three;
  for (auto [n, d] : {std::pair{52u, 1u}, {30u, 1u}, {1234u, 100u}}) {
    const Bytes r = Rational(n, d);
    three.insert(three.end(), r.begin(), r.end());
  }
  // Whether a fraction is reduced depends on the tag: 10/2500 becomes 1/250 for 33434, while 33437
  // gives 2.8 as its value and keeps 28/10 as raw text. A zero denominator leaves the numerator.
  // The signed short FF FF shows as 65535, and tag 273 gives a fixed text instead of its number.
  // The raw text of 37510 drops the zero bytes.
  const Case cases[] = {
      {33434, tdfUnsignedRational, Rational(10, 2500), "1/250", "1/250"},
      {33437, tdfUnsignedRational, Rational(28, 10), "2.8", "28/10"},
      {37378, tdfUnsignedRational, Rational(50, 10), "5", "5"},
      {37386, tdfUnsignedRational, Rational(7, 0), "7", "7"},
      {2, tdfUnsignedRational, three, "52/1,30/1,1234/100", "52/1,30/1,1234/100"},
      {258, tdfUnsignedShort, {8, 0, 8, 0, 8, 0}, "8,8,8", "8,8,8"},
      {1, tdfSignedShort, {0xFF, 0xFF}, "65535", "65535"},
      {273, tdfUnsignedLong, {1, 0, 0, 0}, "Strip offsets", "Strip offsets"},
      {37510, tdfAsciiString, {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'H', 'e', 'l', 'l', 'o', 0},
       std::string("ASCII\0\0\0Hello", 13), "ASCIIHello"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    const TTifTag t = MakeTag(c.number, c.format, c.data);
    EXPECT_EQ(t.GetValue().AsString(), c.value);
    EXPECT_EQ(t.RawTagValue(), c.raw);
  }
  EXPECT_DOUBLE_EQ(MakeTag(33437, tdfUnsignedRational, Rational(28, 10)).GetValue().AsDouble(), 2.8);
  // A tag without data has a null value, not a zero or an empty text.
  EXPECT_TRUE(MakeTag(1, tdfUnsignedShort, {}).GetValue().IsNull());
}

TEST(TifTagValues, SetValueEncodesInTheTagsFormat) {
  struct Case {
    int number;
    TTifTagDataFormat format;
    Variant value;
    Bytes data;
  };
  // 2.25 is stored as 225/100 and a whole number over 1. A byte keeps the low 8 bits, so 300
  // becomes 300 - 256 = 44. A fraction without a numerator and the float format store nothing.
  // Texts get a closing zero, and 37510 also the 8-byte "ASCII" code in front.
  const Case cases[] = {
      {33437, tdfUnsignedRational, Variant(2.25), Rational(225, 100)},
      {33437, tdfUnsignedRational, Variant(int32_t{5}), Rational(5, 1)},
      {33434, tdfUnsignedRational, Variant("1/125"), Rational(1, 125)},
      {33434, tdfUnsignedRational, Variant("/5"), {}},
      {1, tdfUnsignedByte, Variant(int32_t{300}), {44}},
      {1, tdfSingleFloat, Variant(1.5), {}},
      {37510, tdfAsciiString, Variant("Hello"), {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'H', 'e', 'l', 'l', 'o', 0}},
      {270, tdfAsciiString, Variant("ab"), {'a', 'b', 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.AsString());
    TTifTag t;
    t.TagNumber = c.number;
    t.DataFormat = c.format;
    t.SetValue(c.value);
    EXPECT_EQ(t.Data.Bytes(), c.data);
    const int size = TifComponentSize(c.format);
    // The count must follow the new data, also down to 0 when nothing was stored.
    EXPECT_EQ(t.Components, size ? static_cast<int32_t>(c.data.size() / static_cast<size_t>(size)) : 0);
  }
  TTifTag bad;
  bad.TagNumber = 33434;
  bad.DataFormat = tdfUnsignedRational;
  // A denominator that is no number throws, unlike the missing numerator above, which just leaves
  // the tag empty.
  EXPECT_THROW(bad.SetValue(Variant("1/x")), std::invalid_argument);
}

}  // namespace

namespace {

TEST(TifDocument, QuickLoadSkipsTheCostlyParts) {
  TTif tif;
  tif.UseCache = false;
  tif.FileName = TestData("exiftool/CanonRaw.cr2").string();
  ASSERT_TRUE(tif.LoadMetadata(false, false));
  ASSERT_GE(tif.IFDs->Count(), 2);
  EXPECT_GT(tif.ExifInterIFD->Tags.Count(), 0);
  // "<Dummy thumbnail image data>" is no picture, but it is the camera's.
  EXPECT_EQ(std::string(tif.IFDs->GetItem(1)->Thumbnail.Bytes().begin(), tif.IFDs->GetItem(1)->Thumbnail.Bytes().end()),
            "<Dummy thumbnail image data>");
  EXPECT_NE(tif.IFDs->GetItem(1)->FindTag(513), nullptr);
  EXPECT_TRUE(tif.IsRawFile());
  EXPECT_FALSE(tif.IsTiffFile());

  // Loads into the same object, so this also shows that the interoperability tags of the full load
  // do not linger.
  ASSERT_TRUE(tif.LoadMetadata(false, true));
  EXPECT_GE(tif.IFDs->Count(), 2);
  EXPECT_GT(tif.ExifIFD->Tags.Count(), 0);
  EXPECT_EQ(tif.ExifInterIFD->Tags.Count(), 0);

  // A crafted thumbnail: kept on a full load, skipped on a quick one.
  Crafted c(false);
  // Tag 513 gives the thumbnail's position, 64, and 514 its length, 16. The directory ends at byte
  // 38, so the two do not overlap, and the file has to reach 80.
  c.Directory(8, {{{513, 4, 1, 64}}, {{514, 4, 1, 16}}});
  c.Grow(80);
  // FF D8 is the marker a JPEG picture starts with.
  c.b[64] = 0xFF;
  c.b[65] = 0xD8;
  for (bool quick : {false, true}) {
    TempDir dir;
    WriteFileBytes(dir / "t.tif", std::string(c.b.begin(), c.b.end()));
    TTif t;
    t.UseCache = false;
    t.FileName = (dir / "t.tif").string();
    ASSERT_TRUE(t.LoadMetadata(false, quick));
    ASSERT_EQ(t.IFDs->Count(), 1);
    EXPECT_EQ(t.IFDs->GetItem(0)->Thumbnail.Size(), quick ? 0 : 16);
  }
}

TEST(TifDocument, LargeValuesStayInTheFile) {
  TTif tif;
  tif.UseCache = false;
  tif.MaxTagDataSize = 512;
  tif.FileName = TestData("exiftool/ExifTool.tif").string();
  ASSERT_TRUE(tif.LoadMetadata(false, false));
  const TTifTag* icc = tif.IFDs->FindTag(34675);
  ASSERT_NE(icc, nullptr);
  // The profile is longer than the 512 bytes allowed, so the tag keeps only the name of the file
  // that holds it.
  EXPECT_EQ(icc->Data.Size(), 0);
  EXPECT_EQ(icc->DataFileName, tif.FileName);
  // Written out, the value is copied from the file.
  TTifTag copy;
  copy.Assign(*icc);
  TTifMemoryStream out;
  // Eight bytes go in first, so that the offset recorded for the value can be told from a default
  // of 0.
  out.Write("12345678", 8);
  copy.WriteData(&out, tboMotorola);
  EXPECT_EQ(copy.ValueOffset, 8);
  EXPECT_EQ(out.Size(), 8 + 3144);
  // An ICC profile starts with its own size, high byte first: 3144 is 0x0C48, and its last byte
  // 0x48 is "H". Swapping the value for a byte order would move it.
  EXPECT_EQ(out.Bytes()[8 + 3], 'H');  // the profile's header bytes, unchanged
  EXPECT_EQ(out.Bytes()[8 + 4], 'L');
}

TEST(TifDocument, ThreadsLoadThroughTheLockAndTheCache) {
  ClearMetadataCache();
  const std::string file = TestData("exiftool/Nikon.nef").string();
  std::vector<std::thread> threads;
  // The threads only count successes, and the count is atomic because all four add to it. It is
  // read after the joins: 4 threads with 5 loads each make 20.
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        TTif tif;
        tif.FileName = file;
        if (tif.LoadMetadata() && tif.ExifIFD->Tags.Count() == 22) ++good;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(good.load(), 20);
  // The loads share one file and the same settings, hence one key and one entry, however the
  // threads interleave.
  EXPECT_EQ(MetadataCacheCount(), 1);
}

}  // namespace

namespace {

TEST(TifWriting, StripsAreCopiedInOffsetOrderAndKeepTheirPlaceInTheList) {
  // Short offsets and counts (read by their type), strips stored at
  // descending offsets.
  Crafted c(false);
  // Two shorts fit inside an entry, the first in the lower half: the offsets are 200 and 100, the
  // lengths 4 and 3. The first strip in the list is thus the later one in the file.
  c.Directory(8, {{{256, 3, 1, 2}}, {{273, 3, 2, 200 | (100u << 16)}}, {{279, 3, 2, 4 | (3u << 16)}}});
  c.Grow(210);
  std::memcpy(c.b.data() + 100, "abc", 3);
  std::memcpy(c.b.data() + 200, "WXYZ", 4);
  TempDir dir;
  WriteFileBytes(dir / "s.tif", std::string(c.b.begin(), c.b.end()));
  TTif tif;
  tif.UseCache = false;
  tif.FileName = (dir / "s.tif").string();
  ASSERT_TRUE(tif.LoadMetadata(false, false));
  ASSERT_EQ(tif.IFDs->Count(), 1);

  TTifMemoryStream out;
  out.Write(c.b.data(), 8);
  int64_t next = 0, start = 8;
  tif.IFDs->GetItem(0)->WriteToStream(&tif, &out, true, 0, nullptr, tboIntel, next, start);
  TTifMemoryStream again(out.Bytes());
  TTif back;
  back.FileName = "back.bin";
  back.ReadTif(again, 0, false, true);
  ASSERT_EQ(back.IFDs->Count(), 1);
  const TTifTag* offsets = back.IFDs->GetItem(0)->FindTag(273);
  const TTifTag* counts = back.IFDs->GetItem(0)->FindTag(279);
  ASSERT_TRUE(offsets && counts);
  // Written as longs although the source had shorts, so the new positions are not bound to 16
  // bits.
  EXPECT_EQ(offsets->DataFormat, tdfUnsignedLong);
  ASSERT_EQ(offsets->ComponentCount(), 2);
  EXPECT_EQ(counts->GetComponent(0), 4u);
  EXPECT_EQ(counts->GetComponent(1), 3u);
  // The list keeps its sequence, so index 1 is still the strip "abc" and index 0 still "WXYZ",
  // whatever order they were copied in.
  const uint64_t first = offsets->GetComponent(1), second = offsets->GetComponent(0);
  EXPECT_LT(first, second);  // the second strip, stored at offset 100, is copied first
  EXPECT_EQ(std::string(out.Bytes().begin() + static_cast<std::ptrdiff_t>(first),
                        out.Bytes().begin() + static_cast<std::ptrdiff_t>(first) + 3), "abc");
  EXPECT_EQ(std::string(out.Bytes().begin() + static_cast<std::ptrdiff_t>(second),
                        out.Bytes().begin() + static_cast<std::ptrdiff_t>(second) + 4), "WXYZ");
}

}  // namespace
