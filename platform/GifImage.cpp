/*
 * Decodes a GIF held in memory into frames of palette indexes and draws single frames as 0xRRGGBB
 * pixels. ReadGif lets giflib pull bytes through ReadFromMemory and walks the records up to the
 * terminator, where a graphics control extension sets the delay, transparency and disposal of the
 * next image. RenderGifFrame works on the finished TGifImage alone and needs no giflib state.
 * Errors in reading raise EGifError, and the giflib handle is closed on each way out.
 */
#include "platform/GifImage.h"

#include <gif_lib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace trovisk {

namespace {

constexpr size_t kMaxFrames = 65536;

// giflib keeps a plain pointer to this through UserData, so it must outlive the open file; ReadGif
// declares it before the handle for that reason. The bytes are not copied.
struct MemoryReader {
  std::span<const uint8_t> Bytes;
  size_t Pos = 0;
};

int ReadFromMemory(GifFileType* File, GifByteType* Buffer, int Count) {
  auto* reader = static_cast<MemoryReader*>(File->UserData);
  if (Count <= 0) return 0;
  const size_t left = reader->Bytes.size() - reader->Pos;
  // At the end of the data fewer bytes than asked for are returned, down to 0, which giflib takes
  // as a read error.
  const size_t n = std::min(left, static_cast<size_t>(Count));
  if (n > 0) std::memcpy(Buffer, reader->Bytes.data() + reader->Pos, n);
  reader->Pos += n;
  return static_cast<int>(n);
}

struct CloseGif {
  void operator()(GifFileType* File) const {
    int error = 0;
    DGifCloseFile(File, &error);
  }
};

[[noreturn]] void Fail(const std::string& What) { throw EGifError("GIF: " + What); }
[[noreturn]] void FailGiflib(int Code) {
  // GifErrorString returns null for a code it does not know, hence the fallback text.
  const char* text = GifErrorString(Code);
  Fail(text ? text : "read error");
}

std::vector<uint32_t> PaletteOf(const ColorMapObject* Map) {
  std::vector<uint32_t> palette;
  // A missing colour table gives an empty palette, and every index drawn with it comes out black.
  if (!Map || !Map->Colors || Map->ColorCount <= 0) return palette;
  const int count = std::min(Map->ColorCount, 256);
  palette.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const GifColorType& c = Map->Colors[i];
    palette.push_back(uint32_t{c.Red} << 16 | uint32_t{c.Green} << 8 | c.Blue);
  }
  return palette;
}

}  // namespace

uint32_t TGifImage::BackgroundColor() const {
  if (BackgroundIndex >= 0 && static_cast<size_t>(BackgroundIndex) < GlobalPalette.size())
    return GlobalPalette[static_cast<size_t>(BackgroundIndex)];
  return 0;
}

TGifImage ReadGif(std::span<const uint8_t> Bytes, int64_t MaxPixels) {
  // Six bytes are required although three are compared here, because the version in bytes 3 to 5
  // is read further down.
  if (Bytes.size() < 6 || std::memcmp(Bytes.data(), "GIF", 3) != 0) Fail("not a GIF file");
  MemoryReader reader{Bytes};
  int error = 0;
  std::unique_ptr<GifFileType, CloseGif> file(DGifOpen(&reader, ReadFromMemory, &error));
  if (!file) FailGiflib(error);

  TGifImage gif;
  gif.Width = file->SWidth;
  gif.Height = file->SHeight;
  gif.Gif89a = std::memcmp(Bytes.data() + 3, "89a", 3) == 0;
  if (gif.Width <= 0 || gif.Height <= 0) Fail("empty screen");
  if (int64_t{gif.Width} * gif.Height > MaxPixels) Fail("picture too large");
  gif.GlobalPalette = PaletteOf(file->SColorMap);
  gif.BackgroundIndex = file->SBackGroundColor;

  GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  // Frames may overlap, so the screen size does not bound their sum. With MaxPixels at 1000000,
  // two frames of 400000 pixels leave 200000 and a third one fails. The check comes before the
  // indexes are allocated.
  int64_t budget = MaxPixels;  // all frames together
  GifRecordType record = UNDEFINED_RECORD_TYPE;
  do {
    if (DGifGetRecordType(file.get(), &record) == GIF_ERROR) FailGiflib(file->Error);
    if (record == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(file.get()) == GIF_ERROR) FailGiflib(file->Error);
      const GifImageDesc& desc = file->Image;
      if (desc.Width <= 0 || desc.Height <= 0) Fail("empty frame");
      const int64_t pixels = int64_t{desc.Width} * desc.Height;
      if (pixels > MaxPixels || pixels > budget) Fail("picture too large");
      if (gif.Frames.size() >= kMaxFrames) Fail("too many frames");
      budget -= pixels;
      TGifFrame frame;
      frame.Left = desc.Left;
      frame.Top = desc.Top;
      frame.Width = desc.Width;
      frame.Height = desc.Height;
      // A frame's own table wins over the global one. The palette is copied into the frame, so
      // drawing needs no second lookup.
      frame.Palette = desc.ColorMap ? PaletteOf(desc.ColorMap) : gif.GlobalPalette;
      frame.TransparentIndex = control.TransparentColor;
      // GIF counts delays in hundredths of a second: 5 becomes 50 ms.
      frame.DelayMs = control.DelayTime * 10;
      frame.Disposal = control.DisposalMode;
      frame.Indices.resize(static_cast<size_t>(pixels));
      auto row = [&](int Y) { return frame.Indices.data() + static_cast<size_t>(Y) * static_cast<size_t>(desc.Width); };
      if (desc.Interlace) {
        // Interlaced rows arrive in four passes and are written straight to their final place, so
        // Indices always runs from top to bottom. For a height of 10 the order is 0, 8, then 4,
        // then 2, 6, then 1, 3, 5, 7, 9.
        static constexpr int kStart[] = {0, 4, 2, 1};
        static constexpr int kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
          for (int y = kStart[pass]; y < desc.Height; y += kStep[pass])
            if (DGifGetLine(file.get(), row(y), desc.Width) == GIF_ERROR) FailGiflib(file->Error);
      } else {
        for (int y = 0; y < desc.Height; ++y)
          if (DGifGetLine(file.get(), row(y), desc.Width) == GIF_ERROR) FailGiflib(file->Error);
      }
      gif.Frames.push_back(std::move(frame));
      // A control block governs only the frame that follows it.
      control = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    } else if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(file.get(), &code, &block) == GIF_ERROR) FailGiflib(file->Error);
      // block[0] is the length of the data that begins at block + 1; a shorter block is not
      // decoded and leaves control as it was.
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
        DGifExtensionToGCB(block[0], block + 1, &control);
      // The extension's remaining blocks must be read, wanted or not, until giflib sets block to
      // null; otherwise the next record type would be read from the middle of them.
      while (block) {
        if (DGifGetExtensionNext(file.get(), &block) == GIF_ERROR) FailGiflib(file->Error);
      }
    }
  } while (record != TERMINATE_RECORD_TYPE);
  if (gif.Frames.empty()) Fail("no picture");
  return gif;
}

TGifImage ReadGifFile(const std::string& FileName, int64_t MaxPixels) {
  std::ifstream in(FileName, std::ios::binary);
  if (!in) Fail("cannot open " + FileName);
  // An empty file opens without error and is then refused by the signature check in ReadGif.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ReadGif(bytes, MaxPixels);
}

int GifDisplayFrame(int Count) {
  if (Count <= 1) return 0;
  // Count / 2 has a half only for odd counts: then the even neighbour.
  int frame = Count / 2;
  // 7 frames: 3 is odd, so 4 is chosen; 5 frames: 2 stays. An even count keeps its half, so 6
  // gives 3. The raised index is still below Count, as 3 frames give 2.
  if (Count % 2 != 0 && frame % 2 != 0) ++frame;
  return std::max(frame, 1);
}

std::vector<uint32_t> RenderGifFrame(const TGifImage& Gif, int Index) {
  // The frame is drawn over the plain background; earlier frames and Disposal play no part. An
  // Index out of range returns the background alone.
  std::vector<uint32_t> out(static_cast<size_t>(Gif.Width) * static_cast<size_t>(Gif.Height), Gif.BackgroundColor());
  if (Index < 0 || static_cast<size_t>(Index) >= Gif.Frames.size()) return out;
  const TGifFrame& frame = Gif.Frames[static_cast<size_t>(Index)];
  for (int y = 0; y < frame.Height; ++y) {
    // A frame may reach beyond the screen, so rows and columns outside it are skipped one by one
    // before anything is written to out.
    const int sy = frame.Top + y;
    if (sy < 0 || sy >= Gif.Height) continue;
    const uint8_t* src = frame.Indices.data() + static_cast<size_t>(y) * static_cast<size_t>(frame.Width);
    uint32_t* dst = out.data() + static_cast<size_t>(sy) * static_cast<size_t>(Gif.Width);
    for (int x = 0; x < frame.Width; ++x) {
      const int sx = frame.Left + x;
      if (sx < 0 || sx >= Gif.Width) continue;
      const uint8_t index = src[x];
      if (index == frame.TransparentIndex) continue;
      // An index past the table shows black, as other readers do.
      dst[sx] = index < frame.Palette.size() ? frame.Palette[index] : 0;
    }
  }
  return out;
}

}  // namespace trovisk
