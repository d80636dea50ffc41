// The FTP client against real servers on 127.0.0.1 (pyftpdlib and vsftpd):
// a round trip in passive and active mode, the log without the password,
// arguments that are never sent, data connections that go to the control
// peer only, refused logins and bad ports, aborts, servers that cut or fall
// silent, and a server that goes away; the servers end with a suite that
// dies.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/FtpServers.h"
#include "common/Poll.h"
#include "common/TestSupport.h"
#include "platform/FtpClient.h"

namespace trovisk {
namespace {

using test::TFtpServer;
namespace fs = std::filesystem;

// The fixed seed gives the same bytes on each run. The cast keeps the low eight bits, so large
// results also hold zeros and line-break bytes, which a transfer that altered text would damage.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// Looks for the part anywhere inside each line, so a negative check such as the one for the
// password covers the whole log.
bool Holds(const std::vector<std::string>& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// A client with its log kept in three lists. The handlers capture this, so an object must stay
// where it was built: a copy would go on logging into the original.
struct TLoggedClient {
  TFtpClient c;
  std::vector<std::string> sent, received, status;
  explicit TLoggedClient(const TFtpServer& server, const std::string& user = "Anonymous",
                         const std::string& password = "guest") {
    // The constructor only sets things up. The tests call Connect themselves, after changing what
    // they need, such as the mode or a shorter timeout.
    c.Host = "127.0.0.1";
    c.Port = server.Port();
    c.Username = user;
    c.Password = password;
    c.ConnectTimeoutMs = 20000;
    c.ReadTimeoutMs = 20000;
    // Set ahead of Connect, so the greeting and the login are in the lists too.
    c.LogActive = true;
    c.OnSent = [this](const std::string& t) { sent.push_back(t); };
    c.OnReceived = [this](const std::string& t) { received.push_back(t); };
    c.OnStatus = [this](const std::string& t) { status.push_back(t); };
  }
};

struct RoundTrip {
  bool Vsftpd;
  bool Passive;
};

class FtpRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Uploads a file into a new folder, lists it, fetches it back, deletes it and quits, all on one
// control connection. Each step relies on the folder and file the earlier ones left.
TEST_P(FtpRoundTrip, FolderFileListingAndBack) {
  const RoundTrip p = GetParam();
  auto server = p.Vsftpd ? TFtpServer::Vsftpd() : TFtpServer::Pyftpdlib();
  TLoggedClient t(*server);
  t.c.Passive = p.Passive;
  int logins = 0;
  t.c.OnAfterClientLogin = [&] { ++logins; };
  t.c.Connect();
  EXPECT_EQ(logins, 1);
  ASSERT_TRUE(t.c.Connected());
  const std::string login = t.c.RetrieveCurrentDir();
  // The vsftpd fixture reports the real path of its root, while pyftpdlib shows the root as "/".
  EXPECT_EQ(login, p.Vsftpd ? server->Root().string() : "/");

  test::TempDir local;
  // The blank and the two UTF-8 bytes check that names pass unchanged through commands, listing
  // and disk.
  const std::string name = "x y \xC3\xA4.jpg";
  // The odd 13 bytes make the last block a partial one, so a client that dropped or padded the
  // tail would fail the comparison.
  const std::string bytes = RandomBytes(700 * 1024 + 13, 7);
  test::WriteFileBytes(local / name, bytes);
  t.c.MakeDir("b c");
  t.c.ChangeDir("b c");
  int64_t lastWork = 0, maxWork = -1;
  int begins = 0, ends = 0;
  t.c.OnWorkBegin = [&](TFtpWorkMode m, int64_t max) {
    // The handlers count only wmWrite, so the listings and the download later in the test do not
    // disturb the upload's figures.
    if (m == wmWrite) ++begins, maxWork = max;
    EXPECT_TRUE(t.c.Transferring());
  };
  t.c.OnWork = [&](TFtpWorkMode m, int64_t n) {
    // n is the running total, not the size of the last block, so the final value must equal the
    // file size.
    if (m == wmWrite) lastWork = n;
  };
  t.c.OnWorkEnd = [&](TFtpWorkMode m) { ends += m == wmWrite; };
  // Must come before Put, since in ASCII type line-break bytes may be converted on the way. The
  // listing below switches to ASCII, so the type is set to binary once more before Get.
  t.c.SetTransferType(fttBinary);
  t.c.Put((local / name).string(), name);
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(maxWork, static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(lastWork, static_cast<int64_t>(bytes.size()));
  EXPECT_FALSE(t.c.Transferring());
  // Read straight from the server's disk, so the upload is proved without trusting the client's
  // own download.
  EXPECT_EQ(test::ReadFileBytes(server->Root() / "b c" / name), bytes);

  t.c.SetTransferType(fttASCII);
  // With true the lines are parsed into DirectoryListing; with false, further down, the bare names
  // arrive in ListResult.
  t.c.List(true);
  ASSERT_EQ(t.c.DirectoryListing.size(), 1u);
  EXPECT_EQ(t.c.DirectoryListing[0].Name, name);
  EXPECT_EQ(t.c.DirectoryListing[0].Kind, fikFile);
  EXPECT_EQ(t.c.DirectoryListing[0].Size, static_cast<int64_t>(bytes.size()));
  t.c.List(false);
  EXPECT_EQ(t.c.ListResult, std::vector<std::string>{name});

  t.c.SetTransferType(fttBinary);
  std::string back;
  // The last argument is the most bytes the caller accepts, and a file of exactly that size still
  // passes.
  t.c.Get(name, back, bytes.size());
  EXPECT_EQ(back, bytes);
  // A file larger than the caller takes is not read; the connection goes on.
  EXPECT_THROW(t.c.Get(name, back, 1000), EFtpError);
  EXPECT_TRUE(t.c.Connected());
  EXPECT_EQ(t.c.RetrieveCurrentDir(), (fs::path(login) / "b c").string());

  t.c.Delete(name);
  EXPECT_FALSE(fs::exists(server->Root() / "b c" / name));
  // A refused command raises, but the control connection stays usable.
  EXPECT_THROW(t.c.ChangeDir("no such folder"), EFtpError);
  EXPECT_TRUE(t.c.Connected());
  int disconnects = 0;
  // Installed just before Quit, so the count belongs to this one ending, which must be reported
  // exactly once.
  t.c.OnDisconnected = [&] { ++disconnects; };
  t.c.Quit();
  EXPECT_FALSE(t.c.Connected());
  EXPECT_EQ(disconnects, 1);

  // The password only as asterisks; the data connection as the mode asks.
  EXPECT_TRUE(Holds(t.sent, "PASS ***"));
  EXPECT_FALSE(Holds(t.sent, "guest"));
  EXPECT_TRUE(Holds(t.sent, p.Passive ? "EPSV" : "PORT 127,0,0,1,"));
  EXPECT_TRUE(Holds(t.sent, "TYPE I"));
  EXPECT_TRUE(Holds(t.sent, "TYPE A"));
  EXPECT_TRUE(Holds(t.received, "220 "));
  EXPECT_TRUE(Holds(t.status, "Disconnected."));
}

INSTANTIATE_TEST_SUITE_P(Servers, FtpRoundTrip,
                         ::testing::Values(RoundTrip{false, true}, RoundTrip{false, false}, RoundTrip{true, true},
                                           RoundTrip{true, false}),
                         [](const auto& info) {
                           // Builds names such as vsftpdPassive, since gtest wants each one unique
                           // and made of letters, digits or underscores only.
                           return std::string(info.param.Vsftpd ? "vsftpd" : "pyftpdlib") +
                                  (info.param.Passive ? "Passive" : "Active");
                         });

TEST(FtpClient, ArgumentsWithLineBreaksAreNeverSent) {
  auto server = TFtpServer::Pyftpdlib();
  TLoggedClient t(*server);
  t.c.Connect();
  test::TempDir local;
  test::WriteFileBytes(local / "a.jpg", "abc");
  const size_t before = t.sent.size();
  // A line break inside an argument would end the command and let the rest, here DELE y, reach the
  // server as a command of its own. The third string needs its explicit length, or it would end at
  // the zero byte.
  for (const std::string& bad : {std::string("x\r\nDELE y"), std::string("x\ny"), std::string("x\0y", 3)}) {
    EXPECT_THROW(t.c.MakeDir(bad), EFtpError);
    EXPECT_THROW(t.c.ChangeDir(bad), EFtpError);
    EXPECT_THROW(t.c.Delete(bad), EFtpError);
    EXPECT_THROW(t.c.Put((local / "a.jpg").string(), bad), EFtpError);
    EXPECT_THROW(t.c.List(true, bad), EFtpError);
  }
  // Nothing went out at all, not even the commands that prepare a transfer, so the arguments are
  // checked before Put and List begin.
  EXPECT_EQ(t.sent.size(), before);
  EXPECT_TRUE(fs::is_empty(server->Root()));
  EXPECT_TRUE(t.c.Connected());
  // A password with a line break is refused the same way, and not shown.
  TLoggedClient bad(*server, "Anonymous", "gu\r\nest");
  try {
    bad.c.Connect();
    ADD_FAILURE() << "connected";
  } catch (const EFtpError& e) {
    // Looks for the part before the line break, so even a password cut off there would be noticed
    // in the message.
    EXPECT_EQ(std::string(e.what()).find("gu"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(bad.c.Connected());
}

TEST(FtpClient, PassiveDataGoesToTheControlPeerWhateverThe227Names) {
  auto server = TFtpServer::Pyftpdlib({"Anonymous:guest:elradfmwMT"}, "pasv_elsewhere");
  TLoggedClient t(*server);
  t.c.Connect();
  test::TempDir local;
  test::WriteFileBytes(local / "p.jpg", "picture");
  t.c.Put((local / "p.jpg").string(), "p.jpg");
  EXPECT_EQ(test::ReadFileBytes(server->Root() / "p.jpg"), "picture");
  EXPECT_TRUE(Holds(t.received, "127,0,0,2"));
  // PASV in the log shows that the client really went by the 227 reply, not by EPSV, which carries
  // no address.
  EXPECT_TRUE(Holds(t.sent, "PASV"));
}

TEST(FtpClient, ActiveListenerTakesOnlyThePeer) {
  TTcpListener listener;
  listener.Listen("127.0.0.1");
  // Connects to the listener from a chosen loopback address. Port 0 in bind lets the system pick
  // the source port; the same structure is then refilled with the listener's address for connect.
  auto connectFrom = [&](const char* from) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &a.sin_addr);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    a.sin_port = htons(listener.Port());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
  };
  const int stranger = connectFrom("127.0.0.2");
  TTcpConnection data;
  // Accept must pass over the stranger and go on waiting for the right peer, so it ends by its 300
  // ms timeout and not with a connection.
  EXPECT_THROW(listener.Accept(data, "127.0.0.1", 300), ETcpTimeout);
  // The stranger was put off.
  char c;
  // A result of 0 means the other end closed the connection. Had the stranger merely been ignored,
  // this call would block.
  EXPECT_EQ(::recv(stranger, &c, 1, 0), 0);
  const int peer = connectFrom("127.0.0.1");
  listener.Accept(data, "127.0.0.1", 20000);
  EXPECT_EQ(data.PeerAddress(), "127.0.0.1");
  ::close(stranger);
  ::close(peer);
}

TEST(FtpClient, RefusedLoginsBadPortsAndUnknownHostsSayWhy) {
  auto server = TFtpServer::Pyftpdlib({"ann:right:elradfmw"});
  struct Case {
    std::string Host;
    int Port;
    std::string User, Password, Expected;
  };
  // A DNS label holds at most 63 characters, so this name cannot be found, whatever the network of
  // the test machine.
  const std::string unknown = std::string(70, 'x') + ".invalid";
  const std::vector<Case> cases{
      {"127.0.0.1", server->Port(), "ann", "wrong", "refused the login: 530"},
      {"127.0.0.1", server->Port(), "nobody", "x", "refused the login"},
      {"127.0.0.1", 70000, "ann", "right", "between 1 and 65535"},
      {"127.0.0.1", 0, "ann", "right", "between 1 and 65535"},
      {"", server->Port(), "ann", "right", "No FTP server"},
      {unknown, 21, "ann", "right", "Cannot find the server"},
      {"127.0.0.1", TFtpServer::FreePort(), "ann", "right", "Cannot connect"},
  };
  for (const Case& c : cases) {
    TFtpClient client;
    client.Host = c.Host;
    client.Port = c.Port;
    client.Username = c.User;
    client.Password = c.Password;
    client.ReadTimeoutMs = 20000;
    try {
      client.Connect();
      ADD_FAILURE() << c.Expected;
    } catch (const EFtpError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Expected), std::string::npos) << e.what();
      // Each error must leave out the password it was tried with. For the user nobody this even
      // means a message without the letter x.
      EXPECT_EQ(std::string(e.what()).find(c.Password), std::string::npos) << e.what();
    }
    EXPECT_FALSE(client.Connected());
  }
}

TEST(FtpClient, AbortFromTheWorkEventEndsThePutOnly) {
  auto server = TFtpServer::Pyftpdlib();
  TLoggedClient t(*server);
  t.c.Connect();
  test::TempDir local;
  // Large enough that the upload is still running at the third work event, when the handler calls
  // Abort.
  test::WriteFileBytes(local / "big.jpg", RandomBytes(20 * 1024 * 1024, 3));
  int works = 0;
  t.c.OnWork = [&](TFtpWorkMode, int64_t) {
    if (++works == 3) t.c.Abort();
  };
  EXPECT_THROW(t.c.Put((local / "big.jpg").string(), "big.jpg"), EFtpAborted);
  // No work event follows the one that aborted, so the block loop stops at once.
  EXPECT_EQ(works, 3);
  EXPECT_FALSE(t.c.Transferring());
  EXPECT_TRUE(Holds(t.sent, "ABOR"));
  // The control connection is in step again: the next command gets its own reply.
  ASSERT_TRUE(t.c.Connected());
  EXPECT_EQ(t.c.RetrieveCurrentDir(), "/");
  t.c.OnWork = nullptr;
  test::WriteFileBytes(local / "small.jpg", "small");
  t.c.Put((local / "small.jpg").string(), "small.jpg");
  EXPECT_EQ(test::ReadFileBytes(server->Root() / "small.jpg"), "small");
  // Outside a transfer Abort does nothing.
  t.c.Abort();
  // This also proves that the idle Abort left no stray reply behind, which would be read here as
  // the answer.
  EXPECT_EQ(t.c.RetrieveCurrentDir(), "/");
}

TEST(FtpClient, CutAndSilentServersEndInErrors) {
  test::TempDir local;
  test::WriteFileBytes(local / "big.jpg", RandomBytes(8 * 1024 * 1024, 5));
  {
    auto server = TFtpServer::Pyftpdlib({"Anonymous:guest:elradfmwMT"}, "cut_stor");
    TLoggedClient t(*server);
    t.c.Connect();
    try {
      // The server breaks the upload off with a 426 reply, whose code has to reach the caller in
      // the error text.
      t.c.Put((local / "big.jpg").string(), "big.jpg");
      ADD_FAILURE() << "no error";
    } catch (const EFtpError& e) {
      EXPECT_NE(std::string(e.what()).find("426"), std::string::npos) << e.what();
    }
  }
  {
    auto server = TFtpServer::Pyftpdlib({"Anonymous:guest:elradfmwMT"}, "silent_stor");
    TLoggedClient t(*server);
    // Replaces the 20 seconds of the constructor so that the silence ends quickly; it has to be
    // set before Connect.
    t.c.ReadTimeoutMs = 1500;
    int idles = 0;
    t.c.OnIdle = [&] { ++idles; };
    t.c.Connect();
    try {
      t.c.Put((local / "big.jpg").string(), "big.jpg");
      ADD_FAILURE() << "no error";
    } catch (const EFtpError& e) {
      EXPECT_NE(std::string(e.what()).find("did not answer in time"), std::string::npos) << e.what();
    }
    EXPECT_GT(idles, 0);
    // After a timeout the connection is given up, as a late reply would otherwise be taken for the
    // answer to the next command.
    EXPECT_FALSE(t.c.Connected());
  }
}

TEST(FtpClient, AServerThatGoesAwayIsNoticed) {
  auto server = TFtpServer::Pyftpdlib();
  TLoggedClient t(*server);
  int disconnects = 0;
  t.c.OnDisconnected = [&] { ++disconnects; };
  t.c.Connect();
  EXPECT_TRUE(t.c.Connected());
  server->Stop();
  // Connected has to notice the loss by itself, since no command is sent meanwhile. However often
  // it is polled, OnDisconnected may fire only once.
  EXPECT_TRUE(test::PollUntil([&] { return !t.c.Connected(); }));
  EXPECT_EQ(disconnects, 1);
  EXPECT_THROW(t.c.RetrieveCurrentDir(), EFtpError);
}

// A suite that dies stops no fixture: its servers end with it all the same,
// so that none holds the suite's output open with ctest waiting for it.
TEST(FtpServers, AServerEndsWithTheSuiteThatStartedIt) {
  // Tests a port by connecting to it: success means that some process still listens there.
  const auto listening = [](int Port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(Port));
    const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return up;
  };
  for (const bool vsftpd : {false, true}) {
    SCOPED_TRACE(vsftpd ? "vsftpd" : "pyftpdlib");
    // The pipe carries the port number from the forked child to the parent, which cannot see the
    // child's variables.
    int port[2];
    ASSERT_EQ(::pipe(port), 0);
    const pid_t suite = ::fork();
    ASSERT_GE(suite, 0);
    if (suite == 0) {
      // The suite: starts a server, tells its port and dies as a crash does.
      ::close(port[0]);
      // The child ends through _exit, which runs no destructors, so this fixture never gets to
      // stop its server.
      const auto server = vsftpd ? TFtpServer::Vsftpd() : TFtpServer::Pyftpdlib();
      // Port 0 stands for a server that did not start, and the parent's check that p is above 0
      // turns it into a failure.
      const int p = server->Running() ? server->Port() : 0;
      (void)!::write(port[1], &p, sizeof p);
      ::_exit(0);
    }
    ::close(port[1]);
    int p = 0;
    // The parent has closed its own write end first; while it held that open, a child that died
    // without writing would leave this read waiting.
    ASSERT_EQ(::read(port[0], &p, sizeof p), static_cast<ssize_t>(sizeof p));
    ::close(port[0]);
    int status = 0;
    ::waitpid(suite, &status, 0);
    ASSERT_GT(p, 0);
    // Polled only after waitpid, so the child is surely dead; the server may take a moment longer
    // to follow it.
    EXPECT_TRUE(test::PollUntil([&] { return !listening(p); })) << "the server outlived its suite";
  }
}

}  // namespace
}  // namespace trovisk
