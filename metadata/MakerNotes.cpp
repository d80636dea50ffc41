#include "metadata/MakerNotes.h"

#include "metadata/TagTables.h"

namespace trovisk {

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool StartsWith(std::string_view Data, std::string_view Prefix) {
  return Data.size() >= Prefix.size() && Data.substr(0, Prefix.size()) == Prefix;
}

using namespace std::string_view_literals;
constexpr std::string_view kCasioHeader = "QVC\0\0\0"sv;
constexpr std::string_view kNikonType3 = "Nikon\0\x02"sv;
constexpr std::string_view kNikonType1 = "Nikon\0\x01"sv;

// The Minolta note types that carry no directory we read: "1" to "4", or
// empty for a note of the plain directory kind.
std::string MinoltaHeaderType(std::string_view Data) {
  const std::string_view head = Data.substr(0, 8);
  if (StartsWith(head, "MLY")) return "1";
  if (StartsWith(head, "KC")) return "2";
  if (StartsWith(head, "+M+M+M+M")) return "3";
  if (StartsWith(head, "MINOL")) return "4";
  return {};
}

}  // namespace

TMakerNoteMake MakerNoteMakeOf(std::string_view CameraMake) {
  std::string prefix;
  for (size_t i = 0; i < CameraMake.size() && i < 5; ++i) prefix += Upper(CameraMake[i]);
  if (prefix == "CANON") return TMakerNoteMake::Canon;
  if (prefix == "OLYMP") return TMakerNoteMake::Olympus;
  if (prefix == "CASIO") return TMakerNoteMake::Casio;
  if (prefix == "FUJIF") return TMakerNoteMake::Fuji;
  if (prefix == "SEIKO") return TMakerNoteMake::Seiko;
  if (prefix == "SANYO") return TMakerNoteMake::Sanyo;
  if (prefix == "MINOL" || prefix == "KONIC") return TMakerNoteMake::Minolta;
  if (prefix == "NIKON") return TMakerNoteMake::Nikon;
  return TMakerNoteMake::Other;
}

TMakerNoteLayout DetectMakerNote(TMakerNoteMake Make, std::string_view Data) {
  TMakerNoteLayout l;
  auto standard = [&](int64_t start, std::string type = {}, TTifByteOrder order = tboUnknown) {
    l.Reading = TMakerNoteReading::Standard;
    l.Start = start;
    l.IFDType = std::move(type);
    l.ByteOrder = order;
  };
  auto own = [&](int64_t start, int64_t base, TTifByteOrder order) {
    l.Reading = TMakerNoteReading::OwnData;
    l.Start = start;
    l.OwnBase = base;
    l.ByteOrder = order;
  };
  switch (Make) {
    case TMakerNoteMake::Canon:
      standard(0);
      break;
    case TMakerNoteMake::Olympus:
      standard(8);
      break;
    case TMakerNoteMake::Casio:
      if (Data.size() < 6) break;
      if (StartsWith(Data, kCasioHeader))
        standard(6, "2", tboMotorola);
      else
        standard(0, "1", tboMotorola);
      break;
    case TMakerNoteMake::Fuji:
      // Value offsets count from the start of the note, as the header's own
      // directory offset does.
      own(12, 0, tboIntel);
      break;
    case TMakerNoteMake::Seiko:
    case TMakerNoteMake::Sanyo:
      own(8, 0, tboUnknown);
      break;
    case TMakerNoteMake::Minolta: {
      if (Data.empty()) break;
      const std::string type = MinoltaHeaderType(Data);
      if (!type.empty())
        l.IFDType = type;
      else
        standard(0, "5");
      break;
    }
    case TMakerNoteMake::Nikon:
      if (Data.empty()) break;
      if (StartsWith(Data, kNikonType3)) {
        l.Reading = TMakerNoteReading::NestedTiff;
        l.Start = 10;
        l.IFDType = "3";
      } else if (StartsWith(Data, kNikonType1)) {
        standard(8, "1");
      } else if (Data.size() >= 7) {
        standard(0, "2");
      }
      break;
    case TMakerNoteMake::Other:
      own(0, 0, tboUnknown);
      break;
  }
  return l;
}

TMakerNoteRebuildPlan PlanMakerNoteRebuild(TMakerNoteMake Make, std::string_view Data) {
  TMakerNoteRebuildPlan p;
  auto directory = [&](int64_t header, TTifByteOrder order) {
    p.Rebuild = TMakerNoteRebuild::Directory;
    p.HeaderLength = header;
    p.ByteOrder = order;
  };
  switch (Make) {
    case TMakerNoteMake::Canon:
      directory(0, tboUnknown);
      break;
    case TMakerNoteMake::Olympus:
      directory(8, tboUnknown);
      break;
    case TMakerNoteMake::Casio:
      if (Data.size() < 6) break;
      directory(StartsWith(Data, kCasioHeader) ? 6 : 0, tboMotorola);
      break;
    case TMakerNoteMake::Fuji:
      directory(12, tboIntel);
      break;
    case TMakerNoteMake::Minolta:
      if (Data.size() < 8 || !MinoltaHeaderType(Data).empty()) break;
      directory(0, tboUnknown);
      break;
    case TMakerNoteMake::Nikon:
      if (Data.size() < 7) break;
      if (StartsWith(Data, kNikonType3)) {
        p.Rebuild = TMakerNoteRebuild::NestedTiff;
        p.HeaderLength = 10;
      } else {
        directory(StartsWith(Data, kNikonType1) ? 8 : 0, tboIntel);
      }
      break;
    case TMakerNoteMake::Seiko:
    case TMakerNoteMake::Sanyo:
    case TMakerNoteMake::Other:
      break;
  }
  return p;
}

bool MakerNoteTextTable(TMakerNoteMake Make, TTagTable& Table) {
  switch (Make) {
    case TMakerNoteMake::Nikon: Table = NikonTagTable; return true;
    case TMakerNoteMake::Canon: Table = CanonTagTable; return true;
    case TMakerNoteMake::Olympus: Table = OlympusTagTable; return true;
    case TMakerNoteMake::Casio: Table = CasioTagTable; return true;
    case TMakerNoteMake::Fuji: Table = FujiTagTable; return true;
    case TMakerNoteMake::Seiko: Table = SeikoTagTable; return true;
    case TMakerNoteMake::Sanyo: Table = SanyoTagTable; return true;
    case TMakerNoteMake::Minolta: Table = MinoltaTagTable; return true;
    case TMakerNoteMake::Other: return false;
  }
  return false;
}

bool MakerNoteListTable(TMakerNoteMake Make, std::string_view IFDType, int ExifVersion, TTagTable& Table) {
  if (Make != TMakerNoteMake::Nikon) return MakerNoteTextTable(Make, Table);
  if (IFDType == "1")
    Table = NikonType1TagTable;
  else if (IFDType == "2" || IFDType == "3")
    Table = NikonTagTable;
  else
    Table = ExifVersion <= 210 ? NikonType1TagTable : NikonTagTable;
  return true;
}

}  // namespace trovisk
