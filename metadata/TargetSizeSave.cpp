#include "metadata/TargetSizeSave.h"

#include <span>

namespace trovisk {

uint32_t PixelBudget(uint32_t target, uint32_t metadataSize) {
  uint64_t reserve = 3ull * metadataSize;
  if (reserve > target) return MinimumPixelBudget;
  uint64_t budget = target - reserve;
  return budget < MinimumPixelBudget ? MinimumPixelBudget : static_cast<uint32_t>(budget);
}

uint32_t TargetSizeBudget(uint32_t target, const TargetSizeMetadata* metadata) {
  if (!metadata || !metadata->measure) return target;
  uint32_t m = metadata->measure();
  if (m > target / 5 && metadata->dropLargeTags) {
    metadata->dropLargeTags(TargetSizeLargeTagLimit);
    m = metadata->measure();
  }
  return PixelBudget(target, m);
}

uint64_t OvershootPercent(uint64_t encodedSize, uint32_t budget) {
  if (budget == 0) return UINT64_MAX;
  // Sizes are at most 32 bits, so the product cannot overflow.
  uint64_t product = encodedSize * 100;
  uint64_t q = product / budget;
  uint64_t twiceRest = 2 * (product % budget);
  if (twiceRest > budget || (twiceRest == budget && (q & 1))) ++q;
  return q;
}

int QualityStepForOvershoot(uint64_t encodedSize, uint32_t budget) {
  uint64_t r = OvershootPercent(encodedSize, budget);
  if (r > 500) return 10;
  if (r > 400) return 5;
  if (r > 300) return 4;
  if (r > 250) return 3;
  if (r > 150) return 2;
  return 1;
}

JpegQualitySearch SearchJpegQuality(const JpegQualityEncoder& encode, uint32_t budget,
                                    std::vector<uint8_t>& stream) {
  JpegQualitySearch search;
  int q = 101;
  int step = 1;
  while (!search.fits && q > 20) {
    q -= step;
    stream.clear();
    encode(q, stream);
    search.quality = q;
    search.qualitiesTried.push_back(q);
    uint64_t n = stream.size();
    search.fits = n <= budget;
    if (!search.fits) step = QualityStepForOvershoot(n, budget);
  }
  return search;
}

std::string TargetSizeFileName(const std::string& fileName) {
  size_t slash = fileName.find_last_of('/');
  size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = fileName.find_last_of('.');
  if (dot == std::string::npos || dot < nameStart) return fileName + ".JPG";
  std::string ext = fileName.substr(dot);
  if (ext.size() == 4 && (ext[1] | 0x20) == 'j' && (ext[2] | 0x20) == 'p' && (ext[3] | 0x20) == 'g')
    return fileName;
  return fileName.substr(0, dot) + ".JPG";
}

TargetSizeSaveResult SaveJpegToTargetSize(const JpegQualityEncoder& encode, const std::string& fileName,
                                          uint32_t target, const TargetSizeMetadata* metadata,
                                          const SafeRewriteFault& fault) {
  TargetSizeSaveResult result;
  result.fileName = TargetSizeFileName(fileName);
  result.budget = TargetSizeBudget(target, metadata);
  std::vector<uint8_t> stream;
  result.search = SearchJpegQuality(encode, result.budget, stream);
  if (!result.search.fits) return result;
  SafeRewriteResult written =
      SafeRewriteFile(result.fileName, std::span<const uint8_t>(stream.data(), stream.size()), fault);
  if (!written) throw ETargetSizeSaveError(written.error);
  result.fits = true;
  return result;
}

}  // namespace trovisk
