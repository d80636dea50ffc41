#pragma once
// A TCP client connection on POSIX sockets, with time-outs on connecting,
// reading and writing. One thread may read while another writes; Shutdown
// from any thread wakes a reader that waits. A connection used on a window's
// thread can be given a wait hook, called while it waits, so that the window
// keeps handling its events. A listener takes the one connection a peer
// opens back (active FTP data connections).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace trovisk {

// Connection failures: refused, reset, closed by the peer, timed out.
class ETcpError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
// The time given for a connect, read, write or accept passed.
class ETcpTimeout : public ETcpError {
public:
  using ETcpError::ETcpError;
};

class TTcpConnection {
public:
  TTcpConnection() = default;
  ~TTcpConnection();
  TTcpConnection(const TTcpConnection&) = delete;
  TTcpConnection& operator=(const TTcpConnection&) = delete;

  // Connects to Host (a name or an address) on Port within TimeoutMs
  // (0 or less: the system's own limit).
  void Connect(const std::string& Host, uint16_t Port, int TimeoutMs);
  bool Connected() const { return fd_.load() >= 0; }
  // Sends every byte; waits at most TimeoutMs for room each time (0 or less: no limit).
  void Write(std::string_view Bytes, int TimeoutMs);
  // Reads exactly Count bytes into Buffer. Waits at most TimeoutMs for each
  // arrival (0 or less: no limit). Raises ETcpError when the peer closes,
  // the connection fails or is shut down, or the time passes.
  void ReadExact(char* Buffer, size_t Count, int TimeoutMs);
  // Reads what has arrived, at most Count bytes, waiting at most TimeoutMs
  // for the first (0 or less: no limit); 0 when the peer closed its side.
  size_t ReadSome(char* Buffer, size_t Count, int TimeoutMs);
  // Whether bytes, or the peer's close, wait to be read (no waiting).
  bool Readable() const;
  // Ends the sending direction only: the peer reads the end of the stream.
  void ShutdownWrite();
  // Ends both directions; a waiting reader returns with an error.
  void Shutdown();
  // Shuts down and releases the socket (no reader may be inside any more).
  void Close();

  // The numeric addresses of both ends ("127.0.0.1", "::1"); empty when not connected.
  std::string PeerAddress() const;
  std::string LocalAddress() const;
  bool IsIPv6() const;

  // Called on the waiting thread each time a wait has gone on for
  // WaitSliceMs without an answer; it may raise to end the wait.
  std::function<void()> OnWait;
  int WaitSliceMs = 50;

private:
  friend class TTcpListener;
  void Adopt(int Fd);
  std::atomic<int> fd_{-1};
  std::atomic<bool> shutdown_{false};
};

// A listening socket for one connection back from a known peer.
class TTcpListener {
public:
  TTcpListener() = default;
  ~TTcpListener();
  TTcpListener(const TTcpListener&) = delete;
  TTcpListener& operator=(const TTcpListener&) = delete;

  // Listens on the numeric Address, on a free port.
  void Listen(const std::string& Address);
  uint16_t Port() const { return port_; }
  // Waits at most TimeoutMs (0 or less: no limit) for a connection from the
  // numeric address Peer and hands it to Connection. A connection from any
  // other address is closed at once and the wait goes on.
  void Accept(TTcpConnection& Connection, const std::string& Peer, int TimeoutMs);
  void Close();

  // As the connection's: called while Accept waits.
  std::function<void()> OnWait;
  int WaitSliceMs = 50;

private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A 4-byte length in network byte order, then the bytes.
std::string LengthPrefixed(std::string_view Bytes);

}  // namespace trovisk
