#pragma once
// A TIFF-based RAW file keeps every byte the camera wrote where it was: a
// save appends the new directories at the file's end and points the header
// there. What a later save may write over is the part at the end that holds
// nothing but those appended structures.

#include <cstdint>
#include <span>

#include "metadata/TifByteOrder.h"

namespace trovisk {

// The start of the file's end that holds only what a save writes anew: the
// directories the header leads to (the main chain, its sub-directories, the
// Exif, GPS and interoperability directories), their values and their
// previews, with at most a byte of padding between them; and where no strip,
// tile or maker note (which a save leaves in place) lies, and IFD0 lies
// within. -1 when there is no such end or the structure cannot be followed
// within the file.
int64_t RewrittenTailStart(std::span<const uint8_t> File, TTifByteOrder Order);

}  // namespace trovisk
