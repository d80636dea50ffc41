/*
 * Turns comm blocks into wire frames and back. Sending adds up the items' streams and either
 * leaves them inside the model or takes them out while the model is written and appends them as
 * frames in item order. Reading loads the model frame first, checks the number of streams it
 * announces against its items, and then fills the items' streams in the same order.
 */
#include "objectmodel/XOMTCPGlobal.h"

#include <utility>
#include <vector>

#include "objectmodel/XOMTCPClient.h"
#include "platform/TcpConnection.h"

namespace trovisk {

// Indexed by TCommCommand, so the order must follow the enumeration.
const std::array<const char*, 8> kCommCommandNames = {"Validate", "Unknown", "Message", "Stream",
                                                      "Request",  "Reply",   "Event",   "Exception"};

TROVISK_PUBLISHED(TCommBlockItem,
  Published("Command", &TCommBlockItem::Command),
  Published("ReplyTo", &TCommBlockItem::ReplyTo),
  Published("Msg", &TCommBlockItem::Msg),
  Published("Msg2", &TCommBlockItem::Msg2),
  Published("Value", &TCommBlockItem::Value))

void TCommBlockItem::AssignObject(const TPersistent* Source) {
  TXOMObject::AssignObject(Source);
  if (auto* s = dynamic_cast<const TCommBlockItem*>(Source)) {
    Command = s->Command;
    ReplyTo = s->ReplyTo;
    Msg = s->Msg;
    Msg2 = s->Msg2;
    Value = s->Value;
    // A source item without a stream is copied as one with empty data.
    DataStream->Data = s->DataStream ? s->DataStream->Data : std::string();
    DataStream->Position = 0;
  }
}

void TCommBlockItem::DefineProperties(TFiler& Filer) {
  TXOMObject::DefineProperties(Filer);
  Filer.DefineBinaryProperty(
      "DataStream",
      [this](const std::string& Bytes) {
        DataStream->Data = Bytes;
        DataStream->Position = 0;
      },
      [this] { return DataStream->Data; }, true);
}

TROVISK_PUBLISHED(TCommBlockItems)

TROVISK_PUBLISHED(TCommBlock,
  Published("SessionID", &TCommBlock::SessionID),
  Published("BlockName", &TCommBlock::BlockName),
  Published("CommBlocks", &TCommBlock::CommBlocks),
  Published("DataStreams", &TCommBlock::DataStreams))

TCommBlock::TCommBlock(TComponent* Owner) : TXOMModel(Owner) {}

TCommBlock::~TCommBlock() { CommBlocks.reset(); }

void TCommBlock::AfterConstruction() {
  TXOMModel::AfterConstruction();
  if (!CommBlocks) CommBlocks = Make<TCommBlockItems>("CommBlocks", 0, this);
}

size_t TCommBlock::DataStreamsSize() const {
  size_t total = 0;
  for (int i = 0; i < CommBlocks->Count(); ++i)
    if (const auto& s = CommBlocks->GetItem(i)->DataStream) total += s->Size();
  return total;
}

namespace {

std::string ModelFrame(TCommBlock& Block) {
  TModelStream s;
  Block.SaveToStream(s, false);
  return LengthPrefixed(s.Data);
}

// Lends every item's stream to the frames after the block and gives each
// back, also when writing fails.
class TDetachedStreams {
public:
  explicit TDetachedStreams(TCommBlockItems& Items) : items_(Items) {
    for (int i = 0; i < items_.Count(); ++i) {
      TCommBlockItem* item = items_.GetItem(i);
      streams_.push_back(std::move(item->DataStream));
      // The empty stream keeps DataStream non-null while the model is written, and the model then
      // carries no stream bytes twice.
      item->DataStream = std::make_unique<TModelStream>();
    }
  }
  ~TDetachedStreams() {
    // Streams go back by index, so items must not be added, removed or reordered while they are
    // detached.
    for (int i = 0; i < items_.Count() && static_cast<size_t>(i) < streams_.size(); ++i)
      items_.GetItem(i)->DataStream = std::move(streams_[static_cast<size_t>(i)]);
  }
  TDetachedStreams(const TDetachedStreams&) = delete;
  TDetachedStreams& operator=(const TDetachedStreams&) = delete;
  const std::vector<std::unique_ptr<TModelStream>>& Streams() const { return streams_; }

private:
  TCommBlockItems& items_;
  std::vector<std::unique_ptr<TModelStream>> streams_;
};

}  // namespace

std::string TCommBlock::Frames() {
  const int count = CommBlocks->Count();
  if (count == 0) return {};
  for (int i = 0; i < count; ++i)
    if (!CommBlocks->GetItem(i)->DataStream) CommBlocks->GetItem(i)->DataStream = std::make_unique<TModelStream>();
  // Two streams of 3000 and 1096 bytes make 4096 and stay inline; one byte more moves both into
  // frames of their own.
  if (DataStreamsSize() <= kCommInlineStreams) {
    DataStreams = 0;
    return ModelFrame(*this);
  }
  TDetachedStreams detached(*CommBlocks);
  // Set before ModelFrame, because the count is a published property and the receiver learns from
  // it how many frames follow. Items with empty streams count too, which keeps frame i matched to
  // item i.
  DataStreams = count;
  std::string out = ModelFrame(*this);
  for (const auto& s : detached.Streams()) out += LengthPrefixed(s->Data);
  return out;
}

void TCommBlock::Send(TCommClient& Client) {
  std::string frames = Frames();
  // All frames go out in one call, so they stay together under the client's write lock. A block
  // without items sends nothing.
  if (!frames.empty()) Client.WriteFrames(frames);
}

TOwned<TCommBlock> ReadCommBlock(TCommFrameSource& Source) {
  TModelStream s;
  s.Data = Source.ReadFrame(kMaxCommFrame);
  TOwned<TCommBlock> block = Make<TCommBlock>();
  try {
    block->LoadFromStream(s, false);
  } catch (const std::exception& e) {
    throw ECommError(std::string("Invalid comm block: ") + e.what());
  }
  const int items = block->CommBlocks->Count();
  // Must precede the loop below, which uses the announced count as an index into the items.
  if (block->DataStreams < 0 || block->DataStreams > items)
    throw ECommError("Invalid comm block: " + std::to_string(block->DataStreams) + " data streams for " +
                     std::to_string(items) + " items");
  size_t total = s.Data.size();
  for (int i = 0; i < block->DataStreams; ++i) {
    // Each frame is held to what is left of the message limit: after 230 MiB the next may have 26
    // MiB. As total never passes the limit this way, the subtraction cannot wrap around.
    std::string bytes = Source.ReadFrame(std::min(kMaxCommFrame, kMaxCommMessage - total));
    total += bytes.size();
    TModelStream& target = *block->CommBlocks->GetItem(i)->DataStream;
    target.Data = std::move(bytes);
    target.Position = 0;
  }
  return block;
}

}  // namespace trovisk
