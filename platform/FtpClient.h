#pragma once
// An FTP client (RFC 959) on the TCP connection layer, for a window's thread:
// every call blocks until the server has answered, and meanwhile the idle
// hook runs, so that the window can keep handling its events (the caller
// decides which of them are live). Connect and read time-outs bound every
// wait. Commands: USER/PASS, PWD, CWD, MKD, DELE, TYPE A/I, EPSV (PASV where
// the server knows no EPSV) or PORT/EPRT in active mode, LIST, NLST, RETR,
// STOR, ABOR and QUIT, with work events during transfers and a log of the
// lines exchanged.
//
// What the server sends decides nothing it should not: data connections go
// to the control connection's peer (the address of a PASV reply is not
// used), in active mode only that peer may connect, and an argument holding
// CR, LF or NUL is refused before anything is sent. The password never
// reaches the log (PASS is logged with asterisks) nor an error text.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/FtpParsers.h"
#include "platform/TcpConnection.h"

namespace trovisk {

// A failure the user is told about: connecting, a refused login or command,
// a lost connection, a time-out. Code is the server's reply code (0: none).
class EFtpError : public std::runtime_error {
public:
  explicit EFtpError(const std::string& Message, int Code_ = 0) : std::runtime_error(Message), Code(Code_) {}
  int Code;
};

// The transfer was ended by Abort.
class EFtpAborted : public EFtpError {
public:
  EFtpAborted() : EFtpError("The transfer was aborted.") {}
};

enum TFtpTransferType { fttASCII, fttBinary };
enum TFtpWorkMode { wmRead, wmWrite };

// A proxy's settings: kept and handed on, not used (no proxy method is spoken).
struct TFtpProxySettings {
  std::string Host;
  int Port = 0;
  std::string UserName;
  std::string Password;
};

class TFtpClient {
public:
  TFtpClient() = default;
  ~TFtpClient();
  TFtpClient(const TFtpClient&) = delete;
  TFtpClient& operator=(const TFtpClient&) = delete;

  std::string Host;
  int Port = 21;
  std::string Username;
  std::string Password;
  bool Passive = true;
  TFtpProxySettings ProxySettings;
  int ConnectTimeoutMs = 30000;
  // Longest wait for a reply or for data.
  int ReadTimeoutMs = 60000;
  size_t SendBufferSize = 65536;

  // Connects, reads the greeting and logs in; then OnAfterClientLogin runs
  // (its errors pass on, the connection stays open). A failed connect or
  // login closes the connection and raises EFtpError.
  void Connect();
  // Whether the control connection is still up: a close or a 421 the server
  // sent meanwhile is noticed here, and the connection is closed.
  bool Connected();
  // QUIT, then closes; errors of a dying connection are ignored.
  void Quit();
  // Closes without a word to the server.
  void Disconnect();
  // Ends the running transfer (from a work event or the idle hook): the
  // transfer call raises EFtpAborted. Nothing happens outside a transfer.
  void Abort();
  bool Transferring() const { return transferring_; }

  std::string RetrieveCurrentDir();
  void ChangeDir(const std::string& Dir);
  void MakeDir(const std::string& Dir);
  void Delete(const std::string& Name);
  // The type the next transfer uses (TYPE is sent only when it changes).
  void SetTransferType(TFtpTransferType Type) { transferType_ = Type; }
  TFtpTransferType TransferType() const { return transferType_; }
  // LIST (Details) into DirectoryListing, or NLST into ListResult; Path
  // empty lists the current folder. A refused listing raises.
  void List(bool Details, const std::string& Path = std::string());
  std::vector<TFtpListItem> DirectoryListing;
  std::vector<std::string> ListResult;
  // RETR of Name into Data; a file of more than MaxBytes is not read
  // (the transfer is aborted and EFtpError raised).
  void Get(const std::string& Name, std::string& Data, size_t MaxBytes);
  // STOR of LocalFile as RemoteName (replacing, not appending).
  void Put(const std::string& LocalFile, const std::string& RemoteName);
  // A command and its reply; EFtpError unless the code is one of Expected
  // (none given: any 1xx to 3xx).
  TFtpReply SendCmd(const std::string& Command, const std::string& Argument = std::string(),
                    std::initializer_list<int> Expected = {});
  // The last reply read.
  const TFtpReply& LastReply() const { return lastReply_; }
  const std::string& Greeting() const { return greeting_; }

  // ---- events (all on the caller's thread) ----
  std::function<void()> OnAfterClientLogin;
  std::function<void()> OnConnected;
  std::function<void()> OnDisconnected;
  std::function<void(const std::string& Text)> OnStatus;
  std::function<void(TFtpWorkMode Mode, int64_t CountMax)> OnWorkBegin;
  std::function<void(TFtpWorkMode Mode, int64_t Count)> OnWork;
  std::function<void(TFtpWorkMode Mode)> OnWorkEnd;
  // Runs every IdleSliceMs while a call waits for the server; it may raise
  // to end the call.
  std::function<void()> OnIdle;
  int IdleSliceMs = 50;
  // The log, while LogActive: each line sent and each reply received.
  bool LogActive = false;
  std::function<void(const std::string& Text)> OnSent;
  std::function<void(const std::string& Text)> OnReceived;

private:
  struct TDataChannel;
  void Status(const std::string& Text);
  void Send(const std::string& Command, const std::string& Argument);
  TFtpReply ReadReply(int TimeoutMs);
  [[noreturn]] void Lost(const std::string& Why);
  void CheckExpected(const TFtpReply& Reply, std::initializer_list<int> Expected);
  void EnsureType();
  // Opens a data channel and sends the transfer command; the channel is
  // connected when this returns.
  void OpenData(TDataChannel& Data, const std::string& Command, const std::string& Argument);
  // Reads the data channel to its end (at most MaxBytes; more aborts).
  std::string ReadAll(TDataChannel& Data, size_t MaxBytes, bool Work);
  void FinishTransfer(TDataChannel& Data);
  // A transfer from the server (LIST, NLST, RETR) into memory.
  std::string Retrieve(const std::string& Command, const std::string& Argument, size_t MaxBytes,
                       const std::string& TooLarge);
  [[noreturn]] void DataFailed(TDataChannel& Data, const std::string& Why);
  void AbortTransfer(TDataChannel& Data);
  void PrepareWaits(TTcpConnection& Connection, bool InTransfer);

  TTcpConnection control_;
  TFtpReplyReader reader_;
  TFtpReply lastReply_;
  std::string greeting_;
  TFtpTransferType transferType_ = fttBinary;
  int typeSent_ = -1;  // -1: none sent yet
  bool epsvRefused_ = false;
  bool connected_ = false;
  bool transferring_ = false;
  bool abortRequested_ = false;
};

}  // namespace trovisk
