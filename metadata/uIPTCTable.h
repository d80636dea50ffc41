#pragma once
// Photoshop image resource blocks ("8BIM") and the IIM datasets of record 2
// that the IPTC block carries. A dataset becomes one tag of the document's
// IPTC directory, its dataset number as tag number; repeatable datasets are
// held as one tag whose value is the comma text of all occurrences.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "metadata/TifByteOrder.h"
#include "metadata/TifStream.h"
#include "objectmodel/XOM.h"

namespace trovisk {

class TTifIFD;

// Datasets longer than this are written in the extended size form.
constexpr int64_t IIMMaxStandardSize = 32767;

class TIPTCResource : public TXOMObject {
  TROVISK_CLASS(TIPTCResource, TXOMObject)
public:
  TIPTCResource() = default;
  // A free resource handed on by value keeps its identity and bytes.
  TIPTCResource(TIPTCResource&& Source) noexcept;

  int32_t Code = 0;          // resource identifier; 1028 (0x0404) is IPTC
  std::string ResourceName;  // at most 255 bytes are written
  TTifMemoryStream Data;     // always of even size; streamed as "DataStream"

  using TXOMObject::Assign;
  void Assign(const TIPTCResource& Source) { AssignObject(&Source); }
  // Identity and published properties, then the data.
  void AssignObject(const TPersistent* Source) override;
  void DefineProperties(TFiler& Filer) override;
  // Writes one block; nothing without a stream.
  void WriteToStream(TTifStream* Stream, TTifByteOrder ByteOrder);
  // Replaces Data by the IIM datasets of the directory.
  void BuildFromIFD(TTifIFD* IPTCIFD, TTifByteOrder ByteOrder);
  // Adds the IIM datasets of Data to the directory.
  void ParseIntoIFD(TTifIFD* IPTCIFD, TTifByteOrder ByteOrder);
};

class TIPTCResources : public TXOMClassOf<TIPTCResource> {
  TROVISK_CLASS(TIPTCResources, TXOMClassOf<TIPTCResource>)
public:
  explicit TIPTCResources(std::string Name = "IPTCResources", uint8_t Flags = 0, TXOMModel* Owner = nullptr)
      : TXOMClassOf(std::move(Name), Flags, Owner) {}

  TIPTCResource* FindResource(int32_t Code) const;
  // Reads consecutive blocks from the stream's position; the stream is left
  // at the first byte that does not belong to a block.
  void ReadFromStream(TTifStream& Stream, TTifByteOrder ByteOrder);
  void WriteToStream(TTifStream* Stream, TTifByteOrder ByteOrder);
};

// The comma text of repeatable datasets: items separated by commas, an item
// holding a blank, a comma or a double quote enclosed in double quotes with
// inner quotes doubled.
std::string IPTCCommaText(const std::vector<std::string>& Items);
// Items separated by commas or blanks, double quotes grouping.
std::vector<std::string> SplitIPTCCommaText(const std::string& Text);

}  // namespace trovisk
