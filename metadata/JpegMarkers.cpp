/*
 * Reads the segments in front of a JPEG's image data into an owned list, classifies them and puts
 * them in writing order. ReadJpgMarkers clears the list, checks for SOI and hands over to
 * ReadFromStream, which appends one marker per segment and records where and how reading ended.
 * Lookups by kind go through the table of codes and identifiers below. Markers point back to their
 * list because their rank depends on their neighbours, so ranks must be taken while the list is
 * intact.
 */
#include "metadata/JpegMarkers.h"

#include <cstring>
#include <map>

namespace trovisk {

namespace {

struct TKindRow {
  int32_t Code;
  std::string_view Identifier;
};

using namespace std::string_view_literals;

// Indexed by TJpgMarkerKind, so the rows must keep the order of that enum. The sv suffix keeps the
// NULs inside the literals; built from a plain char pointer, "Exif\0\0" would shrink to four
// characters.
const TKindRow kKinds[] = {
    {0xFFE0, "JFIF\0"sv},
    {0xFFE0, "JFXX\0"sv},
    {0xFFE1, "Exif\0\0"sv},
    {0xFFE1, "http://ns.adobe.com/xap/1.0/\0"sv},
    {0xFFE2, "ICC_PROFILE\0"sv},
    {0xFFE3, "META\0\0"sv},
    {0xFFEC, ""sv},
    {0xFFEC, "Ducky\0"sv},
    {0xFFED, "Photoshop 3.0\0"sv},
    {0xFFEE, ""sv},
    {0xFFFE, ""sv},
};
constexpr int kKindCount = static_cast<int>(sizeof kKinds / sizeof kKinds[0]);

// An empty identifier or payload matches nothing, so a lookup for jmkApp12 or jmkApp14 finds no
// segment. A payload cut short still matches on what it has: "Exi" counts as Exif.
bool PayloadBeginsWith(const TJpgMarker& m, std::string_view id) {
  if (id.empty() || m.Data.empty()) return false;
  // As many bytes as the payload holds, up to the identifier's length.
  const size_t n = std::min(id.size(), m.Data.size());
  return std::memcmp(m.Data.data(), id.data(), n) == 0;
}

bool IsKind(const TJpgMarker& m, int Kind) {
  if (Kind < 0 || Kind >= kKindCount || m.AppCode != kKinds[Kind].Code) return false;
  if (Kind == jmkComment) return true;
  return PayloadBeginsWith(m, kKinds[Kind].Identifier);
}

// Markers that stand alone, without a length field.
bool IsStandalone(int32_t code) { return code == 0xFF01 || (code >= 0xFFD0 && code <= 0xFFD8); }

}  // namespace

void GetMarkerIdentifier(int Kind, std::string& Identifier) {
  Identifier.clear();
  if (Kind >= 0 && Kind < kKindCount) Identifier.assign(kKinds[Kind].Identifier);
}

int32_t GetMarkerCode(int Kind) { return Kind >= 0 && Kind < kKindCount ? kKinds[Kind].Code : 0; }

int32_t TJpgMarker::MarkerAppOrder() const {
  switch (AppCode) {
    case 0xFFFE:
      return -1;
    case 0xFFE0:
      // Only the first JFIF segment of the list gets rank 0; a second one ranks with the other
      // APP0 segments. Exif below works the same way, with APP13 (12) falling between the first
      // Exif (10) and the other APP1 segments (15).
      if (owner_) return owner_->FindMarker(jmkJFIF) == this ? 0 : 1;
      return IsKind(*this, jmkJFIF) ? 0 : 1;
    case 0xFFE1:
      if (owner_) return owner_->FindMarker(jmkExif) == this ? 10 : 15;
      return IsKind(*this, jmkExif) ? 10 : 15;
    case 0xFFED:
      return 12;
    case 0xFFE2:
      return 20;
    case 0xFFE3:
      return 30;
    case 0xFFEC:
      return 121;
    case 0xFFEE:
      return 140;
    default:
      // Adding the list index keeps tables, frame header and scan header in their order: at
      // indexes 4 and 5 they rank 10004 and 10005.
      return 10000 + (owner_ ? owner_->IndexOf(this) : 0);
  }
}

bool TravelsWithPicture(const TJpgMarker& Marker) {
  if (Marker.AppCode < 0xFFE0 || Marker.AppCode > 0xFFEF) return false;
  for (int kind : {jmkExif, jmkXMP, jmkICCProfile, jmkPhotoshop})
    if (IsKind(Marker, kind)) return false;
  // Unlike IsKind, this needs the whole identifier, so a payload shorter than it is not
  // recognised.
  auto begins = [&](std::string_view id) {
    return Marker.Data.size() >= id.size() && std::memcmp(Marker.Data.data(), id.data(), id.size()) == 0;
  };
  switch (Marker.AppCode) {
    case 0xFFE0:
      return !(begins("JFIF\0"sv) || begins("JFXX\0"sv) || begins("AVI1"sv));
    case 0xFFE2:
      return !(begins("FPXR\0"sv) || begins("MPF\0"sv));
    case 0xFFE6:
      return !begins("NITF\0"sv);
    case 0xFFE8:
      return !begins("SPIFF\0"sv);
    case 0xFFEB:
    case 0xFFEF:
      return false;
    case 0xFFEE:
      return !begins("Adobe"sv);
    default:
      return true;
  }
}

int TJpgMarkers::IndexOf(const TJpgMarker* Marker) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == Marker) return static_cast<int>(i);
  return -1;
}

TJpgMarker* TJpgMarkers::Add() {
  items_.push_back(std::make_unique<TJpgMarker>());
  items_.back()->owner_ = this;
  return items_.back().get();
}

TJpgMarker* TJpgMarkers::Insert(int Index) {
  const int at = std::clamp(Index, 0, Count());
  auto it = items_.insert(items_.begin() + at, std::make_unique<TJpgMarker>());
  (*it)->owner_ = this;
  return it->get();
}

// Frees the marker, so pointers to it handed out earlier become invalid. An index outside the list
// is ignored.
void TJpgMarkers::Delete(int Index) {
  if (Index < 0 || Index >= Count()) return;
  items_.erase(items_.begin() + Index);
}

void TJpgMarkers::Clear() {
  items_.clear();
  malformed_ = false;
  endPosition_ = 0;
}

TJpgMarker* TJpgMarkers::FindMarker(int Kind) const {
  for (const auto& m : items_)
    if (IsKind(*m, Kind)) return m.get();
  return nullptr;
}

std::vector<TJpgMarker*> TJpgMarkers::FindMarkers(int Kind) const {
  std::vector<TJpgMarker*> found;
  for (const auto& m : items_)
    if (IsKind(*m, Kind)) found.push_back(m.get());
  return found;
}

void TJpgMarkers::DeleteMarkers(int Kind) {
  while (TJpgMarker* m = FindMarker(Kind)) Delete(IndexOf(m));
}

// Appends to what the list already holds; only the malformed flag and the end position start
// afresh.
int TJpgMarkers::ReadFromStream(const TByteSource& Source, int64_t Position) {
  int added = 0;
  int64_t pos = Position;
  malformed_ = false;
  for (;;) {
    auto b0 = Source.U8(pos), b1 = Source.U8(pos + 1);
    if (!b0 || !b1 || *b0 != 0xFF) break;
    if (*b1 == 0xFF) {  // a fill byte in front of a marker
      ++pos;
      continue;
    }
    const int32_t code = 0xFF00 | *b1;
    if (code == kJpgEOI) break;
    if (IsStandalone(code)) {
      // Nothing of this kind may stand in front of the scan: the header is
      // not what it seems.
      malformed_ = true;
      break;
    }
    auto length = Source.U16BE(pos + 2);
    if (!length || *length < 2) {
      malformed_ = true;
      break;
    }
    TJpgMarker* m = Add();
    m->AppCode = code;
    m->FileOffset = pos;
    m->Data = Source.ReadClipped(pos + 4, *length - 2);
    ++added;
    // The clipped payload stays in the list, but no further marker can follow, so the end position
    // becomes the end of the source.
    if (!Source.Holds(pos + 2, *length)) {
      malformed_ = true;
      pos = Source.Size();
      break;
    }
    // The length counts its own two bytes but not the marker: at position 2 with length 16, the
    // payload is the 14 bytes from 6 and the next marker stands at 20.
    pos += 2 + *length;
    if (code == kJpgSOS) break;
  }
  endPosition_ = pos;
  return added;
}

void TJpgMarkers::GetImageSize(std::string& Text) const {
  Text.clear();
  for (const auto& m : items_) {
    if (m->AppCode != kJpgSOF0) continue;
    if (m->Data.size() >= 5) {
      // Byte 0 is the sample precision, then height comes before width: 01 E0 02 80 gives 480 and
      // 640, written as "640x480".
      const int height = m->Data[1] << 8 | m->Data[2];
      const int width = m->Data[3] << 8 | m->Data[4];
      if (height + width >= 1) Text = std::to_string(width) + "x" + std::to_string(height);
    }
    return;
  }
}

std::vector<uint8_t> TJpgMarkers::GetICCProfile() const {
  // Payload: identifier (12 bytes), sequence number, chunk count, profile bytes.
  std::map<int, const TJpgMarker*> chunks;
  for (const TJpgMarker* m : FindMarkers(jmkICCProfile)) {
    if (m->Data.size() < 14) continue;
    // The map orders chunks by sequence number, and emplace leaves an existing entry alone, so the
    // first chunk of a repeated number wins.
    chunks.emplace(m->Data[12], m);
  }
  std::vector<uint8_t> profile;
  for (const auto& [seq, m] : chunks) profile.insert(profile.end(), m->Data.begin() + 14, m->Data.end());
  return profile;
}

void TJpgMarkers::SortByRank() {
  std::vector<std::pair<int32_t, size_t>> ranks;
  ranks.reserve(items_.size());
  // All ranks are computed before any pointer is moved: MarkerAppOrder searches items_ through the
  // owner and would meet null entries halfway through the move.
  for (size_t i = 0; i < items_.size(); ++i) ranks.emplace_back(items_[i]->MarkerAppOrder(), i);
  std::stable_sort(ranks.begin(), ranks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::unique_ptr<TJpgMarker>> sorted;
  sorted.reserve(items_.size());
  for (const auto& r : ranks) sorted.push_back(std::move(items_[r.second]));
  items_ = std::move(sorted);
}

bool ReadJpgMarkers(const TByteSource& Source, int64_t Position, TJpgMarkers& Markers) {
  Markers.Clear();
  if (Source.U16BE(Position) != kJpgSOI) return false;
  // Skips the SOI itself, which ReadFromStream would take for a misplaced standalone marker and
  // report as malformed.
  Markers.ReadFromStream(Source, Position + 2);
  return true;
}

}  // namespace trovisk
