#pragma once
// The IPTC tag objects of the domain model: one IIM dataset of record 2 by
// number and name, with a value and the description shown for it.

#include <cstdint>
#include <string>

#include "model/uWallSched.h"

namespace trovisk {

class TIPTCTag : public TZTIObject {
  TROVISK_CLASS(TIPTCTag, TZTIObject)
public:
  int32_t IPTCTagNumber = 0;
  std::string IPTCTagName;
  std::string IPTCTagValue;
  std::string IPTCTagDescription;
  // The largest value the dataset holds, in bytes (not stored).
  int32_t MaxSize = 0;
};

class TIPTCTags : public TXOMClassOf<TIPTCTag, TZTIClass> {
  TROVISK_CLASS(TIPTCTags, TXOMClassOf<TIPTCTag, TZTIClass>)
public:
  using TXOMClassOf::TXOMClassOf;
  // The first tag whose name equals Name without regard to case.
  TIPTCTag* FindByName(const std::string& Name) const;
  // A tag for each dataset of the tag dictionary's IPTC table, in table
  // order, that no tag of the list names yet.
  void AddDefaultTags();
};

}  // namespace trovisk
