#pragma once
// The comm client: sends comm-block items to a server as requests and waits
// for the matching reply, which a receiving thread reads from the same
// connection. A reply is an item whose ReplyTo names the request's block (the
// request item's GUID); any other item that arrives is dropped.
//
// The server is named only by the settings store, section "CommClient",
// values "Host" and "Port": without them the client does not connect. The
// session key never leaves the process except as the block's SessionID.
//
// The peer is not authenticated (a SessionID is the same in every block and
// can be replayed); use it only on a network that is trusted.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "objectmodel/XOMTCPGlobal.h"
#include "platform/TcpConnection.h"

namespace trovisk {

// Who the client is: an identity text (at least 20 characters) and a key.
struct TCommSession {
  std::string Identity;
  std::string Key;
};

// The block's SessionID: the MD5 text of the key, written with the alphabet
// of the identity's characters 5 to 20 taken backwards. Raises EMD5Error when
// the identity gives fewer than 16 of them.
std::string CommSessionID(const TCommSession& Session);

class TCommClient {
public:
  TCommClient();
  ~TCommClient();
  TCommClient(const TCommClient&) = delete;
  TCommClient& operator=(const TCommClient&) = delete;

  // Connects to the server the settings name and starts the receiving side;
  // raises ETcpError when none is named or it cannot be reached.
  void Connect();
  void Disconnect();
  bool Connected() const { return connection_.Connected(); }
  // Writes frames whole, never interleaved with another thread's.
  void WriteFrames(const std::string& Frames);

  // A request is outstanding from here until WaitForReply returns: a reply
  // naming BlockName that comes before the wait is kept for it.
  void ExpectReply(const std::string& BlockName);
  // Waits (at most ReadTimeout milliseconds; 0 or less: not at all) for the
  // reply to the outstanding request and copies it into ReplyItem. Raises
  // "Time out waiting for response." when none came, the reply's Msg for a
  // ccoException reply, and the connection's error when it ended.
  bool WaitForReply(TCommBlockItem* ReplyItem);
  // No request is outstanding any more; a late reply is dropped.
  void CancelRequest();
  // The receiving side's work for one block read from the peer.
  void ReceiveBlock(TCommBlock& Block);

  TCommSession Session;
  int ReadTimeout = 30000;
  int ConnectTimeout = 10000;
  int WriteTimeout = 30000;
  std::function<void(TCommSession& Session)> OnAfterRequest;

private:
  void Receive();
  void EndRequest();
  TTcpConnection connection_;
  std::mutex writeLock_;
  std::thread receiver_;

  std::mutex lock_;  // guards what follows
  std::condition_variable replied_;
  bool waiting_ = false;
  std::string outstanding_;                 // BlockName of the request waited for
  TCommBlockItem* pending_ = nullptr;       // where the reply goes while WaitForReply runs
  TOwned<TCommBlockItem> early_;            // a reply that came before the wait
  std::string connectionError_;             // why the receiving side stopped
};

// Sends Item as a block of its own (Item is lent to it and back in its
// collection at its index afterwards). Without Wait: true once sent; with
// Wait: the result of WaitForReply into ReplyItem (false without one).
bool SendCommItem(TCommClient& Client, TCommBlockItem* Item, bool Wait, TCommBlockItem* ReplyItem);
// A temporary item with these values; Stream is lent as its data stream and
// given back.
bool SendCommand(TCommClient& Client, TCommCommand Command, const Variant& Value, const std::string& Msg,
                 const std::string& Msg2, TModelStream* Stream, bool Wait, TCommBlockItem* ReplyItem);
// A ccoRequest waited for; Result is the reply's Value, Null when the request failed.
void RequestValue(TCommClient& Client, const Variant& Value, const std::string& Msg, const std::string& Msg2,
                  TModelStream* Stream, Variant& Result);
// A ccoRequest waited for; on success the reply's data stream is copied into Target.
bool RequestStream(TCommClient& Client, const Variant& Value, const std::string& Msg, const std::string& Msg2,
                   TModelStream* Stream, TModelStream& Target);
bool WaitForReply(TCommClient& Client, TCommBlockItem* ReplyItem);

// The server the settings name; false when none is.
bool CommServerSetting(std::string& Host, uint16_t& Port);

}  // namespace trovisk
