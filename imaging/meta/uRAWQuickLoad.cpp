/*
 * Pulls the embedded JPEG out of a RAW file for LoadPreview, which picks one loader by file
 * extension and then applies the minimum size. Most loaders parse the metadata into a TTif that
 * lives just for that call, choose a strip, thumbnail or tag in it, and hand the bytes to
 * DeliverFromFile or DeliverBytes. NEF and DNG files without a usable JPEG there can go through
 * LoadTiffPreview, which re-encodes a TIFF image. Loading runs inside Guarded, which empties the
 * picture first and turns standard exceptions into false. MinSize is the one setting shared
 * between the loaders, and must be set before the call.
 */
#include "imaging/meta/uRAWQuickLoad.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "imaging/EnJpgGr.h"
#include "imaging/ImageLibraryGraphics.h"
#include "metadata/uztTif.h"
#include "platform/SiblingFile.h"

namespace trovisk {

namespace {

// The document of the file, read fully with errors ignored and never from
// or into the cache.
std::unique_ptr<TTif> ReadMetadata(const std::string& FileName) {
  auto tif = std::make_unique<TTif>();
  tif->FileName = FileName;
  tif->UseCache = false;
  tif->LoadMetadata(true, false);
  return tif;
}

// The pointer is borrowed from the directory list, so callers keep the TTif alive while they use
// it.
TTifIFD* FirstDirectory(const TTif& Tif) { return Tif.IFDs->Count() > 0 ? Tif.IFDs->GetItem(0) : nullptr; }

// The one chunk of a directory's image data, as offset and byte count;
// false for none or several.
bool SingleChunk(TTifIFD& Directory, const std::string& FileName, int64_t& Offset, int64_t& Count) {
  Directory.BuildStripList(FileName);
  if (!Directory.StripList || Directory.StripList->Count() != 1) return false;
  const TTifTag* chunk = Directory.StripList->GetItem(0);
  // Going through 32 unsigned bits keeps the value between 0 and 4294967295, so an offset with its
  // top bit set does not turn negative and fail the range test in DeliverFromFile.
  Offset = static_cast<uint32_t>(chunk->ValueOffset);
  Count = static_cast<uint32_t>(chunk->Components);
  return true;
}

// The JPEG at Offset of the file: the picture decodes from there, the
// stream gets Count bytes. A range outside the file gives false.
bool DeliverFromFile(const std::string& FileName, int64_t Offset, int64_t Count, TJpegGraphic* Picture,
                     std::ostream* Stream) {
  std::ifstream file(FileName, std::ios::binary);
  if (!file) return false;
  file.seekg(0, std::ios::end);
  const int64_t size = file.tellg();
  // Comparing Count with size - Offset avoids a sum that could overflow. With a size of 1000 and
  // an offset of 900, a count of 100 passes and 101 fails. A failed tellg gives -1, which is
  // refused here too.
  if (Offset < 0 || Count <= 0 || Offset > size || Count > size - Offset) return false;
  if (Picture) {
    file.seekg(Offset);
    Picture->LoadFromStream(file);
  }
  if (Stream) {
    std::vector<char> bytes(static_cast<size_t>(Count));
    // Decoding may have run into the end of the file, and a leftover fail state would make the
    // seek and the read below fail.
    file.clear();
    file.seekg(Offset);
    if (!file.read(bytes.data(), Count)) return false;
    Stream->write(bytes.data(), Count);
  }
  return true;
}

bool DeliverBytes(const std::vector<uint8_t>& Bytes, TJpegGraphic* Picture, std::ostream* Stream) {
  if (Bytes.empty()) return false;
  if (Picture) {
    std::istringstream in(std::string(Bytes.begin(), Bytes.end()));
    Picture->LoadFromStream(in);
  }
  if (Stream) Stream->write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
  return true;
}

bool StartsAsJpeg(const std::vector<uint8_t>& Bytes) { return Bytes.size() >= 2 && Bytes[0] == 0xFF && Bytes[1] == 0xD8; }

// Every loader: nothing to deliver into gives false; the picture's pixels
// go before anything is read; read and decode errors give false.
template <class F>
bool Guarded(TJpegGraphic* Picture, std::ostream* Stream, F&& Load) {
  // Catches std::exception and what derives from it; anything else thrown passes through. Load
  // runs before this returns, so lambdas may capture the caller's locals by reference.
  if (!Picture && !Stream) return false;
  if (Picture) Picture->FreeImage();
  try {
    return Load();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool TQuickLoader::LoadPreview(const std::string& FileName, TJpegGraphic* Picture, std::ostream* Stream) {
  const std::string ext = UpperFileExtension(FileName);
  bool loaded = false;
  if (ext == ".CR2") loaded = LoadStrip(FileName, Picture, Stream);
  else if (ext == ".DNG") loaded = LoadDng(FileName, Picture, Stream);
  else if (ext == ".MRW") loaded = LoadCompanion(FileName, Picture, Stream);
  else if (ext == ".PEF" || ext == ".SR2" || ext == ".ARW") loaded = LoadLargestThumbnail(FileName, Picture, Stream);
  else if (ext == ".ORF") loaded = LoadMakerNote(FileName, Picture, Stream);
  else if (ext == ".NEF") loaded = LoadNef(FileName, Picture, Stream);
  // Without the kNoMinimum test that huge default would refuse every picture. With MinSize 1024, a
  // 1600 x 1200 preview passes and a 640 x 480 one gives false. The stream has already been
  // written by this point, and a call with a stream alone is not measured.
  if (loaded && Picture && MinSize != kNoMinimum && std::max(Picture->Width(), Picture->Height()) < MinSize)
    return false;
  return loaded;
}

bool TQuickLoader::LoadStrip(const std::string& FileName, TJpegGraphic* Picture, std::ostream* Stream) {
  return Guarded(Picture, Stream, [&] {
    std::unique_ptr<TTif> tif = ReadMetadata(FileName);
    TTifIFD* first = FirstDirectory(*tif);
    int64_t offset = 0, count = 0;
    if (!first || !SingleChunk(*first, FileName, offset, count)) return false;
    return DeliverFromFile(FileName, offset, count, Picture, Stream);
  });
}

bool TQuickLoader::LoadNef(const std::string& FileName, TJpegGraphic* Picture, std::ostream* Stream) {
  if (!Picture && !Stream) return false;
  // Set only when the metadata was read but no sub-directory holds a JPEG thumbnail. A read or
  // decode error leaves it false, so such a file does not go on to the TIFF reader.
  bool fallback = false;
  const bool loaded = Guarded(Picture, Stream, [&] {
    std::unique_ptr<TTif> tif = ReadMetadata(FileName);
    TTifIFD* first = FirstDirectory(*tif);
    const TTifIFD* best = nullptr;
    if (first)
      for (int i = 0; i < first->SubIFDs->Count(); ++i) {
        const TTifIFD* sub = first->SubIFDs->GetItem(i);
        // The strict comparison starts from 0 and keeps the earlier of two equally large
        // thumbnails.
        if (StartsAsJpeg(sub->Thumbnail.Bytes()) && sub->Thumbnail.Size() > (best ? best->Thumbnail.Size() : 0))
          best = sub;
      }
    if (!best) {
      fallback = true;
      return false;
    }
    return DeliverBytes(best->Thumbnail.Bytes(), Picture, Stream);
  });
  return fallback ? LoadTiffPreview(FileName, Picture, Stream) : loaded;
}

bool TQuickLoader::LoadDng(const std::string& FileName, TJpegGraphic* Picture, std::ostream* Stream) {
  if (!Picture && !Stream) return false;
  if (MinSize <= 256) return LoadTiffPreview(FileName, Picture, nullptr);
  // Records which fallback to run once the lambda has returned and its TTif is gone. It stays
  // kDone when the chosen sub-directory has several chunks or none, so that case fails without
  // trying the TIFF reader.
  enum { kDone, kTiffPictureOnly, kTiffBoth } next = kDone;
  const bool loaded = Guarded(Picture, Stream, [&] {
    std::unique_ptr<TTif> tif = ReadMetadata(FileName);
    TTifIFD* first = FirstDirectory(*tif);
    const int subs = first ? first->SubIFDs->Count() : 0;
    if (subs == 0) {
      next = kTiffPictureOnly;
      return false;
    }
    // MinSize is above 256 here. With three sub-directories, a minimum of 800 takes index 1 and
    // one of 2000, or the default, takes index 2. Two sub-directories give index 1 and a single
    // one gives index 0, whatever the minimum.
    const int chosen = MinSize <= 1024 && subs > 1 ? 1 : subs >= 3 ? 2 : subs == 2 ? 1 : 0;
    int64_t offset = 0, count = 0;
    if (!SingleChunk(*first->SubIFDs->GetItem(chosen), FileName, offset, count)) return false;
    std::ifstream file(FileName, std::ios::binary);
    char head[2] = {0, 0};
    file.seekg(offset);
    // The casts matter where char is signed, since 0xFF would then compare as -1. A file that
    // cannot be opened or an offset past its end fails the read and also leads to the TIFF reader.
    if (!file.read(head, 2) || static_cast<uint8_t>(head[0]) != 0xFF || static_cast<uint8_t>(head[1]) != 0xD8) {
      next = kTiffBoth;
      return false;
    }
    return DeliverFromFile(FileName, offset, count, Picture, Stream);
  });
  if (next == kTiffPictureOnly) return LoadTiffPreview(FileName, Picture, nullptr);
  if (next == kTiffBoth) return LoadTiffPreview(FileName, Picture, Stream);
  return loaded;
}

bool TQuickLoader::LoadCompanion(const std::string& FileName, TJpegGraphic* Picture, std::ostream* Stream) {
  // The default kNoMinimum is a large number, so it exceeds 160 and returns here as well.
  if (MinSize > 160) return false;
  return Guarded(Picture, Stream, [&] {
    const std::string thm = FindSiblingIgnoringCase(FileName, ".thm");
    if (thm.empty()) return false;
    std::ifstream file(thm, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Stream buffer iterators leave the stream's state alone, so this catches a file that did not
    // open. An empty file passes and is refused by DeliverBytes.
    if (!file.good() && !file.eof()) return false;
    return DeliverBytes(bytes, Picture, Stream);
  });
}

bool TQuickLoader::LoadLargestThumbnail(const std::string& FileName, TJpegGraphic* Picture, std::ostream* Stream) {
  return Guarded(Picture, Stream, [&] {
    std::unique_ptr<TTif> tif = ReadMetadata(FileName);
    // The search starts from the file's own thumbnail, which may be null, and a directory's
    // thumbnail replaces it only when strictly larger. best points into tif, so delivery must
    // happen before tif goes out of scope.
    const TTifMemoryStream* best = tif->GetThumbnailStream();
    for (int i = 0; i < tif->IFDs->Count(); ++i) {
      const TTifMemoryStream& thumb = tif->IFDs->GetItem(i)->Thumbnail;
      if (thumb.Size() > 0 && (!best || thumb.Size() > best->Size())) best = &thumb;
    }
    return best && DeliverBytes(best->Bytes(), Picture, Stream);
  });
}

bool TQuickLoader::LoadMakerNote(const std::string& FileName, TJpegGraphic* Picture, std::ostream* Stream) {
  if (MinSize > 160) return false;
  return Guarded(Picture, Stream, [&] {
    std::unique_ptr<TTif> tif = ReadMetadata(FileName);
    const TTifTag* tag = tif->MakerNotes() ? tif->MakerNotes()->FindTag(256) : nullptr;
    std::vector<uint8_t> bytes;
    if (!tag || !tag->ValueBytes(bytes)) return false;
    // Tag data is held in one internal order; the preview's bytes are
    // wanted as the file has them (byte and undefined data never changed).
    ConvertTifData(bytes, tag->TagNumber, tag->DataFormat, tif->ByteOrder);
    return DeliverBytes(bytes, Picture, Stream);
  });
}

// The image number is max(1, count - 1): four images load number 3, while two or one load number
// 1.
bool TQuickLoader::LoadTiffPreview(const std::string& FileName, TJpegGraphic* Picture, std::ostream* Stream) {
  return Guarded(Picture, Stream, [&] {
    std::ifstream file(FileName, std::ios::binary);
    if (!file) return false;
    TTiffGraphic tiff;
    const int count = tiff.GetImageCount(file);
    if (count < 1) return false;
    // Counting the images moves the stream and may leave it at its end, so it is reset and rewound
    // before the same stream is read again.
    file.clear();
    file.seekg(0);
    // Image 0 stays on the first directory: a one-image file gives its image.
    tiff.LoadImage(file, std::max(1, count - 1));
    if (tiff.IsEmpty()) return false;
    TJpegGraphic temporary;
    // Encoding needs a JPEG object even when the caller wants just the stream, so a local one
    // stands in for the missing picture.
    TJpegGraphic& target = Picture ? *Picture : temporary;
    target.Assign(&tiff);
    if (Stream) {
      // With a caller's picture, this setting stays on it after the call.
      target.Quality = 100;
      target.SaveToStream(*Stream);
    }
    return true;
  });
}

}  // namespace trovisk
