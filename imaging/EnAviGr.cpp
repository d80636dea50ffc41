/*
 * Turns an AVI file into a still picture by taking one frame near its middle. LoadFromFile maps
 * the file, ParseAvi walks the RIFF chunks to describe the first video stream and list its frame
 * chunks, and ExtractAviFrame turns one entry of that list into JPEG bytes or a raster. The list
 * comes from the idx1 index when that yields frames, otherwise from a scan of the movi list. Its
 * offsets are positions in the whole file, so extraction needs the same bytes the parse saw. When
 * any of this throws, LoadFromFile falls back to a .thm file beside the video, then to a
 * placeholder.
 */
#include "imaging/EnAviGr.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

#include "imaging/EnJpgGr.h"
#include "imaging/EnNonGr.h"
#include "imaging/EnPsdGr.h"
#include "platform/SiblingFile.h"

namespace trovisk {

namespace {

// The first character lands in the lowest byte, which is how U32LE reads a code from the file. The
// array reference admits only literals of four characters.
constexpr uint32_t FourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

// Used for codec codes alone, so "mjpg" and "MJPG" compare equal; chunk ids are compared exactly
// as they stand.
uint32_t UpperFourCC(uint32_t v) {
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    uint8_t c = (v >> (8 * i)) & 0xFF;
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
    out |= uint32_t{c} << (8 * i);
  }
  return out;
}

// Anything outside printable ASCII becomes '?', which keeps the error message readable for a
// numeric compression value.
std::string FourCCText(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((v >> (8 * i)) & 0xFF);
    s += c >= 32 && c < 127 ? c : '?';
  }
  return s;
}

// "nndc" / "nndb": the frame chunks of stream nn.
bool IsFrameChunk(uint32_t Id, int Stream) {
  // The lowest byte is the first character: for stream 12 the accepted ids are "12dc" and "12db".
  const char a = static_cast<char>(Id & 0xFF), b = static_cast<char>((Id >> 8) & 0xFF);
  const char c = static_cast<char>((Id >> 16) & 0xFF), d = static_cast<char>((Id >> 24) & 0xFF);
  return a == '0' + Stream / 10 && b == '0' + Stream % 10 && c == 'd' && (d == 'c' || d == 'b');
}

// State shared by all levels of one walk. The first video stream found is kept, while a later movi
// or idx1 chunk replaces the positions of an earlier one. A start of 0 means not seen, since no
// chunk body begins before byte 20.
struct Walk {
  std::span<const uint8_t> data;
  ByteCursor& in;
  AviVideoStream& video;
  size_t moviStart = 0, moviEnd = 0;  // moviStart: the position of the "movi" code
  size_t idx1Start = 0, idx1End = 0;
  int streamCount = 0;
  bool pendingFormat = false;  // a video stream header waits for its format block

  // The chunks between From and To; the lists named go one level deeper.
  void Chunks(size_t From, size_t To, uint32_t ListType, int Depth) {
    // The top level is 0, hdrl is 1 and strl is 2, so regular files stay well below the limit,
    // which bounds the recursion on damaged ones.
    if (Depth > 4) in.Fail("lists nested too deeply");
    in.Seek(From);
    // The unsigned difference cannot wrap, because next is capped at To and From is never beyond
    // it.
    while (To - in.Position() >= 8) {
      const uint32_t id = in.U32LE();
      const uint32_t size = in.U32LE();
      const size_t start = in.Position();
      // A chunk cut short by the end of the file is taken as far as it goes.
      const size_t end = start + std::min<size_t>(size, To - start);
      // Chunks are padded to an even length: a body of 5 bytes at 100 ends at 105, and the next
      // chunk starts at 106.
      const size_t next = std::min<size_t>(end + (size & 1), To);
      if (id == FourCC("LIST") && end - start >= 4) {
        const uint32_t type = in.U32LE();
        if (type == FourCC("movi")) {
          // The movi list is only noted here; its chunks are scanned later, and only if the index
          // gives no frames.
          moviStart = start;
          moviEnd = end;
        } else if (type == FourCC("hdrl") || type == FourCC("strl")) {
          // Streams of every type count, because the frame chunk ids number them all. Counting
          // before the descent makes the first stream 1 here and 0 in StreamNumber.
          if (type == FourCC("strl")) ++streamCount;
          Chunks(start + 4, end, type, Depth + 1);
        }
      } else if (id == FourCC("idx1")) {
        idx1Start = start;
        idx1End = end;
      } else if (id == FourCC("strh") && ListType == FourCC("strl") && !video.Found && end - start >= 36) {
        const uint32_t type = in.U32LE();
        if (type == FourCC("vids")) {
          video.Found = true;
          video.StreamNumber = streamCount - 1;
          video.Handler = in.U32LE();
          // Type and handler took 8 bytes, so this reaches byte 32, where the frame count lies;
          // the test for 36 bytes covers reading it.
          in.Skip(24);
          video.FrameCount = in.U32LE();
          // Its format block follows in the same list.
          pendingFormat = true;
        }
      } else if (id == FourCC("strf") && pendingFormat && end - start >= 40) {
        pendingFormat = false;
        const uint32_t headerSize = in.U32LE();
        video.Width = static_cast<int32_t>(in.U32LE());
        video.Height = static_cast<int32_t>(in.U32LE());
        in.Skip(2);
        video.BitCount = in.U16LE();
        video.Compression = in.U32LE();
        in.Skip(12);
        uint32_t colours = in.U32LE();
        // A count of 0 stands for the full table, 256 colours at 8 bits.
        if (video.BitCount <= 8 && colours == 0) colours = 1u << video.BitCount;
        // The colour table follows the header at its stated size, but never overlaps the 40 bytes
        // of fields read above.
        const size_t table = start + std::max<uint32_t>(headerSize, 40);
        if (video.BitCount <= 8 && table < end) {
          // Capped by the 4-byte entries really present: 100 bytes of table give 25 colours,
          // whatever the header says.
          colours = static_cast<uint32_t>(std::min<size_t>({colours, 256, (end - table) / 4}));
          video.Palette.resize(colours);
          for (uint32_t i = 0; i < colours; ++i) {
            const uint8_t* p = data.data() + table + size_t{i} * 4;
            // Entries are stored blue, green, red and a spare byte; the palette takes red first.
            video.Palette[i] = {p[2], p[1], p[0]};
          }
        }
      }
      // Each branch reads a different amount and a nested list moves the cursor too, so the
      // position is set anew for every chunk.
      in.Seek(next);
    }
    // A video stream whose list has no usable format block must not pick up the one of the next
    // stream.
    if (ListType == FourCC("strl")) pendingFormat = false;
  }

  void FramesFromIndex() {
    const size_t count = (idx1End - idx1Start) / 16;
    // Offsets count from the "movi" code, or, in some writers, from the file's start.
    bool absolute = false;
    // The first entry of this stream decides for the whole index. With movi at 2000 and offset 4,
    // the id is looked for at 2004 and then at 4. File offsets are chosen only if the first place
    // fails and the second matches, so an undecided index counts from movi.
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* e = data.data() + idx1Start + i * 16;
      uint32_t id, offset;
      std::memcpy(&id, e, 4);
      std::memcpy(&offset, e + 8, 4);
      if (!IsFrameChunk(id, video.StreamNumber)) continue;
      const size_t relative = moviStart + offset;
      auto idAt = [&](size_t at) {
        uint32_t v = 0;
        // Out of range gives 0, which no frame id equals. The subtraction cannot wrap, as ParseAvi
        // refuses data under 12 bytes.
        if (at <= data.size() - 4) std::memcpy(&v, data.data() + at, 4);
        return v;
      };
      absolute = !(relative <= data.size() - 4 && idAt(relative) == id) && offset <= data.size() - 4 && idAt(offset) == id;
      break;
    }
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* e = data.data() + idx1Start + i * 16;
      uint32_t id, offset, size;
      std::memcpy(&id, e, 4);
      std::memcpy(&offset, e + 8, 4);
      std::memcpy(&size, e + 12, 4);
      if (!IsFrameChunk(id, video.StreamNumber)) continue;
      // The 8 skips the id and size in front of the frame: movi at 2000 and offset 4 give 2012.
      const size_t at = (absolute ? size_t{0} : moviStart) + offset + 8;
      // Entries pointing outside the file stay in the list: the frame then fails alone.
      video.Frames.push_back({at, size});
    }
  }

  void FramesFromMovi(size_t From, size_t To, int Depth) {
    // Unlike Chunks this gives up quietly, keeping the frames already collected.
    if (Depth > 4) return;
    size_t pos = From;
    while (To - pos >= 8) {
      uint32_t id, size;
      std::memcpy(&id, data.data() + pos, 4);
      std::memcpy(&size, data.data() + pos + 4, 4);
      const size_t start = pos + 8;
      const size_t end = start + std::min<size_t>(size, To - start);
      // Frames may be grouped in lists inside movi; descending at once keeps them in file order.
      if (id == FourCC("LIST") && end - start >= 4) FramesFromMovi(start + 4, end, Depth + 1);
      else if (IsFrameChunk(id, video.StreamNumber)) video.Frames.push_back({start, size});
      pos = std::min<size_t>(end + (size & 1), To);
      // A chunk cut short is the last one. Its frame was added with the stated size, so
      // ExtractAviFrame can still measure it against the end of the data.
      if (end - start < size) break;
    }
  }
};

// Walks the JPEG markers up to the first scan. False means a scan begins with no table before it,
// and ScanAt is then its marker's position; true also covers streams that cannot be followed,
// which are left unchanged.
bool HasHuffmanTables(std::span<const uint8_t> Jpeg, size_t& ScanAt) {
  size_t pos = 2;
  ScanAt = 0;
  while (pos + 4 <= Jpeg.size()) {
    if (Jpeg[pos] != 0xFF) return true;  // not a marker: leave the frame to the decoder
    const uint8_t marker = Jpeg[pos + 1];
    if (marker == 0xFF) {
      ++pos;
      continue;
    }
    if (marker == 0xC4) return true;
    if (marker == 0xDA) {
      ScanAt = pos;
      return false;
    }
    // These markers carry no length field, so only their two bytes are skipped.
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      pos += 2;
      continue;
    }
    const size_t length = (size_t{Jpeg[pos + 2]} << 8) | Jpeg[pos + 3];
    // The length counts its own two bytes but not the marker: a marker at 2 with length 16 leads
    // to 20.
    pos += 2 + length;
  }
  return true;
}

// The standard tables of the JPEG standard's annex K, as one DHT segment:
// luminance DC, chrominance DC, luminance AC, chrominance AC.
const uint8_t kStandardHuffmanTables[] = {
    0xFF, 0xC4, 0x01, 0xA2,
    0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
    0x01, 0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
    0x10, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d,
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07,
    0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0,
    0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28,
    0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49,
    0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
    0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,
    0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
    0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5,
    0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8,
    0xf9, 0xfa,
    0x11, 0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77,
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71,
    0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0,
    0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26,
    0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,
    0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68,
    0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87,
    0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5,
    0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8,
    0xf9, 0xfa,
};
// The segment's length field, 0x1A2, leaves out the two marker bytes. A lost or extra table byte
// stops the build here.
static_assert(sizeof(kStandardHuffmanTables) == 2 + 0x1A2);

// The file mapped read-only: videos are large and only a few chunks are read.
class MappedFile {
public:
  explicit MappedFile(const std::string& Name) {
    fd_ = open(Name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw EImageFormatError("AVI file: cannot open the file");
    struct stat st{};
    if (fstat(fd_, &st) != 0 || st.st_size < 0) throw EImageFormatError("AVI file: cannot read the file");
    size_ = static_cast<size_t>(st.st_size);
    // mmap refuses a length of 0, so an empty file keeps a null, empty span, which ParseAvi
    // rejects by its size.
    if (size_ == 0) return;
    void* p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (p == MAP_FAILED) throw EImageFormatError("AVI file: cannot read the file");
    data_ = static_cast<const uint8_t*>(p);
  }
  ~MappedFile() {
    if (data_) munmap(const_cast<uint8_t*>(data_), size_);
    if (fd_ >= 0) close(fd_);
  }
  // A copy would unmap and close the same file twice.
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  std::span<const uint8_t> Bytes() const { return {data_, size_}; }

private:
  int fd_ = -1;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace

// Motion JPEG frames often leave out the Huffman tables and rely on the standard ones. They are
// inserted just before the scan marker, since a decoder needs them before the scan data; other
// input is returned as it came.
std::string AddStandardHuffmanTables(std::span<const uint8_t> Jpeg) {
  std::string out(reinterpret_cast<const char*>(Jpeg.data()), Jpeg.size());
  size_t scan = 0;
  if (Jpeg.size() < 4 || Jpeg[0] != 0xFF || Jpeg[1] != 0xD8 || HasHuffmanTables(Jpeg, scan) || scan == 0) return out;
  out.insert(scan, reinterpret_cast<const char*>(kStandardHuffmanTables), sizeof kStandardHuffmanTables);
  return out;
}

AviVideoStream ParseAvi(std::span<const uint8_t> Data) {
  ByteCursor in(Data, "AVI file");
  if (Data.size() < 12 || std::memcmp(Data.data(), "RIFF", 4) != 0 || std::memcmp(Data.data() + 8, "AVI ", 4) != 0)
    in.Fail("not an AVI file");
  in.Skip(4);
  const uint32_t riffSize = in.U32LE();
  // The RIFF size counts from byte 8. Trailing data beyond it is ignored, and a size larger than
  // the file is cut to the file.
  const size_t end = std::min<size_t>(Data.size(), size_t{8} + riffSize);
  AviVideoStream video;
  Walk walk{Data, in, video};
  // A RIFF size below 4 would put the end before the first chunk at 12 and wrap the walk's
  // subtraction.
  walk.Chunks(12, std::max<size_t>(end, 12), 0, 0);
  if (!video.Found) return video;
  if (walk.idx1End > walk.idx1Start && walk.moviStart > 0) walk.FramesFromIndex();
  // The scan also serves when an index exists but has no entry for this stream. The 4 steps over
  // the "movi" code itself.
  if (video.Frames.empty() && walk.moviEnd > walk.moviStart + 4) walk.FramesFromMovi(walk.moviStart + 4, walk.moviEnd, 0);
  return video;
}

AviFrame ExtractAviFrame(std::span<const uint8_t> Data, const AviVideoStream& Stream, int Index) {
  ByteCursor in(Data, "AVI file");
  if (Index < 0 || static_cast<size_t>(Index) >= Stream.Frames.size())
    in.Fail("frame " + std::to_string(Index) + " is not in the file");
  // An empty chunk repeats the frame before it.
  int at = Index;
  while (at >= 0 && Stream.Frames[at].Size == 0) --at;
  // Nothing but empty chunks back to the first frame, so there is no picture to repeat.
  if (at < 0) in.Fail("frame " + std::to_string(Index) + " is empty");
  const AviChunk& chunk = Stream.Frames[at];
  // Compared by subtraction, after the offset is known to be in range, so a huge size cannot
  // overflow the sum.
  if (chunk.Offset > Data.size() || chunk.Size > Data.size() - chunk.Offset) in.Fail("frame beyond the end of the file");
  const std::span<const uint8_t> bytes = Data.subspan(chunk.Offset, chunk.Size);
  AviFrame frame;
  const uint32_t codec = UpperFourCC(Stream.Compression);
  if (codec == FourCC("MJPG") || codec == FourCC("JPEG") || codec == FourCC("AVRN") || codec == FourCC("DMB1")) {
    if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) in.Fail("frame is not a JPEG picture");
    frame.Jpeg = AddStandardHuffmanTables(bytes);
    return frame;
  }
  if (Stream.Compression != 0 && codec != FourCC("DIB ") && codec != FourCC("RAW "))
    in.Fail("unsupported video codec " + FourCCText(Stream.Compression));
  const int bits = Stream.BitCount;
  if (bits != 8 && bits != 24 && bits != 32) in.Fail("unsupported bit depth " + std::to_string(bits));
  // A negative height marks rows stored top first. Widening before the negation keeps the lowest
  // 32-bit value valid.
  const int64_t width = Stream.Width, height = Stream.Height < 0 ? -int64_t{Stream.Height} : Stream.Height;
  if (width < 1 || height < 1 || width * height > RasterImage::kMaxPixels) in.Fail("invalid frame dimensions");
  // Rows are padded to 4 bytes: 5 pixels of 24 bits are 15 bytes, stored as 16.
  const size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  if (stride * static_cast<size_t>(height) > bytes.size()) in.Fail("frame shorter than its picture");
  if (bits == 8 && Stream.Palette.empty()) in.Fail("colour table missing");
  RasterImage& image = frame.Raster;
  image.Allocate(static_cast<int>(width), static_cast<int>(height), bits == 8 ? RasterKind::Indexed : RasterKind::Rgb24);
  if (bits == 8) image.palette = Stream.Palette;
  const bool bottomUp = Stream.Height > 0;
  for (int64_t y = 0; y < height; ++y) {
    // Rows stored bottom first are read from the end, so output row 0 takes source row height - 1.
    const uint8_t* src = bytes.data() + static_cast<size_t>(bottomUp ? height - 1 - y : y) * stride;
    uint8_t* out = image.Row(static_cast<int>(y));
    if (bits == 8) {
      std::memcpy(out, src, static_cast<size_t>(width));
      continue;
    }
    const int step = bits / 8;
    for (int64_t x = 0; x < width; ++x) {
      // Source pixels are blue, green, red; at 32 bits the fourth byte is dropped.
      out[x * 3] = src[x * step + 2];
      out[x * 3 + 1] = src[x * step + 1];
      out[x * 3 + 2] = src[x * step];
    }
  }
  return frame;
}

// A missing file, or a readable AVI without a video stream, returns early with the graphic
// untouched; only exceptions lead on to the fallbacks.
void TEnAviGraphic::LoadFromFile(const std::string& FileName) {
  if (!AdapterFileExists(FileName)) return;
  try {
    MappedFile file(FileName);
    const AviVideoStream video = ParseAvi(file.Bytes());
    if (!video.Found) return;
    const int64_t count = video.FrameCount;
    // Ten frames give index 4. The index comes from the header's count, not the list found, so a
    // count too high for the list makes the extraction fail and the fallbacks take over.
    FrameIndex = static_cast<int32_t>((count - 1) / 2);
    if (FrameIndex < 0 || FrameIndex > count - 1) FrameIndex = 0;
    AviFrame frame = ExtractAviFrame(file.Bytes(), video, FrameIndex);
    if (!frame.Jpeg.empty()) {
      TJpegGraphic jpeg;
      std::istringstream stream(frame.Jpeg);
      jpeg.LoadFromStream(stream);
      Assign(&jpeg);
    } else {
      TDibGraphic picture;
      RasterToDib(frame.Raster, picture);
      Assign(&picture);
    }
    return;
  } catch (const std::exception&) {
  }
  const std::string thumbnail = FindSiblingIgnoringCase(FileName, ".thm");
  if (!thumbnail.empty()) {
    try {
      TJpegGraphic jpeg;
      jpeg.LoadFromFile(thumbnail);
      Assign(&jpeg);
      return;
    } catch (const std::exception&) {
    }
  }
  // Reached when neither the video nor a .thm file gave a picture. An exception from here on goes
  // to the caller.
  TEnNonGraphic placeholder;
  placeholder.LoadFromFile(FileName);
  Assign(&placeholder);
}

}  // namespace trovisk
