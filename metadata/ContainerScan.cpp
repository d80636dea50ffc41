/*
 * Finds metadata inside container files: Photoshop resource blocks and the PSD, PSP, RAF, MRW and
 * X3F formats. Block data, Exif and previews are reported as offsets and sizes into the source,
 * which the caller then reads; names and X3F properties are copied out as text. Lengths taken from
 * a file are compared with the bytes that are left, and a bad one gives a shortened, empty or
 * invalid result. ReadX3F goes from the header to the directory at the file's end and from there
 * to the property and preview sections.
 */
#include "metadata/ContainerScan.h"

#include <algorithm>

namespace trovisk {

// The first block with the code wins. The pointer leads into Blocks, so it lasts only as long as
// the scan and its list stay unchanged.
const TImageResourceBlock* TImageResourceScan::Find(int32_t Code) const {
  for (const auto& b : Blocks)
    if (b.Code == Code) return &b;
  return nullptr;
}

TImageResourceScan ReadImageResourceBlocks(const TByteSource& Source, int64_t Position, int64_t End) {
  TImageResourceScan scan;
  const int64_t end = End < 0 ? Source.Size() : std::min(End, Source.Size());
  int64_t pos = Position;
  scan.NextPosition = pos;
  while (pos >= 0 && pos + 4 <= end && Source.Matches(pos, "8BIM")) {
    // After the signature come a code of 2 bytes, a name length of 1 byte and the name. An empty
    // name puts the data size at pos + 8, a name of 3 letters at pos + 10.
    auto code = Source.U16BE(pos + 4);
    auto nameLength = Source.U8(pos + 6);
    if (!code || !nameLength) break;
    // The name with its length byte is padded to an even size.
    int64_t next = pos + 7 + *nameLength + ((1 + *nameLength) % 2 ? 1 : 0);
    if (next + 4 > end) {
      scan.Truncated = true;
      break;
    }
    auto size = Source.U32BE(next);
    if (!size) break;
    TImageResourceBlock block;
    block.Code = *code;
    auto name = Source.ReadClipped(pos + 7, *nameLength);
    block.Name.assign(name.begin(), name.end());
    block.DataOffset = next + 4;
    block.DataSize = *size;
    const int64_t left = end - block.DataOffset;
    // A block that claims more than is left is kept with the bytes that are there, and the scan
    // ends as truncated.
    if (block.DataSize > left) {
      block.DataSize = left;
      scan.Truncated = true;
    }
    // Blocks without data are not reported, but the scan still steps over them.
    if (block.DataSize > 0) scan.Blocks.push_back(block);
    if (scan.Truncated) {
      pos = end;
      break;
    }
    // Data is padded to an even size as well: 5 bytes take up 6.
    pos = block.DataOffset + *size + (*size % 2);
    scan.NextPosition = std::min(pos, end);
  }
  // The padding of the last block may point one byte past the end, so the position is held within
  // it. After an unreadable header it is the start of that block.
  scan.NextPosition = std::min(std::max(pos, Position), end);
  return scan;
}

TPsdLayout ReadPsdLayout(const TByteSource& Source) {
  TPsdLayout layout;
  if (!Source.Matches(0, "8BPS")) return layout;
  auto modeLength = Source.U32BE(26);
  if (!modeLength) return layout;
  // The colour mode data begins at 30, behind its length at 26. With 768 bytes of it, the resource
  // length is at 798 and the resources begin at 802.
  const int64_t sectionAt = 30 + static_cast<int64_t>(*modeLength);
  auto sectionLength = Source.U32BE(sectionAt);
  if (!sectionLength) return layout;
  layout.Valid = true;
  layout.ResourcesOffset = sectionAt + 4;
  layout.ResourcesEnd = layout.ResourcesOffset + std::min<int64_t>(*sectionLength, Source.BytesLeft(sectionAt + 4));
  return layout;
}

TPspExifLayout FindPspExif(const TByteSource& Source) {
  TPspExifLayout layout;
  // The search looks through the first window of 10240 bytes whatever its limit.
  const int64_t hit = Source.Find("Exif", 0, 10240);
  if (hit < 0) return layout;
  layout.Found = true;
  // Two bytes stand between "Exif" and the TIFF header, so a hit at 100 gives 106.
  layout.TiffOffset = hit + 6;
  layout.ValueWindowStart = 8;
  layout.ValueWindowSize = std::min<int64_t>(10000, Source.BytesLeft(8));
  return layout;
}

// FF D8 opens a JPEG. The search begins at offset 2, so a marker at the very start of the source
// is not reported.
int64_t FindRafJpeg(const TByteSource& Source) { return Source.Find("\xFF\xD8", 2); }

// "MM" is the mark of a big-endian TIFF header; both letters must lie in the first 1024 bytes.
int64_t FindMrwTiff(const TByteSource& Source) { return Source.Find("MM", 0, 1024); }

std::string NarrowText(const std::string& Text, int Step) {
  if (Step <= 1) return Text;
  std::string narrow;
  narrow.reserve(Text.size() / static_cast<size_t>(Step) + 1);
  // Step 2 keeps the low bytes of little-endian UTF-16, so "A", NUL, "B", NUL gives "AB". A
  // character above 255 loses its high byte.
  for (size_t i = 0; i < Text.size(); i += static_cast<size_t>(Step)) narrow.push_back(Text[i]);
  return narrow;
}

std::vector<TX3FSection> ReadX3FDirectory(const TByteSource& Source, int64_t Offset) {
  std::vector<TX3FSection> sections;
  if (!Source.Matches(Offset, "SECd")) return sections;
  auto count = Source.U32LE(Offset + 8);
  if (!count) return sections;
  // Never more entries than the bytes left can hold.
  const int64_t fit = Source.BytesLeft(Offset + 12) / 12;
  // A count of 1000 with 100 bytes left gives 8 entries. The reads in the loop are dereferenced
  // without a test and rely on this bound.
  const int64_t n = std::min<int64_t>(*count, fit);
  for (int64_t i = 0; i < n; ++i) {
    const int64_t at = Offset + 12 + i * 12;
    TX3FSection s;
    s.Offset = *Source.U32LE(at);
    s.Length = *Source.U32LE(at + 4);
    auto type = Source.ReadClipped(at + 8, 4);
    s.Type.assign(type.begin(), type.end());
    sections.push_back(s);
  }
  return sections;
}

namespace {

// The 8-bit text of Chars UTF-16 characters at Position, cut to the source.
std::string ReadUtf16Narrow(const TByteSource& Source, int64_t Position, int64_t Bytes) {
  if (Bytes <= 0) return {};
  auto raw = Source.ReadClipped(Position, Bytes);
  return NarrowText(std::string(raw.begin(), raw.end()), 2);
}

void SetProperty(std::vector<std::pair<std::string, std::string>>& list, std::string name, std::string value) {
  // A repeated name replaces the earlier value but keeps its place in the list.
  for (auto& p : list)
    if (p.first == name) {
      p.second = std::move(value);
      return;
    }
  list.emplace_back(std::move(name), std::move(value));
}

// Names and values end with one NUL character; the last value keeps it.
std::string StripNuls(std::string text) {
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

}  // namespace

void ReadX3FProperties(const TByteSource& Source, int64_t Offset,
                       std::vector<std::pair<std::string, std::string>>& Properties) {
  if (!Source.Matches(Offset, "SECp")) return;
  auto count = Source.U32LE(Offset + 8);
  auto chars = Source.U32LE(Offset + 20);
  if (!count || !chars || *chars == 0) return;
  const int64_t pairsAt = Offset + 24;
  // Both the pairs and the character data must fit in what is left.
  const int64_t left = Source.BytesLeft(pairsAt);
  // The count is widened to 64 bits before the multiplication, so a huge one cannot wrap round and
  // pass the test.
  if (static_cast<int64_t>(*count) * 8 > left) return;
  const int64_t charsAt = pairsAt + static_cast<int64_t>(*count) * 8;
  const int64_t charBytes = static_cast<int64_t>(*chars) * 2;
  if (charBytes > Source.BytesLeft(charsAt)) return;
  const int64_t n = *count;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t nameOffset = *Source.U32LE(pairsAt + i * 8);
    const int64_t valueOffset = *Source.U32LE(pairsAt + i * 8 + 4);
    // A value ends where the next name begins. The last pair has no next name, marked by -1, and
    // its value runs to the end of the character data.
    const int64_t nextName = i + 1 < n ? static_cast<int64_t>(*Source.U32LE(pairsAt + (i + 1) * 8)) : -1;
    if (nameOffset > *chars || valueOffset > *chars || valueOffset < nameOffset) continue;
    // Offsets count characters of 2 bytes, and the closing NUL is left off: a name at 0 with its
    // value at 5 has 2 * 5 - 2 = 8 bytes, which is 4 letters.
    const int64_t nameBytes = 2 * (valueOffset - nameOffset) - 2;
    const int64_t valueBytes =
        nextName >= 0 ? (nextName >= valueOffset && nextName <= *chars ? 2 * (nextName - valueOffset) - 2 : -1)
                      : 2 * (static_cast<int64_t>(*chars) - valueOffset);
    // A next name that lies before this value or outside the character data leaves the value
    // without an end, so the pair is skipped.
    if (valueBytes < 0) continue;
    std::string name = StripNuls(ReadUtf16Narrow(Source, charsAt + 2 * nameOffset, nameBytes));
    std::string value = StripNuls(ReadUtf16Narrow(Source, charsAt + 2 * valueOffset, valueBytes));
    SetProperty(Properties, std::move(name), std::move(value));
  }
}

bool ReadX3FPreview(const TByteSource& Source, int64_t Offset, int64_t Length, TX3FPreview& Preview) {
  auto type = Source.U32LE(Offset + 12);
  if (!type || *type != 18) return false;
  auto columns = Source.U32LE(Offset + 16);
  auto rows = Source.U32LE(Offset + 20);
  // The field at 24 is read only to make sure that the header of 28 bytes is complete.
  if (!columns || !rows || !Source.U32LE(Offset + 24)) return false;
  const int64_t dataAt = Offset + 28;
  // A section length below 28 makes the size negative and is refused; Preview is filled in only
  // after that test.
  const int64_t size = std::min(Length - 28, Source.BytesLeft(dataAt));
  if (size <= 0) return false;
  Preview.Offset = dataAt;
  Preview.Size = size;
  Preview.Columns = *columns;
  Preview.Rows = *rows;
  return true;
}

TX3FInfo ReadX3F(const TByteSource& Source) {
  TX3FInfo info;
  if (!Source.Matches(0, "FOVb")) return info;
  info.Valid = true;
  info.VersionMajor = Source.U16LE(4).value_or(0);
  info.VersionMinor = Source.U16LE(6).value_or(0);
  if (auto w = Source.U32LE(28), h = Source.U32LE(32); w && h) {
    info.HasSize = true;
    info.Width = *w;
    info.Height = *h;
  }
  if (auto r = Source.U32LE(36)) {
    info.HasRotation = true;
    info.Rotation = *r;
  }
  // The small tolerance keeps a version of 2.1 from failing through rounding. Older files return
  // with their header fields and no sections.
  if (info.Version() < 2.1 - 1e-9) return info;
  if (Source.Size() < 4) return info;
  // The last four bytes of the file hold the offset of the directory. If it leads nowhere, the
  // section list stays empty and the header fields still count.
  auto directory = Source.U32LE(Source.Size() - 4);
  if (!directory) return info;
  info.Sections = ReadX3FDirectory(Source, *directory);
  for (const auto& s : info.Sections) {
    if (s.Type == "PROP") {
      ReadX3FProperties(Source, s.Offset, info.Properties);
    } else if (s.Type == "IMAG" || s.Type == "IMA2") {
      TX3FPreview preview;
      if (ReadX3FPreview(Source, s.Offset, s.Length, preview)) info.Previews.push_back(preview);
    }
  }
  return info;
}

}  // namespace trovisk
