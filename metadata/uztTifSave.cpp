// Saving a picture as a new file together with a document's metadata.
#include "metadata/uztTif.h"

namespace trovisk {

std::string TTif::SaveGraphic(TDibGraphic&, const std::string&, uint32_t, int32_t, bool) {
  TifFail("Saving a picture with its metadata is not available yet");
}
void TTif::WriteMetadataTo(const std::string&) { TifFail("Saving a picture with its metadata is not available yet"); }
void TTif::CopyMetadataTo(TTif&) { TifFail("Saving a picture with its metadata is not available yet"); }
void TTif::CopyTagTo(TTif&, int32_t, TTifTags*) { TifFail("Saving a picture with its metadata is not available yet"); }

}  // namespace trovisk
