/*
 * Speaks FTP over one control connection and opens a separate data connection for each listing,
 * download or upload. A command leaves through Send and its answer arrives through ReadReply; when
 * the control connection fails, both go to Lost, which disconnects and throws. A transfer runs
 * OpenData, moves the bytes and ends in FinishTransfer, which reads the closing reply. An abort or
 * an oversized download goes to AbortTransfer instead, which brings commands and replies back into
 * step. Connect has to come first, since Send refuses to work without a connection.
 */
#include "platform/FtpClient.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace trovisk {

namespace {

// Longest listing read from a data connection.
constexpr size_t kMaxListingBytes = 16u * 1024u * 1024u;
// Waits while a connection is being wound up after an error or an abort.
constexpr int kWindUpMs = 5000;

// A line break inside an argument would end the command early and make the rest a command of its
// own. The length 3 keeps the NUL in the search set, where a plain literal would stop before it.
bool HoldsLineBreakOrNul(const std::string& Text) {
  return Text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

bool IsPositive(int Code) { return Code >= 200 && Code < 300; }

// The reply lines as one text for a message: control characters but line
// feeds shown as blanks.
std::string Shown(const TFtpReply& Reply) {
  std::string text = Reply.Text();
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\n') c = ' ';
  return text;
}

// Carries the size limit from ReadAll to Retrieve, which clears up the transfer and throws the
// caller's message in its place.
struct TTooLarge {};

}  // namespace

// Conn carries the bytes in both modes; Listener is used in active mode, where the server connects
// to us.
struct TFtpClient::TDataChannel {
  TTcpConnection Conn;
  TTcpListener Listener;
};

TFtpClient::~TFtpClient() {
  OnDisconnected = nullptr;
  OnStatus = nullptr;
  control_.Close();
}

void TFtpClient::Status(const std::string& Text) {
  if (OnStatus) OnStatus(Text);
}

// The abort flag is looked at only for waits marked InTransfer. Control connection waits pass
// false, because leaving between a command and its reply would let the next command read the wrong
// reply.
void TFtpClient::PrepareWaits(TTcpConnection& Connection, bool InTransfer) {
  Connection.WaitSliceMs = IdleSliceMs;
  Connection.OnWait = [this, InTransfer] {
    if (OnIdle) OnIdle();
    if (InTransfer && abortRequested_) throw EFtpAborted();
  };
}

void TFtpClient::Disconnect() {
  // The flag is cleared before the callbacks run, so a second call, even from inside
  // OnDisconnected, reports nothing.
  const bool was = connected_;
  connected_ = false;
  control_.Close();
  reader_.Clear();
  if (was) {
    Status("Disconnected.");
    if (OnDisconnected) OnDisconnected();
  }
}

void TFtpClient::Lost(const std::string& Why) {
  Disconnect();
  throw EFtpError(Why);
}

void TFtpClient::Send(const std::string& Command, const std::string& Argument) {
  if (HoldsLineBreakOrNul(Argument))
    throw EFtpError("The " + Command + " command was not sent: its name holds a line break or a NUL character.");
  if (!connected_) throw EFtpError("Not connected to the FTP server.");
  const std::string line = Argument.empty() ? Command : Command + " " + Argument;
  // The log gets a masked password; the real line goes to the server below.
  if (LogActive && OnSent) OnSent(Command == "PASS" ? std::string("PASS ***") : line);
  try {
    control_.Write(line + "\r\n", ReadTimeoutMs);
  } catch (const ETcpTimeout&) {
    Lost("The FTP server takes no more commands (time-out).");
  } catch (const ETcpError& e) {
    Lost(std::string("The connection to the FTP server was lost: ") + e.what());
  }
}

TFtpReply TFtpClient::ReadReply(int TimeoutMs) {
  TFtpReply reply;
  try {
    // The reader is asked before the socket, since one read may have brought several replies. The
    // time limit applies to each read, not to the reply as a whole.
    while (!reader_.Next(reply)) {
      char buffer[4096];
      const size_t n = control_.ReadSome(buffer, sizeof buffer, TimeoutMs);
      if (n == 0) Lost("The FTP server closed the connection.");
      reader_.Feed(std::string_view(buffer, n));
    }
  } catch (const EFtpProtocolError& e) {
    Lost(e.what());
  } catch (const ETcpTimeout&) {
    Lost("The FTP server did not answer in time.");
  } catch (const ETcpError& e) {
    Lost(std::string("The connection to the FTP server was lost: ") + e.what());
  }
  if (LogActive && OnReceived) OnReceived(reply.Text());
  lastReply_ = reply;
  return reply;
}

// An empty list accepts 200 to 299. A mismatch throws with the reply's code but leaves the
// connection open.
void TFtpClient::CheckExpected(const TFtpReply& Reply, std::initializer_list<int> Expected) {
  const bool ok = Expected.size() == 0 ? IsPositive(Reply.Code)
                                       : std::find(Expected.begin(), Expected.end(), Reply.Code) != Expected.end();
  if (!ok) throw EFtpError(Shown(Reply), Reply.Code);
}

TFtpReply TFtpClient::SendCmd(const std::string& Command, const std::string& Argument,
                              std::initializer_list<int> Expected) {
  PrepareWaits(control_, false);
  Send(Command, Argument);
  TFtpReply reply = ReadReply(ReadTimeoutMs);
  CheckExpected(reply, Expected);
  return reply;
}

void TFtpClient::Connect() {
  if (connected_) Disconnect();
  if (Host.empty()) throw EFtpError("No FTP server was given.");
  if (Port < 1 || Port > 65535)
    throw EFtpError("The port " + std::to_string(Port) + " is not valid: a port lies between 1 and 65535.");
  reader_.Clear();
  // No type has been sent in this session, so the first transfer sends TYPE; a refusal of EPSV by
  // an earlier server is forgotten as well.
  typeSent_ = -1;
  epsvRefused_ = false;
  Status("Connecting to " + Host + ".");
  PrepareWaits(control_, false);
  try {
    control_.Connect(Host, static_cast<uint16_t>(Port), ConnectTimeoutMs);
  } catch (const ETcpError& e) {
    throw EFtpError(e.what());
  }
  // Set before the login because Send demands it, and so that Disconnect reports the end if the
  // login fails.
  connected_ = true;
  try {
    TFtpReply reply = ReadReply(ReadTimeoutMs);
    while (reply.Code == 120) reply = ReadReply(ReadTimeoutMs);
    if (reply.Code != 220) throw EFtpError(Shown(reply), reply.Code);
    greeting_ = reply.Text();
    Status("Connected.");
    if (OnConnected) OnConnected();
    // Refusals such as 530 are listed as expected so that they return here and get the login
    // message below. A 230 means no password is wanted, and PASS is skipped.
    reply = SendCmd("USER", Username, {230, 331, 332, 530, 421});
    if (reply.Code == 331) reply = SendCmd("PASS", Password, {230, 202, 332, 530, 421});
    if (reply.Code == 332) throw EFtpError("The FTP server asks for an account, which is not supported.", 332);
    if (reply.Code != 230 && reply.Code != 202)
      throw EFtpError("The FTP server refused the login: " + Shown(reply), reply.Code);
  } catch (...) {
    // Covers exceptions from OnConnected too, so a failed login leaves no half-open session. If
    // Lost has already disconnected, this call does nothing visible.
    Disconnect();
    throw;
  }
  Status("Logged in.");
  // Outside the try block: an exception from this handler leaves the session logged in.
  if (OnAfterClientLogin) OnAfterClientLogin();
}

// Reads whatever the server sent unasked, to notice a closed connection or a 421. Replies found
// here are dropped, so a call between a command and its reply would swallow that reply.
bool TFtpClient::Connected() {
  if (!connected_) return false;
  try {
    while (control_.Readable()) {
      char buffer[4096];
      const size_t n = control_.ReadSome(buffer, sizeof buffer, 1);
      if (n == 0) {
        Disconnect();
        return false;
      }
      reader_.Feed(std::string_view(buffer, n));
      TFtpReply reply;
      while (reader_.Next(reply)) {
        if (LogActive && OnReceived) OnReceived(reply.Text());
        if (reply.Code == 421) {
          Disconnect();
          return false;
        }
      }
    }
  } catch (const std::exception&) {
    Disconnect();
    return false;
  }
  return connected_;
}

void TFtpClient::Quit() {
  if (!connected_) return;
  try {
    PrepareWaits(control_, false);
    Send("QUIT", "");
    // Waits at most 5000 ms per read: a ReadTimeoutMs of 60000 is cut to that, one of 2000 stays.
    // A failure is ignored because the connection is closed next in any case.
    ReadReply(std::min(ReadTimeoutMs, kWindUpMs));
  } catch (const EFtpError&) {
  }
  Disconnect();
}

void TFtpClient::Abort() {
  // Only sets a flag, which the transfer notices in its next data wait or after its next block.
  // Outside a transfer the request is dropped.
  if (transferring_) abortRequested_ = true;
}

std::string TFtpClient::RetrieveCurrentDir() {
  const TFtpReply reply = SendCmd("PWD", "", {257});
  std::string folder;
  if (!ParsePwdReply(reply, folder)) throw EFtpError("The FTP server named no current folder: " + Shown(reply));
  return folder;
}

void TFtpClient::ChangeDir(const std::string& Dir) { SendCmd("CWD", Dir); }
void TFtpClient::MakeDir(const std::string& Dir) { SendCmd("MKD", Dir); }
void TFtpClient::Delete(const std::string& Name) { SendCmd("DELE", Name); }

void TFtpClient::EnsureType() {
  if (typeSent_ == static_cast<int>(transferType_)) return;
  SendCmd("TYPE", transferType_ == fttASCII ? "A" : "I");
  // Stored after the command succeeded, so a refused TYPE is sent again for the next transfer.
  typeSent_ = static_cast<int>(transferType_);
}

void TFtpClient::OpenData(TDataChannel& Data, const std::string& Command, const std::string& Argument) {
  // Send checks this too, but only after a data channel has been arranged; testing here fails
  // before anything is sent.
  if (HoldsLineBreakOrNul(Argument))
    throw EFtpError("The " + Command + " command was not sent: its name holds a line break or a NUL character.");
  EnsureType();
  // The data connection goes to the control connection's peer. Of the passive replies only the
  // port is used, so a server that names an inner address behind address translation is still
  // reached.
  const std::string peer = control_.PeerAddress();
  PrepareWaits(Data.Conn, true);
  if (Passive) {
    uint16_t port = 0;
    if (!epsvRefused_) {
      // The 5xx codes are accepted so that a server without EPSV falls through to PASV. The
      // refusal is remembered until the next Connect.
      const TFtpReply reply = SendCmd("EPSV", "", {229, 500, 501, 502, 504, 522});
      if (reply.Code != 229)
        epsvRefused_ = true;
      else if (!ParseEpsvReply(reply, port))
        throw EFtpError("The FTP server's passive reply names no port: " + Shown(reply));
    }
    if (port == 0) {
      const TFtpReply reply = SendCmd("PASV", "", {227});
      if (!ParsePasvReply(reply, port))
        throw EFtpError("The FTP server's passive reply names no port: " + Shown(reply));
    }
    try {
      Data.Conn.Connect(peer, port, ConnectTimeoutMs);
    } catch (const ETcpError& e) {
      throw EFtpError(std::string("The data connection could not be opened: ") + e.what());
    }
  } else {
    const std::string local = control_.LocalAddress();
    try {
      // Listening comes before EPRT or PORT, because the command has to name the port obtained
      // here.
      Data.Listener.Listen(local);
    } catch (const ETcpError& e) {
      throw EFtpError(std::string("The data connection could not be opened: ") + e.what());
    }
    const uint16_t port = Data.Listener.Port();
    if (control_.IsIPv6()) {
      SendCmd("EPRT", "|2|" + local + "|" + std::to_string(port) + "|", {200});
    } else {
      std::string address = local;
      std::replace(address.begin(), address.end(), '.', ',');
      // The port goes out as two bytes, high one first: 50000 becomes 195,80, since 195 * 256 + 80
      // = 50000.
      SendCmd("PORT", address + "," + std::to_string(port >> 8) + "," + std::to_string(port & 0xFF), {200});
    }
  }
  PrepareWaits(control_, false);
  Send(Command, Argument);
  const TFtpReply reply = ReadReply(ReadTimeoutMs);
  // Only 125 and 150 announce a transfer; after another reply no data will come, so both ends are
  // closed.
  if (reply.Code != 125 && reply.Code != 150) {
    Data.Conn.Close();
    Data.Listener.Close();
    throw EFtpError(Shown(reply), reply.Code);
  }
  if (!Passive) {
    Data.Listener.WaitSliceMs = IdleSliceMs;
    // Shares the data connection's wait handler, so Abort also works while waiting for the server
    // to connect.
    Data.Listener.OnWait = Data.Conn.OnWait;
    try {
      Data.Listener.Accept(Data.Conn, peer, ReadTimeoutMs);
    } catch (const ETcpError& e) {
      DataFailed(Data, std::string("The FTP server opened no data connection: ") + e.what());
    }
    Data.Listener.Close();
    PrepareWaits(Data.Conn, true);
  }
}

// Throws on each path, and callers depend on it: in ReadAll a return would leave n at 0, which
// reads as the normal end of the data. Reading the reply also keeps it from answering the next
// command. A 2xx reply says nothing about the failure, so Why is used then.
void TFtpClient::DataFailed(TDataChannel& Data, const std::string& Why) {
  Data.Conn.Close();
  Data.Listener.Close();
  // The server's own word on it, when it has one.
  TFtpReply reply;
  try {
    PrepareWaits(control_, false);
    reply = ReadReply(std::min(ReadTimeoutMs, kWindUpMs));
  } catch (const EFtpError&) {
    throw EFtpError(Why);
  }
  if (IsPositive(reply.Code)) throw EFtpError(Why);
  throw EFtpError(Shown(reply), reply.Code);
}

void TFtpClient::AbortTransfer(TDataChannel& Data) {
  try {
    PrepareWaits(control_, false);
    Send("ABOR", "");
    Data.Conn.Close();
    Data.Listener.Close();
    // The replies to the transfer and to ABOR come in an order of the
    // server's choosing; the reply to NOOP marks their end.
    Send("NOOP", "");
    // With the replies 426, 226 and 200 the third read ends the loop. If six replies bring no 200,
    // the exchange is out of step and the connection is given up.
    for (int i = 0; i < 6; ++i)
      if (ReadReply(std::min(ReadTimeoutMs, kWindUpMs)).Code == 200) return;
    Disconnect();
  } catch (const EFtpError&) {
    // The control connection failed, which Lost has already dealt with. Nothing is thrown on, so
    // the caller can report its own error.
    Data.Conn.Close();
    Data.Listener.Close();
  }
}

void TFtpClient::FinishTransfer(TDataChannel& Data) {
  Data.Conn.Close();
  PrepareWaits(control_, false);
  // The server sends its verdict after the data, such as 226; left unread, it would be taken for
  // the reply to the next command.
  const TFtpReply reply = ReadReply(ReadTimeoutMs);
  if (!IsPositive(reply.Code)) throw EFtpError(Shown(reply), reply.Code);
}

std::string TFtpClient::ReadAll(TDataChannel& Data, size_t MaxBytes, bool Work) {
  std::string bytes;
  std::string buffer(65536, '\0');
  for (;;) {
    size_t n = 0;
    try {
      n = Data.Conn.ReadSome(buffer.data(), buffer.size(), ReadTimeoutMs);
    } catch (const ETcpTimeout&) {
      DataFailed(Data, "The FTP server sent no data in time.");
    } catch (const ETcpError& e) {
      DataFailed(Data, std::string("The data connection was lost: ") + e.what());
    }
    // The server marks the end of the data by closing the connection.
    if (n == 0) return bytes;
    // Tested before appending, so bytes stays within the limit: with MaxBytes 100000, blocks of
    // 65536 and 34464 just fit and one more byte throws.
    if (bytes.size() + n > MaxBytes) throw TTooLarge{};
    bytes.append(buffer.data(), n);
    if (Work && OnWork) OnWork(wmRead, static_cast<int64_t>(bytes.size()));
    // Data that arrives without a wait does not run the wait handler, so the flag is tested after
    // each block as well.
    if (abortRequested_) throw EFtpAborted();
  }
}

namespace {

// Sets the transfer state for the life of a transfer call and ends its work.
class TTransferScope {
public:
  TTransferScope(bool& Transferring, bool& AbortRequested, const std::function<void(TFtpWorkMode)>& OnEnd,
                 TFtpWorkMode Mode)
      : transferring_(Transferring), onEnd_(OnEnd), mode_(Mode) {
    Transferring = true;
    AbortRequested = false;
  }
  ~TTransferScope() {
    // Cleared before the handler runs, so an Abort from there has no effect. The handler must not
    // throw, because an exception leaving a destructor ends the program.
    transferring_ = false;
    if (begun_ && onEnd_) onEnd_(mode_);
  }
  // Pairs the end callback with OnWorkBegin: a transfer that fails in OpenData reports neither.
  void Begun() { begun_ = true; }

private:
  bool& transferring_;
  const std::function<void(TFtpWorkMode)>& onEnd_;
  TFtpWorkMode mode_;
  bool begun_ = false;
};

}  // namespace

std::string TFtpClient::Retrieve(const std::string& Command, const std::string& Argument, size_t MaxBytes,
                                 const std::string& TooLarge) {
  TTransferScope scope(transferring_, abortRequested_, OnWorkEnd, wmRead);
  TDataChannel data;
  std::string bytes;
  try {
    OpenData(data, Command, Argument);
    if (OnWorkBegin) OnWorkBegin(wmRead, 0);
    scope.Begun();
    bytes = ReadAll(data, MaxBytes, true);
  } catch (const EFtpAborted&) {
    AbortTransfer(data);
    throw;
  } catch (const TTooLarge&) {
    AbortTransfer(data);
    throw EFtpError(TooLarge);
  }
  // The bytes are returned only after a positive closing reply, so a download the server reports
  // as failed is not passed off as complete.
  FinishTransfer(data);
  return bytes;
}

void TFtpClient::List(bool Details, const std::string& Path) {
  // Both results are emptied first, so a failed listing leaves nothing of an earlier one.
  DirectoryListing.clear();
  ListResult.clear();
  const std::string text =
      Retrieve(Details ? "LIST" : "NLST", Path, kMaxListingBytes, "The FTP server sent a listing that is too long.");
  if (Details)
    DirectoryListing = ParseFtpListing(text);
  else
    ListResult = ParseFtpNameList(text);
}

void TFtpClient::Get(const std::string& Name, std::string& Data, size_t MaxBytes) {
  Data.clear();
  Data = Retrieve("RETR", Name, MaxBytes, "The file \"" + Name + "\" on the FTP server is too large.");
}

void TFtpClient::Put(const std::string& LocalFile, const std::string& RemoteName) {
  std::ifstream in(LocalFile, std::ios::binary);
  std::error_code ec;
  const auto size = std::filesystem::file_size(LocalFile, ec);
  // Checked before any command is sent, so an unreadable local file does not touch the server.
  if (!in || ec) throw EFtpError("The file \"" + LocalFile + "\" cannot be read.");
  TTransferScope scope(transferring_, abortRequested_, OnWorkEnd, wmWrite);
  TDataChannel data;
  try {
    OpenData(data, "STOR", RemoteName);
    if (OnWorkBegin) OnWorkBegin(wmWrite, static_cast<int64_t>(size));
    scope.Begun();
    // At least 4096 bytes, since a buffer of size 0 would read nothing and end the loop at once.
    std::string buffer(std::max<size_t>(SendBufferSize, 4096), '\0');
    int64_t sent = 0;
    for (;;) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      // The last, short block sets the stream's fail state but still holds bytes, so the loop goes
      // by the count and not by the stream.
      const std::streamsize n = in.gcount();
      if (n <= 0) break;
      try {
        data.Conn.Write(std::string_view(buffer.data(), static_cast<size_t>(n)), ReadTimeoutMs);
      } catch (const ETcpTimeout&) {
        DataFailed(data, "The FTP server takes no more data (time-out).");
      } catch (const ETcpError& e) {
        DataFailed(data, std::string("The data connection was lost: ") + e.what());
      }
      sent += n;
      if (OnWork) OnWork(wmWrite, sent);
      if (abortRequested_) throw EFtpAborted();
    }
    // A read error ends the loop just as the end of the file does. Finishing normally would
    // present a shortened file as complete, so the transfer is aborted.
    if (in.bad()) {
      AbortTransfer(data);
      throw EFtpError("The file \"" + LocalFile + "\" could not be read to its end.");
    }
    // Closing the sending side tells the server the file is complete; without it the closing reply
    // could not be expected.
    data.Conn.ShutdownWrite();
  } catch (const EFtpAborted&) {
    AbortTransfer(data);
    throw;
  }
  FinishTransfer(data);
}

}  // namespace trovisk
