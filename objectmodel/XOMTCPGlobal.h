#pragma once
// Comm blocks: the messages a comm client and its server exchange over TCP.
// A block is a small model whose items each carry a command, texts, a value
// and a data stream. On the wire it is a sequence of frames, each a 4-byte
// length (most significant byte first) and that many bytes:
//   1. the block as an uncompressed model stream;
//   2. only when DataStreams > 0: DataStreams frames, one per item in order,
//      each holding that item's data-stream bytes (possibly none).
// Items whose streams hold 4096 bytes or fewer in all carry them inside the
// model stream (DataStreams 0); from 4097 bytes on every stream travels in a
// frame of its own and the model holds empty ones.

#include <array>
#include <memory>
#include <stdexcept>
#include <string>

#include "objectmodel/XOM.h"

namespace trovisk {

class TCommClient;

enum TCommCommand { ccoClientValidate, ccoUnknown, ccoMessage, ccoStream, ccoRequest, ccoReply, ccoEvent, ccoException };
TROVISK_ENUM(TCommCommand, "ccoClientValidate", "ccoUnknown", "ccoMessage", "ccoStream", "ccoRequest", "ccoReply",
             "ccoEvent", "ccoException")
// "Validate", "Unknown", "Message" ... by command.
extern const std::array<const char*, 8> kCommCommandNames;

// A peer that breaks the frame rules: lengths over the limits, more data
// streams than items, a block that does not read.
class ECommError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Total of the data streams that still travel inside the model stream.
inline constexpr size_t kCommInlineStreams = 4096;
// Largest frame accepted from a peer, and largest message in all.
inline constexpr size_t kMaxCommFrame = 64u * 1024u * 1024u;
inline constexpr size_t kMaxCommMessage = 256u * 1024u * 1024u;

class TCommBlockItem : public TXOMObject {
  TROVISK_CLASS(TCommBlockItem, TXOMObject)
public:
  // The properties, then a copy of the other item's whole data stream.
  void AssignObject(const TPersistent* Source) override;
  void DefineProperties(TFiler& Filer) override;

  TCommCommand Command = ccoUnknown;
  std::string ReplyTo;
  std::string Msg;
  std::string Msg2;
  Variant Value = Variant::Null();
  // Owned; swapped out while a block sends it as a frame of its own.
  std::unique_ptr<TModelStream> DataStream = std::make_unique<TModelStream>();
};

class TCommBlockItems : public TXOMClassOf<TCommBlockItem> {
  TROVISK_CLASS(TCommBlockItems, TXOMClassOf<TCommBlockItem>)
public:
  using TXOMClassOf::TXOMClassOf;
};

class TCommBlock : public TXOMModel {
  TROVISK_CLASS(TCommBlock, TXOMModel)
public:
  explicit TCommBlock(TComponent* Owner = nullptr);
  ~TCommBlock() override;
  void AfterConstruction() override;

  // Bytes of all the items' data streams.
  size_t DataStreamsSize() const;
  // The frames of this block (none without items), DataStreams set as sent.
  std::string Frames();
  // Writes Frames() to the client's connection.
  void Send(TCommClient& Client);

  std::string SessionID;
  std::string BlockName;
  TOwned<TCommBlockItems> CommBlocks;
  int32_t DataStreams = 0;
};

// Where a block's frames are read from.
class TCommFrameSource {
public:
  virtual ~TCommFrameSource() = default;
  // One frame's bytes; raises (ECommError, or the connection's error) for a
  // length over MaxLength or a connection that ends.
  virtual std::string ReadFrame(size_t MaxLength) = 0;
};

// Reads one block from Source within the limits above.
TOwned<TCommBlock> ReadCommBlock(TCommFrameSource& Source);

}  // namespace trovisk
