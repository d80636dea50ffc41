// Rewriting the metadata segments of a JPEG file.
#include "metadata/uztTif.h"

namespace trovisk {

void TTif::WriteJpg(TTifStream&, TTifStream&) { TifFail("Rewriting JPEG metadata is not available yet"); }
void TTif::RemoveImageDataTags() { TifFail("Rewriting JPEG metadata is not available yet"); }

}  // namespace trovisk
