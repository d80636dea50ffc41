/*
 * Runs TCP connections over non-blocking sockets while callers see plain blocking calls with time
 * limits. A transfer tries the system call first; when that would block, it waits in poll, in
 * slices if a hook is given, and then tries again. Connect and Adopt put a descriptor into fd_,
 * and the transfer loops load it and shutdown_ anew on each round, which is how Shutdown from
 * another thread ends them. The listener must Listen before Accept, which filters callers by
 * address and passes the accepted socket to a connection. Failures leave as exceptions.
 */
#include "platform/TcpConnection.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace trovisk {

namespace {

[[noreturn]] void Fail(const std::string& what, int err) {
  throw ETcpError(what + (err ? std::string(": ") + std::strerror(err) : std::string()));
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until Deadline for poll (-1: no limit).
int PollWait(bool limited, Clock::time_point deadline) {
  if (!limited) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // A passed deadline must become 0 (look and return at once): poll would take a negative number
  // as no limit.
  return left < 0 ? 0 : static_cast<int>(left);
}

// Waits for Events on fd; false when the time passed. With a hook the wait
// goes in slices and the hook runs after each slice that brought nothing.
bool WaitFor(int fd, short events, int timeoutMs, const std::function<void()>& hook = {}, int sliceMs = 0) {
  const bool limited = timeoutMs > 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
  const bool sliced = hook && sliceMs > 0;
  for (;;) {
    int wait = PollWait(limited, deadline);
    // With 120 ms in total and slices of 50 the waits are about 50, 50 and 20 ms; without a limit
    // each wait is one slice.
    if (sliced && (wait < 0 || wait > sliceMs)) wait = sliceMs;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, wait);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) Fail("Socket error", errno);
    if (n == 0) {
      // Tested before the hook runs, so a wait whose time is up ends without another call of it.
      if (limited && Clock::now() >= deadline) return false;
      if (sliced) hook();
    }
  }
}

std::string NumericAddress(const sockaddr_storage& a) {
  char text[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET)
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, text, sizeof text);
  else if (a.ss_family == AF_INET6)
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, text, sizeof text);
  std::string result = text;
  // An IPv4 peer seen through an IPv6 socket.
  if (result.rfind("::ffff:", 0) == 0 && result.find('.') != std::string::npos) result.erase(0, 7);
  return result;
}

}  // namespace

std::string LengthPrefixed(std::string_view Bytes) {
  if (Bytes.size() > 0xFFFFFFFFu) throw ETcpError("Frame too long");
  const uint32_t n = static_cast<uint32_t>(Bytes.size());
  std::string out;
  out.reserve(4 + Bytes.size());
  // Highest byte first: 258 bytes give the prefix 00 00 01 02.
  out += static_cast<char>(n >> 24);
  out += static_cast<char>((n >> 16) & 0xFF);
  out += static_cast<char>((n >> 8) & 0xFF);
  out += static_cast<char>(n & 0xFF);
  out.append(Bytes);
  return out;
}

TTcpConnection::~TTcpConnection() { Close(); }

void TTcpConnection::Connect(const std::string& Host, uint16_t Port, int TimeoutMs) {
  Close();
  // Close has just set this flag; left set, the first read or write on the new socket would throw.
  shutdown_ = false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(Port);
  int rc = ::getaddrinfo(Host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) throw ETcpError("Cannot find the server " + Host + ": " + ::gai_strerror(rc));
  int lastErr = 0;
  // Addresses are tried in the resolver's order until one connects. A failure only leaves its
  // errno in lastErr, so the error raised at the end is that of the last address tried.
  for (addrinfo* a = found; a; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      lastErr = errno;
      continue;
    }
    int err = 0;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      err = errno;
      if (err == EINPROGRESS) {
        bool ready = false;
        try {
          // The hook may throw to cancel the connect; the descriptor and the address list have no
          // owner object yet, so both are released by hand before the exception goes on.
          ready = WaitFor(fd, POLLOUT, TimeoutMs, OnWait, WaitSliceMs);
        } catch (...) {
          ::close(fd);
          ::freeaddrinfo(found);
          throw;
        }
        if (!ready) {
          err = ETIMEDOUT;
        } else {
          // Writable only means that the attempt has ended. SO_ERROR holds its result, and 0 there
          // means connected.
          socklen_t len = sizeof err;
          if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        }
      }
    }
    if (err == 0) {
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      ::freeaddrinfo(found);
      fd_ = fd;
      return;
    }
    lastErr = err;
    ::close(fd);
  }
  ::freeaddrinfo(found);
  Fail("Cannot connect to " + Host + ":" + port, lastErr);
}

void TTcpConnection::Write(std::string_view Bytes, int TimeoutMs) {
  size_t done = 0;
  while (done < Bytes.size()) {
    int fd = fd_.load();
    if (fd < 0 || shutdown_) throw ETcpError("Not connected");
    // send may take only part of the bytes: if 10 of 25 go, the next round offers the other 15.
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a signal.
    ssize_t n = ::send(fd, Bytes.data() + done, Bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd, POLLOUT, TimeoutMs, OnWait, WaitSliceMs)) throw ETcpTimeout("Write timed out");
      continue;
    }
    Fail("Cannot write to the connection", n < 0 ? errno : 0);
  }
}

void TTcpConnection::ReadExact(char* Buffer, size_t Count, int TimeoutMs) {
  size_t done = 0;
  while (done < Count) {
    int fd = fd_.load();
    if (fd < 0 || shutdown_) throw ETcpError("Connection closed");
    ssize_t n = ::recv(fd, Buffer + done, Count - done, 0);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    // The end of the stream is an error here even when some bytes have come; the caller is not
    // told how many of them are in Buffer.
    if (n == 0) throw ETcpError("Connection closed by the peer");
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!WaitFor(fd, POLLIN, TimeoutMs, OnWait, WaitSliceMs)) throw ETcpTimeout("Read timed out");
      continue;
    }
    Fail("Cannot read from the connection", errno);
  }
}

size_t TTcpConnection::ReadSome(char* Buffer, size_t Count, int TimeoutMs) {
  // A recv of no bytes returns 0, which callers would take for the peer's close.
  if (Count == 0) return 0;
  for (;;) {
    int fd = fd_.load();
    if (fd < 0 || shutdown_) throw ETcpError("Connection closed");
    ssize_t n = ::recv(fd, Buffer, Count, 0);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!WaitFor(fd, POLLIN, TimeoutMs, OnWait, WaitSliceMs)) throw ETcpTimeout("Read timed out");
      continue;
    }
    Fail("Cannot read from the connection", errno);
  }
}

bool TTcpConnection::Readable() const {
  int fd = fd_.load();
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

void TTcpConnection::ShutdownWrite() {
  int fd = fd_.load();
  if (fd >= 0) ::shutdown(fd, SHUT_WR);
}

void TTcpConnection::Shutdown() {
  // Set before the socket is shut down, so that a thread woken in poll finds the flag on its next
  // round. The descriptor stays open until Close, so its number cannot pass to another file before
  // then.
  shutdown_ = true;
  int fd = fd_.load();
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

void TTcpConnection::Close() {
  Shutdown();
  // The exchange lets just one caller get the descriptor, so a second Close, or the destructor
  // after Close, does not close it again.
  int fd = fd_.exchange(-1);
  if (fd >= 0) ::close(fd);
}

// Takes ownership of Fd, which must be non-blocking: the transfer loops count on EAGAIN to reach
// their time limit.
void TTcpConnection::Adopt(int Fd) {
  Close();
  shutdown_ = false;
  int one = 1;
  ::setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  fd_ = Fd;
}

namespace {

// The numeric address of one end of fd, by getpeername or getsockname.
std::string EndAddress(int fd, int (*End)(int, sockaddr*, socklen_t*)) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (fd < 0 || End(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return {};
  return NumericAddress(a);
}

}  // namespace

std::string TTcpConnection::PeerAddress() const { return EndAddress(fd_.load(), ::getpeername); }
std::string TTcpConnection::LocalAddress() const { return EndAddress(fd_.load(), ::getsockname); }

bool TTcpConnection::IsIPv6() const { return LocalAddress().find(':') != std::string::npos; }

// ---- TTcpListener ----

TTcpListener::~TTcpListener() { Close(); }

void TTcpListener::Listen(const std::string& Address) {
  Close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(Address.c_str(), "0", &hints, &found);
  if (rc != 0) throw ETcpError("Cannot listen on " + Address + ": " + ::gai_strerror(rc));
  int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, found->ai_protocol);
  int err = fd < 0 ? errno : 0;
  if (fd >= 0 && (::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 1) != 0)) {
    err = errno;
    ::close(fd);
    fd = -1;
  }
  ::freeaddrinfo(found);
  if (fd < 0) Fail("Cannot listen on " + Address, err);
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(a).sin6_port
                                         : reinterpret_cast<sockaddr_in&>(a).sin_port);
  fd_ = fd;
}

void TTcpListener::Accept(TTcpConnection& Connection, const std::string& Peer, int TimeoutMs) {
  if (fd_ < 0) throw ETcpError("Not listening");
  const bool limited = TimeoutMs > 0;
  // One deadline for the whole call, so connections from other addresses do not extend it.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limited ? TimeoutMs : 0);
  for (;;) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    int c = ::accept4(fd_, reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (c >= 0) {
      // Compared as text, so Peer must be written the way inet_ntop writes it, as PeerAddress
      // returns it.
      if (NumericAddress(a) == Peer) {
        Connection.Adopt(c);
        return;
      }
      ::close(c);  // not the peer we wait for
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) Fail("Cannot accept a connection", errno);
    const int left = limited ? PollWait(true, deadline) : 0;
    // No time left has to be caught here, since WaitFor reads 0 as no limit.
    if (limited && left <= 0) throw ETcpTimeout("No connection came in time");
    if (!WaitFor(fd_, POLLIN, limited ? left : 0, OnWait, WaitSliceMs))
      throw ETcpTimeout("No connection came in time");
  }
}

void TTcpListener::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  port_ = 0;
}

}  // namespace trovisk
