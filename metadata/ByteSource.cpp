/*
 * Builds exact reads, clipped reads, integers, matching and searching on two virtual calls, Size
 * and ReadAt, which the memory, file and sub-range sources supply. Integers are put together byte
 * by byte, so the byte order of the host plays no part. A failed read comes back as false, an
 * empty optional, a shorter vector or -1. Memory and sub-range sources keep only a view or a
 * reference, so what they look at must outlive them.
 */
#include "metadata/ByteSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace trovisk {

bool TByteSource::ReadExact(int64_t Position, void* Buffer, int64_t Count) const {
  // Holds also refuses negative positions and counts, so ReadAt sees only ranges that fit.
  if (!Holds(Position, Count)) return false;
  return ReadAt(Position, Buffer, Count) == Count;
}

std::vector<uint8_t> TByteSource::ReadClipped(int64_t Position, int64_t Count) const {
  std::vector<uint8_t> bytes;
  const int64_t n = std::min(Count, BytesLeft(Position));
  if (n <= 0) return bytes;
  bytes.resize(static_cast<size_t>(n));
  // The second resize drops bytes that were asked for but not delivered, as when a file has shrunk
  // since its size was taken.
  bytes.resize(static_cast<size_t>(std::max<int64_t>(0, ReadAt(Position, bytes.data(), n))));
  return bytes;
}

std::optional<uint8_t> TByteSource::U8(int64_t Position) const {
  uint8_t b;
  if (!ReadExact(Position, &b, 1)) return std::nullopt;
  return b;
}

std::optional<uint16_t> TByteSource::U16BE(int64_t Position) const {
  uint8_t b[2];
  if (!ReadExact(Position, b, 2)) return std::nullopt;
  // Bytes 12 34 (hex) give 0x1234 here and 0x3412 in U16LE.
  return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

std::optional<uint16_t> TByteSource::U16LE(int64_t Position) const {
  uint8_t b[2];
  if (!ReadExact(Position, b, 2)) return std::nullopt;
  return static_cast<uint16_t>(b[1] << 8 | b[0]);
}

std::optional<uint32_t> TByteSource::U32BE(int64_t Position) const {
  uint8_t b[4];
  if (!ReadExact(Position, b, 4)) return std::nullopt;
  // Each byte is widened before its shift; as a plain int, a byte of 0x80 or more moved up 24 bits
  // would run into the sign.
  return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 |
         b[3];
}

std::optional<uint32_t> TByteSource::U32LE(int64_t Position) const {
  uint8_t b[4];
  if (!ReadExact(Position, b, 4)) return std::nullopt;
  return static_cast<uint32_t>(b[3]) << 24 | static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[1]) << 8 |
         b[0];
}

bool TByteSource::Matches(int64_t Position, std::string_view Pattern) const {
  std::vector<uint8_t> bytes(Pattern.size());
  if (!ReadExact(Position, bytes.data(), static_cast<int64_t>(bytes.size()))) return false;
  return std::memcmp(bytes.data(), Pattern.data(), Pattern.size()) == 0;
}

int64_t TByteSource::Find(std::string_view Pattern, int64_t From, int64_t Limit) const {
  const int64_t plen = static_cast<int64_t>(Pattern.size());
  const int64_t end = Limit < 0 ? Size() : std::min(Limit, Size());
  if (plen == 0 || From < 0) return -1;
  // Windows overlap by the pattern's length less one, so no seam hides a match.
  constexpr int64_t kWindow = 64 * 1024;
  std::vector<uint8_t> window;
  for (int64_t start = From; start + plen <= end;) {
    const int64_t n = std::min(kWindow, end - start);
    window.resize(static_cast<size_t>(n));
    // A short read ends the search as if nothing were found.
    if (ReadAt(start, window.data(), n) != n) return -1;
    auto hit = std::search(window.begin(), window.end(), Pattern.begin(), Pattern.end(),
                           [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
    if (hit != window.end()) return start + (hit - window.begin());
    if (start + n >= end) break;
    // With a pattern of 4 bytes a full window of 65536 moves on by 65533, so its last 3 bytes are
    // seen again.
    start += n - (plen - 1);
  }
  return -1;
}

int64_t TMemoryByteSource::ReadAt(int64_t Position, void* Buffer, int64_t Count) const {
  const int64_t n = std::min(Count, BytesLeft(Position));
  if (n <= 0) return 0;
  std::memcpy(Buffer, bytes_.data() + Position, static_cast<size_t>(n));
  return n;
}

TFileByteSource::TFileByteSource(const std::string& FileName) {
  fd_ = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return;
  struct stat st {};
  // Pipes and devices have no size that could bound the reads, so anything but a regular file is
  // closed and left as an empty source.
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  size_ = static_cast<int64_t>(st.st_size);
}

TFileByteSource::~TFileByteSource() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t TFileByteSource::ReadAt(int64_t Position, void* Buffer, int64_t Count) const {
  int64_t want = std::min(Count, BytesLeft(Position));
  int64_t done = 0;
  auto* out = static_cast<uint8_t*>(Buffer);
  // pread may deliver less than asked, so the loop goes on until all is there, the file ends or an
  // error stops it. It takes its own offset and leaves the descriptor's file position alone.
  while (fd_ >= 0 && done < want) {
    ssize_t got = ::pread(fd_, out + done, static_cast<size_t>(want - done), static_cast<off_t>(Position + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += got;
  }
  return done;
}

TSubByteSource::TSubByteSource(const TByteSource& Parent, int64_t Start, int64_t Count) : parent_(Parent) {
  // The start is clamped first, so the room left for the size cannot be negative. In a parent of
  // 100 bytes, start 90 and count 50 give a window of 10 bytes.
  start_ = std::clamp<int64_t>(Start, 0, Parent.Size());
  size_ = std::clamp<int64_t>(Count, 0, Parent.Size() - start_);
}

int64_t TSubByteSource::ReadAt(int64_t Position, void* Buffer, int64_t Count) const {
  const int64_t n = std::min(Count, BytesLeft(Position));
  if (n <= 0) return 0;
  return parent_.ReadAt(start_ + Position, Buffer, n);
}

}  // namespace trovisk
