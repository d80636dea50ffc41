// The image data of a directory as it is written: the strips or tiles of a
// TIFF file copied from their file, and the strips of an uncompressed
// thumbnail carried in the document.

#include <algorithm>
#include <memory>
#include <vector>

#include "metadata/uztTif.h"

namespace trovisk {

namespace {

void PutLE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

void TTifIFD::BuildStripList(const std::string& FileName) {
  StripList.reset();
  const TTifTag* planar = FindTag(284);
  const uint64_t planarValue = planar ? planar->GetComponent(0) : 1;
  if (planarValue != 1 && planarValue != 2) return;
  if (TTifTag* subfile = FindTag(254)) subfile->SetValue(Variant(static_cast<int64_t>(std::max(0, Index()))));
  TTifTag* offsets = FindTag(273);
  TTifTag* counts = nullptr;
  if (offsets) {
    counts = FindTag(279);
  } else {
    offsets = FindTag(324);
    if (offsets) ImageDataType = tidtTiled;
    counts = FindTag(325);
  }
  if (!offsets || !counts) return;
  // Offsets and counts are read by their declared type (short or long).
  const int64_t n = offsets->ComponentCount();
  if (n == 0 || n != counts->ComponentCount()) return;
  StripList = Make<TTifTags>();
  StripList->SourceFileName = FileName;
  for (int64_t i = 0; i < n; ++i) {
    TTifTag* chunk = StripList->Add();
    chunk->TagNumber = static_cast<int32_t>(offsets->GetComponent(i));
    chunk->ValueOffset = chunk->TagNumber;
    chunk->Components = static_cast<int32_t>(counts->GetComponent(i));
  }
}

void TTifIFD::WriteStrips(TTifStream* Stream, TTifByteOrder ByteOrder, const TTif* Tif) {
  if (!Stream || !StripList) return;
  const bool tiled = !FindTag(273);
  TTifTag* offsets = FindTag(tiled ? 324 : 273);
  TTifTag* counts = FindTag(tiled ? 325 : 279);
  if (!offsets || !counts) return;
  offsets->Data.Clear();
  counts->Data.Clear();
  const int n = StripList->Count();
  std::vector<int> order(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return static_cast<uint32_t>(StripList->GetItem(a)->ValueOffset) <
           static_cast<uint32_t>(StripList->GetItem(b)->ValueOffset);
  });
  std::unique_ptr<TTifFileStream> source;
  if (!StripList->SourceFileName.empty()) source = std::make_unique<TTifFileStream>(StripList->SourceFileName);
  // A strip or tile is carried as its file holds it, never made up: one
  // that runs past the end of its file (a count no file could hold), or
  // strips that together claim more bytes than their file has, make the
  // file damaged, and nothing is read or written for them.
  auto damaged = [&] {
    TifFail("\"" + (Tif ? Tif->FileName : StripList->SourceFileName) +
            "\" is damaged: its image data claims more bytes than the file holds. It is not written.");
  };
  if (source) {
    int64_t total = 0;
    for (int i = 0; i < n && total <= source->Size(); ++i)
      total += static_cast<uint32_t>(StripList->GetItem(i)->Components);
    if (total > source->Size()) damaged();
  }
  std::vector<uint32_t> written(static_cast<size_t>(n)), sizes(static_cast<size_t>(n));
  for (int i : order) {
    TTifTag* chunk = StripList->GetItem(i);
    const int64_t count = static_cast<uint32_t>(chunk->Components);
    const int64_t from = static_cast<uint32_t>(chunk->ValueOffset);
    std::vector<uint8_t> bytes;
    if (count > 0) {
      if (source) {
        if (!source->ReadRange(from, count, bytes)) damaged();
      } else if (!chunk->DataFileName.empty()) {
        TTifFileStream file(chunk->DataFileName);
        if (!file.ReadRange(from, count, bytes)) damaged();
      } else {
        bytes = chunk->Data.Bytes();
        if (static_cast<int64_t>(bytes.size()) < count) damaged();
        bytes.resize(static_cast<size_t>(count));
      }
    }
    if (Tif) Stream->Seek(Tif->ClearOfReserved(*Stream, Stream->Position(), count));
    written[static_cast<size_t>(i)] = static_cast<uint32_t>(Stream->Position());
    sizes[static_cast<size_t>(i)] = static_cast<uint32_t>(count);
    if (count > 0) Stream->Write(bytes.data(), count);
  }
  std::vector<uint8_t> a, b;
  for (int i = 0; i < n; ++i) {
    PutLE32(a, written[static_cast<size_t>(i)]);
    PutLE32(b, sizes[static_cast<size_t>(i)]);
  }
  offsets->DataFormat = counts->DataFormat = tdfUnsignedLong;
  offsets->Components = counts->Components = n;
  offsets->Data.Write(a.data(), static_cast<int64_t>(a.size()));
  counts->Data.Write(b.data(), static_cast<int64_t>(b.size()));
  offsets->Data.Seek(0);
  counts->Data.Seek(0);
  (void)ByteOrder;
}

void TTifIFD::WriteThumbnailStrips(TTifStream* Stream, const TTif* Tif) {
  TTifTag* offsets = FindTag(273);
  const TTifTag* counts = FindTag(279);
  const int64_t n = offsets && counts ? offsets->ComponentCount() : 0;
  if (n == 0 || n != counts->ComponentCount()) return;
  std::vector<uint8_t> starts;
  int64_t from = 0;
  const int64_t size = ThumbnailStrips.Size();
  for (int64_t i = 0; i < n; ++i) {
    const int64_t count = std::min(static_cast<int64_t>(counts->GetComponent(i)), size - from);
    if (Tif) Stream->Seek(Tif->ClearOfReserved(*Stream, Stream->Position(), count));
    PutLE32(starts, static_cast<uint32_t>(Stream->Position()));
    Stream->Write(ThumbnailStrips.Data() + from, count);
    from += count;
  }
  offsets->DataFormat = tdfUnsignedLong;
  offsets->DataFileName.clear();
  offsets->Data.Clear();
  offsets->Data.Write(starts.data(), static_cast<int64_t>(starts.size()));
  offsets->Data.Seek(0);
  offsets->Components = static_cast<int32_t>(n);
}

}  // namespace trovisk
