#pragma once
// Saving a picture as a JPEG file of at most a given number of bytes: the
// picture is encoded at falling quality until the stream fits a budget, and
// only the first stream that fits is written. Room is held back for the
// metadata block the caller inserts into the file afterwards.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "metadata/SafeRewrite.h"

namespace trovisk {

// The smallest budget ever given to the pixels, however large the metadata.
constexpr uint32_t MinimumPixelBudget = 10240;
// Tags with more value data than this are dropped when the metadata block
// would take more than a fifth of the target.
constexpr uint32_t TargetSizeLargeTagLimit = 2048;

// What the budget needs of the saved picture's metadata document.
struct TargetSizeMetadata {
  // Size of the metadata block as it would be written now (Intel order, XMP and IPTC included).
  std::function<uint32_t()> measure;
  // Removes from the document every tag whose value data exceed the given number of bytes.
  std::function<void(uint32_t limit)> dropLargeTags;
};

// Target less three times the metadata size, never below MinimumPixelBudget.
uint32_t PixelBudget(uint32_t target, uint32_t metadataSize);

// The byte budget of the pixels: the target itself without metadata; with
// metadata, measured (and large tags dropped from the document when the block
// takes more than target / 5) and then PixelBudget.
uint32_t TargetSizeBudget(uint32_t target, const TargetSizeMetadata* metadata);

// How far the encoded size overshoots the budget, in percent rounded to the
// nearest integer (an exact half to the even neighbour).
uint64_t OvershootPercent(uint64_t encodedSize, uint32_t budget);

// How far the quality falls after a try that overshot the budget.
int QualityStepForOvershoot(uint64_t encodedSize, uint32_t budget);

// Encodes the picture at Quality (1..100) into Stream, which arrives empty
// (its capacity kept from earlier tries so one buffer serves every try).
using JpegQualityEncoder = std::function<void(int quality, std::vector<uint8_t>& stream)>;

struct JpegQualitySearch {
  bool fits = false;
  int quality = 0;                     // last quality tried (the fitting one when fits)
  std::vector<int> qualitiesTried;     // in the order tried
};

// The falling-quality search: 100 first, steps from the overshoot, no try
// after the first quality at or below 20. Stream holds the last encoding.
JpegQualitySearch SearchJpegQuality(const JpegQualityEncoder& encode, uint32_t budget,
                                    std::vector<uint8_t>& stream);

// The name the file is written under: a ".jpg" extension in any case stays as
// given, any other extension (or none) becomes ".JPG".
std::string TargetSizeFileName(const std::string& fileName);

// Writing the fitting stream failed; the file on disk is as it was before.
class ETargetSizeSaveError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct TargetSizeSaveResult {
  bool fits = false;        // a file was written that fits the budget
  std::string fileName;     // the name written (or that would have been)
  uint32_t budget = 0;
  JpegQualitySearch search;
};

// Returns fits == false and writes nothing when no quality fitted; the caller
// then saves the picture the ordinary way. Throws ETargetSizeSaveError when
// the fitting stream could not be written (the original file stays intact);
// errors of the encoder pass through unchanged.
TargetSizeSaveResult SaveJpegToTargetSize(const JpegQualityEncoder& encode, const std::string& fileName,
                                          uint32_t target, const TargetSizeMetadata* metadata,
                                          const SafeRewriteFault& fault = {});

}  // namespace trovisk
