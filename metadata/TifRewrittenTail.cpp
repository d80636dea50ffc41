/*
 * Finds where the run of directories, values and previews that reaches the end of a
 * TIFF-structured block begins, or gives -1 when there is no such clean tail. A walk from the
 * first directory through its chain and subdirectories sorts the byte ranges it meets into two
 * lists, rewritten and kept. The rewritten ranges are then sorted and merged, and the last run
 * counts if it holds the first directory and no kept range reaches into it. A structure that
 * cannot be followed ends the walk with -1.
 */
#include "metadata/TifRewrittenTail.h"

#include <algorithm>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace trovisk {

namespace {

using TRange = std::pair<int64_t, int64_t>;  // [first, end)

// An unknown type gives 0, so its entry counts as having no bytes: no range is recorded for it and
// Component refuses it.
int UnitSize(uint32_t Type) {
  switch (Type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
  }
}

// Good for one Start call, since visited_ and the range lists fill up during the walk and are not
// cleared.
class TTailWalk {
public:
  TTailWalk(std::span<const uint8_t> File, TTifByteOrder Order) : file_(File), motorola_(Order == tboMotorola) {}

  int64_t Start() {
    const std::optional<uint32_t> ifd0 = Number(4, 4);
    if (!ifd0 || !Chain(*ifd0)) return -1;
    std::sort(rewritten_.begin(), rewritten_.end());
    // The run of rewritten structures that reaches the end of the file.
    int64_t first = -1, end = -1;
    for (const TRange& r : rewritten_) {
      // A gap of one byte does not break a run: after a range ending at 200, one starting at 201
      // joins it and one starting at 202 begins a new run.
      if (first < 0 || r.first > end + 1) first = r.first;
      end = std::max(end, r.second);
    }
    const auto size = static_cast<int64_t>(file_.size());
    if (first < 8 || end < size || *ifd0 < first) return -1;
    // A kept range may end exactly at first, but one ending later would lie at least partly in the
    // tail.
    for (const TRange& r : kept_)
      if (r.second > first) return -1;
    return first;
  }

private:
  std::optional<uint32_t> Number(int64_t At, int Bytes) const {
    if (At < 0 || At + Bytes > static_cast<int64_t>(file_.size())) return std::nullopt;
    uint32_t v = 0;
    for (int k = 0; k < Bytes; ++k) {
      // The most significant byte is taken first in either order; Intel bytes 34 12 are read from
      // the back and give 0x1234.
      const uint32_t b = file_[static_cast<size_t>(At + (motorola_ ? k : Bytes - 1 - k))];
      v = v << 8 | b;
    }
    return v;
  }

  bool Inside(int64_t At, int64_t Count) const {
    return At >= 0 && Count >= 0 && At <= static_cast<int64_t>(file_.size()) - Count;
  }

  struct TEntry {
    uint32_t Tag = 0, Type = 0, Count = 0;
    int64_t Field = 0;   // where the value or its offset stands
    int64_t Value = 0;   // where the value is
    int64_t Bytes = 0;
  };

  // The Index-th component of an entry of shorts or longs.
  std::optional<uint32_t> Component(const TEntry& E, uint32_t Index) const {
    const int unit = UnitSize(E.Type);
    if ((unit != 2 && unit != 4) || Index >= E.Count) return std::nullopt;
    return Number(E.Value + int64_t{unit} * Index, unit);
  }

  bool Chain(uint32_t Offset) {
    for (int64_t at = Offset; at != 0;) {
      const std::optional<int64_t> next = Directory(at, 0);
      if (!next) return false;
      at = *next;
    }
    return true;
  }

  // Reads the directory at At; its next-directory pointer, or none when the
  // structure cannot be followed.
  std::optional<int64_t> Directory(int64_t At, int Depth) {
    // Directories of the chain and of every depth share visited_, so a loop, or a directory
    // reached twice, fails the whole walk instead of repeating.
    if (Depth > 8 || !visited_.insert(At).second || visited_.size() > 4096) return std::nullopt;
    const std::optional<uint32_t> count = Number(At, 2);
    // Three entries need 2 + 36 + 4 = 42 bytes. Once this holds, the Number calls on the entry
    // fields and the next pointer have a value to dereference.
    if (!count || !Inside(At, 2 + 12 * int64_t{*count} + 4)) return std::nullopt;
    rewritten_.push_back({At, At + 2 + 12 * int64_t{*count} + 4});
    std::vector<TEntry> entries;
    for (uint32_t i = 0; i < *count; ++i) {
      const int64_t e = At + 2 + 12 * int64_t{i};
      TEntry entry;
      entry.Tag = *Number(e, 2);
      entry.Type = *Number(e + 2, 2);
      entry.Count = *Number(e + 4, 4);
      entry.Field = e + 8;
      entry.Bytes = int64_t{UnitSize(entry.Type)} * entry.Count;
      entry.Value = entry.Field;
      // Up to 4 bytes the value stands in the field itself, already covered by the directory's
      // range.
      if (entry.Bytes > 4) {
        entry.Value = *Number(entry.Field, 4);
        if (!Inside(entry.Value, entry.Bytes)) return std::nullopt;
        // The maker note stays where it is; everything else is written anew.
        (entry.Tag == 37500 ? kept_ : rewritten_).push_back({entry.Value, entry.Value + entry.Bytes});
      }
      entries.push_back(entry);
    }
    auto find = [&](uint32_t Tag) -> const TEntry* {
      for (const TEntry& e : entries)
        if (e.Tag == Tag) return &e;
      return nullptr;
    };
    // Image data: strips and tiles stay in place, previews are written anew.
    for (auto [offsets, counts, kept] : {std::tuple{273u, 279u, true}, std::tuple{324u, 325u, true},
                                         std::tuple{513u, 514u, false}}) {
      const TEntry* o = find(offsets);
      const TEntry* c = find(counts);
      if (!o || !c) continue;
      for (uint32_t i = 0; i < o->Count && i < c->Count; ++i) {
        const std::optional<uint32_t> from = Component(*o, i), size = Component(*c, i);
        if (!from || !size || !Inside(*from, *size)) return std::nullopt;
        if (*size > 0) (kept ? kept_ : rewritten_).push_back({*from, int64_t{*from} + *size});
      }
    }
    for (uint32_t tag : {34665u, 34853u, 40965u, 330u})
      if (const TEntry* e = find(tag))
        for (uint32_t i = 0; i < e->Count; ++i) {
          const std::optional<uint32_t> sub = Component(*e, i);
          if (!sub || !Directory(*sub, Depth + 1)) return std::nullopt;
        }
    const std::optional<uint32_t> next = Number(At + 2 + 12 * int64_t{*count}, 4);
    // A subdirectory's next pointer is not followed; only the main chain goes on.
    return Depth == 0 ? int64_t{*next} : 0;
  }

  std::span<const uint8_t> file_;
  bool motorola_;
  std::set<int64_t> visited_;
  std::vector<TRange> rewritten_, kept_;
};

}  // namespace

int64_t RewrittenTailStart(std::span<const uint8_t> File, TTifByteOrder Order) {
  if (File.size() < 8) return -1;
  return TTailWalk(File, Order).Start();
}

}  // namespace trovisk
