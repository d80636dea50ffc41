#pragma once
// Sorting collections in place: by a list of property names (each object
// reduced to a text key built from the named properties' values), by a
// comparison of the caller's, or a plain integer array. Both collection sorts
// are Hoare quicksorts on the live collection: items change places only
// through Exchange, so they stay the same objects. The order among equal keys
// is not fixed.

#include <cstdint>
#include <string>
#include <vector>

#include "objectmodel/XOM.h"

namespace trovisk {

class TXOMQuickSort : public TObject {
public:
  TXOMQuickSort();

  virtual void SortIntegers(std::vector<int32_t>& Values);
  // Nothing when PropNames is empty or the collection none or empty; names
  // the first item's class does not have are skipped.
  virtual void SortByProps(TXOMClass* Collection, const std::vector<std::string>& PropNames, TSortType Direction,
                           bool CaseSensitive);
  virtual void SortCustom(TXOMClass* Collection, TSortType Direction, const TXOMCompare& Compare);

  void QuickSortIntegers(std::vector<int32_t>& Values, int L, int R);
  // Sorts items L..R by the keys of Props (entries of the item class). Each
  // item's key is built once per call: the collection is locked throughout,
  // so keys cannot change meanwhile.
  void QuickSortByKeys(TXOMClass* Collection, TOMProps* Props, int L, int R, TSortType Direction, bool CaseSensitive);
  void QuickSortCustom(TXOMClass* Collection, int L, int R, TSortType Direction, const TXOMCompare& Compare);

  // One component per property: numbers as TAB or backspace and a
  // fixed-width text (every negative number before every other, the larger
  // magnitude first), booleans shown as such "0" for true and "1" for false,
  // everything else its text; each padded with spaces to 255 bytes of UTF-8
  // and, unless CaseSensitive, upper-cased.
  std::string BuildKey(TXOMObject* Item, TOMProps* Props, bool CaseSensitive);
  // -1, 0 or 1 as Item's key compares with PivotKey byte by byte.
  int CompareKey(TXOMObject* Item, const std::string& PivotKey, TOMProps* Props, bool CaseSensitive);

  std::string Pad;  // 255 spaces
};

}  // namespace trovisk
