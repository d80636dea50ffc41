// How maker notes are recognised, parsed and rebuilt, by make and by the
// bytes at their start.

#include <gtest/gtest.h>

#include "metadata/MakerNotes.h"
#include "metadata/TagTables.h"

using namespace trovisk;
using namespace std::string_view_literals;
using M = TMakerNoteMake;
using R = TMakerNoteReading;

// The make must begin with the whole known name, in any case: "Cano" and "Nikor" fall short and
// give Other. "KONICA MINOLTA" is accepted as Minolta although it does not begin with that word.
TEST(MakerNoteRulesTest, MakePrefixIgnoresCase) {
  struct Case {
    const char* make;
    M expected;
  } cases[] = {{"Canon", M::Canon},
               {"CANON INC.", M::Canon},
               {"OLYMPUS OPTICAL CO.,LTD", M::Olympus},
               {"CASIO COMPUTER CO.,LTD", M::Casio},
               {"FUJIFILM", M::Fuji},
               {"SEIKO EPSON CORP.", M::Seiko},
               {"SANYO Electric Co.,Ltd.", M::Sanyo},
               {"Minolta Co., Ltd.", M::Minolta},
               {"KONICA MINOLTA", M::Minolta},
               {"NIKON CORPORATION", M::Nikon},
               {"nikon", M::Nikon},
               {"Nikor", M::Other},
               {"Cano", M::Other},
               {"", M::Other},
               {"PENTAX Corporation", M::Other}};
  for (const Case& c : cases) EXPECT_EQ(MakerNoteMakeOf(c.make), c.expected) << c.make;
}

// The data are string views with the sv suffix because most headers hold NULs, at which a plain C
// string would end. The "AOC" row shows that a header can be recognised even when the make is
// Other.
TEST(MakerNoteRulesTest, DetectionByMakeAndHeader) {
  // Start is the offset of the directory in the note: 6 after the Casio "QVC" header, 0 where the
  // note has no header. The type tells apart the forms of one make, such as Nikon "1" (header,
  // start 8), "2" (no header) and "3" (nested TIFF at 10).
  struct Case {
    M make;
    std::string_view data;
    R reading;
    const char* type;
    int64_t start, base;
    TTifByteOrder order;
  } cases[] = {
      {M::Canon, "\x05\x00\x01\x00"sv, R::Standard, "", 0, 0, tboUnknown},
      {M::Olympus, "OLYMP\0\x01\0"sv, R::Standard, "", 8, 0, tboUnknown},
      {M::Casio, "QVC\0\0\0\0\x10"sv, R::Standard, "2", 6, 0, tboMotorola},
      {M::Casio, "\0\x10\0\x01\0\x03"sv, R::Standard, "1", 0, 0, tboMotorola},
      {M::Casio, "\0\x10\0\x01"sv, R::None, "", 0, 0, tboUnknown},  // too short to tell
      {M::Fuji, "FUJIFILM\x0c\0\0\0"sv, R::OwnData, "", 12, 0, tboIntel},
      {M::Seiko, "SEIKO..\0"sv, R::OwnData, "", 8, 0, tboUnknown},
      {M::Sanyo, "SANYO\0\x01\0"sv, R::OwnData, "", 8, 0, tboUnknown},
      {M::Minolta, "MLY0ABCD"sv, R::None, "1", 0, 0, tboUnknown},
      {M::Minolta, "KCxxxxxx"sv, R::None, "2", 0, 0, tboUnknown},
      {M::Minolta, "+M+M+M+M"sv, R::None, "3", 0, 0, tboUnknown},
      {M::Minolta, "MINOLTA\0"sv, R::None, "4", 0, 0, tboUnknown},
      {M::Minolta, "\0\x0e\0\0"sv, R::Standard, "5", 0, 0, tboUnknown},
      {M::Minolta, ""sv, R::None, "", 0, 0, tboUnknown},
      {M::Nikon, "Nikon\0\x02\x10\0\0MM\0*"sv, R::NestedTiff, "3", 10, 0, tboUnknown},
      {M::Nikon, "Nikon\0\x01\0"sv, R::Standard, "1", 8, 0, tboUnknown},
      {M::Nikon, "\0\x10\0\x01\0\x02\0"sv, R::Standard, "2", 0, 0, tboUnknown},
      {M::Nikon, ""sv, R::None, "", 0, 0, tboUnknown},
      {M::Other, "AOC\0MM"sv, R::OwnData, "", 0, 0, tboUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.data));
    const TMakerNoteLayout l = DetectMakerNote(c.make, c.data);
    EXPECT_EQ(l.Reading, c.reading);
    EXPECT_EQ(l.IFDType, c.type);
    // Without a reading, the offsets and the byte order carry no meaning and are not checked. The
    // type is still compared above, since the Minolta forms "1" to "4" are named though they are
    // not parsed.
    if (c.reading == R::None) continue;
    EXPECT_EQ(l.Start, c.start);
    EXPECT_EQ(l.OwnBase, c.base);
    EXPECT_EQ(l.ByteOrder, c.order);
  }
}

TEST(MakerNoteRulesTest, RebuildPlanByMakeAndHeader) {
  using B = TMakerNoteRebuild;
  // The plan does not simply follow the reading. Seiko and Sanyo notes can be read but are kept
  // unchanged, and headerless or type 1 Nikon notes get Intel order here, where detection leaves
  // the order unknown.
  struct Case {
    M make;
    std::string_view data;
    B rebuild;
    int64_t header;
    TTifByteOrder order;
  } cases[] = {
      {M::Canon, "\x05\0"sv, B::Directory, 0, tboUnknown},
      {M::Olympus, "OLYMP\0\x01\0"sv, B::Directory, 8, tboUnknown},
      {M::Casio, "QVC\0\0\0\0\x10"sv, B::Directory, 6, tboMotorola},
      {M::Casio, "\0\x10\0\x01\0\x03"sv, B::Directory, 0, tboMotorola},
      {M::Casio, "\0\x10"sv, B::Unchanged, 0, tboUnknown},
      {M::Fuji, "FUJIFILM\x0c\0\0\0"sv, B::Directory, 12, tboIntel},
      {M::Seiko, "SEIKO..\0"sv, B::Unchanged, 0, tboUnknown},
      {M::Sanyo, "SANYO\0\x01\0"sv, B::Unchanged, 0, tboUnknown},
      {M::Minolta, "MLY0ABCD"sv, B::Unchanged, 0, tboUnknown},
      {M::Minolta, "KCxxxxxx"sv, B::Unchanged, 0, tboUnknown},
      {M::Minolta, "+M+M+M+M"sv, B::Unchanged, 0, tboUnknown},
      {M::Minolta, "MINOLTA\0"sv, B::Unchanged, 0, tboUnknown},
      {M::Minolta, "\0\x0e\0\0\0\0\0\0"sv, B::Directory, 0, tboUnknown},
      {M::Minolta, "\0\x0e\0"sv, B::Unchanged, 0, tboUnknown},
      {M::Nikon, "Nikon\0\x02\x10\0\0"sv, B::NestedTiff, 10, tboUnknown},
      {M::Nikon, "Nikon\0\x01\0"sv, B::Directory, 8, tboIntel},
      {M::Nikon, "\0\x10\0\x01\0\x02\0"sv, B::Directory, 0, tboIntel},
      {M::Nikon, "\0\x10"sv, B::Unchanged, 0, tboUnknown},
      {M::Other, "AOC\0MM"sv, B::Unchanged, 0, tboUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.data));
    const TMakerNoteRebuildPlan p = PlanMakerNoteRebuild(c.make, c.data);
    EXPECT_EQ(p.Rebuild, c.rebuild);
    // An unchanged note is not taken apart, so its header length and byte order are not compared.
    // Data too short to judge also end here, such as two bytes from Casio or Nikon.
    if (c.rebuild == B::Unchanged) continue;
    EXPECT_EQ(p.HeaderLength, c.header);
    EXPECT_EQ(p.ByteOrder, c.order);
  }
}

TEST(MakerNoteRulesTest, TablesByMakeTypeAndExifVersion) {
  // Returns the address of the table's first row, so the checks below ask for the very same table
  // and not one with equal contents; null means that there is no table.
  auto listing = [](M make, const char* type, int version) {
    TTagTable t;
    return MakerNoteListTable(make, type, version, t) ? t.data() : nullptr;
  };
  EXPECT_EQ(listing(M::Nikon, "1", 230), NikonType1TagTable.data());
  EXPECT_EQ(listing(M::Nikon, "2", 200), NikonTagTable.data());
  EXPECT_EQ(listing(M::Nikon, "3", 200), NikonTagTable.data());
  // With no type the Exif version decides for Nikon: 210 and the unknown version -1 give the type
  // 1 table, 220 the other one. A given type wins over the version, as "1" with 230 and "2" with
  // 200 show above.
  EXPECT_EQ(listing(M::Nikon, "", 210), NikonType1TagTable.data());
  EXPECT_EQ(listing(M::Nikon, "", -1), NikonType1TagTable.data());
  EXPECT_EQ(listing(M::Nikon, "", 220), NikonTagTable.data());
  EXPECT_EQ(listing(M::Canon, "", 220), CanonTagTable.data());
  EXPECT_EQ(listing(M::Minolta, "5", 220), MinoltaTagTable.data());
  EXPECT_EQ(listing(M::Other, "", 220), nullptr);
  TTagTable t;
  // This lookup takes neither type nor version, so Nikon has a single answer here, the table used
  // for types 2 and 3.
  ASSERT_TRUE(MakerNoteTextTable(M::Nikon, t));
  EXPECT_EQ(t.data(), NikonTagTable.data());
  ASSERT_TRUE(MakerNoteTextTable(M::Sanyo, t));
  EXPECT_EQ(t.data(), SanyoTagTable.data());
  EXPECT_FALSE(MakerNoteTextTable(M::Other, t));
}
