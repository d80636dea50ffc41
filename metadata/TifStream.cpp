/*
 * Moves bytes between callers and either a byte vector or a POSIX file, at a position held in
 * pos_. The shared helpers work through the virtual Read, Write and Size, so both stream kinds get
 * the same bounds checks and copy loop. The file stream passes pos_ to pread and pwrite and leaves
 * the descriptor's own offset alone; its size_ is read once at open and afterwards raised only by
 * its own writes.
 */
#include "metadata/TifStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace trovisk {

void TifFail(const std::string& Message) { throw ETifError(Message); }

// The signs are checked before the sum, and a sum that does not fit 64 bits counts as outside. An
// empty range at Offset == Size is inside.
bool RangeInside(int64_t Offset, int64_t Count, int64_t Size) {
  int64_t end = 0;
  return Offset >= 0 && Count >= 0 && CheckedAdd(Offset, Count, end) && end <= Size;
}

void TTifStream::Seek(int64_t Position) {
  TifEnforce(Position >= 0, "Invalid stream position.");
  pos_ = Position;
}

void TTifStream::ReadExact(void* Buffer, int64_t Count) {
  TifEnforce(Count >= 0 && Read(Buffer, Count) == Count, "Unexpected end of file.");
}

bool TTifStream::ReadRange(int64_t Offset, int64_t Count, std::vector<uint8_t>& Bytes) {
  Bytes.clear();
  if (!RangeInside(Offset, Count, Size())) return false;
  const int64_t keep = pos_;
  // The range check above must come first: it limits this allocation to the stream's size,
  // whatever count a damaged file claims.
  Bytes.resize(static_cast<size_t>(Count));
  pos_ = Offset;
  const int64_t n = Count > 0 ? Read(Bytes.data(), Count) : 0;
  pos_ = keep;
  if (n != Count) {
    Bytes.clear();
    return false;
  }
  return true;
}

// A source that ends early is no error here; the caller must compare the result with Count.
int64_t TTifStream::CopyFrom(TTifStream& Source, int64_t Count) {
  uint8_t buffer[65536];
  int64_t done = 0;
  while (done < Count) {
    const int64_t n = Source.Read(buffer, std::min<int64_t>(sizeof buffer, Count - done));
    if (n <= 0) break;
    Write(buffer, n);
    done += n;
  }
  return done;
}

int64_t TTifMemoryStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0 || pos_ >= Size()) return 0;
  const int64_t n = std::min(Count, Size() - pos_);
  std::memcpy(Buffer, bytes_.data() + pos_, static_cast<size_t>(n));
  pos_ += n;
  return n;
}

int64_t TTifMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  int64_t end = 0;
  TifEnforce(CheckedAdd(pos_, Count, end), "Stream too large.");
  // If the position was past the end, resizing fills the gap with zero bytes.
  if (end > Size()) bytes_.resize(static_cast<size_t>(end));
  std::memcpy(bytes_.data() + pos_, Buffer, static_cast<size_t>(Count));
  pos_ = end;
  return Count;
}

void TTifMemoryStream::SetSize(int64_t Size) {
  TifEnforce(Size >= 0, "Invalid stream size.");
  bytes_.resize(static_cast<size_t>(Size));
  if (pos_ > Size) pos_ = Size;
}

TTifFileStream::TTifFileStream(const std::string& FileName, TMode Mode) {
  int flags = O_CLOEXEC;
  if (Mode == fmRead) flags |= O_RDONLY;
  else if (Mode == fmReadWrite) flags |= O_RDWR;
  else flags |= O_RDWR | O_CREAT | O_TRUNC;
  fd_ = ::open(FileName.c_str(), flags, 0644);
  if (fd_ < 0) TifFail("Cannot open file \"" + FileName + "\": " + std::strerror(errno));
  struct stat st {};
  // The destructor does not run when a constructor throws, so the descriptor is closed by hand in
  // this branch.
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    TifFail("Cannot open file \"" + FileName + "\": not a regular file");
  }
  size_ = st.st_size;
}

TTifFileStream::~TTifFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t TTifFileStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0 || pos_ >= size_) return 0;
  int64_t want = std::min(Count, size_ - pos_);
  int64_t done = 0;
  while (done < want) {
    const ssize_t n = ::pread(fd_, static_cast<uint8_t*>(Buffer) + done, static_cast<size_t>(want - done), pos_ + done);
    if (n < 0 && errno == EINTR) continue;
    // An error or a file that shrank since opening ends the loop as a short read, which ReadExact
    // and ReadRange then detect.
    if (n <= 0) break;
    done += n;
  }
  pos_ += done;
  return done;
}

int64_t TTifFileStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  int64_t done = 0;
  while (done < Count) {
    const ssize_t n =
        ::pwrite(fd_, static_cast<const uint8_t*>(Buffer) + done, static_cast<size_t>(Count - done), pos_ + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) TifFail(std::string("Cannot write file: ") + std::strerror(errno));
    done += n;
  }
  // Reached only after all bytes are written; a failure throws with pos_ and size_ unchanged,
  // though part of the data may be in the file.
  pos_ += done;
  size_ = std::max(size_, pos_);
  return done;
}

}  // namespace trovisk
