#pragma once
// Building directories by hand for the metadata tests.

#include "foundation/Variant.h"
#include "metadata/uztTif.h"

namespace trovisk::test {

// A new tag of the directory, its value set as the document's own edits set it.
inline TTifTag* AddTag(TTifIFD& ifd, int32_t number, TTifTagDataFormat format, const Variant& value) {
  TTifTag* tag = ifd.Tags.Add();
  tag->TagNumber = number;
  tag->DataFormat = format;
  tag->SetValue(value);
  return tag;
}

}  // namespace trovisk::test
