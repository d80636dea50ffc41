#pragma once
// The one I/O layer every metadata reader and writer goes through: a stream
// over a memory buffer or a file, whose offsets are 64-bit and checked, and an
// enforce-style check that turns malformed input into a clear error instead of
// a wild read or a huge allocation.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/CheckedMath.h"

namespace trovisk {

// Malformed or unreadable metadata. The text is shown to the user.
class ETifError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] void TifFail(const std::string& Message);
inline void TifEnforce(bool Condition, const char* Message) {
  if (!Condition) TifFail(Message);
}

// True when [Offset, Offset + Count) lies inside [0, Size).
bool RangeInside(int64_t Offset, int64_t Count, int64_t Size);

// A byte stream with a position. Reads past the end return fewer bytes;
// seeking past the end is allowed (a write there extends the stream).
class TTifStream {
public:
  virtual ~TTifStream() = default;
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  virtual int64_t Size() const = 0;
  int64_t Position() const { return pos_; }
  // Negative positions are refused (ETifError).
  void Seek(int64_t Position);
  int64_t Remaining() const { return Size() > pos_ ? Size() - pos_ : 0; }
  // Exactly Count bytes or ETifError.
  void ReadExact(void* Buffer, int64_t Count);
  // Count bytes from Offset into a new buffer; an empty one when the range is
  // not inside the stream. The position is kept.
  bool ReadRange(int64_t Offset, int64_t Count, std::vector<uint8_t>& Bytes);
  // Copies Count bytes from Source's position to this stream's position.
  int64_t CopyFrom(TTifStream& Source, int64_t Count);

protected:
  int64_t pos_ = 0;
};

class TTifMemoryStream : public TTifStream {
public:
  TTifMemoryStream() = default;
  explicit TTifMemoryStream(std::vector<uint8_t> Bytes) : bytes_(std::move(Bytes)) {}
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }
  void Clear() {
    bytes_.clear();
    pos_ = 0;
  }
  void SetSize(int64_t Size);
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t>& Bytes() { return bytes_; }
  const uint8_t* Data() const { return bytes_.data(); }

private:
  std::vector<uint8_t> bytes_;
};

// A file opened for reading (shared with other readers and writers), or for
// reading and writing. Failing to open raises ETifError.
class TTifFileStream : public TTifStream {
public:
  enum TMode { fmRead, fmReadWrite, fmCreate };
  TTifFileStream(const std::string& FileName, TMode Mode = fmRead);
  ~TTifFileStream() override;
  TTifFileStream(const TTifFileStream&) = delete;
  TTifFileStream& operator=(const TTifFileStream&) = delete;
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Size() const override { return size_; }

private:
  int fd_ = -1;
  int64_t size_ = 0;
};

}  // namespace trovisk
