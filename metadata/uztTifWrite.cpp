// Writing a document back into its file, and the TIFF layout writer.
#include "metadata/uztTif.h"

namespace trovisk {

bool TTif::SaveMetadata() { TifFail("Writing metadata back is not available yet"); }
void TTif::WriteTiffHeader(TTifStream&, TTifByteOrder) { TifFail("Writing metadata back is not available yet"); }
void TTif::WriteTiffStructure(TTifStream&, TTifByteOrder, bool, bool) {
  TifFail("Writing metadata back is not available yet");
}
void TTif::WriteMetadataBlock(TTifStream&, TTifByteOrder, bool) {
  TifFail("Writing metadata back is not available yet");
}
void TTif::WriteTiff(TTifStream&, TTifStream&, TTifByteOrder) { TifFail("Writing metadata back is not available yet"); }
void TTif::WritePsd(TTifStream&, TTifStream&) { TifFail("Writing metadata back is not available yet"); }
void TTif::BuildResources(bool) { TifFail("Writing metadata back is not available yet"); }

}  // namespace trovisk
