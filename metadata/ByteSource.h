#pragma once
// Bounded random access to the bytes of a file being read. Every scanner of
// outside data reads through this: a read never goes past the end, counts and
// offsets are checked in 64-bit arithmetic, and reads past the end report
// failure instead of producing bytes that are not there.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trovisk {

class TByteSource {
public:
  virtual ~TByteSource() = default;
  virtual int64_t Size() const = 0;
  // Copies up to Count bytes from Position and gives how many were copied
  // (0 for a position outside the source).
  virtual int64_t ReadAt(int64_t Position, void* Buffer, int64_t Count) const = 0;

  // True when Count bytes from Position lie inside the source.
  bool Holds(int64_t Position, int64_t Count) const {
    return Position >= 0 && Count >= 0 && Position <= Size() && Count <= Size() - Position;
  }
  // The bytes left from Position (0 outside the source).
  int64_t BytesLeft(int64_t Position) const {
    return Position >= 0 && Position <= Size() ? Size() - Position : 0;
  }
  // All Count bytes or nothing.
  bool ReadExact(int64_t Position, void* Buffer, int64_t Count) const;
  // The bytes from Position, cut to what the source holds.
  std::vector<uint8_t> ReadClipped(int64_t Position, int64_t Count) const;

  std::optional<uint8_t> U8(int64_t Position) const;
  std::optional<uint16_t> U16BE(int64_t Position) const;
  std::optional<uint16_t> U16LE(int64_t Position) const;
  std::optional<uint32_t> U32BE(int64_t Position) const;
  std::optional<uint32_t> U32LE(int64_t Position) const;
  // True when the bytes at Position equal Pattern.
  bool Matches(int64_t Position, std::string_view Pattern) const;

  // The first position at or after From where Pattern begins and ends before
  // Limit (the size when Limit is below 0); -1 when there is none.
  int64_t Find(std::string_view Pattern, int64_t From, int64_t Limit = -1) const;
};

// A view of bytes in memory that someone else owns.
class TMemoryByteSource : public TByteSource {
public:
  explicit TMemoryByteSource(std::span<const uint8_t> Bytes) : bytes_(Bytes) {}
  int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }
  int64_t ReadAt(int64_t Position, void* Buffer, int64_t Count) const override;

private:
  std::span<const uint8_t> bytes_;
};

// A file opened for reading; failure to open leaves an empty source.
class TFileByteSource : public TByteSource {
public:
  explicit TFileByteSource(const std::string& FileName);
  ~TFileByteSource() override;
  TFileByteSource(const TFileByteSource&) = delete;
  TFileByteSource& operator=(const TFileByteSource&) = delete;
  bool IsOpen() const { return fd_ >= 0; }
  int64_t Size() const override { return size_; }
  int64_t ReadAt(int64_t Position, void* Buffer, int64_t Count) const override;

private:
  int fd_ = -1;
  int64_t size_ = 0;
};

// A window of another source: Count bytes from Start, cut to what it holds.
class TSubByteSource : public TByteSource {
public:
  TSubByteSource(const TByteSource& Parent, int64_t Start, int64_t Count);
  int64_t Size() const override { return size_; }
  int64_t ReadAt(int64_t Position, void* Buffer, int64_t Count) const override;

private:
  const TByteSource& parent_;
  int64_t start_ = 0;
  int64_t size_ = 0;
};

}  // namespace trovisk
