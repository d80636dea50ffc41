// Comm blocks arrive from a server: the frame reader must refuse any input
// with an error (never crash, never take memory a length only announces),
// and a reply read from it must go into the waiting item safely.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "objectmodel/XOMTCPClient.h"

using namespace trovisk;

namespace {

// Frames from the fuzzer's bytes, as the connection would give them.
class TBufferFrames : public TCommFrameSource {
public:
  explicit TBufferFrames(std::string_view Data) : data_(Data) {}
  std::string ReadFrame(size_t MaxLength) override {
    if (data_.size() < 4) throw ECommError("Connection closed by the peer");
    const auto* p = reinterpret_cast<const unsigned char*>(data_.data());
    const uint32_t length = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    data_.remove_prefix(4);
    if (length > MaxLength) throw ECommError("over the limit");
    if (length > data_.size()) throw ECommError("Connection closed by the peer");
    std::string frame(data_.substr(0, length));
    data_.remove_prefix(length);
    return frame;
  }

private:
  std::string_view data_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TBufferFrames frames(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    TOwned<TCommBlock> block = ReadCommBlock(frames);
    TCommClient client;
    client.ReadTimeout = -1;
    if (block->CommBlocks->Count() > 0) client.ExpectReply(block->CommBlocks->GetItem(0)->ReplyTo);
    client.ReceiveBlock(*block);
    TOwned<TCommBlockItem> reply = Make<TCommBlockItem>();
    try {
      client.WaitForReply(reply.get());
    } catch (const std::exception&) {
    }
    (void)block->Frames();
  } catch (const std::exception&) {
  }
  return 0;
}
