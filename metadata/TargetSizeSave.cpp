#include "metadata/TargetSizeSave.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <thread>

#include "imaging/EnJpgGr.h"
#include "imaging/JpegCodec.h"
#include "imaging/JpegSizeCounter.h"
#include "imaging/ParallelRows.h"
#include "metadata/uztTif.h"

namespace trovisk {

uint32_t PixelBudget(uint32_t target, uint32_t metadataSize) {
  if (metadataSize > target) return MinimumPixelBudget;
  const uint32_t budget = target - metadataSize;
  return budget < MinimumPixelBudget ? MinimumPixelBudget : budget;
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
    ++search.encodings;
    search.quality = q;
    search.qualitiesTried.push_back(q);
    uint64_t n = stream.size();
    search.fits = n <= budget;
    if (!search.fits) step = QualityStepForOvershoot(n, budget);
  }
  return search;
}

namespace {

constexpr int kMaxThreads = 8;
std::atomic<int> targetSizeThreads{0};
std::atomic<bool> targetSizeCounting{true};

// What the parallel search knows of one quality.
struct QualitySlot {
  bool done = false;
  uint64_t size = 0;
  std::vector<uint8_t> bytes;  // kept only when the encoding fits
  std::exception_ptr error;
};

using Slots = std::array<QualitySlot, 101>;

// libjpeg's quality scaling, on a log scale: encoded sizes fall roughly along
// a straight line in it, which is all the guesses below need.
double QualityScale(int q) {
  double scale = q < 50 ? 5000.0 / q : 200.0 - 2.0 * q;
  return std::log(std::max(scale, 1.0));
}

// A guess at the encoded size of quality q from the sizes known so far:
// interpolated between the nearest known qualities, extrapolated beyond them.
// Only decides what to encode ahead, never what the search does.
double GuessSize(const Slots& table, int q) {
  int above = -1, below = -1;  // nearest known qualities above and below q
  for (int k = q + 1; k <= 100 && above < 0; ++k)
    if (table[k].done && !table[k].error) above = k;
  for (int k = q - 1; k >= 1 && below < 0; --k)
    if (table[k].done && !table[k].error) below = k;
  auto logSize = [&](int k) { return std::log(static_cast<double>(std::max<uint64_t>(table[k].size, 1))); };
  auto line = [&](int a, int b) {  // through a and b, evaluated at q
    double xa = QualityScale(a), xb = QualityScale(b);
    if (std::fabs(xa - xb) < 1e-9) return logSize(a);
    return logSize(a) + (logSize(b) - logSize(a)) * (QualityScale(q) - xa) / (xb - xa);
  };
  if (above >= 0 && below >= 0) return std::exp(line(above, below));
  int near = above >= 0 ? above : below;
  if (near < 0) return 0;
  int second = -1;  // the next known quality on the same side, for the slope
  int dir = above >= 0 ? 1 : -1;
  for (int k = near + dir; k >= 1 && k <= 100 && second < 0; k += dir)
    if (table[k].done && !table[k].error) second = k;
  if (second >= 0) return std::exp(line(near, second));
  // One point only: sizes grow by about 0.7 of the scale's log.
  return std::exp(logSize(near) - 0.7 * (QualityScale(q) - QualityScale(near)));
}

// The qualities to encode next, the one the search needs first. From the
// search's state (quality q, step) the path is followed with guessed sizes,
// also with the guesses somewhat smaller and larger, so that a wrong guess
// near a step boundary still finds its quality encoded.
std::vector<int> QualitiesAhead(const Slots& table, int q, int step, uint32_t budget, int count) {
  std::vector<int> picked;
  auto pick = [&](int k) {
    if (k >= 1 && k <= 100 && !table[k].done && static_cast<int>(picked.size()) < count &&
        std::find(picked.begin(), picked.end(), k) == picked.end())
      picked.push_back(k);
  };
  const int first = q - step;
  pick(first);
  bool known = false;
  for (const QualitySlot& s : table) known = known || (s.done && !s.error);
  if (!known) {
    // Nothing to guess from: every quality the first size can lead to.
    for (int s : {1, 2, 3, 4, 5, 10, 20}) pick(first - s);
    return picked;
  }
  struct Scenario {
    double factor;
    int delay;  // how many path positions later than the main guess it is taken
  };
  const Scenario scenarios[] = {{1.0, 0}, {0.87, 1}, {1.15, 1}, {0.75, 3}, {1.33, 3}};
  std::vector<std::pair<int, int>> ranked;  // (rank, quality)
  for (const Scenario& sc : scenarios) {
    int sq = q, sstep = step, position = 0;
    while (sq > 20 && position < count) {
      sq -= sstep;
      double n = table[sq].done && !table[sq].error ? static_cast<double>(table[sq].size)
                                                    : GuessSize(table, sq) * sc.factor;
      if (!table[sq].done) ranked.emplace_back(position++ + sc.delay, sq);
      if (n <= budget) break;
      sstep = QualityStepForOvershoot(static_cast<uint64_t>(std::min(n, 4.0e9)), budget);
    }
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](auto& a, auto& b) { return a.first < b.first; });
  for (const auto& r : ranked) pick(r.second);
  return picked;
}

}  // namespace

void SetTargetSizeThreadCount(int count) { targetSizeThreads = std::max(count, 0); }

void SetTargetSizeCounting(bool count) { targetSizeCounting = count; }

int TargetSizeThreadCount() {
  if (RowsOnThisThreadOnly) return 1;
  int n = targetSizeThreads;
  if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(n, 1, kMaxThreads);
}

JpegQualitySearch SearchJpegQualityParallel(const JpegQualityEncoder& encode, uint32_t budget,
                                            std::vector<uint8_t>& stream, int threads) {
  if (threads <= 1) return SearchJpegQuality(encode, budget, stream);
  JpegQualitySearch search;
  auto table = std::make_unique<Slots>();
  // One buffer per worker, reused by every encoding that worker makes.
  std::vector<std::vector<uint8_t>> buffers(static_cast<size_t>(threads));
  buffers[0].swap(stream);
  WorkerPool pool(static_cast<size_t>(threads) - 1);
  int q = 101, step = 1;
  for (;;) {
    // Replay the sequential search as far as the known sizes carry it.
    while (!search.fits && q > 20) {
      const int next = q - step;
      QualitySlot& slot = (*table)[next];
      if (!slot.done) break;
      if (slot.error) std::rethrow_exception(slot.error);
      q = next;
      search.quality = q;
      search.qualitiesTried.push_back(q);
      search.fits = slot.size <= budget;
      if (!search.fits) step = QualityStepForOvershoot(slot.size, budget);
    }
    if (search.fits || q <= 20) break;

    const std::vector<int> batch = QualitiesAhead(*table, q, step, budget, threads);
    pool.Run(batch.size(), [&](size_t task, size_t worker) {
      std::vector<uint8_t>& buffer = buffers[worker];
      QualitySlot& slot = (*table)[static_cast<size_t>(batch[task])];
      try {
        buffer.clear();
        encode(batch[task], buffer);
        slot.size = buffer.size();
        if (slot.size <= budget) {
          slot.bytes.swap(buffer);  // the fitting stream is kept; the worker starts a new buffer
          buffer.clear();
        }
      } catch (...) {
        slot.error = std::current_exception();
      }
      slot.done = true;
    });
    search.encodings += static_cast<int>(batch.size());
  }
  stream.clear();
  if (search.fits) stream.swap((*table)[static_cast<size_t>(q)].bytes);
  return search;
}

JpegQualitySearch SearchJpegQualityCounted(const JpegQualitySize& size, const JpegQualityEncoder& encode,
                                           uint32_t budget, std::vector<uint8_t>& stream, int threads) {
  JpegQualitySearch search;
  int q = 101, step = 1;
  uint64_t counted = 0;
  try {
    while (!search.fits && q > 20) {
      q -= step;
      counted = size(q);
      search.quality = q;
      search.qualitiesTried.push_back(q);
      search.fits = counted <= budget;
      if (!search.fits) step = QualityStepForOvershoot(counted, budget);
    }
  } catch (const std::exception&) {
    return SearchJpegQualityParallel(encode, budget, stream, threads);
  }
  stream.clear();
  if (!search.fits) return search;
  encode(q, stream);
  search.encodings = 1;
  if (stream.size() == counted) return search;
  // The count missed the encoder's size: the search is made by encoding.
  JpegQualitySearch encoded = SearchJpegQualityParallel(encode, budget, stream, threads);
  encoded.encodings += search.encodings;
  return encoded;
}

namespace {

// Appends libjpeg's output to a vector whose capacity is kept between tries.
class VectorWriter : public JpegByteWriter {
public:
  explicit VectorWriter(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  void Write(const uint8_t* data, size_t count) override { bytes_.insert(bytes_.end(), data, data + count); }

private:
  std::vector<uint8_t>& bytes_;
};

}  // namespace

JpegQualityEncoder JpegGraphicEncoder(const TJpegGraphic& graphic) {
  return [&graphic](int quality, std::vector<uint8_t>& stream) {
    VectorWriter writer(stream);
    graphic.EncodeTo(writer, quality);
  };
}

JpegQualityEncoder JpegPictureEncoder(const TDibGraphic& picture) {
  return [&picture](int quality, std::vector<uint8_t>& stream) {
    VectorWriter writer(stream);
    EncodeJpegPixels(picture, writer, quality, false, false);
  };
}

std::string TargetSizeFileName(const std::string& fileName) {
  size_t slash = fileName.find_last_of('/');
  size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = fileName.find_last_of('.');
  if (dot == std::string::npos || dot < nameStart) return fileName + ".JPG";
  std::string ext = fileName.substr(dot);
  for (char& c : ext) c = static_cast<char>(c | 0x20);
  if (ext == ".jpg" || ext == ".jpeg") return fileName;
  return fileName.substr(0, dot) + ".JPG";
}

TargetSizeSaveResult SearchToTargetSize(const JpegBudgetSearch& search, uint32_t target,
                                        const TargetSizeMetadata* metadata, std::vector<uint8_t>& stream) {
  TargetSizeSaveResult result;
  result.budget = TargetSizeBudget(target, metadata);
  // The measure counts what the metadata add to any encoding of the picture;
  // the fitting one's own file has the last word.
  for (int round = 0; round < 8; ++round) {
    const int encodings = result.search.encodings;
    result.search = search(result.budget, stream);
    result.search.encodings += encodings;
    result.fits = result.search.fits;
    if (!result.fits || !metadata || !metadata->fileSize) return result;
    const uint64_t size = metadata->fileSize(stream);
    if (size <= target) return result;
    const uint64_t excess = size - target;
    result.fits = false;
    if (result.budget <= MinimumPixelBudget) return result;
    result.budget = excess >= result.budget - MinimumPixelBudget ? MinimumPixelBudget
                                                                  : result.budget - static_cast<uint32_t>(excess);
  }
  stream.clear();
  return result;
}

TargetSizeSaveResult SaveJpegToTargetSize(const JpegQualityEncoder& encode, const std::string& fileName,
                                          uint32_t target, const TargetSizeMetadata* metadata,
                                          const SafeRewriteFault& fault, int threads) {
  std::vector<uint8_t> stream;
  TargetSizeSaveResult result = SearchToTargetSize(
      [&](uint32_t budget, std::vector<uint8_t>& into) { return SearchJpegQualityParallel(encode, budget, into, threads); },
      target, metadata, stream);
  result.fileName = TargetSizeFileName(fileName);
  if (!result.fits) return result;
  SafeRewriteResult written =
      SafeRewriteFile(result.fileName, std::span<const uint8_t>(stream.data(), stream.size()), fault);
  if (!written) throw ETargetSizeSaveError(written.error);
  result.fits = true;
  return result;
}

namespace {

// A small encoding with the headers every encoding of a picture has (the
// JFIF segment, tables, frame and scan): the metadata the JPEG writer adds
// to it are the bytes it adds to any encoding.
std::vector<uint8_t> ProbeEncoding(uint16_t XDpi, uint16_t YDpi) {
  TDibGraphic probe;
  probe.NewImage(8, 8, ifTrueColor, nullptr, XDpi, YDpi);
  std::vector<uint8_t> stream;
  JpegPictureEncoder(probe)(50, stream);
  return stream;
}

uint16_t Dpi(int32_t Value) { return static_cast<uint16_t>(std::clamp(Value, 0, 65535)); }

uint32_t InsertedSize(const TTif& Tif, const std::vector<uint8_t>& Probe) {
  const uint64_t file = JpegWithMetadata(Tif, Probe).size();
  const uint64_t added = file > Probe.size() ? file - Probe.size() : 0;
  return static_cast<uint32_t>(std::min<uint64_t>(added, UINT32_MAX));
}

}  // namespace

std::vector<uint8_t> JpegWithMetadata(const TTif& Tif, const std::vector<uint8_t>& Encoding) {
  // The writer changes the document it writes (the tags it moves into
  // segments, a created Exif directory): a copy takes those changes.
  TTif copy;
  copy.AssignObject(Tif);
  TTifMemoryStream source(Encoding), dest;
  copy.WriteJpg(source, dest);
  return std::move(dest.Bytes());
}

uint32_t MeasureMetadataBlock(const TTif& Tif) { return InsertedSize(Tif, ProbeEncoding(72, 72)); }

TargetSizeSaveResult EncodeJpegToTargetSize(const TDibGraphic& Graphic, const std::string& FileName,
                                            uint32_t Target, TTif* Tif, std::vector<uint8_t>& Stream) {
  const std::vector<uint8_t> probe = ProbeEncoding(Dpi(Graphic.GetXResolution()), Dpi(Graphic.GetYResolution()));
  TargetSizeMetadata metadata{[Tif, &probe] { return InsertedSize(*Tif, probe); },
                              [Tif](uint32_t limit) { Tif->DropLargeTags(limit); },
                              [Tif](const std::vector<uint8_t>& encoding) -> uint64_t {
                                return JpegWithMetadata(*Tif, encoding).size();
                              }};
  // The sizes are counted, and only the fitting quality encoded, where the
  // counter follows the encoder; otherwise every tried quality is encoded.
  const int threads = TargetSizeThreadCount();
  const JpegQualityEncoder encode = JpegPictureEncoder(Graphic);
  std::optional<JpegSizeCounter> counter;
  if (targetSizeCounting) counter.emplace(Graphic, threads);
  const bool counted = counter && counter->Usable();
  TargetSizeSaveResult result = SearchToTargetSize(
      [&](uint32_t budget, std::vector<uint8_t>& into) {
        if (counted)
          return SearchJpegQualityCounted([&counter](int q) { return counter->Size(q); }, encode, budget, into,
                                          threads);
        return SearchJpegQualityParallel(encode, budget, into, threads);
      },
      Target, Tif ? &metadata : nullptr, Stream);
  result.fileName = TargetSizeFileName(FileName);
  return result;
}

bool SaveJpegToTargetSize(const TDibGraphic& Graphic, const std::string& FileName, uint32_t Target, TTif* Tif,
                          int* Quality) {
  std::vector<uint8_t> stream;
  TargetSizeSaveResult result = EncodeJpegToTargetSize(Graphic, FileName, Target, Tif, stream);
  if (!result.fits) return false;
  if (Quality) *Quality = result.search.quality;
  SafeRewriteResult written = SafeRewriteFile(result.fileName, std::span<const uint8_t>(stream.data(), stream.size()));
  if (!written) throw ETargetSizeSaveError(written.error);
  RemoveMetadataFromCache(result.fileName);
  if (written.path != result.fileName) RemoveMetadataFromCache(written.path);
  return true;
}

}  // namespace trovisk
