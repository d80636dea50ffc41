/*
 * Carries out requests over one TCP connection and pairs each with its reply. A sending call wraps
 * an item in a block, registers the block's name as outstanding, writes the frames and then waits,
 * while a receiving thread reads blocks and looks for an item whose ReplyTo holds that name. The
 * two threads meet in the fields under lock_ and signal through replied_; writing has a lock of
 * its own. There is room for one outstanding request, so a new ExpectReply replaces the one
 * before.
 */
#include "objectmodel/XOMTCPClient.h"

#include <chrono>
#include <vector>

#include "foundation/md5.h"
#include "foundation/omPublic.h"

namespace trovisk {

namespace {

std::vector<std::string> Utf8Characters(const std::string& Text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < Text.size();) {
    const auto c = static_cast<unsigned char>(Text[i]);
    // The lead byte gives the length: 0xC3 shifted right by 5 is 6, so two bytes. A stray
    // continuation byte counts as a character of its own, which keeps the loop moving on malformed
    // text.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    n = std::min(n, Text.size() - i);
    out.push_back(Text.substr(i, n));
    i += n;
  }
  return out;
}

// The reply's fields into the waiting item (its identity stays its own).
void CopyReply(TCommBlockItem& Target, const TCommBlockItem& Reply) {
  Target.Command = Reply.Command;
  Target.ReplyTo = Reply.ReplyTo;
  Target.Msg = Reply.Msg;
  Target.Msg2 = Reply.Msg2;
  Target.Value = Reply.Value;
  Target.DataStream->Data = Reply.DataStream->Data;
  Target.DataStream->Position = 0;
}

// Frames as the receiving side reads them from the connection.
class TSocketFrames : public TCommFrameSource {
public:
  explicit TSocketFrames(TTcpConnection& Connection) : c_(Connection) {}
  std::string ReadFrame(size_t MaxLength) override {
    unsigned char head[4];
    c_.ReadExact(reinterpret_cast<char*>(head), 4, 0);
    const uint32_t length = (uint32_t{head[0]} << 24) | (uint32_t{head[1]} << 16) | (uint32_t{head[2]} << 8) | head[3];
    if (length > MaxLength)
      throw ECommError("The server sent a frame of " + std::to_string(length) + " bytes, over the limit of " +
                       std::to_string(MaxLength));
    // Memory grows with what arrives, not with what the length announces.
    std::string bytes;
    constexpr size_t kChunk = 64 * 1024;
    // A length of 150000 is read as 65536, 65536 and 18928 bytes; a length of 0 skips the loop and
    // gives an empty frame.
    while (bytes.size() < length) {
      const size_t n = std::min<size_t>(kChunk, length - bytes.size());
      const size_t at = bytes.size();
      bytes.resize(at + n);
      c_.ReadExact(bytes.data() + at, n, 0);
    }
    return bytes;
  }

private:
  TTcpConnection& c_;
};

}  // namespace

std::string CommSessionID(const TCommSession& Session) {
  const std::vector<std::string> chars = Utf8Characters(Session.Identity);
  std::string alphabet;
  int taken = 0;
  // The test sees i before the decrement, so the body runs for 19 down to 4, sixteen positions. An
  // identity of 18 characters yields only 14 of them and raises below.
  for (size_t i = 20; i-- > 4;)
    if (i < chars.size()) {
      alphabet += chars[i];
      ++taken;
    }
  // Counts characters, not bytes: alphabet.size() would be larger than 16 as soon as one character
  // is not ASCII.
  if (taken != 16) throw EMD5Error("The size of the MD5Digest string must be 16");
  return MD5Text(Session.Key, alphabet);
}

bool CommServerSetting(std::string& Host, uint16_t& Port) {
  Variant host = ReadStoreValue("CommClient", "Host", Variant(std::string()));
  Variant port = ReadStoreValue("CommClient", "Port", Variant(int32_t{0}));
  Host = host.IsString() ? host.AsString() : std::string();
  long long p = 0;
  try {
    p = port.IsString() ? std::stoll(port.AsString()) : port.IsEmptyOrNull() ? 0 : port.AsInt64();
  } catch (const std::exception&) {
    p = 0;
  }
  // Checked while p is still wide, since narrowing first would turn 70000 into port 4464. On
  // failure Port keeps its old value, but Host has already been overwritten.
  if (Host.empty() || p < 1 || p > 65535) return false;
  Port = static_cast<uint16_t>(p);
  return true;
}

TCommClient::TCommClient() = default;

TCommClient::~TCommClient() { Disconnect(); }

void TCommClient::Connect() {
  // Joins the receiver of an earlier connection; assigning a new thread to a receiver_ that is
  // still joinable would terminate the process.
  Disconnect();
  std::string host;
  uint16_t port = 0;
  if (!CommServerSetting(host, port)) throw ETcpError("No server is set for the comm client");
  connection_.Connect(host, port, ConnectTimeout);
  {
    std::lock_guard g(lock_);
    // Cleared before the receiver starts, so that an error the new thread reports at once is not
    // wiped out.
    connectionError_.clear();
  }
  receiver_ = std::thread([this] { Receive(); });
}

void TCommClient::Disconnect() {
  // The receiving loop ends only through an exception, so the shutdown comes first to break off
  // its read. Closing waits for the join, because until then the receiver still uses the
  // connection.
  connection_.Shutdown();
  if (receiver_.joinable()) receiver_.join();
  connection_.Close();
}

void TCommClient::WriteFrames(const std::string& Frames) {
  std::lock_guard g(writeLock_);
  connection_.Write(Frames, WriteTimeout);
}

void TCommClient::Receive() {
  TSocketFrames frames(connection_);
  for (;;) {
    try {
      TOwned<TCommBlock> block = ReadCommBlock(frames);
      ReceiveBlock(*block);
    } catch (const std::exception& e) {
      // A broken frame leaves nothing to read after it: the connection ends.
      connection_.Shutdown();
      {
        // The error is set under the lock and announced afterwards, so a waiter either sees it in
        // its test or is woken by the notification.
        std::lock_guard g(lock_);
        connectionError_ = e.what();
      }
      replied_.notify_all();
      return;
    }
  }
}

void TCommClient::ReceiveBlock(TCommBlock& Block) {
  {
    std::lock_guard g(lock_);
    if (!waiting_ || outstanding_.empty()) return;
    for (int i = 0; i < Block.CommBlocks->Count(); ++i) {
      TCommBlockItem* item = Block.CommBlocks->GetItem(i);
      if (item->ReplyTo != outstanding_) continue;
      // With pending_ set a caller is inside WaitForReply and its item is filled directly.
      // Otherwise the reply came first and is copied to early_, as the block and its items do not
      // outlive this round of Receive.
      if (pending_) {
        CopyReply(*pending_, *item);
      } else {
        early_ = Make<TCommBlockItem>();
        CopyReply(*early_, *item);
      }
      // From here the request counts as answered, so a second reply to the same name is dropped by
      // the test at the top.
      waiting_ = false;
      break;
    }
  }
  replied_.notify_all();
}

void TCommClient::ExpectReply(const std::string& BlockName) {
  std::lock_guard g(lock_);
  outstanding_ = BlockName;
  pending_ = nullptr;
  early_.reset();
  waiting_ = true;
}

void TCommClient::CancelRequest() {
  std::lock_guard g(lock_);
  EndRequest();
}

// The caller must hold lock_; this method does not take it, because the mutex is not recursive.
void TCommClient::EndRequest() {
  pending_ = nullptr;
  outstanding_.clear();
  early_.reset();
  waiting_ = false;
}

bool TCommClient::WaitForReply(TCommBlockItem* ReplyItem) {
  if (!ReplyItem) return false;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(ReadTimeout, 0));
  std::unique_lock l(lock_);
  // However this ends, no reply can be written into the item afterwards.
  struct Cleared {
    TCommClient* c;
    // Declared after l and so destroyed before it: EndRequest still runs under the lock, on return
    // and on every throw.
    ~Cleared() { c->EndRequest(); }
  } cleared{this};
  pending_ = ReplyItem;
  // EndRequest leaves waiting_ false, which would read below as a reply that has arrived.
  if (outstanding_.empty())
    waiting_ = true;  // no request registered: nothing can answer
  else if (early_)
    CopyReply(*ReplyItem, *early_);
  // The condition is tested before sleeping, so an early reply returns at once. With a timeout of
  // 0 the wait is skipped, yet an early reply still counts.
  if (ReadTimeout > 0)
    replied_.wait_until(l, deadline, [&] { return !waiting_ || !connectionError_.empty(); });
  // Tested before the connection error, so a reply that came just before the connection ended is
  // still delivered.
  if (!waiting_) {
    if (ReplyItem->Command == ccoException) throw std::runtime_error(ReplyItem->Msg);
    return true;
  }
  if (!connectionError_.empty()) throw ETcpError(connectionError_);
  throw std::runtime_error("Time out waiting for response.");
}

bool WaitForReply(TCommClient& Client, TCommBlockItem* ReplyItem) { return Client.WaitForReply(ReplyItem); }

bool SendCommItem(TCommClient& Client, TCommBlockItem* Item, bool Wait, TCommBlockItem* ReplyItem) {
  if (!Item) return false;
  bool result = false;
  {
    TOwned<TCommBlock> block = Make<TCommBlock>();
    // The item is lent to the block and goes back to its place in every case.
    struct Lent {
      TCommBlockItem* item;
      TOMClass* home;
      int index;
      ~Lent() {
        // The collection comes first, since the index refers to a place in it. This object is
        // declared after the block and destroyed before it, so the item has left by the time the
        // block goes.
        item->SetCollection(home);
        if (home) item->SetIndex(index);
      }
    } lent{Item, Item->Collection(), Item->Collection() ? Item->Index() : -1};
    Item->SetCollection(block->CommBlocks.get());
    try {
      block->SessionID = CommSessionID(Client.Session);
      block->BlockName = Item->GUID;
      // Registered before sending, because the reply can arrive before Send returns and would be
      // dropped if nothing were outstanding.
      if (Wait && ReplyItem) Client.ExpectReply(block->BlockName);
      block->Send(Client);
      result = !Wait;
      if (Wait && ReplyItem) result = WaitForReply(Client, ReplyItem);
    } catch (...) {
      if (Wait && ReplyItem) Client.CancelRequest();  // nothing waits any more
      if (Client.OnAfterRequest) Client.OnAfterRequest(Client.Session);
      throw;
    }
  }
  // Runs after failures too, but in the handler above the item is still lent, while here it is
  // back in its collection.
  if (Client.OnAfterRequest) Client.OnAfterRequest(Client.Session);
  return result;
}

bool SendCommand(TCommClient& Client, TCommCommand Command, const Variant& Value, const std::string& Msg,
                 const std::string& Msg2, TModelStream* Stream, bool Wait, TCommBlockItem* ReplyItem) {
  TOwned<TCommBlockItem> item = Make<TCommBlockItem>();
  item->Command = Command;
  item->Value = Value;
  item->Msg = Msg;
  item->Msg2 = Msg2;
  // The caller's stream travels as it is and comes back.
  struct Borrowed {
    TModelStream* stream;
    TCommBlockItem* item;
    Borrowed(TModelStream* s, TCommBlockItem* i) : stream(s), item(i) {
      // Swapping avoids copying the bytes, and the destructor's second swap returns them even when
      // sending raises. Until then the caller's stream holds the item's empty data.
      if (stream) std::swap(stream->Data, item->DataStream->Data);
    }
    ~Borrowed() {
      if (stream) std::swap(stream->Data, item->DataStream->Data);
    }
  } borrowed(Stream, item.get());
  return SendCommItem(Client, item.get(), Wait, ReplyItem);
}

void RequestValue(TCommClient& Client, const Variant& Value, const std::string& Msg, const std::string& Msg2,
                  TModelStream* Stream, Variant& Result) {
  // Set before sending, so Result is Null also when the request ends in an exception.
  Result = Variant::Null();
  TOwned<TCommBlockItem> reply = Make<TCommBlockItem>();
  if (SendCommand(Client, ccoRequest, Value, Msg, Msg2, Stream, true, reply.get())) Result = reply->Value;
}

bool RequestStream(TCommClient& Client, const Variant& Value, const std::string& Msg, const std::string& Msg2,
                   TModelStream* Stream, TModelStream& Target) {
  TOwned<TCommBlockItem> reply = Make<TCommBlockItem>();
  if (!SendCommand(Client, ccoRequest, Value, Msg, Msg2, Stream, true, reply.get())) return false;
  Target.Data = reply->DataStream->Data;
  Target.Position = 0;
  return true;
}

}  // namespace trovisk
