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

namespace trovisk {

class TTifIFD;

// Datasets longer than this are written in the extended size form.
constexpr int64_t IIMMaxStandardSize = 32767;

class TIPTCResource {
public:
  int32_t Code = 0;          // resource identifier; 1028 (0x0404) is IPTC
  std::string ResourceName;  // at most 255 bytes are written
  TTifMemoryStream Data;     // always of even size

  void Assign(const TIPTCResource& Source);
  // Writes one block; nothing without a stream.
  void WriteToStream(TTifStream* Stream, TTifByteOrder ByteOrder);
  // Replaces Data by the IIM datasets of the directory.
  void BuildFromIFD(TTifIFD* IPTCIFD, TTifByteOrder ByteOrder);
  // Adds the IIM datasets of Data to the directory.
  void ParseIntoIFD(TTifIFD* IPTCIFD, TTifByteOrder ByteOrder);
};

class TIPTCResources {
public:
  int Count() const { return static_cast<int>(items_.size()); }
  TIPTCResource* GetItem(int Index) const { return items_.at(static_cast<size_t>(Index)).get(); }
  TIPTCResource* operator[](int Index) const { return GetItem(Index); }
  TIPTCResource* Add();
  void Delete(int Index);
  void Clear() { items_.clear(); }
  void Assign(const TIPTCResources& Source);

  TIPTCResource* FindResource(int32_t Code) const;
  // Reads consecutive blocks from the stream's position; the stream is left
  // at the first byte that does not belong to a block.
  void ReadFromStream(TTifStream& Stream, TTifByteOrder ByteOrder);
  void WriteToStream(TTifStream* Stream, TTifByteOrder ByteOrder);

private:
  std::vector<std::unique_ptr<TIPTCResource>> items_;
};

// The comma text of repeatable datasets: items separated by commas, an item
// holding a blank, a comma or a double quote enclosed in double quotes with
// inner quotes doubled.
std::string IPTCCommaText(const std::vector<std::string>& Items);
// Items separated by commas or blanks, double quotes grouping.
std::vector<std::string> SplitIPTCCommaText(const std::string& Text);

}  // namespace trovisk
