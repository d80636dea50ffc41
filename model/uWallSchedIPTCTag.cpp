/*
 * Publishes the fields of an IPTC tag and lets a list look tags up by name and complete itself
 * from the IPTC table. AddDefaultTags relies on FindByName to leave existing tags alone, so it can
 * be called repeatedly.
 */
#include "model/uWallSchedIPTCTag.h"

#include <cctype>
#include <string_view>

#include "metadata/TagTables.h"

namespace trovisk {

TROVISK_PUBLISHED(TIPTCTag,
  Published("IPTCTagNumber", &TIPTCTag::IPTCTagNumber),
  Published("IPTCTagName", &TIPTCTag::IPTCTagName),
  Published("IPTCTagValue", &TIPTCTag::IPTCTagValue),
  Published("IPTCTagDescription", &TIPTCTag::IPTCTagDescription))

TROVISK_PUBLISHED(TIPTCTags)

namespace {

// The casts to unsigned char are needed because tolower is undefined for negative values, which
// bytes above 127 can be.
bool SameTextIgnoringCase(const std::string& A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(A[i])) != std::tolower(static_cast<unsigned char>(B[i]))) return false;
  return true;
}

}  // namespace

TIPTCTag* TIPTCTags::FindByName(const std::string& Name) const {
  for (int i = 0; i < Count(); ++i)
    if (TIPTCTag* tag = GetItem(i); tag && SameTextIgnoringCase(Name, tag->IPTCTagName)) return tag;
  return nullptr;
}

void TIPTCTags::AddDefaultTags() {
  for (const TTagEntry& entry : IPTCTagTable) {
    const std::string name(entry.Name);
    // A tag already present keeps its number, value and description.
    if (FindByName(name)) continue;
    TIPTCTag* tag = Add();
    tag->IPTCTagNumber = entry.TagNumber;
    tag->IPTCTagName = name;
    tag->IPTCTagDescription = std::string(entry.Description);
    tag->MaxSize = entry.MaxSize;
  }
}

}  // namespace trovisk
