// Value texts come from the files being read: every formatting routine, and
// every dictionary row, must take any text without crashing.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "metadata/TagTables.h"
#include "metadata/TifByteOrder.h"
#include "metadata/ValueFormatters.h"

using namespace trovisk;

namespace {

// The entry point runs the input text through each row of these tables, so a table left out here
// has its rows untested by this target.
const TTagTable* const kTables[] = {
    &ExifTagTable,       &GPSTagTable,        &IPTCTagTable,         &NikonType1TagTable, &NikonTagTable,
    &OlympusTagTable,    &MinoltaTagTable,    &CasioTagTable,        &FujiTagTable,       &CanonTagTable,
    &SeikoTagTable,      &SanyoTagTable,      &CanonFocalTable,      &CanonSettingsTable, &CanonShotInfoTable,
    &CanonPanoramaTable, &CanonLensInfo1DTable, &CanonColorInfoTable, &CanonFileInfoTable, &MinoltaSettingsTable,
};

// An in-memory stream with one position shared by Read and Write: to overwrite what was just read,
// a caller must Seek back first.
class FuzzStream {
public:
  explicit FuzzStream(std::vector<uint8_t> b) : bytes_(std::move(b)) {}
  int64_t Read(void* buffer, int64_t count) {
    // At or past the end this is zero or negative, so Read returns 0 and leaves the position
    // alone; with 10 bytes at position 8, a request for 4 gives 2.
    int64_t left = static_cast<int64_t>(bytes_.size()) - pos_;
    int64_t n = count < left ? count : left;
    if (n <= 0) return 0;
    std::memcpy(buffer, bytes_.data() + pos_, static_cast<size_t>(n));
    pos_ += n;
    return n;
  }
  int64_t Write(const void* buffer, int64_t count) {
    // Writing past the end grows the buffer first; resize fills any gap left by a Seek with zeros.
    if (pos_ + count > static_cast<int64_t>(bytes_.size())) bytes_.resize(static_cast<size_t>(pos_ + count));
    std::memcpy(bytes_.data() + pos_, buffer, static_cast<size_t>(count));
    pos_ += count;
    return count;
  }
  int64_t Size() { return static_cast<int64_t>(bytes_.size()); }
  void Seek(int64_t p) { pos_ = p; }

private:
  std::vector<uint8_t> bytes_;
  int64_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Each input is formatted once per table row, so its length is capped to bound the run.
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const TTagTable* table : kTables) {
    for (const TTagEntry& row : *table) {
      try {
        FormatValueThroughEntry(row, Variant(text));
      } catch (const EVariantError&) {
        // a pattern that cannot take the text: the caller shows nothing
      }
    }
  }
  FormatInlineArray(text, CanonSettingsTable);
  ParseRationalText(text);
  BytesToText(text);
  SplitCommaText(text);
  NthField(text, ",", static_cast<int>(size % 7));
  CountOccurrences(text, ",");
  // The first eight bytes become a double of any bit pattern, NaN and infinities included; the
  // rest is the pattern, empty when size is 8.
  if (size >= 8) {
    double d;
    std::memcpy(&d, data, 8);
    DateTimeToExifText(d);
    try {
      ApplyFormatPattern(text.substr(8), Variant(d));
    } catch (const EVariantError&) {
    }
  }
  FuzzStream s(std::vector<uint8_t>(data, data + size));
  uint32_t v;
  ReadTifLong(s, v, tboMotorola);
  ReadTifShort(s, v, tboIntel);
  // Read as signed, so 0xFF gives -1 and zero or negative element sizes are tried too.
  const int64_t element = size ? static_cast<int8_t>(data[0]) : 0;
  SwapStreamByteOrder(s, tboMotorola, element);
  ReverseStreamElements(s, element);
  return 0;
}
