#pragma once
// The bounded byte view of the scanners over a metadata stream.

#include "metadata/ByteSource.h"
#include "metadata/TifStream.h"

namespace trovisk {

// Reads keep the stream's position.
class TTifStreamByteSource : public TByteSource {
public:
  explicit TTifStreamByteSource(TTifStream& Stream) : stream_(&Stream) {}
  int64_t Size() const override { return stream_->Size(); }
  int64_t ReadAt(int64_t Position, void* Buffer, int64_t Count) const override {
    const int64_t n = std::min(Count, BytesLeft(Position));
    if (n <= 0) return 0;
    const int64_t keep = stream_->Position();
    stream_->Seek(Position);
    const int64_t got = stream_->Read(Buffer, n);
    stream_->Seek(keep);
    return got;
  }

private:
  TTifStream* stream_;
};

}  // namespace trovisk
