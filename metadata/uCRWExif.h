#pragma once
// The camera data of a Canon CRW file: a fixed set of fields read at fixed
// offsets of the file's image-properties heap, the shutter and ISO codes
// decoded into texts, and the Exif tags made of them.
//
// Every offset and length comes from the file, so each is checked against
// the bytes actually there: a field that does not lie inside the heap reads
// as zero or as the empty text.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace trovisk {

class TTif;

class TCRWExif {
public:
  // 0 a 2-byte unsigned number, 1 a little-endian integer of Length bytes,
  // 2 a text of Length bytes ending at its first NUL, 3 a pair of 4-byte
  // integers shown as "first/second".
  struct TField {
    int32_t Offset = 0;
    int32_t Length = 0;
    int32_t IntValue = 0;
    std::string RawText;
    uint8_t Kind = 0;
    std::string Text;
  };
  static constexpr int FieldCount = 55;
  // Indexes of the fields that are used.
  static constexpr int fiMake = 3, fiModel = 4, fiShutter = 7, fiAperture = 9, fiISO = 10, fiFocalLength = 25;

  // Reads the heap and all fields, then decodes. False when the file cannot
  // be opened or read.
  bool LoadFromFile(const std::string& FileName);
  // The same on bytes already in memory (the whole file).
  bool LoadFromBytes(const std::vector<uint8_t>& FileBytes);

  // Writes make, model, focal length, aperture, shutter, exposure time and
  // ISO into the document as Exif tags.
  void FillTif(TTif& Tif) const;

  const std::array<TField, FieldCount>& Fields() const { return Fields_; }
  const std::vector<uint8_t>& Block() const { return Block_; }

  static std::string ShutterText(uint32_t Code);
  static std::string ISOText(uint32_t Code);

private:
  void ResetFields();
  void ReadFields();
  std::vector<uint8_t> Block_;
  std::array<TField, FieldCount> Fields_{};
};

}  // namespace trovisk
