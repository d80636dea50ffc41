/*
 * Sorts the items of a collection in place, by named properties or by a caller's comparison, and
 * also sorts plain integer vectors. Every route ends in one shared partition routine that sees the
 * data only through pivot, compare and swap callbacks. The property route turns each item into one
 * text key, compares keys byte by byte and moves item and key together. Items that compare equal
 * may change their relative order.
 */
#include "objectmodel/XOMSort.h"

#include <QString>

#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#include "foundation/FormatSettings.h"

namespace trovisk {

namespace {

constexpr size_t kKeyWidth = 255;

// The collection's lock for the whole sort.
class CollectionLocker {
public:
  // Released by the destructor, so an exception thrown by a comparison or a property read cannot
  // leave the collection locked. A sort takes the lock in the public method and again in the inner
  // one, so Lock must allow nesting within a thread.
  explicit CollectionLocker(TXOMClass* c) : c_(c) { c_->Lock(); }
  ~CollectionLocker() { c_->Unlock(); }
  CollectionLocker(const CollectionLocker&) = delete;
  CollectionLocker& operator=(const CollectionLocker&) = delete;

private:
  TXOMClass* c_;
};

// Hoare's partition over L..R. Cmp(k, pivot) compares item k with the pivot
// taken when a pass starts; Swap exchanges two positions. Both scans stay
// within L..R, and a part is sorted further only when it is smaller than the
// range it came from, so a comparison that contradicts itself can neither
// run off the range nor loop; the smaller part recurses, the larger one loops.
template <class PivotOf, class Cmp, class Swap>
void HoareSort(int L, int R, bool Descending, PivotOf pivotOf, Cmp cmp, Swap swap) {
  while (L < R) {
    // The pivot is held by value: a swap may move the element it came from while both scans still
    // compare against it. Ascending 3,1,2 takes pivot 1 and swaps positions 0 and 1, giving 1,3,2
    // with i=1 and j=0; the next pass sorts 1..2.
    auto pivot = pivotOf(L + (R - L) / 2);
    int i = L, j = R;
    do {
      if (!Descending) {
        while (i <= R && cmp(i, pivot) < 0) ++i;
        while (j >= L && cmp(j, pivot) > 0) --j;
      } else {
        while (i <= R && cmp(i, pivot) > 0) ++i;
        while (j >= L && cmp(j, pivot) < 0) --j;
      }
      // When the scans meet on one element no swap is needed, but both indexes must still step
      // past it or the loop would not end.
      if (j >= i) {
        if (i != j) swap(i, j);
        ++i;
        --j;
      }
    } while (j >= i);
    bool left = j > L && j < R;
    bool right = i < R && i > L;
    if (left && right) {
      // The recursed part holds at most half of the range, which keeps the stack depth near log2
      // of the item count.
      if (j - L < R - i) {
        HoareSort(L, j, Descending, pivotOf, cmp, swap);
        L = i;
      } else {
        HoareSort(i, R, Descending, pivotOf, cmp, swap);
        R = j;
      }
    } else if (left) {
      R = j;
    } else if (right) {
      L = i;
    } else {
      break;
    }
  }
}

// Bytes compare as unsigned values, and when one text is the start of the other, the shorter one
// comes first.
int CompareBytes(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// The number in the two-section format "TAB 000000000.000000000" for values
// from 0 on and "BS 000000000.000000000" (without its sign) for the negative
// ones, after mapping x < 0 to -999999999 - x.
std::string NumberComponent(double x) {
  // Larger negatives need smaller digits: -5 becomes 999999994 and -1 becomes 999999998, so -5
  // sorts first. The lead byte then puts negatives ahead of the rest, since backspace (8) is below
  // tab (9).
  double v = x >= 0 ? x : -999999999.0 - x;
  char lead = v >= 0 ? '\t' : '\b';
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::fixed, 9);
  std::string digits = r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0.000000000");
  size_t dot = digits.find('.');
  std::string whole = digits.substr(0, dot);
  std::string fraction = dot == std::string::npos ? std::string() : digits.substr(dot + 1);
  if (whole.size() < 9) whole.insert(0, 9 - whole.size(), '0');
  std::string out(1, lead);
  out += whole;
  if (dot != std::string::npos) {
    out += FormatSettings().DecimalSeparator;
    out += fraction;
  }
  return out;
}

std::string UpperText(std::string s) {
  bool ascii = true;
  for (char& c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    else if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // Plain ASCII is finished here and skips the Qt conversion; a single byte from 0x80 up sends the
  // whole text through it.
  if (ascii) return s;
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toUpper().toStdString();
}

bool IsTrue(const Variant& v) {
  if (v.IsBoolean()) return v.AsBoolean();
  return SameText(v.AsString(), "True");
}

}  // namespace

TXOMQuickSort::TXOMQuickSort() : Pad(kKeyWidth, ' ') {}

void TXOMQuickSort::SortIntegers(std::vector<int32_t>& Values) {
  if (Values.empty()) return;
  QuickSortIntegers(Values, 0, static_cast<int>(Values.size()) - 1);
}

void TXOMQuickSort::QuickSortIntegers(std::vector<int32_t>& Values, int L, int R) {
  if (L < 0 || R >= static_cast<int>(Values.size())) return;
  auto at = [&](int k) -> int32_t& { return Values[static_cast<size_t>(k)]; };
  HoareSort(
      L, R, false, [&](int k) { return at(k); },
      [&](int k, int32_t pivot) { return at(k) < pivot ? -1 : (pivot < at(k) ? 1 : 0); },
      [&](int a, int b) { std::swap(at(a), at(b)); });
}

// Names are resolved on the first item only and the result serves for all items. Names that don't
// resolve are skipped, and if none is left the order stays as it was. The order of PropNames sets
// their weight, the first counting most.
void TXOMQuickSort::SortByProps(TXOMClass* Collection, const std::vector<std::string>& PropNames,
                                TSortType Direction, bool CaseSensitive) {
  if (PropNames.empty() || !Collection || Collection->Count() == 0) return;
  TOwned<TOMProps> props = Make<TOMProps>("tempprops");
  TXOMObject* first = Collection->GetItem(0);
  for (const std::string& name : PropNames) {
    TOMProp* p = first->FindEngineProp(name);
    // entries that exist only by name have no value to sort by
    if (!p || (p->TypeKind == tkUnknown && !IsPublishedProp(*first, p->PropName))) continue;
    p->CopyTo(props.get());
  }
  if (props->Count() == 0) return;
  CollectionLocker lock(Collection);
  QuickSortByKeys(Collection, props.get(), 0, Collection->Count() - 1, Direction, CaseSensitive);
}

void TXOMQuickSort::SortCustom(TXOMClass* Collection, TSortType Direction, const TXOMCompare& Compare) {
  if (!Collection || Collection->Count() == 0) return;
  CollectionLocker lock(Collection);
  QuickSortCustom(Collection, 0, Collection->Count() - 1, Direction, Compare);
}

std::string TXOMQuickSort::BuildKey(TXOMObject* Item, TOMProps* Props, bool CaseSensitive) {
  std::string key;
  for (int n = 0; n < Props->Count(); ++n) {
    TOMProp* p = Props->GetItem(n);
    std::string part;
    bool done = false;
    if (p->TypeKind == tkInteger || p->TypeKind == tkFloat || p->TypeKind == tkInt64) {
      Variant v = p->GetDisplayValue(Item);
      try {
        // An empty or null value sorts as zero.
        part = NumberComponent(v.IsEmptyOrNull() ? 0.0 : v.AsDouble());
        done = true;
      } catch (const EVariantError&) {
        // a substitute text shown for the number: sorted as text
      }
    } else if (p->TypeKind == tkEnumeration && p->DisplayKind == dkBoolean) {
      // True gets the smaller character, so it comes before false in ascending order.
      part.assign(1, IsTrue(p->GetDisplayValue(Item)) ? '0' : '1');
      done = true;
    }
    if (!done) part = p->GetText(Item);
    // upper-cased before padding, so every component keeps its 255 bytes
    if (!CaseSensitive) part = UpperText(std::move(part));
    // Padding stops a later property from deciding too early. With parts "AB","Z" and "ABC","A",
    // the bare keys ABZ and ABCA would put ABC first; padded, the space after AB sorts below C.
    if (part.size() < kKeyWidth) part.resize(kKeyWidth, ' ');
    key += part;
  }
  return key;
}

// PivotKey must have been built with the same Props and CaseSensitive, or the components don't
// line up.
int TXOMQuickSort::CompareKey(TXOMObject* Item, const std::string& PivotKey, TOMProps* Props, bool CaseSensitive) {
  return CompareBytes(BuildKey(Item, Props, CaseSensitive), PivotKey);
}

void TXOMQuickSort::QuickSortByKeys(TXOMClass* Collection, TOMProps* Props, int L, int R, TSortType Direction,
                                    bool CaseSensitive) {
  if (!Collection || !Props || L < 0 || R >= Collection->Count() || L >= R) return;
  CollectionLocker lock(Collection);
  // Keys are built once per item, before any move, rather than on each comparison; keys[0] belongs
  // to position L.
  std::vector<std::string> keys;
  keys.reserve(static_cast<size_t>(R - L + 1));
  for (int k = L; k <= R; ++k) keys.push_back(BuildKey(Collection->GetItem(k), Props, CaseSensitive));
  auto key = [&](int k) -> std::string& { return keys[static_cast<size_t>(k - L)]; };
  HoareSort(
      L, R, Direction == stDescending, [&](int k) { return key(k); },
      [&](int k, const std::string& pivot) { return CompareBytes(key(k), pivot); },
      [&](int a, int b) {
        // Both swaps belong together: the scans read only the keys, so a key left behind would
        // stand for the wrong item.
        Collection->Exchange(a, b);
        std::swap(key(a), key(b));
      });
}

// Without a comparison the order stays unchanged. Compare runs while the lock is held and gets the
// live items, so it must not add, remove or reorder them.
void TXOMQuickSort::QuickSortCustom(TXOMClass* Collection, int L, int R, TSortType Direction,
                                    const TXOMCompare& Compare) {
  if (!Compare || !Collection || L < 0 || R >= Collection->Count() || L >= R) return;
  CollectionLocker lock(Collection);
  HoareSort(
      L, R, Direction == stDescending, [&](int k) { return Collection->GetItem(k); },
      [&](int k, TXOMObject* pivot) { return Compare(Collection->GetItem(k), pivot); },
      [&](int a, int b) { Collection->Exchange(a, b); });
}

}  // namespace trovisk
