#include "platform/TcpConnection.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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
  return left < 0 ? 0 : static_cast<int>(left);
}

// Waits for Events on fd; false when the time passed.
bool WaitFor(int fd, short events, int timeoutMs) {
  const bool limited = timeoutMs > 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
  for (;;) {
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, PollWait(limited, deadline));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) Fail("Socket error", errno);
  }
}

}  // namespace

std::string LengthPrefixed(std::string_view Bytes) {
  if (Bytes.size() > 0xFFFFFFFFu) throw ETcpError("Frame too long");
  const uint32_t n = static_cast<uint32_t>(Bytes.size());
  std::string out;
  out.reserve(4 + Bytes.size());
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
  shutdown_ = false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(Port);
  int rc = ::getaddrinfo(Host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) throw ETcpError("Cannot find the server " + Host + ": " + ::gai_strerror(rc));
  int lastErr = 0;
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
        if (!WaitFor(fd, POLLOUT, TimeoutMs)) {
          err = ETIMEDOUT;
        } else {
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
    ssize_t n = ::send(fd, Bytes.data() + done, Bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd, POLLOUT, TimeoutMs)) throw ETcpError("Write timed out");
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
    if (n == 0) throw ETcpError("Connection closed by the peer");
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!WaitFor(fd, POLLIN, TimeoutMs)) throw ETcpError("Read timed out");
      continue;
    }
    Fail("Cannot read from the connection", errno);
  }
}

void TTcpConnection::Shutdown() {
  shutdown_ = true;
  int fd = fd_.load();
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

void TTcpConnection::Close() {
  Shutdown();
  int fd = fd_.exchange(-1);
  if (fd >= 0) ::close(fd);
}

}  // namespace trovisk
