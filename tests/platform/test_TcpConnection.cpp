// The TCP connection against a listener on 127.0.0.1: bytes both ways, the
// time-outs of connecting and reading, a peer that closes, and a shutdown
// that wakes a waiting reader.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/Poll.h"
#include "platform/TcpConnection.h"

namespace trovisk {
namespace {

using Clock = std::chrono::steady_clock;

// A listening socket on a free port of 127.0.0.1.
class TListener {
public:
  explicit TListener(int Backlog = 4) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd_, Backlog), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~TListener() {
    for (int c : accepted_) ::close(c);
    if (fd_ >= 0) ::close(fd_);
  }
  uint16_t Port() const { return port_; }
  // The next connection's socket (closed with the listener).
  int Accept() {
    int c = ::accept(fd_, nullptr, nullptr);
    accepted_.push_back(c);
    return c;
  }
  void Close() {
    ::close(fd_);
    fd_ = -1;
  }

private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::vector<int> accepted_;
};

std::string Receive(int Fd, size_t Count) {
  std::string out(Count, '\0');
  size_t done = 0;
  while (done < Count) {
    ssize_t n = ::recv(Fd, out.data() + done, Count - done, 0);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  out.resize(done);
  return out;
}

std::string ReadError(TTcpConnection& c, size_t Count, int TimeoutMs) {
  std::string buffer(Count, '\0');
  try {
    c.ReadExact(buffer.data(), Count, TimeoutMs);
  } catch (const ETcpError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(TcpConnection, BytesBothWaysAndFrames) {
  TListener server;
  TTcpConnection c;
  c.Connect("127.0.0.1", server.Port(), test::kPollCeilingMs);
  EXPECT_TRUE(c.Connected());
  const int peer = server.Accept();

  // A frame larger than the socket buffers goes out whole.
  const std::string payload(3 * 1024 * 1024, 'x');
  std::string got;
  std::thread reader([&] { got = Receive(peer, 4 + payload.size()); });
  c.Write(LengthPrefixed(payload), test::kPollCeilingMs);
  reader.join();
  ASSERT_EQ(got.size(), 4 + payload.size());
  EXPECT_EQ(got.substr(0, 4), std::string("\x00\x30\x00\x00", 4));
  EXPECT_EQ(LengthPrefixed(""), std::string(4, '\0'));
  EXPECT_EQ(LengthPrefixed("ab"), std::string("\x00\x00\x00\x02" "ab", 6));

  // Bytes that arrive in pieces are read as one.
  const long readerTid = test::CurrentThreadId();
  std::thread writer([&] {
    ::send(peer, "hel", 3, 0);
    test::PollUntil([&] { return test::ThreadIsBlocked(readerTid); });  // the reader waits for the rest
    ::send(peer, "lo", 2, 0);
  });
  char hello[5];
  c.ReadExact(hello, 5, test::kPollCeilingMs);
  writer.join();
  EXPECT_EQ(std::string(hello, 5), "hello");

  // The peer goes away part-way through.
  ::send(peer, "ab", 2, 0);
  ::shutdown(peer, SHUT_WR);
  EXPECT_EQ(ReadError(c, 10, test::kPollCeilingMs), "Connection closed by the peer");
  c.Close();
  EXPECT_FALSE(c.Connected());
  EXPECT_THROW(c.Write("x", 100), ETcpError);
}

TEST(TcpConnection, ReadTimeOutAndShutdown) {
  TListener server;
  TTcpConnection c;
  c.Connect("127.0.0.1", server.Port(), test::kPollCeilingMs);
  server.Accept();  // and says nothing

  // The limit is kept (a busy machine only makes the wait longer).
  const auto start = Clock::now();
  EXPECT_EQ(ReadError(c, 4, 200), "Read timed out");
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));

  // A reader without a limit is woken by a shutdown from another thread: it
  // would wait for ever otherwise.
  std::string error;
  std::atomic<long> tid{0};
  std::thread reader([&] {
    tid = test::CurrentThreadId();
    error = ReadError(c, 4, 0);
  });
  EXPECT_TRUE(test::PollUntil([&] { return tid != 0 && test::ThreadIsBlocked(tid); }));  // it waits to read
  c.Shutdown();
  reader.join();
  EXPECT_NE(error, "(no error)");
}

TEST(TcpConnection, ConnectFailuresAndTimeOut) {
  uint16_t closedPort;
  {
    TListener gone;
    closedPort = gone.Port();
  }
  TTcpConnection c;
  try {
    c.Connect("127.0.0.1", closedPort, 2000);
    ADD_FAILURE() << "connected to a closed port";
  } catch (const ETcpError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot connect to 127.0.0.1:"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(c.Connected());

  // A listener whose queue is full lets the handshake go unanswered: the
  // connect gives up after its time-out.
  TListener full(0);
  std::vector<std::unique_ptr<TTcpConnection>> queued;
  std::string error;
  for (int i = 0; i < 4 && error.empty(); ++i) {
    auto q = std::make_unique<TTcpConnection>();
    const auto start = Clock::now();
    try {
      q->Connect("127.0.0.1", full.Port(), 300);
      queued.push_back(std::move(q));
    } catch (const ETcpError& e) {
      error = e.what();
      // Not before its time-out (a busy machine only makes the wait longer).
      EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));
    }
  }
  EXPECT_NE(error.find("Connection timed out"), std::string::npos) << error;
}

}  // namespace
}  // namespace trovisk
