#pragma once
// The form in which the catalog stores a picture's XMP packet: the datum
// "XMP" (extension ".XMP") of its item or version. It holds the packet's
// parameter model as an uncompressed model stream, its GUIDs renumbered from
// "3" so that they stay short, compressed in NRV2E blocks of 4096 bytes at
// level 10. Two older forms are read as well: the packet's XMP text, and the
// model stream compressed whole by the model writer.
//
// A datum comes from the catalog file, which any program may have written:
// every form is read with bounds (the blocks' output, the model's size and
// the number of its parameters, the text's size and nesting through the XML
// layer, which reads no DTD and expands no entities).

#include <cstddef>
#include <string>
#include <string_view>

#include "xmp/uXMP.h"

namespace trovisk {

inline constexpr char XMPDatumName[] = "XMP";
inline constexpr char XMPDatumExtension[] = ".XMP";
// The root GUID of a stored packet's parameter model.
inline constexpr char XMPDatumRootGUID[] = "3";
// The largest model stream a datum may unpack to, and the most values
// (parameters, each an item of a list) its model may hold: what one read of
// a packet's text may make, counted alike. Each value costs a few kilobytes
// in memory, so a datum of a few tiny values repeated cannot take more.
inline constexpr size_t XMPDatumMaxModelSize = 64u << 20;
inline constexpr size_t XMPDatumMaxValues = static_cast<size_t>(XMPMaxParameters);

// What a read of a datum may take: the size of its text, the size of the
// model stream its blocks unpack to, and the values of that model. A reader
// of a catalog takes the defaults; a smaller bound reads the same way, only
// refusing sooner.
struct TXMPDatumBounds {
  size_t TextSize = XMPMaxPacketSize;
  size_t ModelSize = XMPDatumMaxModelSize;
  size_t Values = XMPDatumMaxValues;
};

// The form a datum was read in.
enum class TXMPDatumForm { Blocks, Text, CompressedModel };

// A datum no form reads.
class EXMPDatumError : public EXMPError {
public:
  using EXMPError::EXMPError;
};

// The datum of XMP: its model renumbered from "3" (the packet keeps the new
// GUIDs), written as a model stream and compressed in blocks. Raises when
// the compressor fails.
std::string EncodeXMPDatum(TXMP& XMP);

// Reads Data into XMP, replacing its properties: as XMP text when its first
// ten characters are "<x:xmpdata" in any case, else as blocks holding the
// model stream, else as a model stream compressed whole. XMP's FileName is
// cleared. A datum no form reads raises EXMPDatumError naming why; XMP then
// holds no properties and its ReadError says the same, so that it is never
// written over the packet it stands for.
TXMPDatumForm DecodeXMPDatum(std::string_view Data, TXMP& XMP, const TXMPDatumBounds& Bounds = {});

}  // namespace trovisk
