#include "imaging/meta/EmbeddedProfile.h"

#include <span>
#include <stdexcept>

#include "metadata/SafeRewrite.h"
#include "metadata/uztTif.h"

namespace trovisk {

bool ExtractEmbeddedProfile(const std::string& ImageFile, const std::string& ProfileFile) {
  TTifTags filter;
  for (int32_t number : {50833, 50831, 34675}) filter.Add()->TagNumber = number;
  TTif tif;
  tif.TagFilter = &filter;
  tif.FileName = ImageFile;
  tif.LoadMetadata(true, false);
  if (!tif.HasICCProfile()) return false;
  // The first of the three that holds a profile: a stub of 12 bytes or less
  // in an earlier tag must not give an empty profile file.
  const TTifTag* profile = nullptr;
  for (int32_t number : {50833, 50831, 34675})
    if (const TTifTag* tag = tif.FindTag(number, tsAll); !profile && tag && tag->Data.Size() > 12) profile = tag;
  // Never a half-written profile in place of an old one.
  const std::span<const uint8_t> bytes(profile->Data.Data(), static_cast<size_t>(profile->Data.Size()));
  const SafeRewriteResult written = SafeRewriteFile(ProfileFile, bytes);
  if (!written) throw std::runtime_error("Cannot create file \"" + ProfileFile + "\". " + written.error);
  return true;
}

}  // namespace trovisk
