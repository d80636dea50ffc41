// Where a save may write over the end of a RAW file: small TIFF structures
// made here, one shape each, in both byte orders.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "metadata/TifRewrittenTail.h"

namespace trovisk {
namespace {

// A TIFF in the making; numbers in the file's byte order.
struct TiffBytes {
  bool motorola;
  std::vector<uint8_t> bytes;
  explicit TiffBytes(bool Motorola) : motorola(Motorola) {
    bytes = {uint8_t(Motorola ? 'M' : 'I'), uint8_t(Motorola ? 'M' : 'I')};
    Put(42, 2);
    Put(0, 4);
  }
  void Put(uint32_t Value, int Bytes) {
    for (int k = 0; k < Bytes; ++k) bytes.push_back(uint8_t(Value >> (8 * (motorola ? Bytes - 1 - k : k))));
  }
  void PutAt(size_t At, uint32_t Value) {
    for (int k = 0; k < 4; ++k) bytes[At + size_t(k)] = uint8_t(Value >> (8 * (motorola ? 3 - k : k)));
  }
  uint32_t Here() const { return uint32_t(bytes.size()); }
  void Fill(size_t Count, uint8_t Byte) { bytes.insert(bytes.end(), Count, Byte); }
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  // A directory here; the position of its next pointer.
  size_t Directory(const std::vector<Entry>& Entries) {
    Put(uint32_t(Entries.size()), 2);
    for (const Entry& e : Entries) {
      Put(e.tag, 2);
      Put(e.type, 2);
      Put(e.count, 4);
      if (e.type == 3 && e.count == 1) {
        Put(e.value, 2);
        Put(0, 2);
      } else {
        Put(e.value, 4);
      }
    }
    const size_t next = bytes.size();
    Put(0, 4);
    return next;
  }
};

// A file as a save leaves it: the camera's part (the header, a strip of 100
// bytes and two bytes the camera left), then what the save appended: an
// Exif directory with its value, IFD0 with its Software text, and a preview.
struct Saved {
  TiffBytes t;
  uint32_t strip = 0, tail = 0, ifd0 = 0;
  Saved(bool Motorola, bool StripInTail = false, bool PreviewInTail = true) : t(Motorola) {
    strip = t.Here();
    t.Fill(100, 0xAB);
    t.Fill(2, 0);  // what the camera left behind
    tail = t.Here();
    const uint32_t exif = t.Here();
    t.Directory({{33434, 5, 1, 0}});  // an Exif directory whose rational follows
    const uint32_t rational = t.Here();
    t.Put(1, 4);
    t.Put(250, 4);
    t.PutAt(exif + 2 + 8, rational);
    ifd0 = t.Here();
    const uint32_t stripAt = StripInTail ? 0 : strip;
    t.Directory({{273, 4, 1, stripAt}, {279, 4, 1, 100}, {305, 2, 12, 0}, {34665, 4, 1, exif},
                 {513, 4, 1, 0}, {514, 4, 1, 16}});
    const uint32_t software = t.Here();
    t.bytes.insert(t.bytes.end(), {'o', 'u', 'r', ' ', 's', 'o', 'f', 't', 'w', 'a', 'r', 'e'});
    t.PutAt(ifd0 + 2 + 2 * 12 + 8, software);
    uint32_t preview = strip;
    if (PreviewInTail) {
      preview = t.Here();
      t.Fill(16, 0xD8);
    }
    t.PutAt(ifd0 + 2 + 4 * 12 + 8, preview);
    if (StripInTail) {
      const uint32_t moved = t.Here();
      t.Fill(100, 0xAB);
      t.PutAt(ifd0 + 2 + 8, moved);
    }
    t.PutAt(4, ifd0);
  }
  int64_t Start() const {
    return RewrittenTailStart(t.bytes, t.motorola ? tboMotorola : tboIntel);
  }
};

TEST(RewrittenTail, TheStructuresASaveAppendedAndNothingElse) {
  for (bool motorola : {false, true}) {
    SCOPED_TRACE(motorola ? "Motorola" : "Intel");
    // Directories, values and a preview at the end: all written anew.
    const Saved saved(motorola);
    EXPECT_EQ(saved.Start(), saved.tail);
    // A preview the camera wrote stays out of the tail, which still starts at
    // the first appended directory.
    EXPECT_EQ(Saved(motorola, false, false).Start(), saved.tail);

    // A strip in the end is the picture itself: never written over.
    EXPECT_EQ(Saved(motorola, true).Start(), -1);

    // A maker note stays in place, so an end holding it is not free.
    {
      Saved note(motorola);
      const uint32_t at = note.t.Here();
      note.t.Fill(20, 0x4E);
      const uint32_t exif = note.tail;
      // The Exif directory's entry becomes the maker note's.
      note.t.PutAt(exif + 2, motorola ? 0x927C0007 : 0x0007927C);
      note.t.PutAt(exif + 2 + 4, 20);
      note.t.PutAt(exif + 2 + 8, at);
      EXPECT_EQ(note.Start(), -1);
    }

    // Bytes at the end that nothing points at (more than a byte of
    // padding) are no structure of a save.
    {
      Saved gap(motorola);
      gap.t.Fill(3, 0);
      EXPECT_EQ(gap.Start(), -1);
    }

    // A camera's own layout, IFD0 first and the picture behind it: no tail.
    {
      TiffBytes camera(motorola);
      camera.PutAt(4, 8);
      camera.Directory({{273, 4, 1, 8 + 2 + 2 * 12 + 4}, {279, 4, 1, 64}});
      camera.Fill(64, 0x11);
      EXPECT_EQ(RewrittenTailStart(camera.bytes, motorola ? tboMotorola : tboIntel), -1);
    }

    // Structures that cannot be followed within the file.
    for (size_t cut : {saved.t.bytes.size() - 1, size_t{8}, size_t{6}}) {
      std::vector<uint8_t> cutOff(saved.t.bytes.begin(), saved.t.bytes.begin() + ptrdiff_t(cut));
      EXPECT_EQ(RewrittenTailStart(cutOff, motorola ? tboMotorola : tboIntel), -1) << cut;
    }
    {
      // IFD0's next pointer back at IFD0.
      Saved loop(motorola);
      loop.t.PutAt(loop.ifd0 + 2 + 6 * 12, loop.ifd0);
      EXPECT_EQ(loop.Start(), -1);
    }
  }
}

}  // namespace
}  // namespace trovisk
