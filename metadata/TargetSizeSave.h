#pragma once
// Saving a picture as a JPEG file of at most a given number of bytes: the
// picture is encoded at falling quality until the stream fits a budget, and
// only the first stream that fits is written. The bytes the caller's
// metadata will add to the file once inserted are held back exactly.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "metadata/SafeRewrite.h"

namespace trovisk {

class TDibGraphic;
class TJpegGraphic;
class TTif;

// The smallest budget ever given to the pixels, however large the metadata.
constexpr uint32_t MinimumPixelBudget = 10240;
// Tags with more value data than this are dropped when the metadata block
// would take more than a fifth of the target.
constexpr uint32_t TargetSizeLargeTagLimit = 2048;

// What the budget needs of the saved picture's metadata document.
struct TargetSizeMetadata {
  // The bytes the metadata add to an encoding of the picture when they are
  // inserted into it (segments, their headers, the thumbnail).
  std::function<uint32_t()> measure;
  // Removes from the document every tag whose value data exceed the given number of bytes.
  std::function<void(uint32_t limit)> dropLargeTags;
  // Optional: the size of the file an encoding makes once the metadata are
  // inserted. When the fitting encoding's file is still larger than the
  // target, the budget falls by the excess and the search is made again.
  std::function<uint64_t(const std::vector<uint8_t>& encoding)> fileSize;
};

// Target less the metadata size, never below MinimumPixelBudget.
uint32_t PixelBudget(uint32_t target, uint32_t metadataSize);

// The byte budget of the pixels: the target itself without metadata; with
// metadata, measured (and large tags dropped from the document when the
// metadata take more than target / 5) and then PixelBudget.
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
  int encodings = 0;                   // encodings made, those made ahead included
};

// The falling-quality search: 100 first, steps from the overshoot, no try
// after the first quality at or below 20. Stream holds the last encoding.
JpegQualitySearch SearchJpegQuality(const JpegQualityEncoder& encode, uint32_t budget,
                                    std::vector<uint8_t>& stream);

// The same search with up to Threads encodings at once: while one quality is
// encoded, the qualities the search is likely to need next are encoded ahead
// on the other cores, and the sequence above is then replayed from the sizes.
// The qualities tried, the result and the kept stream are exactly those of
// SearchJpegQuality; an encoder error is raised only where that search would
// have met it. Encode must allow calls from several threads at once. Stream
// holds the fitting encoding (it is left empty when nothing fits).
JpegQualitySearch SearchJpegQualityParallel(const JpegQualityEncoder& encode, uint32_t budget,
                                            std::vector<uint8_t>& stream, int threads);

// The exact size of the encoding at a quality, counted without encoding.
using JpegQualitySize = std::function<uint64_t(int quality)>;

// The same search driven by counted sizes: the qualities are tried in the
// same order against the same budget, and only the fitting quality is
// encoded, by Encode, into Stream (left empty when nothing fits). That
// stream must have the counted size; when it has not, or the count fails,
// the search is made again with Encode alone (SearchJpegQualityParallel on
// Threads), so the result is always the plain search's.
JpegQualitySearch SearchJpegQualityCounted(const JpegQualitySize& size, const JpegQualityEncoder& encode,
                                           uint32_t budget, std::vector<uint8_t>& stream, int threads);

// Threads the target-size save encodes with; 0 (the default) means one per
// core, at most 8.
void SetTargetSizeThreadCount(int count);
int TargetSizeThreadCount();
// Whether the save counts the sizes (the default) or encodes every quality it
// tries; both write the same file. On one thread without counting, the save
// is the plain sequential search.
void SetTargetSizeCounting(bool count);

// An encoder over a JPEG graphic's pixels and settings, at the quality asked
// for; safe to call from several threads at once.
JpegQualityEncoder JpegGraphicEncoder(const TJpegGraphic& graphic);
// The encoder a JPEG graphic given the picture would be: its pixels and
// resolution, baseline, tables not optimised (the picture is not copied).
JpegQualityEncoder JpegPictureEncoder(const TDibGraphic& picture);

// The name the file is written under: a ".jpg" or ".jpeg" extension in any
// case stays as given, any other extension (or none) becomes ".JPG".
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

// One quality search against a budget, the fitting encoding into Stream.
using JpegBudgetSearch = std::function<JpegQualitySearch(uint32_t budget, std::vector<uint8_t>& stream)>;

// The search against the budget the metadata leave (TargetSizeBudget). When
// the file of the fitting encoding (metadata->fileSize) is still larger than
// the target, the budget falls by the excess, never below
// MinimumPixelBudget, and the search is made again; a file that cannot fit
// even so is no fit.
TargetSizeSaveResult SearchToTargetSize(const JpegBudgetSearch& search, uint32_t target,
                                        const TargetSizeMetadata* metadata, std::vector<uint8_t>& stream);

// Returns fits == false and writes nothing when no quality fitted; the caller
// then saves the picture the ordinary way. Throws ETargetSizeSaveError when
// the fitting stream could not be written (the original file stays intact);
// errors of the encoder pass through unchanged.
TargetSizeSaveResult SaveJpegToTargetSize(const JpegQualityEncoder& encode, const std::string& fileName,
                                          uint32_t target, const TargetSizeMetadata* metadata,
                                          const SafeRewriteFault& fault = {}, int threads = 1);

// The bytes Tif's metadata add to a fresh encoding of a picture when the
// JPEG writer inserts them (TTif::WriteJpg): its segments with their
// markers, lengths and identifiers (Exif with the thumbnail, XMP, ICC,
// Photoshop resources, the comment, the segments and the trailer a new
// picture takes along). Measured on a copy; the document is not changed.
uint32_t MeasureMetadataBlock(const TTif& Tif);

// The file the JPEG writer makes of Encoding with a copy of Tif's metadata
// inserted, as TTif::WriteJpg writes it; Tif is not changed.
std::vector<uint8_t> JpegWithMetadata(const TTif& Tif, const std::vector<uint8_t>& Encoding);

// The search of the target-size save on a picture, into memory only: the
// picture is given to a JPEG graphic and encoded at falling quality against
// the budget left by Tif's metadata (large tags dropped from Tif when they
// take more than a fifth of the target), so that the encoding with Tif's
// metadata inserted fits Target. Stream receives the fitting encoding
// (without the metadata). Nothing is written.
TargetSizeSaveResult EncodeJpegToTargetSize(const TDibGraphic& Graphic, const std::string& FileName,
                                            uint32_t Target, TTif* Tif, std::vector<uint8_t>& Stream);

// True when a file that fits was written under TargetSizeFileName(FileName),
// at the quality given to Quality (when not null); false when no quality
// fitted, and then no file is written. Errors of the encoder and of writing
// the file reach the caller; the metadata cache forgets the written file.
bool SaveJpegToTargetSize(const TDibGraphic& Graphic, const std::string& FileName, uint32_t Target, TTif* Tif,
                          int* Quality = nullptr);

}  // namespace trovisk
