#pragma once
// A TCP client connection on POSIX sockets, with time-outs on connecting,
// reading and writing. One thread may read while another writes; Shutdown
// from any thread wakes a reader that waits.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace trovisk {

// Connection failures: refused, reset, closed by the peer, timed out.
class ETcpError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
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
  // Ends both directions; a waiting reader returns with an error.
  void Shutdown();
  // Shuts down and releases the socket (no reader may be inside any more).
  void Close();

private:
  std::atomic<int> fd_{-1};
  std::atomic<bool> shutdown_{false};
};

// A 4-byte length in network byte order, then the bytes.
std::string LengthPrefixed(std::string_view Bytes);

}  // namespace trovisk
